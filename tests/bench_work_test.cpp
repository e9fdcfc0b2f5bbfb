// bspbench writes its generated mazes to a temporary folder of its own,
// removed at the end, unless --work names one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace fs = std::filesystem;

TEST(BenchWork, MazesGoToATemporaryFolderThatIsRemoved) {
  const std::string bin = BSPMAZE_BIN_DIR "/bspbench";
  char name[] = "/tmp/bench_work_test-XXXXXX";
  const std::string tmp = mkdtemp(name);
  const std::string err = tmp + ".err";
  const std::string cmd = "cd " + tmp + " && TMPDIR=" + tmp + " " + bin +
                          " --quick --no-shared >/dev/null 2>" + err;
  const int status = std::system(cmd.c_str());
  const std::string said = readFile(err);
  fs::remove(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("generating mazes in " + tmp + "/bspbench-"), std::string::npos) << said;
  // Neither the temporary folder nor anything in the current one is left.
  EXPECT_TRUE(fs::is_empty(tmp));
  fs::remove_all(tmp);
}
