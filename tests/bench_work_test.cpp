// bspbench writes its generated mazes to a temporary folder of its own,
// removed at the end, unless --work names one; bspbench-render walks a
// maze.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>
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

// The frame benchmark's walk: on a small roofed maze it finds a corridor,
// draws less with the visible set than with everything, and the last
// frames of the two ways are the same picture (up to lone seam pixels).
TEST(BenchRender, WalkDrawsTheSamePictureFromLessAndSaysWhere) {
  TempDir dir;
  const ProgramResult maze = runProgram(BSPMAZE_BIN_DIR "/mazegen",
                                        {"--size", "6x6", "--roof", "--no-textures", "--quiet", "--out",
                                         dir / "m6.wrl"});
  ASSERT_EQ(maze.status, 0) << maze.err;
  const ProgramResult run =
      runProgram(BSPMAZE_BIN_DIR "/bspbench-render", {"--walk", "--frames", "6", "--size", "160x120",
                                                      "--config", "reference", "--shot", dir / "shot",
                                                      dir / "m6.wrl"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("m6.wrl: corridor from "), std::string::npos) << run.err;
  // | scene | triangles | length | frames | portals | all ms | fps | drawn | update | v ms | v fps
  // | v triangles | speed-up | ...
  const size_t row = run.out.find("| m6.wrl |");
  ASSERT_NE(row, std::string::npos) << run.out;
  std::vector<double> cells;
  std::istringstream fields(run.out.substr(row + 10, run.out.find('\n', row) - row - 10));
  for (std::string cell; std::getline(fields, cell, '|');)
    if (!cell.empty() && cell != " ") cells.push_back(std::atof(cell.c_str()));
  ASSERT_GE(cells.size(), 12u) << run.out;
  EXPECT_EQ(cells[2], 6);                  // frames
  EXPECT_GT(cells[10], 0);                 // triangles drawn with v
  EXPECT_LT(cells[10] * 4, cells[0]);      // a small part of the maze
  const std::string all = readFile(dir / "shot-walk-all.ppm"), seen = readFile(dir / "shot-walk-seen.ppm");
  ASSERT_EQ(all.size(), seen.size());
  ASSERT_GT(all.size(), 160u * 120 * 3);
  int differ = 0;
  for (size_t i = all.size() - 160 * 120 * 3; i < all.size(); ++i)
    differ += std::abs(int((unsigned char)all[i]) - int((unsigned char)seen[i])) > 24;
  EXPECT_LE(differ, 8);
}
