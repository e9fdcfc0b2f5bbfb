// The viewers' command line: the parser on its own, and the five programs
// run for real without a display, where no window is needed (help,
// version, refused command lines).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/build_config.h"
#include "pipeline/viewer_options.h"
#include "bsp/bsp_tree.h"
#include "support/files.h"

namespace {

using Args = std::vector<std::string>;

TEST(ViewerOptions, AcceptsEveryOptionAndOneScene) {
  const ParsedViewerOptions p =
      parseViewerOptions({"--strategy", "random", "--max-depth=3", "--min-split-vertices", "7",
                          "--candidates", "9", "--seed", "4294967295", "maze.wrl"});
  ASSERT_TRUE(p.ok) << p.error;
  const ViewerOptions& o = p.options;
  EXPECT_EQ(o.overrides.strategy, STRATEGY_RANDOM);
  EXPECT_EQ(o.overrides.maxDepth, 3);
  EXPECT_EQ(o.overrides.minSplitVertices, 7);
  EXPECT_EQ(o.overrides.candidates, 9);
  EXPECT_EQ(o.overrides.seed, 4294967295u);
  EXPECT_EQ(o.scene, "maze.wrl");
  EXPECT_TRUE(o.sceneGiven);
  EXPECT_FALSE(o.help || o.version);
}

TEST(ViewerOptions, WithoutArgumentsReadsTheDefaultSceneWithTheProgramsSettings) {
  const ParsedViewerOptions p = parseViewerOptions({});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.scene, "bludiste.wrl");
  EXPECT_FALSE(p.options.sceneGiven);
  const BuildOverrides& o = p.options.overrides;
  EXPECT_FALSE(o.strategy || o.maxDepth || o.minSplitVertices || o.candidates || o.seed);
}

TEST(ViewerOptions, SceneNamesThatLookLikeOptionsFollowDoubleDash) {
  const ParsedViewerOptions p = parseViewerOptions({"--", "--help"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.scene, "--help");
  EXPECT_FALSE(p.options.help);
}

TEST(ViewerOptions, FilesAfterTheSceneAreIgnoredAndNamed) {
  const ParsedViewerOptions p =
      parseViewerOptions({"a.wrl", "b.wrl", "--seed", "3", "--", "-x.wrl"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.scene, "a.wrl");
  EXPECT_EQ(p.options.overrides.seed, 3u);
  EXPECT_EQ(p.options.ignored, (std::vector<std::string>{"b.wrl", "-x.wrl"}));
  EXPECT_EQ(ignoredOperandsWarning(p.options),
            "only the first scene file is read; ignored: \"b.wrl\", \"-x.wrl\"");
  EXPECT_EQ(ignoredOperandsWarning(parseViewerOptions({"a.wrl"}).options), "");
}

TEST(ViewerOptions, SavingProposesTheStartDirectoryThenTheLastOneUsed) {
  TempDir dir;
  // run.sh enters scenes/ and names the directory it was started from.
  EXPECT_EQ(startDirectory(dir.path().c_str(), "/somewhere/scenes"), dir.path());
  // Without it (started directly), or naming no directory: the working
  // directory at start.
  EXPECT_EQ(startDirectory(nullptr, "/home/user"), "/home/user");
  EXPECT_EQ(startDirectory("", "/home/user"), "/home/user");
  EXPECT_EQ(startDirectory((dir / "missing").c_str(), "/home/user"), "/home/user");
  EXPECT_EQ(proposedSaveDirectory("", "/home/user"), "/home/user");
  EXPECT_EQ(proposedSaveDirectory("/tmp/pictures", "/home/user"), "/tmp/pictures");
}

TEST(ViewerOptions, EveryAcceptedDepthIsOneTheProgramBuilds) {
  const std::string top = std::to_string(kMaxBuildDepthLimit);
  EXPECT_TRUE(parseViewerOptions({"--max-depth", top}).ok);
  const ParsedViewerOptions over = parseViewerOptions({"--max-depth", std::to_string(kMaxBuildDepthLimit + 1)});
  ASSERT_FALSE(over.ok);
  EXPECT_NE(over.error.find("from 1 to " + top), std::string::npos) << over.error;
}

// What the five programs do with a command line, without a display. Each
// row runs the real program.
struct ProgramCase {
  Args args;
  int status;
  const char* out;  // text stdout must hold ("" for none at all)
  const char* err;  // text stderr must hold ("" for none at all)
};

const ProgramCase kCases[] = {
    {{"--help"}, 0, "usage: PROGRAM [options] [--] [SCENE]", ""},
    {{"-h", "scene.wrl"}, 0, "--seed N", ""},
    {{"--version"}, 0, "PROGRAM 1.", ""},
    {{"--strategy", "best"}, 2, "", "PROGRAM: unknown strategy \"best\" (random, sampled, exhaustive, axial or sah)\nTry 'PROGRAM --help' for more information.\n"},
    {{"--max-depth", "0"}, 2, "", "option --max-depth needs a whole number from 1 to 1000, not \"0\""},
    {{"--min-split-vertices=x"}, 2, "", "option --min-split-vertices needs a whole number"},
    {{"--candidates", "+5"}, 2, "", "option --candidates needs a whole number"},
    {{"--seed", "4294967296"}, 2, "", "option --seed needs a whole number from 0 to 4294967295"},
    {{"--seed"}, 2, "", "option --seed needs a value"},
    {{"--help=yes"}, 2, "", "option --help takes no value"},
    {{"--fast"}, 2, "", "PROGRAM: unknown option --fast\nTry 'PROGRAM --help' for more information.\n"},
    // Files after the scene are named once and ignored; the options after
    // them still count.
    {{"a.wrl", "b.wrl", "--seed", "x"}, 2, "", "option --seed needs a whole number"},
    {{"a.wrl", "b.wrl", "-c.iv"}, 2, "", "unknown option -c.iv"},
    {{"a.wrl", "b.wrl", "--", "-c.iv"}, 1, "",
     "PROGRAM: only the first scene file is read; ignored: \"b.wrl\", \"-c.iv\"\n"},
    {{"--max-depth", "2147483647"}, 2, "", "option --max-depth needs a whole number from 1 to"},
    // A good command line gets as far as the display, and stops there.
    {{"--strategy", "sampled", "--seed", "7", "missing.wrl"}, 1, "", "DISPLAY is not set"},
};

using Result = ProgramResult;

// The start's camera: both points, or the eye alone; --look alone, a bad
// point or the eye looking at itself is refused.
TEST(ViewerOptions, EyeAndLookPlaceTheStartCamera) {
  const ParsedViewerOptions both = parseViewerOptions({"--eye", "-1,-1,1", "--look=7,-1.5,1", "m.wrl"});
  ASSERT_TRUE(both.ok) << both.error;
  EXPECT_EQ(both.options.eye, (std::array<float, 3>{-1, -1, 1}));
  EXPECT_EQ(both.options.look, (std::array<float, 3>{7, -1.5f, 1}));
  EXPECT_EQ(both.options.scene, "m.wrl");
  const ParsedViewerOptions eyeOnly = parseViewerOptions({"--eye", "0,0,0"});
  ASSERT_TRUE(eyeOnly.ok) << eyeOnly.error;
  EXPECT_FALSE(eyeOnly.options.look);
  EXPECT_FALSE(parseViewerOptions({}).options.eye);
  const struct {
    Args args;
    const char* error;
  } refused[] = {
      {{"--look", "1,2,3"}, "option --look needs --eye X,Y,Z"},
      {{"--eye", "1,2"}, "option --eye needs X,Y,Z, not \"1,2\""},
      {{"--eye", "1,2,3,4"}, "option --eye needs X,Y,Z, not \"1,2,3,4\""},
      {{"--eye", "1,2,inf"}, "option --eye needs X,Y,Z, not \"1,2,inf\""},
      {{"--eye", "1,2,3", "--look", "1,2,3"}, "--look must name a point other than the eye"},
  };
  for (const auto& c : refused) {
    const ParsedViewerOptions p = parseViewerOptions(c.args);
    EXPECT_FALSE(p.ok) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

Result runWithoutDisplay(const std::string& program, const Args& args) {
  return runProgram(std::string(BSPMAZE_BIN_DIR) + "/" + program, args,
                    {{}, {"DISPLAY", "QT_QPA_PLATFORM"}, {}});
}

std::string named(std::string text, const std::string& program) {
  for (size_t at; (at = text.find("PROGRAM")) != std::string::npos;) text.replace(at, 7, program);
  return text;
}

TEST(ViewerCommandLine, EveryProgramWithoutADisplay) {
  for (const BuildConfig* config : configs::all) {
    const std::string program = config->programName;
    for (const ProgramCase& c : kCases) {
      std::string shown = program;
      for (const std::string& a : c.args) shown += " " + a;
      SCOPED_TRACE(shown);
      const Result r = runWithoutDisplay(program, c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      const std::string out = named(c.out, program), err = named(c.err, program);
      if (out.empty())
        EXPECT_EQ(r.out, "");
      else
        EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
      if (err.empty())
        EXPECT_EQ(r.err, "");
      else
        EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
      // A refused command line: the error and the pointer to --help only.
      if (c.status == 2) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.err.rfind("Try '" + program + " --help' for more information.\n"),
                  r.err.find('\n') + 1)
            << r.err;
      }
    }
  }
}

}  // namespace
