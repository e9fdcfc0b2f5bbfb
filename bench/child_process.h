// Runs this program again in a child process, so that every case starts
// from a fresh heap and has a peak memory of its own.
#pragma once

#include <string>
#include <vector>

struct ChildOutput {
  int status = -1;      // exit status, or -1 if it did not exit normally
  std::string stdoutText;
};

// Runs /proc/self/exe with `args` (argv[1..]); standard error passes through.
ChildOutput runSelf(const std::vector<std::string>& args);
