// Small file and process helpers shared by the tests.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

// The whole content of a file, or an empty string when it cannot be read.
std::string readFile(const std::string& path);

// A fresh directory under /tmp, removed with everything in it when the
// object goes (also when it holds paths longer than the system's limit).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Every entry of the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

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
