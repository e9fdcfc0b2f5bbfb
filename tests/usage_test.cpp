// A refused command line, in every program: the error on one line and a
// pointer to --help on the next, nothing on stdout, status 2. The whole
// usage would push the error off the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace {

struct Refused {
  const char* program;
  std::vector<std::string> args;
  const char* error;  // the first line after "PROGRAM: "
};

const Refused kRefused[] = {
    {"bspmaze", {"--fast"}, "unknown option --fast"},
    {"bspmaze-planes-only", {"--seed", "x", "a.wrl"}, "option --seed needs a whole number from 0 to 4294967295, not \"x\""},
    {"bspmaze-inspect", {"--frobnicate", "a.wrl"}, "unknown option --frobnicate"},
    {"bspmaze-inspect", {"--compare", "--runs", "0", "a.wrl"}, "option --runs needs a whole number of at least 1, not \"0\""},
    {"bspmaze-inspect", {}, "no scene file given"},
    {"mazegen", {"--colour", "red"}, "unknown option '--colour'"},
    {"mazegen", {"--seed"}, "--seed needs a value"},
    {"spheregen", {"--colour", "red"}, "unknown option '--colour'"},
    {"bspbench", {"--colour"}, "unknown option '--colour'"},
};

}  // namespace

TEST(UsageErrors, OneLineAndAPointerToHelp) {
  for (const Refused& c : kRefused) {
    std::string shown = c.program;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    // No display: the viewers must refuse before they look for one.
    const ProgramResult r = runProgram(std::string(BSPMAZE_BIN_DIR) + "/" + c.program, c.args,
                                       {{}, {"DISPLAY", "QT_QPA_PLATFORM"}, {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.program) + ": " + c.error + "\nTry '" + c.program +
                         " --help' for more information.\n");
  }
}
