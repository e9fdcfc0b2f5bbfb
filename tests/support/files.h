// Small file and process helpers shared by the tests.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

// The whole content of a file, or an empty string when it cannot be read.
std::string readFile(const std::string& path);

struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

struct ProgramSetup {
  std::vector<std::string> env;    // NAME=VALUE settings added to the environment
  std::vector<std::string> unset;  // names taken out of the environment
  std::optional<rlim_t> fileSizeLimit;  // caps the size of every file it writes
};

// Runs `binary` with `args`, stdin from /dev/null, stdout and stderr
// captured. A program that runs longer than 60 s is killed.
ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const ProgramSetup& setup = {});
