// Reading in the reader process (pipeline/reader_process.h): the trees
// built from its harvest equal the trees of a read in this process, and
// whatever the reader does (crash, hang, allocate without end, answer
// nonsense, be stopped) ends as one line naming the cause, in time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/tree_signature.h"
#include "bsp/bsp_tree.h"
#include "harvest/texture.h"
#include "pipeline/pipeline.h"
#include "pipeline/reader_process.h"
#include "pipeline/scene_assembly.h"
#include "support/bad_scenes.h"
#include "support/files.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kReader = std::string(BSPMAZE_BIN_DIR) + "/bspmaze-reader";
const std::string kInspect = std::string(BSPMAZE_BIN_DIR) + "/bspmaze-inspect";
const std::string kCrashes = std::string(BSPMAZE_SOURCE_DIR) + "/fuzz/known-library-crashes";

ReadSettings viaReader(int seconds = 60) {
  ReadSettings read = readerProcess();
  read.readerProgram = kReader;
  read.timeLimitSeconds = seconds;
  return read;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename T>
void addBytes(std::string& out, const std::vector<T>& list) {
  out.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(T));
  out += '|';
}

// Everything a built tree shows: the signature, each leaf's draw set with
// its materials, texture coordinates and texture indices, and the texture
// records with their bytes and which of them share an image.
std::string everything(const BspTree& tree) {
  std::string out = treeSignature(tree) + "\n" + sceneTitle(tree) + "\n";
  for (const BspNode* leaf : badscenes::leavesOf(tree)) {
    for (const SbVec3f* p : leaf->leafTriangles)
      out.append(reinterpret_cast<const char*>(p->getValue()), sizeof(float) * 3);
    const MaterialStore& m = leaf->leafMaterials;
    addBytes(out, m.ambientColor);
    addBytes(out, m.diffuseColor);
    addBytes(out, m.specularColor);
    addBytes(out, m.emissiveColor);
    addBytes(out, m.shininess);
    addBytes(out, m.transparency);
    addBytes(out, leaf->leafTexCoords);
    addBytes(out, leaf->leafTextureIndices);
  }
  std::map<const void*, size_t> firstUse;
  for (size_t i = 0; i < tree.textures().size(); i++) {
    const Texture* t = tree.textures()[i];
    out += std::to_string(t->size[0]) + "x" + std::to_string(t->size[1]) + "x" +
           std::to_string(t->components);
    if (t->pixels) {
      out += " shares " + std::to_string(firstUse.emplace(t->pixels.get(), i).first->second) + " ";
      out.append(reinterpret_cast<const char*>(t->image), t->byteCount());
    }
    out += '\n';
  }
  return out;
}

struct Built {
  std::string all;
  int nextRand;  // the generator's next draw after the run
  std::string problem;
};

Built build(const std::string& file, const ReadSettings& read, int strategy) {
  PipelineSettings settings;
  settings.read = read;
  settings.overrides.seed = 11;
  settings.overrides.strategy = strategy;
  settings.overrides.maxDepth = 8;
  std::unique_ptr<BuiltScene> built = runPipeline(file, settings, nullptr, FileCheck::Strict);
  return {everything(*built->tree), std::rand(), built->problem};
}

std::vector<std::string> equalityScenes() {
  std::vector<std::string> files = {std::string(BSPMAZE_SOURCE_DIR) + "/scenes/bludiste.wrl",
                                    std::string(BSPMAZE_SOURCE_DIR) + "/tests/gui/scenes/blocks.iv"};
  const std::string shared = BSPMAZE_SHARED_SCENES;
  for (const char* name : {"castle-engine-demo-models/castle/old/vrml_2/castle.wrl",
                           "sgi-inventor-data/simple/texture.iv",
                           "castle-engine-demo-models/vrml_1/subdir1/subdir2/texture_test.wrl",
                           "whitedune-docs/docs/typical_vrml_examples/ecmascript/sfimage.wrl",
                           "sgi-inventor-data/toys/legoDog.iv"})
    if (!shared.empty() && std::filesystem::exists(shared + "/" + name))
      files.push_back(shared + "/" + name);
  return files;
}

TEST(ReaderProcess, TreesEqualThoseOfAReadInThisProcess) {
  for (const std::string& file : equalityScenes()) {
    for (int strategy : {STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE}) {
      SCOPED_TRACE(file + ", strategy " + std::to_string(strategy));
      const Built here = build(file, ReadSettings(), strategy);
      const Built there = build(file, viaReader(), strategy);
      EXPECT_EQ(here.problem, "");
      EXPECT_EQ(there.problem, "");
      EXPECT_GT(here.all.size(), 200u);
      EXPECT_TRUE(here.all == there.all) << "the trees differ";
      EXPECT_EQ(here.nextRand, there.nextRand) << "the random sequence differs";
    }
  }
}

// Textures of every kind and a file the reader cannot parse, through the
// whole of the pipeline: the same tree, the same problem line.
TEST(ReaderProcess, TexturesAndProblemsCrossUnchanged) {
  TempDir dir;
  const std::vector<std::string> files = {
      dir.write("inline.iv", badscenes::inventorText(badscenes::inlineTexturesText())),
      dir.write("pixel.wrl", badscenes::pixelTexturesVrml()),
      dir.write("broken.iv", "#Inventor V2.1 ascii\nSeparator { Coordinate3 { point [ 0 0 0, 1 }\n"),
      dir.write("empty-scene.iv", "#Inventor V2.1 ascii\n"),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Built here = build(file, ReadSettings(), STRATEGY_SAMPLED);
    const Built there = build(file, viaReader(), STRATEGY_SAMPLED);
    EXPECT_EQ(here.problem, there.problem);
    EXPECT_TRUE(here.all == there.all) << "the trees differ";
    EXPECT_EQ(here.nextRand, there.nextRand);
  }
}

// A kept loaded scene builds again and again from its own copy of the
// harvest, each time the same tree.
TEST(ReaderProcess, AKeptSceneBuildsTheSameTreeAgain) {
  const std::string file = std::string(BSPMAZE_SOURCE_DIR) + "/scenes/bludiste.wrl";
  std::unique_ptr<LoadedScene> scene = loadScene(file, FileCheck::Strict, nullptr, viaReader());
  ASSERT_EQ(scene->problem, "");
  PipelineSettings settings;
  settings.keepLoaded = true;
  settings.emission = false;
  settings.overrides.seed = 5;
  const std::string first = everything(*partitionScene(*scene, settings)->tree);
  const std::string second = everything(*partitionScene(*scene, settings)->tree);
  EXPECT_TRUE(first == second);
}

// A program started with SIGCHLD ignored (as some launchers do): the read
// still ends with the reader's answer, and the program's disposition is
// given back afterwards.
TEST(ReaderProcess, ReadsWithChildSignalsIgnored) {
  initSceneLibrary();
  struct sigaction ignore {}, before {}, after {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  const std::string file = std::string(BSPMAZE_SOURCE_DIR) + "/scenes/bludiste.wrl";
  const ReaderAnswer answer = readInReader(file, viaReader(), nullptr);
  sigaction(SIGCHLD, &before, &after);
  EXPECT_EQ(answer.problem, "");
  EXPECT_NE(answer.harvest, nullptr);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the disposition was not given back";
}

// Stand-in readers, each failing in one way; the line names that way.
struct FakeReader {
  const char* name;
  const char* script;  // the body of a shell script
  int seconds;         // the time limit given
  const char* cause;   // part of the problem line
};

class FakeReaders : public ::testing::TestWithParam<FakeReader> {};

TEST_P(FakeReaders, EndAsOneLineNamingTheCause) {
  const FakeReader& f = GetParam();
  initSceneLibrary();
  TempDir dir;
  const std::string program = dir.write("reader", std::string("#!/bin/sh\n") + f.script + "\n");
  chmod(program.c_str(), 0700);
  const std::string scene = dir.write("scene.iv", "#Inventor V2.1 ascii\n");
  ReadSettings read = viaReader(f.seconds);
  read.readerProgram = program;
  const Clock::time_point start = Clock::now();
  const ReaderAnswer answer = readInReader(scene, read, nullptr);
  EXPECT_LT(secondsSince(start), f.seconds + 2.0);
  EXPECT_EQ(answer.harvest, nullptr);
  EXPECT_EQ(answer.problem.rfind("cannot read scene file \"" + scene + "\": ", 0), 0u)
      << answer.problem;
  EXPECT_NE(answer.problem.find(f.cause), std::string::npos) << answer.problem;
  EXPECT_EQ(answer.problem.find('\n'), std::string::npos);
}

const FakeReader kFakes[] = {
    {"Crashes", "kill -SEGV $$", 10, "the reader crashed on this file (segmentation fault)"},
    {"Aborts", "kill -ABRT $$", 10, "the reader crashed on this file (aborted)"},
    {"Hangs", "exec sleep 30", 1, "reading took longer than 1 s"},
    {"HangsAfterAnAnswerBegun", "printf BSPREAD1 >&3; exec sleep 30", 1,
     "reading took longer than 1 s"},
    {"AnswersNonsense", "printf 'not an answer at all, not at all' >&3", 10,
     "the reader's answer is malformed"},
    {"AnswersTooMuch",
     "printf 'BSPREAD1\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000"
     "\\377\\377\\377\\377\\377\\377\\377\\000' >&3; exec sleep 30",
     10, "too many points"},
    {"EndsWithoutAnswer", "exit 0", 10, "the reader's answer is cut short"},
    {"Fails", "exit 7", 10, "the reader failed on this file (exit status 7)"},
    {"RunsOutOfMemory", "exit 3", 10, "the reader ran out of its 8 GiB"},
};
INSTANTIATE_TEST_SUITE_P(Table, FakeReaders, ::testing::ValuesIn(kFakes),
                         [](const ::testing::TestParamInfo<FakeReader>& info) {
                           return std::string(info.param.name);
                         });

// The caller stops the wait (Esc, a closed window): the reader ends at once.
TEST(ReaderProcess, AStoppedWaitEndsTheReaderAtOnce) {
  struct Stop {};
  struct StopAfter : PipelineObserver {
    Clock::time_point at;
    void waiting() override {
      if (Clock::now() >= at) throw Stop{};
    }
  } observer;
  TempDir dir;
  const std::string pidFile = dir.path() + "/pid";
  const std::string program =
      dir.write("reader", "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 30\n");
  chmod(program.c_str(), 0700);
  const std::string scene = dir.write("scene.iv", "#Inventor V2.1 ascii\n");
  ReadSettings read = viaReader();
  read.readerProgram = program;
  observer.at = Clock::now() + std::chrono::milliseconds(300);
  EXPECT_THROW(readInReader(scene, read, &observer), Stop);
  EXPECT_LT(secondsSince(observer.at), 0.3);
  const int pid = std::atoi(readFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the reader still runs";
}

// The files of fuzz/known-library-crashes in bspmaze-inspect, which reads
// in the reader process: each ends in time, with its status and one line.
struct KnownFile {
  const char* file;
  int status;
  const char* line;  // part of the one line on standard error; "" for none
  int seconds = 60;  // --read-time-limit
};

// A crash in the reader is a signal, except under AddressSanitizer, which
// reports the fault and ends the reader with an exit status of its own.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kReaderCrashed = "the reader ";
#else
constexpr const char* kReaderCrashed = "the reader crashed on this file";
#endif

const KnownFile kKnownFiles[] = {
    {"deep-nesting-20000.iv.gz", 1, "the reader "},
    {"nested-file-dev-zero.iv", 1, "it names \"/dev/zero\", which is not a regular file"},
    {"inline-fifo.wrl", 1, "pipe\", which is not a regular file"},
    {"nurbs-without-display.iv", 1, kReaderCrashed},
    {"gzip-buffer-crc-error.iv.gz", 1, "Unable to read subfile"},
    {"reader-mfield-overflow-texture2-image.iv", 1, "the reader "},
    {"reader-mfield-slow-allocation.iv", 1, "reading took longer than 2 s", 2},
    {"reader-leak-material-binding.iv", 1, "not a scene format this program reads"},
    {"assimp-ply-header-loop.ply", 1, "PLY header without an end_header line"},
    {"assimp-ply-header-loop-2.ply", 1, "PLY header without an end_header line"},
    {"assimp-ply-triangulate-assert.ply", 1, "the model reader's internal check failed"},
    {"prevented-faceset-short.iv", 0, "yields no triangles"},
    {"prevented-strip-negative-count.iv", 0, "yields no triangles"},
    {"prevented-strip-of-one-vertex.iv", 0, "yields no triangles"},
    {"prevented-indexed-faceset-index.wrl", 0, ""},
    {"prevented-vrml-faceset-no-coord.wrl", 0, ""},
    {"prevented-material-index.iv", 0, ""},
    {"prevented-indexed-strips-index.iv", 1, "not a scene format this program reads"},
};

class KnownCrashes : public ::testing::TestWithParam<KnownFile> {};

TEST_P(KnownCrashes, InspectEndsInTimeWithOneLine) {
  const KnownFile& k = GetParam();
  TempDir dir;
  const std::string file = dir.path() + "/" + k.file;
  ASSERT_TRUE(std::filesystem::copy_file(kCrashes + "/" + k.file, file));
  ASSERT_EQ(mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);  // inline-fifo.wrl's
  ProgramSetup setup;
  setup.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  const Clock::time_point start = Clock::now();
  const ProgramResult r = runProgram(
      kInspect, {"--quiet", "--read-time-limit", std::to_string(k.seconds), file}, setup);
  EXPECT_LT(secondsSince(start), k.seconds + 20.0);
  EXPECT_EQ(r.status, k.status) << r.err;
  // The program's own lines: the libraries may say more on their own.
  std::vector<std::string> ours;
  size_t from = 0;
  while (from < r.err.size()) {
    const size_t end = r.err.find('\n', from);
    const std::string line = r.err.substr(from, end - from);
    if (line.rfind("bspmaze-inspect: ", 0) == 0) ours.push_back(line);
    from = end == std::string::npos ? r.err.size() : end + 1;
  }
  if (*k.line == '\0') {
    EXPECT_TRUE(ours.empty()) << r.err;
  } else {
    ASSERT_EQ(ours.size(), 1u) << r.err;
    EXPECT_NE(ours[0].find(k.line), std::string::npos) << ours[0];
    if (k.status == 1) {
      EXPECT_NE(ours[0].find(file), std::string::npos) << ours[0];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KnownCrashes, ::testing::ValuesIn(kKnownFiles),
                         [](const ::testing::TestParamInfo<KnownFile>& info) {
                           std::string name;
                           for (const char* c = info.param.file; *c; c++)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A read that needs more memory than the limit gives.
TEST(ReaderProcess, AReadBeyondTheMemoryLimitSaysSo) {
  TempDir dir;
  // 250000 separate triangles: about a hundred megabytes of graph and harvest.
  const std::string file = dir.write(
      "many.iv", badscenes::inventorText(badscenes::trianglesText(badscenes::soup(250000, 4))));
  const ProgramResult r = runProgram(kInspect, {"--quiet", "--read-memory-limit", "64", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bspmaze-inspect: cannot read scene file \"" + file +
                       "\": the reader ran out of its 64 MiB"),
            std::string::npos)
      << r.err;
}

}  // namespace
