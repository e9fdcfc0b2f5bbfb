// bspmaze-inspect: the real program's outputs and exit codes, and its
// statistics and export checked against the scene it builds.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/build_config.h"
#include "compare.h"
#include "cost_picture.h"
#include "bsp/bsp_tree.h"
#include "inspect_run.h"
#include "options.h"
#include "plot.h"
#include "report.h"
#include "io/scene_output.h"
#include "mazegen.h"
#include "support/files.h"
#include "support/leaf_fixture.h"
#include "tree_stats.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = BSPMAZE_BIN_DIR "/bspmaze-inspect";
const std::string kBoxes = BSPMAZE_SOURCE_DIR "/tests/fixtures/inspect/crossing_boxes.iv";
const std::string kMaze = BSPMAZE_SOURCE_DIR "/scenes/bludiste.wrl";

using Result = ProgramResult;

// Runs the tool with `args` (see runProgram). `fileSizeLimit` caps the
// size of every file it writes; `env` holds NAME=VALUE settings for its
// environment.
Result run(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = {},
           const std::vector<std::string>& env = {}) {
  return runProgram(kTool, args, {env, {}, fileSizeLimit});
}

// The flat JSON object the program prints, one member per line: key ->
// value text (strings without their quotes; the values hold no escapes).
std::map<std::string, std::string> parseJson(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t open = line.find('"'), close = line.find("\": ");
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string value = line.substr(close + 3);
    if (!value.empty() && value.back() == ',') value.pop_back();
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(open + 1, close - open - 1)] = value;
  }
  return values;
}

long occurrences(const std::string& text, const std::string& part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

long number(const std::map<std::string, std::string>& json, const std::string& key) {
  const auto it = json.find(key);
  EXPECT_NE(it, json.end()) << key;
  return it == json.end() ? -1 : std::atol(it->second.c_str());
}

// Triangles that the library generates for a scene written as text.
long trianglesIn(const std::string& inventorText) {
  SoDB::init();
  SoInput in;
  in.setBuffer(inventorText.data(), inventorText.size());
  SoSeparator* scene = SoDB::readAll(&in);
  EXPECT_NE(scene, nullptr);
  if (!scene) return -1;
  scene->ref();
  long count = 0;
  SoCallbackAction counter;
  counter.addTriangleCallback(
      SoNode::getClassTypeId(),
      [](void* n, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
         const SoPrimitiveVertex*) { ++*static_cast<long*>(n); },
      &count);
  counter.apply(scene);
  scene->unref();
  return count;
}

InspectOptions optionsFor(const std::string& scene, const BuildConfig& config, unsigned seed) {
  InspectOptions o;
  o.scene = scene;
  o.config = &config;
  o.seed = seed;
  // The tests run from their own folder; the build's reader is in bin/.
  o.read.readerProgram = BSPMAZE_BIN_DIR "/bspmaze-reader";
  return o;
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Image readPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
  }
  png_image_free(&png);
  return image;
}

}  // namespace

// ---------------------------------------------------------------- options

TEST(InspectOptions, AcceptedCommandLines) {
  const ParsedOptions p = parseOptions({"--config", "planes-only", "--strategy=random",
                                        "--max-depth", "3", "--min-split-vertices", "1",
                                        "--candidates", "7", "--seed", "4294967295", "--json",
                                        "--size", "320x200", "scene.wrl", "--tree", "t.dot",
                                        "--view-direction", "0,-1,0"});
  ASSERT_TRUE(p.ok) << p.error;
  const InspectOptions& o = p.options;
  EXPECT_EQ(o.scene, "scene.wrl");
  EXPECT_EQ(o.config, &configs::planesOnly);
  EXPECT_EQ(o.strategy, STRATEGY_RANDOM);
  EXPECT_EQ(o.maxDepth, 3);
  EXPECT_EQ(o.minSplitVertices, 1);
  EXPECT_EQ(o.candidates, 7);
  EXPECT_EQ(o.seed, 4294967295u);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 200);
  EXPECT_EQ(o.treeFile, "t.dot");
  ASSERT_TRUE(o.viewDirection.has_value());
  EXPECT_EQ((*o.viewDirection)[1], -1.0f);

  const ParsedOptions many = parseOptions({"--compare", "exhaustive,random", "s.wrl", "--runs",
                                          "4", "--sweep", "min-split-vertices=10..40:10"});
  ASSERT_TRUE(many.ok) << many.error;
  EXPECT_EQ(many.options.scene, "s.wrl");
  EXPECT_EQ(many.options.compare, (std::vector<int>{STRATEGY_EXHAUSTIVE, STRATEGY_RANDOM}));
  EXPECT_EQ(many.options.runs, 4);
  ASSERT_TRUE(many.options.sweep.has_value());
  EXPECT_EQ(many.options.sweep->parameter, "min-split-vertices");
  EXPECT_EQ(many.options.sweep->from, 10);
  EXPECT_EQ(many.options.sweep->to, 40);
  EXPECT_EQ(many.options.sweep->step, 10);
  // Without a list, the next argument is the scene, not a selection.
  const ParsedOptions all = parseOptions({"--compare", "s.wrl"});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.options.compare.size(), 3u);
  EXPECT_EQ(all.options.scene, "s.wrl");

  const ParsedOptions plain = parseOptions({"--", "-scene-with-dash.iv"});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.options.scene, "-scene-with-dash.iv");
  EXPECT_EQ(plain.options.config, &configs::reference);
  EXPECT_FALSE(plain.options.seed.has_value());
}

// Usage errors: a message on stderr, nothing on stdout, exit status 2.
TEST(InspectErrors, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                            // no scene
      {kBoxes, kBoxes},                              // two scenes
      {"--frobnicate", kBoxes},                      // unknown option
      {kBoxes, "--seed"},                            // missing value
      {"--seed", "12x", kBoxes},                     // bad number
      {"--seed", "-1", kBoxes},                      // out of range
      {"--seed", "4294967296", kBoxes},              // out of range
      {"--max-depth", "0", kBoxes},                  // below 1
      {"--min-split-vertices", "0", kBoxes},         // below 1
      {"--candidates", "0", kBoxes},                 // below 1
      {"--candidates", "99999999999", kBoxes},       // beyond int
      {"--strategy", "best", kBoxes},                // unknown strategy
      {"--config", "bspmaze", kBoxes},               // unknown configuration
      {"--size", "640", kBoxes},                     // not WxH
      {"--size", "0x10", kBoxes},                    // empty image
      {"--json=yes", kBoxes},                        // value on a flag
      {"--view-direction", "0,0,0", kBoxes},         // no direction
      {"--export", "", kBoxes},                      // empty file name
      {"--tree-depth", "3", kBoxes},                 // depth of no tree
      {"--snapshot", "s.jpg", kBoxes},               // PNG bytes under another name
      {"--snapshot", "png", kBoxes},                 // no extension at all
      {"--tree", "t.txt", kBoxes},                   // neither graph nor picture
      {"--compare", "--plot", "p.pdf", kBoxes},      // not a picture gnuplot writes here
      {"--runs", "3", kBoxes},                       // runs of nothing compared
      {"--csv", "r.csv", kBoxes},                    // likewise
      {"--plot", "p.svg", kBoxes},                   // likewise
      {"--compare=best", kBoxes},                    // unknown selection
      {"--compare=random,random", kBoxes},           // repeated selection
      {"--compare", "--runs", "0", kBoxes},          // no run
      {"--compare", "--tree", "t.dot", kBoxes},      // many runs, one tree
      {"--compare", "--strategy", "random", kBoxes}, // two ways to choose
      {"--compare", "--runs", "2", "--seed", "4294967295", kBoxes},  // seeds overflow
      {"--sweep", "depth=1..3", kBoxes},             // unknown parameter
      {"--sweep", "max-depth=5..2", kBoxes},         // empty range
      {"--sweep", "max-depth=0..2", kBoxes},         // below 1
      {"--sweep", "candidates=1..5000", kBoxes},     // too many values
      {"--sweep", "max-depth=3", kBoxes},            // no range
      {"--cost-measure", "visits", kBoxes},          // measure of no image
      {"--cost-image", "c.png", "--cost-measure", "time", kBoxes},  // unknown measure
      {"--cost-image", "c.jpg", kBoxes},             // PNG bytes under another name
      {"--sweep", "max-depth=1..2", "--cost-image", "c.png", kBoxes},  // an image per value?
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += " [" + a + "]";
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << line;
    // The error on one line, then the pointer to --help: not the usage.
    EXPECT_EQ(r.err.rfind("bspmaze-inspect: ", 0), 0u) << line << r.err;
    EXPECT_EQ(occurrences(r.err, "\n"), 2) << line << r.err;
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
              "Try 'bspmaze-inspect --help' for more information.\n")
        << line;
    EXPECT_TRUE(r.out.empty()) << line;
  }
  const Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: bspmaze-inspect"), std::string::npos);
}

// ---------------------------------------------------------- scene errors

TEST(InspectErrors, SceneThatCannotBeReadExitsWithOne) {
  TempDir dir;
  const std::string fifo = dir / "pipe.iv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string garbage = dir / "garbage.iv";
  std::ofstream(garbage) << "#Inventor V2.1 ascii\n\nSeparator { Cube { width } ]]\n";
  const std::string notInventor = dir / "notes.txt";
  std::ofstream(notInventor) << "just some text, not a scene\n";

  for (const std::string& scene :
       {dir / "missing.iv", dir.path(), fifo, garbage, notInventor}) {
    const Result r = run({"--json", scene});
    EXPECT_EQ(r.status, 1) << scene << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot read scene file \"" + scene + "\""), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << scene;
  }
}

TEST(InspectErrors, SceneWithoutTrianglesGivesZeroCountsAndAWarning) {
  TempDir dir;
  const std::string empty = dir / "empty.iv";
  std::ofstream(empty) << "#Inventor V2.1 ascii\n\nSeparator { Material {} }\n";
  const Result r = run({"--json", empty, "--export", dir / "e.iv", "--tree", dir / "t.dot"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning"), std::string::npos);
  EXPECT_NE(r.err.find("no triangles"), std::string::npos);
  const auto json = parseJson(r.out);
  EXPECT_EQ(json.at("title"), "Orig. poly: 0, BSP poly: 0");
  EXPECT_EQ(number(json, "orig_poly"), 0);
  EXPECT_EQ(number(json, "bsp_poly"), 0);
  EXPECT_EQ(number(json, "nodes"), 1);  // the root is built, as an empty leaf
  EXPECT_EQ(number(json, "empty_leaves"), 1);
  EXPECT_EQ(number(json, "texture_groups"), 0);
  EXPECT_EQ(json.at("growth"), "0.000000");
  EXPECT_EQ(trianglesIn(readFile(dir / "e.iv")), 0);
}

// ---------------------------------------------------------- output errors

TEST(InspectErrors, UnwritableOutputExitsWithOneAndLeavesNoFile) {
  TempDir dir;
  // Directories whose names have the extensions the options write.
  fs::create_directory(dir / "sub.png");
  fs::create_directory(dir / "sub.dot");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{"--export", dir / "no/such/dir/out.iv"}, dir / "no/such/dir/out.iv"},
      {{"--snapshot", dir / "sub.png"}, dir / "sub.png"},
      {{"--tree", dir / "sub.dot/"}, dir / "sub.dot/"},
      {{"--compare", "--csv", dir / "no/such/dir/runs.csv"}, dir / "no/such/dir/runs.csv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(kBoxes);
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << c.named;
    EXPECT_NE(r.err.find("cannot write \"" + c.named + "\""), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"sub.dot", "sub.png"}));
  EXPECT_TRUE(fs::is_empty(dir / "sub.png"));
  EXPECT_TRUE(fs::is_empty(dir / "sub.dot"));
}

// A write that fails half-way (here: the file-size limit) leaves neither a
// partial file nor a temporary one, and an older file of that name intact.
TEST(InspectErrors, FailedWriteLeavesNoPartialFile) {
  TempDir dir;
  const std::string target = dir / "scene.iv";
  std::ofstream(target) << "old";
  const Result r = run({"--seed", "1", "--export", target, kBoxes}, rlim_t(4096));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write \"" + target + "\""), std::string::npos) << r.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"scene.iv"});
  EXPECT_EQ(readFile(target), "old");

  // Without the limit the same export succeeds and replaces it.
  const Result ok = run({"--seed", "1", "--export", target, kBoxes});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_GT(readFile(target).size(), 4096u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"scene.iv"});
}

// Replacing the file by renaming must not replace what the name stands
// for: a link stays a link to the new file, a FIFO is written into.
TEST(InspectOutput, LinksAndPipesKeepTheirNature) {
  TempDir dir;
  const std::string link = dir / "link.dot";
  ASSERT_EQ(symlink("real.dot", link.c_str()), 0);
  for (int round = 0; round < 2; round++) {  // first to a dangling link, then over the file
    const Result r = run({"--tree", link, kBoxes});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(dir / "real.dot").rfind("digraph", 0), 0u);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.dot", "real.dot"}));

  const std::string fifo = dir / "pipe.dot";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A reader is present, so the program's open does not wait; the graph
  // fits into the pipe's buffer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Result r = run({"--tree", fifo, kBoxes});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string received(65536, '\0');
  const ssize_t n = read(reader, &received[0], received.size());
  close(reader);
  ASSERT_GT(n, 0);
  EXPECT_EQ(received.rfind("digraph", 0), 0u);
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// ------------------------------------------------------------- the report

TEST(InspectReport, JsonHasExactlyTheDocumentedKeysAndConsistentCounts) {
  const Result r = run({"--json", "--seed", "5", kBoxes});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;  // no progress line without a terminal
  const auto json = parseJson(r.out);
  std::vector<std::string> keys;
  for (const auto& kv : json) keys.push_back(kv.first);
  std::vector<std::string> expected = {
      "title",           "scene",           "configuration",   "strategy",
      "depth_limit",     "min_split_vertices", "candidates",   "seed",
      "orig_poly",       "bsp_poly",        "growth",          "nodes",
      "inner_nodes",     "leaves",          "leaves_no_plane", "empty_leaves",
      "depth_reached",   "triangles_split", "split_fraction",  "pieces_stored",
      "pieces_degenerate", "improper_dropped", "leaf_triangles_min",
      "leaf_triangles_median", "leaf_triangles_mean", "leaf_triangles_max",
      "leaves_per_level", "mean_leaf_level", "balance_weight", "cut_weight", "ray_cost",
      "point_location_depth", "balance", "depth_merit", "cells_volume_error",
      "cells_hold_triangles", "texture_records", "texture_groups",
      "overlay_faces",   "load_ms",         "harvest_ms",      "build_ms",
      "emit_ms",         "peak_rss_mb"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);

  const long orig = number(json, "orig_poly"), bsp = number(json, "bsp_poly");
  EXPECT_EQ(orig, 36);
  EXPECT_EQ(json.at("title"),
            "Orig. poly: " + std::to_string(orig) + ", BSP poly: " + std::to_string(bsp));
  // The run's settings: the scene, the configuration and every parameter.
  EXPECT_EQ(json.at("scene"), kBoxes);
  EXPECT_EQ(json.at("configuration"), "reference");
  EXPECT_EQ(json.at("strategy"), "exhaustive");
  EXPECT_EQ(json.at("depth_limit"), "10");
  EXPECT_EQ(json.at("min_split_vertices"), "20");
  EXPECT_EQ(json.at("candidates"), "50");
  EXPECT_EQ(json.at("seed"), "5");
  EXPECT_EQ(number(json, "inner_nodes") + number(json, "leaves"), number(json, "nodes"));
  EXPECT_GT(number(json, "triangles_split"), 0);
  EXPECT_EQ(bsp, orig - number(json, "triangles_split") + number(json, "pieces_stored"));
  EXPECT_EQ(number(json, "pieces_degenerate"),
            3 * number(json, "triangles_split") - number(json, "pieces_stored"));
  EXPECT_NEAR(std::atof(json.at("split_fraction").c_str()),
              double(number(json, "triangles_split")) / orig, 1e-6);
  // The leaves per level add up to the leaves, none above the depth reached.
  const std::string levels = json.at("leaves_per_level");
  long leaves = 0, counted = 0;
  for (std::istringstream in(levels.substr(1)); in;) {
    long n = 0;
    char sep = 0;
    if (in >> n) {
      leaves += n;
      ++counted;
    }
    in >> sep;
  }
  EXPECT_EQ(leaves, number(json, "leaves")) << levels;
  EXPECT_EQ(counted, number(json, "depth_reached")) << levels;
  EXPECT_NEAR(std::atof(json.at("growth").c_str()), double(bsp) / orig, 1e-6);
  EXPECT_EQ(number(json, "texture_records"), 3);  // one per box
  EXPECT_EQ(number(json, "overlay_faces"), 0);    // not attached in the reference program
  EXPECT_LE(number(json, "depth_reached"), 10);
  EXPECT_GT(std::atof(json.at("peak_rss_mb").c_str()), 1.0);
}

TEST(InspectReport, OverridesReachTheBuild) {
  const Result r = run({"--json", "--seed", "1", "--max-depth", "2", "--strategy", "random",
                        "--min-split-vertices", "4", "--candidates", "9", "--config",
                        "fixed-parameter", kBoxes});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = parseJson(r.out);
  EXPECT_EQ(json.at("strategy"), "random");
  EXPECT_EQ(json.at("configuration"), "fixed-parameter");
  EXPECT_EQ(number(json, "depth_limit"), 2);
  EXPECT_EQ(number(json, "depth_reached"), 2);
  EXPECT_EQ(number(json, "min_split_vertices"), 4);
  EXPECT_EQ(number(json, "candidates"), 9);
  EXPECT_EQ(number(json, "nodes"), 3);  // a root and its two children

  const Result unpartitioned = run({"--json", "--config", "unpartitioned", kBoxes});
  const auto u = parseJson(unpartitioned.out);
  EXPECT_EQ(number(u, "nodes"), 1);
  EXPECT_EQ(number(u, "bsp_poly"), number(u, "orig_poly"));
}

TEST(InspectReport, WithoutSeedTheTimeSeedIsReported) {
  const long before = static_cast<long>(std::time(nullptr));
  const Result r = run({"--json", "--strategy", "sampled", kBoxes});
  const long after = static_cast<long>(std::time(nullptr));
  ASSERT_EQ(r.status, 0) << r.err;
  const long seed = number(parseJson(r.out), "seed");
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
}

TEST(InspectReport, TextReportStartsWithTheTitle) {
  const Result r = run({"--seed", "2", kBoxes});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = parseJson(run({"--json", "--seed", "2", kBoxes}).out);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), json.at("title"));
  for (const char* label : {"nodes built", "depth reached", "would have had no area",
                            "triangles per leaf", "mean leaf level", "leaves per level",
                            "texture groups", "peak memory"})
    EXPECT_NE(r.out.find(label), std::string::npos) << label;
}

// Same seed, same everything but the clock; the sampled selection and the
// group colours draw from the generator, so another seed changes them.
TEST(InspectReport, FixedSeedRepeatsReportAndExport) {
  TempDir dir;
  auto once = [&](const std::string& name, const std::string& seed) {
    const Result r = run({"--json", "--config", "untextured", "--seed", seed, "--export",
                          dir / name, kBoxes});
    EXPECT_EQ(r.status, 0) << r.err;
    auto json = parseJson(r.out);
    for (const char* k : {"load_ms", "harvest_ms", "build_ms", "emit_ms", "peak_rss_mb"})
      json.erase(k);
    return json;
  };
  const auto first = once("a.iv", "77");
  const auto second = once("b.iv", "77");
  const auto other = once("c.iv", "78");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.at("strategy"), "sampled");
  EXPECT_EQ(readFile(dir / "a.iv"), readFile(dir / "b.iv"));
  EXPECT_NE(readFile(dir / "a.iv"), readFile(dir / "c.iv"));
}

// ------------------------------------------------- the scene and its export

// The exported scene, read back, holds exactly the triangles of the draw
// sets where groups are attached, and two per inner node where the overlay
// is attached.
TEST(InspectExport, ExportHoldsTheDrawSetsAndTheAttachedOverlay) {
  struct Case {
    const BuildConfig* config;
    bool groups, overlay;
  };
  for (const Case& c : {Case{&configs::reference, true, false},
                        Case{&configs::untextured, true, false},
                        Case{&configs::unpartitioned, true, false},
                        Case{&configs::planesOnly, false, true},
                        Case{&configs::fixedParameter, true, false}}) {
    InspectRun run;
    std::string error;
    ASSERT_TRUE(runInspection(optionsFor(kBoxes, *c.config, 3), run, error)) << error;
    const TreeStats stats = collectTreeStats(*run.tree);
    const InspectReport report = makeReport(optionsFor(kBoxes, *c.config, 3), run);
    ASSERT_GT(stats.drawTriangles, 0);

    const long expected =
        (c.groups ? stats.drawTriangles : 0) + (c.overlay ? 2L * stats.innerNodes : 0);
    EXPECT_EQ(trianglesIn(sceneAsInventor(run.root)), expected) << c.config->name;
    EXPECT_EQ(report.overlayFaces, c.overlay ? 2 * stats.innerNodes : 0) << c.config->name;
    EXPECT_EQ(report.nodes, stats.nodes) << c.config->name;

    // The groups counted from the draw sets are the ones emission hangs
    // under the leaf switches, where it hangs them.
    SoSearchAction search;
    search.setType(SoIndexedFaceSet::getClassTypeId());
    search.setInterest(SoSearchAction::ALL);
    search.apply(run.root);
    EXPECT_EQ(search.getPaths().getLength(), c.groups ? report.textureGroups : 0)
        << c.config->name;
  }
}

TEST(InspectExport, ExportIsTheViewersSceneLayout) {
  InspectRun run;
  std::string error;
  ASSERT_TRUE(runInspection(optionsFor(kBoxes, configs::planesOnly, 1), run, error)) << error;
  const std::string text = sceneAsInventor(run.root);
  SoInput in;
  in.setBuffer(text.data(), text.size());
  SoSeparator* scene = SoDB::readAll(&in);
  ASSERT_NE(scene, nullptr);
  scene->ref();
  // readAll wraps the file's one top-level separator.
  SoNode* top = scene->getNumChildren() == 1 ? scene->getChild(0) : scene;
  ASSERT_TRUE(top->isOfType(SoSeparator::getClassTypeId()));
  SoSeparator* root = static_cast<SoSeparator*>(top);
  std::vector<std::string> types;
  for (int i = 0; i < root->getNumChildren(); i++)
    types.push_back(root->getChild(i)->getTypeId().getName().getString());
  EXPECT_EQ(types, (std::vector<std::string>{"PerspectiveCamera", "PointLight", "ShapeHints",
                                             "Switch", "Separator"}));
  scene->unref();
}

// ------------------------------------------------------ snapshot and tree

TEST(InspectSnapshot, PlanesOnlyIsGreenOnGrey) {
  TempDir dir;
  const Result r = run({"--config", "planes-only", "--seed", "1", "--size", "160x120",
                        "--snapshot", dir / "s.png", kBoxes});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image image = readPng(dir / "s.png");
  ASSERT_EQ(image.width, 160);
  ASSERT_EQ(image.height, 120);
  // The overlay adds green and neutral (ambient) light to the grey: every
  // pixel is a grey or a green, never a hue with more red or blue.
  int background = 0, green = 0, other = 0;
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    const int red = image.rgb[i], g = image.rgb[i + 1], blue = image.rgb[i + 2];
    if (red == 51 && g == 51 && blue == 51)
      ++background;
    else if (std::abs(red - blue) > 2 || g < red - 1)
      ++other;
    else if (g > red + 10)
      ++green;
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(green, 160 * 120 / 50);
  EXPECT_GT(background, 160 * 120 / 4);

  // The reference program's groups are drawn in their own colours.
  const Result ref = run({"--seed", "1", "--size", "160x120", "--snapshot", dir / "r.png", kBoxes});
  ASSERT_EQ(ref.status, 0) << ref.err;
  EXPECT_NE(readFile(dir / "r.png"), readFile(dir / "s.png"));
}

TEST(InspectTree, DotHasOneBoxPerBuiltNode) {
  TempDir dir;
  const Result r = run({"--json", "--seed", "4", "--tree", dir / "t.dot", kBoxes});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto json = parseJson(r.out);
  const std::string dot = readFile(dir / "t.dot");
  const std::string box = "[label=\"level ";
  EXPECT_EQ(dot.rfind("digraph", 0), 0u);
  EXPECT_EQ(occurrences(dot, box), number(json, "nodes"));
  EXPECT_EQ(occurrences(dot, " -> "), number(json, "nodes") - 1);
  EXPECT_EQ(occurrences(dot, "\\ninner\\n"), number(json, "inner_nodes"));
  EXPECT_EQ(occurrences(dot, "leaf without a plane"), number(json, "leaves_no_plane"));
  EXPECT_EQ(occurrences(dot, "n = ("), number(json, "inner_nodes"));

  // Cut at level 2: three boxes, and the cut-off subtrees account for the rest.
  ASSERT_EQ(run({"--seed", "4", "--tree", dir / "t2.dot", "--tree-depth", "2", kBoxes}).status, 0);
  const std::string cut = readFile(dir / "t2.dot");
  const std::string elided = "shape=ellipse, style=dashed, label=\"";
  long hidden = 0;
  for (size_t at = cut.find(elided); at != std::string::npos; at = cut.find(elided, at + 1))
    hidden += std::atol(cut.c_str() + at + elided.size());
  EXPECT_EQ(occurrences(cut, box), 3);
  EXPECT_EQ(occurrences(cut, box) + hidden, number(json, "nodes"));
}

// The progress line appears only on a terminal, and --quiet silences it.
TEST(InspectProgress, ProgressLineOnlyOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempDir dir;
  auto onTerminal = [&](const std::string& extra) {
    const std::string command = "script -qec '" + kTool + " --json " + extra + " " + kBoxes +
                                " >/dev/null' /dev/null > " + (dir / "tty") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return readFile(dir / "tty");
  };
  EXPECT_NE(onTerminal("").find("harvested 36 triangles"), std::string::npos);
  EXPECT_EQ(onTerminal("--quiet").find("harvested"), std::string::npos);
}

// ------------------------------------------------------ leaf statistics

// A tree put together by hand: root -> front leaf (level 2, 3 triangles),
// back inner node -> front leaf (level 3, 1 triangle) and an empty back
// leaf (level 3).
TEST(InspectFigures, LeafStatisticsOfAHandBuiltTree) {
  HandTree hand;
  BspTree& tree = hand.tree;
  BspNode* root = tree.root;
  BspNode* a = hand.addChild(root, HAS_FRONT);
  BspNode* inner = hand.addChild(root, HAS_BACK);
  BspNode* b = hand.addChild(inner, HAS_FRONT);
  hand.addChild(inner, HAS_BACK);
  for (int k = 0; k < 3; k++)
    hand.addLeafTriangle(a, 0, SbVec3f(k, 0, 0), SbVec3f(k + 1, 0, 0), SbVec3f(k, 1, 0));
  hand.addLeafTriangle(b, 0, SbVec3f(0, 0, 1), SbVec3f(1, 0, 1), SbVec3f(0, 1, 1));
  tree.origVertexCount = 3 * 4;
  tree.bspVertexCount = 3 * 4;
  tree.nodeCount = 5;
  tree.stats.trianglesSplit = 2;
  tree.stats.piecesStored = 4;

  const TreeFigures f = treeFigures(tree);
  EXPECT_EQ(f.nodes, 5);
  EXPECT_EQ(f.innerNodes, 2);
  EXPECT_EQ(f.leaves, 3);
  EXPECT_EQ(f.emptyLeaves, 1);
  EXPECT_EQ(f.depthReached, 3);
  EXPECT_EQ(f.leafSizes, (std::vector<int>{3, 1, 0}));  // front subtree first
  EXPECT_EQ(f.leavesPerLevel, (std::vector<int>{0, 1, 2}));
  EXPECT_DOUBLE_EQ(f.leafTriangles.min, 0);
  EXPECT_DOUBLE_EQ(f.leafTriangles.median, 1);
  EXPECT_DOUBLE_EQ(f.leafTriangles.mean, 4.0 / 3);
  EXPECT_DOUBLE_EQ(f.leafTriangles.max, 3);
  EXPECT_DOUBLE_EQ(f.meanLeafLevel, (2 * 3 + 3 * 1) / 4.0);  // the empty leaf weighs nothing
  EXPECT_DOUBLE_EQ(f.splitFraction, 0.5);
  EXPECT_EQ(f.piecesDegenerate, 2);
  EXPECT_DOUBLE_EQ(f.growth, 1.0);

  // The median of an even count is the mean of the middle two.
  const Spread even = spreadOf(std::vector<int>{4, 1, 3, 2});
  EXPECT_DOUBLE_EQ(even.median, 2.5);
  EXPECT_DOUBLE_EQ(even.lowerQuartile, 1.75);
  EXPECT_DOUBLE_EQ(spreadOf(std::vector<int>{}).max, 0);
}

// ------------------------------------------------------------- comparing

namespace {

// The rows of a CSV file as maps from the header's names.
std::vector<std::map<std::string, std::string>> parseCsv(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
    if (names.empty()) {
      names = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), names.size()) << line;
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < names.size() && k < fields.size(); k++) row[names[k]] = fields[k];
    rows.push_back(row);
  }
  return rows;
}

// The table without its timing: the "build ms" row of a comparison and its
// verdict's fastest build, the last column of a sweep.
std::string withoutTimes(const std::string& table) {
  const bool sweep = table.find("| max-depth |") != std::string::npos;
  std::istringstream lines(table);
  std::string out, line;
  while (std::getline(lines, line)) {
    if (line.rfind("| build ms", 0) == 0 || line.rfind("  fastest build", 0) == 0) continue;
    if (sweep && line.rfind("|", 0) == 0) line = line.substr(0, line.rfind('|', line.size() - 2));
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Every run of a comparison or a sweep gives the tree that the same seed
// and settings give in a run of their own, and the tables repeat.
TEST(InspectCompare, RunsMatchSeparateRunsAndTablesRepeat) {
  TempDir dir;
  const std::vector<std::string> compare = {"--compare", "--runs", "3", "--seed", "5", "--csv",
                                            dir / "c.csv", kBoxes};
  const Result first = run(compare);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.err.empty()) << first.err;
  const std::string firstCsv = readFile(dir / "c.csv");
  const Result again = run(compare);
  EXPECT_EQ(withoutTimes(again.out), withoutTimes(first.out));
  EXPECT_NE(first.out.find("| runs (seeds) | 3 (5–7) | 3 (5–7) | 1 (5) |"), std::string::npos)
      << first.out;
  for (const char* row : {"| growth |", "| nodes |", "| depth reached |",
                          "| triangles per leaf, mean |", "| mean leaf level |", "| build ms |"})
    EXPECT_NE(first.out.find(row), std::string::npos) << row;

  const std::vector<std::string> sweep = {"--sweep", "max-depth=2..4", "--compare=random,sampled",
                                          "--runs", "2", "--seed", "8", "--csv", dir / "s.csv",
                                          kBoxes};
  const Result swept = run(sweep);
  ASSERT_EQ(swept.status, 0) << swept.err;
  EXPECT_EQ(withoutTimes(run(sweep).out), withoutTimes(swept.out));
  EXPECT_NE(swept.out.find("| 3 | sampled | 2 |"), std::string::npos) << swept.out;

  auto rows = parseCsv(firstCsv);
  ASSERT_EQ(rows.size(), 7u);  // 3 random, 3 sampled, 1 exhaustive
  const auto sweptRows = parseCsv(readFile(dir / "s.csv"));
  ASSERT_EQ(sweptRows.size(), 12u);  // 3 depths x 2 selections x 2 seeds
  rows.insert(rows.end(), sweptRows.begin(), sweptRows.end());
  for (const auto& row : rows) {
    const std::string what = row.at("strategy") + " seed " + row.at("seed") + " depth " +
                             row.at("depth_limit");
    EXPECT_EQ(row.at("scene"), kBoxes);
    const Result alone = run({"--json", "--strategy", row.at("strategy"), "--seed", row.at("seed"),
                              "--max-depth", row.at("depth_limit"), kBoxes});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const auto json = parseJson(alone.out);
    for (const char* key : {"bsp_poly", "nodes", "leaves", "depth_reached", "triangles_split",
                            "split_fraction", "leaf_triangles_mean", "mean_leaf_level"})
      EXPECT_EQ(std::atof(row.at(key).c_str()), std::atof(json.at(key).c_str()))
          << what << ": " << key;
  }
}

TEST(InspectCompare, PlotsAreValidPicturesAndNeedGnuplot) {
  TempDir dir;
  const Result svg = run({"--compare", "--runs", "2", "--plot", dir / "c.svg", kBoxes});
  ASSERT_EQ(svg.status, 0) << svg.err;
  const std::string text = readFile(dir / "c.svg");
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("</svg>"), std::string::npos);
  for (const char* heading : {"Growth", "Nodes built", "Triangles per leaf", "Build time",
                              "Growth against mean triangles per leaf", "Ray cost",
                              "Point-location depth"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading;

  const Result png = run({"--sweep", "candidates=1..5:2", "--runs", "2", "--strategy", "sampled",
                          "--plot", dir / "s.png", kBoxes});
  ASSERT_EQ(png.status, 0) << png.err;
  const Image image = readPng(dir / "s.png");
  EXPECT_EQ(image.width, 1200);
  EXPECT_EQ(image.height, 60 + 3 * 320);  // three rows of panels

  // Without gnuplot on the PATH: a message that names it, no file, status 1.
  const Result missing = run({"--compare", "--plot", dir / "m.svg", kBoxes}, {},
                             {"PATH=" + dir.path()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("needs the program gnuplot (Debian package gnuplot-nox)"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(dir / "m.svg"));
}

// ------------------------------------------------------ the tree picture

TEST(InspectTree, LargeTreePictureStopsWhereItStaysReadable) {
  TempDir dir;
  // The bundled maze's tree has 617 nodes with the reference settings.
  const Result png = run({"--seed", "1", "--tree", dir / "t.png", kMaze});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_NE(png.err.find("the tree has 617 nodes"), std::string::npos) << png.err;
  EXPECT_NE(png.err.find("--tree-depth"), std::string::npos) << png.err;
  const Image image = readPng(dir / "t.png");
  EXPECT_GT(image.width, 500);
  EXPECT_LT(image.width, 8000);  // the whole tree is some 30,000 pixels wide
  EXPECT_LT(image.height, 2000);

  // The picture says so too, and --tree-depth draws what is asked.
  const Result svg = run({"--seed", "1", "--tree", dir / "t.svg", kMaze});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(readFile(dir / "t.svg").find("The tree has 617 nodes; levels 1 to "),
            std::string::npos);
  const Result deeper = run({"--seed", "1", "--tree", dir / "d.svg", "--tree-depth", "7", kMaze});
  ASSERT_EQ(deeper.status, 0) << deeper.err;
  EXPECT_TRUE(deeper.err.empty()) << deeper.err;
  EXPECT_GT(occurrences(readFile(dir / "d.svg"), ">level 7<"), 0);
  EXPECT_EQ(occurrences(readFile(dir / "d.svg"), ">level 8<"), 0);

  // A small tree is drawn whole, without a note; without dot, a message.
  const Result small = run({"--seed", "1", "--tree", dir / "b.svg", kBoxes});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_TRUE(small.err.empty()) << small.err;
  const Result missing = run({"--tree", dir / "m.png", kBoxes}, {}, {"PATH=" + dir.path()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("needs the program dot (Debian package graphviz)"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(dir / "m.png"));
}

// ------------------------------------------------- a scene cut short

// The library also reports the textures it cannot fetch; the scene's own
// parse error, with its line, is what the message must name.
TEST(InspectErrors, TruncatedSceneIsReportedByItsParseError) {
  TempDir dir;
  const std::string maze = readFile(kMaze);
  const std::string cut = dir / "cut.wrl";  // no wall.png beside it
  std::ofstream(cut) << maze.substr(0, maze.size() / 2);
  const Result r = run({cut});
  EXPECT_EQ(r.status, 1);
  const std::string last = r.err.substr(r.err.rfind("bspmaze-inspect: "));
  EXPECT_EQ(last.rfind("bspmaze-inspect: cannot read scene file \"" + cut + "\": line ", 0), 0u)
      << last;
  EXPECT_EQ(last.find("texture"), std::string::npos) << last;
}

// The new selections and weights through the command line: a comparison
// of exhaustive, axial and sah repeats with fixed seeds; weights given as
// the defaults build the default tree; a sweep of the cut weight runs from
// 0 and changes the tree.
TEST(InspectCompare, StrategiesWeightsAndTheirSweep) {
  const std::vector<std::string> compare = {"--compare", "--strategies", "exhaustive,axial,sah", "--rays",
                                            "500", "--seed", "3", kBoxes};
  const Result first = run(compare);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(withoutTimes(run(compare).out), withoutTimes(first.out));
  for (const char* row : {"| exhaustive | axial | sah |", "| ray cost |", "| point-location depth |",
                          "| visits per ray |"})
    EXPECT_NE(first.out.find(row), std::string::npos) << row << "\n" << first.out;

  auto withoutTiming = [](std::map<std::string, std::string> json) {
    for (const char* key : {"load_ms", "harvest_ms", "build_ms", "emit_ms", "peak_rss_mb"}) json.erase(key);
    return json;
  };
  const Result plain = run({"--json", "--seed", "4", kBoxes});
  const Result given = run({"--json", "--seed", "4", "--balance-weight", "5", "--cut-weight=75", kBoxes});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(withoutTiming(parseJson(given.out)), withoutTiming(parseJson(plain.out)));

  const Result swept = run({"--sweep", "cut-weight=0..150:75", "--strategies", "exhaustive", kBoxes});
  ASSERT_EQ(swept.status, 0) << swept.err;
  EXPECT_NE(swept.out.find("| 0 | exhaustive | 1 |"), std::string::npos) << swept.out;
  EXPECT_NE(swept.out.find("| 150 | exhaustive | 1 |"), std::string::npos) << swept.out;

  EXPECT_EQ(run({"--balance-weight", "-1", kBoxes}).status, 2);
  EXPECT_EQ(run({"--strategies", "axial", kBoxes}).status, 2);  // needs --compare or --sweep
  EXPECT_EQ(run({"--check-rays", kBoxes}).status, 2);           // needs --rays
}

// ------------------------------------------------ the verdict and the plot

namespace {

// One run of a comparison put together by hand.
struct Made {
  int strategy;
  int bspPoly, nodes;
  double leafLevel, buildMs, rayCost = 100, tests = 0;
  std::vector<int> leaves = {10, 12, 14};
  bool cells = true;
};

Series madeSeries(const std::vector<Made>& made, int rays = 0) {
  Series series;
  series.scene = "made.wrl";
  series.config = "reference";
  series.origPoly = 1000;
  series.rays = rays;
  unsigned seed = 1;
  for (const Made& m : made) {
    if (std::find(series.selections.begin(), series.selections.end(), m.strategy) ==
        series.selections.end())
      series.selections.push_back(m.strategy);
    SeriesRun r;
    r.strategy = m.strategy;
    r.seed = seed++;
    r.figures.origPoly = 1000;
    r.figures.bspPoly = m.bspPoly;
    r.figures.growth = m.bspPoly / 1000.0;
    r.figures.nodes = m.nodes;
    r.figures.meanLeafLevel = m.leafLevel;
    r.figures.leafSizes = m.leaves;
    r.figures.leafTriangles = spreadOf(m.leaves);
    r.figures.worth.valid = m.cells;
    r.figures.worth.rayCost = m.rayCost;
    r.figures.worth.pointDepth = m.leafLevel;
    r.figures.rays.rays = rays;
    r.figures.rays.testsMean = m.tests;
    r.buildMs = m.buildMs;
    series.runs.push_back(r);
  }
  return series;
}

constexpr int R = STRATEGY_RANDOM, S = STRATEGY_SAMPLED, E = STRATEGY_EXHAUSTIVE, A = STRATEGY_AXIAL,
              H = STRATEGY_SAH;

}  // namespace

// Which selection each claim names: the best median, every selection equal
// to it as the table prints it or not told apart by the runs, no tree that
// barely partitions for a size, and only the claims the figures allow.
TEST(InspectVerdict, BestMediansTiesAndTheClaimsPresent) {
  using Winners = std::map<std::string, std::vector<int>>;
  const struct {
    const char* what;
    std::vector<Made> runs;
    int rays;
    Winners expected;  // claims absent here must be absent from the verdict
  } cases[] = {
      {"one best each",
       {{R, 500, 30, 9.5, 3.0, 900}, {S, 600, 50, 9.9, 8.0, 150}, {A, 300, 20, 9.8, 20.0, 1200},
        {H, 900, 90, 9.7, 40.0, 100}},
       0,
       {{"fewest_pieces", {A}}, {"fewest_nodes", {A}}, {"shallowest_leaves", {R}},
        {"fastest_build", {R}}, {"lowest_ray_cost", {H}}}},
      {"the runs' ranges: random's 100..950 pieces reach exhaustive's 800, a tie; its nodes "
       "30..32 stay below sampled's 33..40",
       {{R, 100, 30, 9, 1, 50}, {R, 900, 31, 9, 1, 50}, {R, 950, 32, 9, 1, 50}, {E, 800, 60, 9, 2, 60},
        {S, 1200, 33, 9.5, 4, 70}, {S, 1300, 40, 9.6, 5, 80}},
       0,
       {{"fewest_pieces", {R, E}}, {"fewest_nodes", {R}}, {"shallowest_leaves", {R, E}},
        {"fastest_build", {R}}, {"lowest_ray_cost", {R}}}},
      {"single runs within the tolerance tie (9.9121 and 9.9124; 5 and 5.8 ms), beyond it not",
       {{S, 600, 617, 9.9121, 5, 150}, {E, 603, 621, 9.9124, 5.8, 150.9}, {R, 700, 700, 10.2, 8, 156}},
       0,
       {{"fewest_pieces", {S, E}}, {"fewest_nodes", {S, E}}, {"shallowest_leaves", {S, E}},
        {"fastest_build", {S, E}}, {"lowest_ray_cost", {S, E}}}},
      {"a tree that barely partitions wins no size, though it can build fastest",
       {{A, 1000, 27, 1.2, 1, 5000, 0, {990, 5, 5}}, {E, 1500, 300, 9, 10, 150}, {H, 1600, 280, 9.5, 12, 140}},
       0,
       {{"fewest_pieces", {E}}, {"fewest_nodes", {H}}, {"shallowest_leaves", {E}},
        {"fastest_build", {A}}, {"lowest_ray_cost", {H}}}},
      {"when every tree barely partitions, they are compared among themselves",
       {{A, 1000, 27, 1.2, 1, 5000, 0, {990, 5, 5}}, {H, 900, 21, 1.1, 2, 4000, 0, {800, 50, 50}}},
       0,
       {{"fewest_pieces", {H}}, {"fewest_nodes", {H}}, {"shallowest_leaves", {H}},
        {"fastest_build", {A}}, {"lowest_ray_cost", {H}}}},
      {"measured rays add the tests per ray",
       {{E, 600, 60, 9, 5, 150, 130}, {H, 900, 90, 9, 9, 110, 120}},
       500,
       {{"fewest_pieces", {E}}, {"fewest_nodes", {E}}, {"shallowest_leaves", {E, H}},
        {"fastest_build", {E}}, {"lowest_ray_cost", {H}}, {"fewest_ray_tests", {H}}}},
      {"trees without cells have no ray cost",
       {{R, 0, 1, 0, 0.1, 0, 0, {0}, false}, {E, 0, 1, 0, 0.2, 0, 0, {0}, false}},
       0,
       {{"fewest_pieces", {R, E}}, {"fewest_nodes", {R, E}}, {"shallowest_leaves", {R, E}},
        {"fastest_build", {R}}}},
      {"one selection: nothing to compare", {{H, 900, 90, 9, 9}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Series series = madeSeries(c.runs, c.rays);
    Winners got;
    for (const VerdictLine& line : comparisonVerdict(series)) got[line.key] = line.best;
    EXPECT_EQ(got, c.expected);

    // The text names each winner, and a tie as one.
    const std::string text = verdictText(series);
    const std::string json = comparisonJson(series);
    if (series.selections.size() == 1) {
      EXPECT_EQ(text, "Verdict: only sah was built; nothing to compare.\n");
      EXPECT_NE(json.find("\"verdict\": null"), std::string::npos) << json;
      continue;
    }
    for (const VerdictLine& line : comparisonVerdict(series)) {
      std::string names;
      for (int b : line.best) names += (names.empty() ? "" : " and ") + std::string(strategyName(b));
      const std::string who = line.best.size() > 1 ? "tie between " + names : names;
      EXPECT_NE(text.find(line.claim + std::string(21 - line.claim.size() + 1, ' ') + who + ": " +
                          line.value + " "),
                std::string::npos)
          << text;
      EXPECT_NE(json.find("\"" + line.key + "\": {\"figure\": \"" + line.figure + "\""),
                std::string::npos)
          << json;
      EXPECT_NE(json.find(std::string("\"tie\": ") + (line.best.size() > 1 ? "true" : "false") +
                          ", \"value\": " + line.value + (line.leftOut.empty() ? "}" : ", \"left_out\": [")),
                std::string::npos)
          << json;
    }
    // A tree that barely partitions is said so, and what it is left out of.
    long barely = 0;
    for (int s : series.selections) barely += barelyPartitions(series, s);
    EXPECT_EQ(occurrences(text, " barely partitions the scene: its largest leaf holds "), barely) << text;
    EXPECT_EQ(occurrences(json, "\"barely_partitions\": true"), barely) << json;
    EXPECT_EQ(text.find("  warning: axial barely partitions the scene: its largest leaf holds 99.0% of the "
                        "triangles\n") != std::string::npos,
              std::string(c.what).find("barely partitions") != std::string::npos)
        << text;
    const bool leftOut = std::string(c.what).rfind("a tree that barely", 0) == 0;
    EXPECT_EQ(text.find("  (left out of fewest pieces, fewest nodes and shallowest leaves: a tree that barely partitions "
                        "wins no size)\n") !=
                  std::string::npos,
              leftOut)
        << text;
    EXPECT_EQ(occurrences(json, "\"left_out\": [\"axial\"]}"), leftOut ? 3 : 0) << json;
  }
}

// The gnuplot script is written without running gnuplot: its panels and
// their axis labels follow the figures at hand.
TEST(InspectPlot, ScriptKeepsOutliersReadableAndShowsTheFiguresAtHand) {
  const std::vector<int> outlying = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                     25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 700};
  const struct {
    const char* what;
    std::vector<Made> runs;
    int rays;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"a selection with one huge leaf: the leaf axis is clipped and its maximum written",
       {{R, 500, 30, 9, 3, 900, 0, outlying}, {E, 600, 50, 9, 8, 150}},
       0,
       {"set ylabel 'triangles per leaf (clipped at the 95th percentile)'", "max 700",
        "Growth against mean triangles per leaf", "Ray cost", "Point-location depth"},
       {"Triangle tests per ray", "max 14"}},
      {"leaves alike: the whole range, no clipping",
       {{R, 500, 30, 9, 3, 120}, {E, 600, 50, 9, 8, 150}},
       0,
       {"set ylabel 'triangles per leaf'\n", "ray cost'\n"},
       {"clipped", "max ", "(log scale)"}},
      {"measured rays, ray costs a factor 12 apart: tests per ray, ray cost on a log axis",
       {{R, 500, 30, 9, 3, 1200, 900}, {H, 900, 90, 9, 8, 100, 120}},
       500,
       {"Triangle tests per ray (500 rays measured)", "set ylabel 'ray cost (log scale)'",
        "set ylabel 'tests per ray'\n"},
       {}},
      {"trees without cells: no ray cost, no point location",
       {{R, 0, 1, 0, 0.1, 0, 0, {0}, false}, {E, 0, 1, 0, 0.2, 0, 0, {0}, false}},
       0,
       {"Growth against mean triangles per leaf"},
       {"Ray cost", "Point-location depth"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Series series = madeSeries(c.runs, c.rays);
    const PlotFiles files = plotFiles(series, "/data", "/out/p.png");
    for (const std::string& part : c.present)
      EXPECT_NE(files.script.find(part), std::string::npos) << part << "\n" << files.script;
    for (const std::string& part : c.absent)
      EXPECT_EQ(files.script.find(part), std::string::npos) << part << "\n" << files.script;
    // Growth against leaf size: a point per run, in a block per selection.
    EXPECT_NE(files.script.find("'/data/runs.dat' index i using 1:2"), std::string::npos);
    EXPECT_EQ(occurrences(files.runsData, "\n\n\n"), long(series.selections.size()));
    EXPECT_EQ(occurrences(files.runsData, "\n") - 3 * long(series.selections.size()),
              long(series.runs.size()));
  }

  // A sweep: growth against the medians of leaf size, one line per
  // selection; leaf sizes over a wide range on a log axis, said so.
  Series sweep = madeSeries({{R, 500, 30, 9, 3}, {R, 900, 300, 9, 3, 100, 0, {1, 2, 3}}});
  sweep.sweep = InspectOptions::Sweep{"max-depth", 4, 8, 4};
  sweep.values = {4, 8};
  sweep.runs[0].value = 4;
  sweep.runs[1].value = 8;
  sweep.runs[0].figures.leafTriangles.mean = 400;
  sweep.runs[1].figures.leafTriangles.mean = 12;
  const PlotFiles swept = plotFiles(sweep, "/data", "/out/s.svg");
  for (const char* part : {"set terminal svg", "'/data/sweep.dat' index i using 8:2 with linespoints",
                           "set xlabel 'mean triangles per leaf (log scale)'",
                           "set ylabel 'triangles per leaf (log scale)'", "set xlabel 'max-depth'"})
    EXPECT_NE(swept.script.find(part), std::string::npos) << part << "\n" << swept.script;
}

// Every panel leaves room around its data (no point on the frame), on log
// axes too, and the selections' colours read on white: each at least 3:1
// against it, as graphics must be (gnuplot's own fifth is a pale yellow).
TEST(InspectPlot, ScriptPadsEveryPanelAndDrawsInDarkColours) {
  // Ray costs a factor 12 apart and nodes a factor 4: a log axis among them.
  Series compared = madeSeries({{R, 500, 30, 9, 3, 1200, 900}, {S, 600, 50, 9.1, 8, 150, 200},
                                {E, 650, 55, 9.2, 9, 140, 190}, {A, 300, 20, 9.8, 20, 1300, 1000},
                                {H, 900, 120, 9.7, 40, 100, 120}},
                               300);
  Series swept = madeSeries({{R, 500, 30, 9, 3}, {H, 900, 300, 9, 3, 1300, 0, {1, 2, 3}}});
  swept.sweep = InspectOptions::Sweep{"candidates", 10, 500, 490};
  swept.values = {10, 500};
  swept.runs[0].value = 10;
  swept.runs[1].value = 500;
  for (const Series* series : {&compared, &swept}) {
    const std::string script = plotFiles(*series, "/data", "/out/p.svg").script;
    SCOPED_TRACE(script);
    // Each panel: from the reset before its title to its plot command, the
    // offsets last set.
    int panels = 0;
    for (size_t title = script.find("set title "); title != std::string::npos;
         title = script.find("set title ", title + 1)) {
      ++panels;
      const size_t at = script.rfind("unset logscale\n", title);
      ASSERT_NE(at, std::string::npos);
      const std::string panel = script.substr(at, script.find("\nplot ", title) - at);
      const size_t offsets = script.rfind("set offsets ", script.find("\nplot ", title));
      ASSERT_NE(offsets, std::string::npos);
      const std::string line = script.substr(offsets, script.find('\n', offsets) - offsets);
      float left = 0, right = 0, bottom = 0, top = 0;
      char units[4][8] = {};
      const int got = std::sscanf(line.c_str(), "set offsets %7[a-z ]%f, %7[a-z ]%f, graph %f, graph %f", units[0],
                                  &left, units[1], &right, &bottom, &top);
      const bool ownXRange = panel.find("set xrange [-0.6:") != std::string::npos;
      if (!ownXRange) {
        ASSERT_EQ(got, 6) << line;
        EXPECT_GE(left, 0.03) << line;
        EXPECT_GE(right, 0.03) << line;
      } else {
        ASSERT_EQ(std::sscanf(line.c_str(), "set offsets 0, 0, graph %f, graph %f", &bottom, &top), 2) << line;
      }
      EXPECT_GE(top, 0.05) << line;
      if (panel.find("set yrange [0:") == std::string::npos) {
        EXPECT_GE(bottom, 0.05) << line;
      }
      EXPECT_LT(offsets, script.find("\nset logscale", at)) << "offsets after the log scale: " << line;
    }
    EXPECT_GE(panels, 7);

    // The colours of the selections' lines, in order.
    for (int k = 1; k <= 5; ++k) {
      const std::string set = "set linetype " + std::to_string(k) + " lc rgb '#";
      const size_t at = script.find(set);
      ASSERT_NE(at, std::string::npos) << set;
      const unsigned rgb = std::stoul(script.substr(at + set.size(), 6), nullptr, 16);
      auto linear = [](unsigned c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      const double luminance = 0.2126 * linear(rgb >> 16) + 0.7152 * linear((rgb >> 8) & 255) +
                               0.0722 * linear(rgb & 255);
      EXPECT_GE(1.05 / (luminance + 0.05), 3.0) << "linetype " << k;
    }
  }
}

// The real program: the verdict after the table, the comparison as JSON,
// one selection said so briefly, a sweep without a verdict.
TEST(InspectVerdict, ProgramPrintsTheVerdictAndItsJson) {
  TempDir dir;
  const Result text = run({"--compare", "--strategies", "random,exhaustive,sah", "--runs", "2",
                           "--seed", "3", "--rays", "300", kBoxes});
  ASSERT_EQ(text.status, 0) << text.err;
  const size_t verdict = text.out.find(
      "\nVerdict (the medians above; a tie where the runs' ranges overlap, or single runs lie within 1%, build "
      "times 20%):\n");
  ASSERT_NE(verdict, std::string::npos) << text.out;
  EXPECT_GT(verdict, text.out.find("| build ms |"));
  for (const char* claim : {"  fewest pieces ", "  fewest nodes ", "  shallowest leaves ",
                            "  fastest build ", "  lowest ray cost ", "  fewest tests per ray "})
    EXPECT_NE(text.out.find(claim, verdict), std::string::npos) << claim << "\n" << text.out;

  const Result json = run({"--compare", "--strategies", "random,exhaustive,sah", "--runs", "2",
                           "--seed", "3", "--rays", "300", "--json", kBoxes});
  ASSERT_EQ(json.status, 0) << json.err;
  // Read back by a JSON parser, each claim's selections agree with the text.
  const std::string file = dir.write("c.json", json.out);
  const Result parsed = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import json,sys\nd=json.load(open(sys.argv[1]))\n"
       "print(len(d['selections']), d['selections'][0]['strategy'], d['selections'][0]['runs'])\n"
       "for k,v in d['verdict'].items():\n"
       "  s=v['selections']\n"
       "  print(k, ', '.join(s[:-1]) + ' and ' + s[-1] if len(s)>1 else s[0], v['tie'])",
       file});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  EXPECT_EQ(parsed.out.rfind("3 random 2\n", 0), 0u) << parsed.out;
  EXPECT_EQ(occurrences(parsed.out, "\n"), 7) << parsed.out;  // the head and six claims
  std::istringstream lines(parsed.out.substr(parsed.out.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) {
    const std::string key = line.substr(0, line.find(' '));
    if (key == "fastest_build") continue;  // another run, other times
    const bool tie = line.substr(line.rfind(' ') + 1) == "True";
    const std::string names = line.substr(key.size() + 1, line.rfind(' ') - key.size() - 1);
    std::string claim = key;
    std::replace(claim.begin(), claim.end(), '_', ' ');
    if (key == "fewest_ray_tests") claim = "fewest tests per ray";
    const size_t at = text.out.find("  " + claim + " ", verdict);
    ASSERT_NE(at, std::string::npos) << key;
    const std::string said = text.out.substr(at, text.out.find('\n', at) - at);
    EXPECT_NE(said.find((tie ? "tie between " : "") + names + ": "), std::string::npos)
        << said << " / " << line;
  }

  const Result one = run({"--compare=sah", "--seed", "3", kBoxes});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("\nVerdict: only sah was built; nothing to compare.\n"), std::string::npos)
      << one.out;
  const Result swept = run({"--sweep", "max-depth=2..3", "--compare=random,exhaustive", "--runs", "1",
                            kBoxes});
  ASSERT_EQ(swept.status, 0) << swept.err;
  EXPECT_EQ(swept.out.find("Verdict"), std::string::npos) << swept.out;
}

// A tree that leaves most of the scene in one leaf: the axial selection on
// a soup it peels triangle by triangle is small only because it hardly
// partitions. The table and the verdict say so, and it wins no size.
TEST(InspectVerdict, TreeThatBarelyPartitionsIsWarnedAndWinsNoSize) {
  const std::string soup = BSPMAZE_SOURCE_DIR "/tests/fixtures/inspect/peeled_soup.iv";
  const Result text = run({"--compare=axial,sah", "--seed", "1", soup});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("| warning | barely partitions: its largest leaf holds "), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(" of the triangles |  |\n"), std::string::npos) << text.out;  // not sah
  for (const char* line : {"  fewest pieces         sah: ", "  fewest nodes          sah: ",
                           "  shallowest leaves     sah: ", "  warning: axial barely partitions the scene: ",
                           "  (left out of fewest pieces, fewest nodes and shallowest leaves: "})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  EXPECT_EQ(text.out.find("warning: sah"), std::string::npos) << text.out;

  const Result json = run({"--compare=axial,sah", "--seed", "1", "--json", soup});
  ASSERT_EQ(json.status, 0) << json.err;
  TempDir dir;
  const Result parsed = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import json,sys\nd=json.load(open(sys.argv[1]))\n"
       "for s in d['selections']: print(s['strategy'], s['barely_partitions'], "
       "s['largest_leaf_share']['median'] > 0.5)\n"
       "v=d['verdict']\n"
       "print(v['fewest_pieces']['selections'], v['fewest_pieces']['left_out'], "
       "'left_out' in v['lowest_ray_cost'])",
       dir.write("c.json", json.out)});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  EXPECT_EQ(parsed.out, "axial True True\nsah False False\n['sah'] ['axial'] False\n");
}

// Rays checked against the brute force in a comparison and a sweep: the
// count per selection in the table, the JSON and the CSV file; a sweep's
// JSON holds an object per value, each as a comparison's.
TEST(InspectCompare, CheckedRaysAndSweepsInEveryReport) {
  TempDir dir;
  const Result checked = run({"--compare", "--strategies", "exhaustive,sah", "--rays", "300", "--check-rays",
                              "--seed", "2", "--csv", dir / "c.csv", kBoxes});
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find("\n| rays unlike the brute force | 0 | 0 |\n"), std::string::npos) << checked.out;
  const auto rows = parseCsv(readFile(dir / "c.csv"));
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row.at("ray_mismatches"), "0") << row.at("strategy");

  const Result unchecked = run({"--compare", "--strategies", "exhaustive,sah", "--rays", "300", "--seed", "2",
                                "--csv", dir / "u.csv", kBoxes});
  ASSERT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_EQ(unchecked.out.find("brute force"), std::string::npos) << unchecked.out;
  for (const auto& row : parseCsv(readFile(dir / "u.csv"))) EXPECT_EQ(row.at("ray_mismatches"), "");

  const std::vector<std::string> sweep = {"--sweep", "max-depth=2..4", "--compare=random,sah", "--runs", "2",
                                          "--rays", "200", "--check-rays", "--seed", "4", kBoxes};
  std::vector<std::string> asJson = sweep;
  asJson.insert(asJson.begin(), "--json");
  const Result json = run(asJson);
  ASSERT_EQ(json.status, 0) << json.err;
  const Result parsed = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import json,sys\nd=json.load(open(sys.argv[1]))\n"
       "print(d['sweep']['parameter'], d['rays'], d['rays_checked'])\n"
       "for v in d['values']:\n"
       "  s=v['selections']\n"
       "  print(v['value'], [(x['strategy'], x['runs'], x['ray_mismatches']['max'], x['nodes']['median']) "
       "for x in s], sorted(v['verdict']))",
       dir.write("s.json", json.out)});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  // The table of the same sweep holds the same medians.
  const Result table = run(sweep);
  ASSERT_EQ(table.status, 0) << table.err;
  std::istringstream lines(parsed.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "max-depth 200 True");
  const std::string claims =
      "['fastest_build', 'fewest_nodes', 'fewest_pieces', 'fewest_ray_tests', 'lowest_ray_cost', "
      "'shallowest_leaves']";
  for (int depth = 2; depth <= 4; ++depth) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind(std::to_string(depth) + " [('random', 2, 0, ", 0), 0u) << line;
    EXPECT_NE(line.find("), ('sah', 1, 0, "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - claims.size()), claims) << line;
    const std::string sahNodes = line.substr(line.find("('sah', 1, 0, ") + 14);
    EXPECT_NE(table.out.find("| " + std::to_string(depth) + " | sah | 1 | "), std::string::npos);
    const size_t row = table.out.find("| " + std::to_string(depth) + " | sah | 1 | ");
    const std::string cells = table.out.substr(row, table.out.find('\n', row) - row);
    // growth, then nodes: the fifth cell
    std::vector<std::string> parts;
    std::istringstream split(cells);
    for (std::string p; std::getline(split, p, '|');) parts.push_back(p);
    ASSERT_GT(parts.size(), 6u) << cells;
    EXPECT_EQ(std::atof(parts[6].c_str()), std::atof(sahNodes.c_str())) << cells << " / " << line;
  }
}

// ------------------------------------------------------ the cost image

namespace {

// The numbers after every `"key": ` in the text, in order.
std::vector<double> numbersAfter(const std::string& text, const std::string& key) {
  std::vector<double> list;
  for (size_t at = text.find("\"" + key + "\": "); at != std::string::npos;
       at = text.find("\"" + key + "\": ", at + 1))
    list.push_back(std::atof(text.c_str() + at + key.size() + 4));
  return list;
}

// The colours of the scale from 0 to `scaleMax`, as 0xRRGGBB.
std::set<unsigned> scaleColours(int scaleMax) {
  std::set<unsigned> colours;
  for (int v = 0; v <= scaleMax; ++v) {
    unsigned char rgb[3];
    costValueColour(v, scaleMax, rgb);
    colours.insert(unsigned(rgb[0]) << 16 | unsigned(rgb[1]) << 8 | rgb[2]);
  }
  return colours;
}

// The colour of a scale's maximum.
unsigned topColourOf(int scaleMax) {
  unsigned char rgb[3];
  costValueColour(scaleMax, scaleMax, rgb);
  return unsigned(rgb[0]) << 16 | unsigned(rgb[1]) << 8 | rgb[2];
}

// Panel k's pixels, as 0xRRGGBB.
std::vector<unsigned> panelPixels(const Image& image, int k, int width, int height) {
  std::vector<unsigned> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p =
          &image.rgb[(size_t(kCostTitleHeight + y) * size_t(image.width) + size_t(panelLeft(k, width) + x)) * 3];
      pixels.push_back(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
    }
  return pixels;
}

}  // namespace

// One run: a panel whose every pixel is a colour of the scale up to the
// image's largest count, which some pixel reaches; the figures in the JSON.
// A comparison: a panel per selection, on the scale of the largest of all,
// with the figures per selection: the comparison's exhaustive tree is the
// single run's, seen from the same camera.
TEST(InspectCostImage, APanelPerTreeOnACommonScale) {
  TempDir dir;
  const int width = 160, height = 120;
  const Result one = run({"--json", "--seed", "1", "--size", "160x120", "--cost-image", dir / "one.png", kMaze});
  ASSERT_EQ(one.status, 0) << one.err;
  const auto json = parseJson(one.out);
  EXPECT_EQ(json.at("cost_measure"), "tests");
  const int max = int(number(json, "cost_max"));
  ASSERT_GT(max, 10);
  EXPECT_GT(std::atof(json.at("cost_mean").c_str()), 1.0);
  EXPECT_LE(std::atof(json.at("cost_p95").c_str()), max);
  const Image single = readPng(dir / "one.png");
  ASSERT_EQ(single.width, panelLeft(1, width));
  ASSERT_EQ(single.height, kCostTitleHeight + height + kCostLegendHeight);
  const std::set<unsigned> scale = scaleColours(max);
  const std::vector<unsigned> pixels = panelPixels(single, 0, width, height);
  for (unsigned p : pixels) ASSERT_TRUE(scale.count(p)) << std::hex << p;
  EXPECT_GT(std::count(pixels.begin(), pixels.end(), topColourOf(max)), 0);

  const Result visits = run({"--json", "--seed", "1", "--size", "160x120", "--cost-image", dir / "v.png",
                             "--cost-measure", "visits", kMaze});
  ASSERT_EQ(visits.status, 0) << visits.err;
  EXPECT_EQ(parseJson(visits.out).at("cost_measure"), "visits");
  EXPECT_LT(number(parseJson(visits.out), "cost_max"), max);

  const Result both = run({"--json", "--compare=exhaustive,sah", "--seed", "1", "--size", "160x120",
                           "--cost-image", dir / "two.png", kMaze});
  ASSERT_EQ(both.status, 0) << both.err;
  const std::vector<double> maxima = numbersAfter(both.out, "cost_max"),
                            means = numbersAfter(both.out, "cost_mean");
  ASSERT_EQ(maxima.size(), 2u) << both.out;
  EXPECT_EQ(maxima[0], max);
  EXPECT_NEAR(means[0], std::atof(json.at("cost_mean").c_str()), 1e-5);
  ASSERT_NE(maxima[0], maxima[1]);
  const int common = int(std::max(maxima[0], maxima[1]));
  const Image two = readPng(dir / "two.png");
  ASSERT_EQ(two.width, panelLeft(2, width));
  const unsigned topColour = topColourOf(common);
  const std::set<unsigned> commonScale = scaleColours(common);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const std::vector<unsigned> panel = panelPixels(two, k, width, height);
    for (unsigned p : panel) ASSERT_TRUE(commonScale.count(p)) << std::hex << p;
    // Only the panel that reaches the common maximum shows its colour.
    EXPECT_EQ(std::count(panel.begin(), panel.end(), topColour) > 0, maxima[size_t(k)] == common);
  }
}

// Portals and leaks from the command line, on a roofed maze: closed without
// openings, leaking through its entrance with them; the portal file and
// the point file as level editors read them.
TEST(InspectPortals, RoofedMazeLeaksOnlyWithOpeningsAndFilesAreWritten) {
  TempDir dir;
  mazegen::MazeOptions o;
  o.width = o.height = 5;
  o.roof = true;
  o.textures = false;
  // The middle of cell (0, 0), written with z up.
  const std::string corridor = "-4,4,1";
  for (bool openings : {false, true}) {
    o.openings = openings;
    const std::string scene = dir.write(openings ? "open.wrl" : "closed.wrl", mazegen::mazeVrml(o));
    const std::string prt = dir / "maze.prt", pts = dir / "maze.pts";
    const Result r = run({"--json", "--seed", "1", "--empty-leaves", "--inside", corridor, "--write-portals", prt,
                          "--write-leak", pts, "--pvs", scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = parseJson(r.out);
    EXPECT_EQ(json.at("leak"), openings ? "true" : "false");
    EXPECT_EQ(number(json, "leaves_at_depth_ceiling"), 0);
    EXPECT_EQ(number(json, "leaves_triangles_inside"), 0);
    EXPECT_EQ(number(json, "leaves_empty") + number(json, "leaves_solid") + number(json, "leaves_flat"),
              number(json, "portal_leaves"));
    EXPECT_GT(number(json, "portals"), 0);
    EXPECT_GT(std::atof(json.at("portal_area").c_str()), 0);
    // The visible sets of the empty leaves: each sees itself at least, and
    // a closed maze's corridor leaves draw part of the scene only.
    EXPECT_EQ(number(json, "pvs_sources"), number(json, "leaves_empty"));
    EXPECT_GE(std::atof(json.at("pvs_mean_leaves").c_str()), 1);
    EXPECT_LE(number(json, "pvs_max_leaves"), number(json, "leaves_empty"));
    EXPECT_GT(std::atof(json.at("pvs_triangle_fraction").c_str()), 0);
    EXPECT_LT(std::atof(json.at("pvs_triangle_fraction").c_str()), 1);

    const std::string portalText = readFile(prt);
    std::istringstream file(portalText);
    std::string magic;
    long leaves = 0, portals = 0;
    file >> magic >> leaves >> portals;
    EXPECT_EQ(magic, "PRT1");
    EXPECT_EQ(leaves, number(json, "portal_leaves"));
    EXPECT_EQ(portals, number(json, "portals"));
    EXPECT_EQ(occurrences(portalText, "\n"), 3 + portals);

    // The point file: one "x y z" line from outside the maze to the point.
    if (!openings) {
      EXPECT_FALSE(fs::exists(pts));
      continue;
    }
    std::istringstream points(readFile(pts));
    double x = 0, y = 0, z = 0, lastX = 0, lastY = 0, lastZ = 0;
    int rows = 0;
    while (points >> x >> y >> z) {
      if (rows == 0) {
        EXPECT_GT(std::max(std::fabs(x), std::fabs(y)), 5.125) << "starts outside the maze";
      }
      lastX = x, lastY = y, lastZ = z;
      ++rows;
    }
    EXPECT_EQ(rows, number(json, "leak_portals") + 2);
    EXPECT_EQ(lastX, -4);
    EXPECT_EQ(lastY, 4);
    EXPECT_EQ(lastZ, 1);
  }
  // Usage: the leak file needs the point, and portals describe one run.
  EXPECT_EQ(run({"--write-leak", dir / "x.pts", kBoxes}).status, 2);
  EXPECT_EQ(run({"--write-portals", dir / "x.txt", kBoxes}).status, 2);
  EXPECT_EQ(run({"--inside", "1,2", kBoxes}).status, 2);
  EXPECT_EQ(run({"--compare", "--write-portals", dir / "x.prt", kBoxes}).status, 2);
  EXPECT_EQ(run({"--sweep", "max-depth=2..3", "--pvs", kBoxes}).status, 2);
  EXPECT_EQ(run({"--pvs=best", kBoxes}).status, 2);
}

// A comparison with --pvs gives each selection's portals and visible sets,
// each run's the same as a single run with its selection and seed, and
// says which selection gives the smallest visible sets.
TEST(InspectPortals, ComparisonHasTheVisibleSetsOfEachSelection) {
  TempDir dir;
  mazegen::MazeOptions o;
  o.width = o.height = 5;
  o.roof = true;
  o.textures = false;
  const std::string scene = dir.write("maze.wrl", mazegen::mazeVrml(o));
  const std::vector<std::string> compare = {"--compare=random,exhaustive", "--runs", "2", "--seed", "3",
                                            "--empty-leaves", "--inside", "-4,4,1", "--pvs", scene};
  std::vector<std::string> withCsv = compare;
  withCsv.insert(withCsv.begin(), {"--csv", dir / "c.csv"});
  const Result table = run(withCsv);
  ASSERT_EQ(table.status, 0) << table.err;
  for (const char* row : {"| portals |", "| portals ms |", "| visible sets ms |", "| visible leaves, mean |", "| visible leaves, max |",
                          "| share of the triangles drawn |", "  smallest visible sets "})
    EXPECT_NE(table.out.find(row), std::string::npos) << row << "\n" << table.out;

  const auto rows = parseCsv(readFile(dir / "c.csv"));
  ASSERT_EQ(rows.size(), 3u);  // random with seeds 3 and 4, exhaustive once
  for (const auto& row : rows) {
    const std::string what = row.at("strategy") + " seed " + row.at("seed");
    const Result alone = run({"--json", "--strategy", row.at("strategy"), "--seed", row.at("seed"), "--empty-leaves",
                              "--inside", "-4,4,1", "--pvs", scene});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const auto json = parseJson(alone.out);
    EXPECT_GT(number(json, "pvs_sources"), 0) << what;
    for (const char* key : {"portals", "pvs_mean_leaves", "pvs_max_leaves", "pvs_triangle_fraction"})
      EXPECT_EQ(std::atof(row.at(key).c_str()), std::atof(json.at(key).c_str())) << what << ": " << key;
  }

  // The JSON's verdict names the selection with the lowest median share
  // (or those that tie with it).
  std::vector<std::string> asJson = compare;
  asJson.insert(asJson.begin(), "--json");
  const Result json = run(asJson);
  ASSERT_EQ(json.status, 0) << json.err;
  const Result parsed = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import json,sys\nd=json.load(open(sys.argv[1]))\n"
       "m={s['strategy']:s['pvs_triangle_fraction']['median'] for s in d['selections']}\n"
       "v=d['verdict']['smallest_visible_sets']\n"
       "print(v['figure'], min(m, key=m.get) in v['selections'], all(s['portals']['min']>0 for s in d['selections']))",
       dir.write("c.json", json.out)});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  EXPECT_EQ(parsed.out, "pvs_triangle_fraction True True\n");
}

// A snapshot from inside a roofed maze drawn with only the visible set of
// the eye's leaf is the full snapshot pixel for pixel (the sets leave out
// nothing the eye sees), while far fewer triangles are drawn.
TEST(InspectPortals, SnapshotOfTheVisibleSetEqualsTheFullOne) {
  TempDir dir;
  mazegen::MazeOptions o;
  o.width = o.height = 8;
  o.roof = true;
  o.textures = false;
  const std::string scene = dir.write("maze.wrl", mazegen::mazeVrml(o));
  struct View {
    const char* eye;
    const char* look;
    bool alongAxis;
  };
  // Cell centres at eye height (z up), looking down corridors; and across
  // the maze, up and down.
  const View views[] = {{"-1,-1,1", "7,-1,1", true},        {"-1,-1,1", "-7,-1,1", true},
                        {"-1,1,1", "-1,7,1", true},         {"-7,-7,1", "7,-7,1", true},
                        {"3,5,1", "-7,5,1", true},          {"-5,-3,0.5", "7,5,1.5", false},
                        {"-3,3,1.2", "7,-3,0.8", false}};
  for (const View& v : views) {
    SCOPED_TRACE(std::string(v.eye) + " looking at " + v.look);
    const std::string all = dir / "all.png", culled = dir / "culled.png";
    const Result full = run({"--json", "--seed", "1", "--empty-leaves", "--eye", v.eye, "--look", v.look,
                             "--snapshot", all, scene});
    const Result part = run({"--json", "--seed", "1", "--empty-leaves", "--eye", v.eye, "--look", v.look,
                             "--cull-visible", "--snapshot", culled, scene});
    ASSERT_EQ(full.status, 0) << full.err;
    ASSERT_EQ(part.status, 0) << part.err;
    const auto fullJson = parseJson(full.out), partJson = parseJson(part.out);
    EXPECT_EQ(number(fullJson, "drawn_triangles"), number(fullJson, "scene_leaf_triangles"));
    EXPECT_GE(number(partJson, "eye_leaf"), 0);
    EXPECT_LT(number(partJson, "drawn_triangles") * 5, number(fullJson, "drawn_triangles"));
    const Image a = readPng(all), b = readPng(culled);
    ASSERT_EQ(a.width, 640);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    // A picture of several walls, not of one wall or of nothing.
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
      colours.insert(unsigned(a.rgb[i]) << 16 | unsigned(a.rgb[i + 1]) << 8 | a.rgb[i + 2]);
    EXPECT_GE(colours.size(), 5u);
    std::vector<unsigned char> differs(size_t(a.width) * size_t(a.height), 0);
    size_t differing = 0;
    for (size_t p = 0; p < differs.size(); ++p) {
      differs[p] = a.rgb[3 * p] != b.rgb[3 * p] || a.rgb[3 * p + 1] != b.rgb[3 * p + 1] ||
                   a.rgb[3 * p + 2] != b.rgb[3 * p + 2];
      differing += differs[p];
    }
    if (v.alongAxis) {
      EXPECT_EQ(differing, 0u);
      continue;
    }
    // Seen at a slant, a wall's pieces from two leaves meet at seams that
    // the rasteriser may give to either piece; where the piece of a leaf
    // outside the set won, a lone pixel changes. A leaf missed by the set
    // would leave a patch: no two differing pixels may touch.
    EXPECT_LE(differing, 16u);
    for (int y = 0; y + 1 < a.height; ++y)
      for (int x = 0; x + 1 < a.width; ++x) {
        const size_t p = size_t(y) * size_t(a.width) + size_t(x);
        EXPECT_FALSE(differs[p] && (differs[p + 1] || differs[p + size_t(a.width)])) << x << "," << y;
      }
  }
  // Usage: the look and the culling need the eye, the culling a snapshot.
  EXPECT_EQ(run({"--look", "1,2,3", scene}).status, 2);
  EXPECT_EQ(run({"--cull-visible", "--eye", "1,2,3", scene}).status, 2);
  EXPECT_EQ(run({"--eye", "1,2", scene}).status, 2);
  EXPECT_EQ(run({"--eye", "1,2,3", "--view-direction", "0,0,-1", scene}).status, 2);
}
