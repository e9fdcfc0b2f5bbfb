/*
 * Reads files, owns temporary directories and runs a program in a child process with its output
 * captured in files. runProgram sends the child's output streams into a private directory and
 * applies the setup before exec. After waitpid it reads both files back and then removes them.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TempDir::TempDir() {
  char name[] = "/tmp/bspmaze-test-XXXXXX";
  // mkdtemp fills in the X's and creates the directory under that unique name.
  path_ = mkdtemp(name);
}

TempDir::~TempDir() {
  // rm works through trees deeper than the path limit.
  const std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string p = *this / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const ProgramSetup& setup) {
  char dir[] = "/tmp/bspmaze-run-XXXXXX";
  const std::string io = mkdtemp(dir);
  const std::string outPath = io + "/out", errPath = io + "/err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (setup.fileSizeLimit) {
      struct rlimit limit = {*setup.fileSizeLimit, *setup.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const std::string& name : setup.unset) unsetenv(name.c_str());
    // putenv keeps the given pointer rather than a copy. The strings belong to setup, which stays
    // alive until execv replaces the process.
    for (const std::string& e : setup.env) putenv(const_cast<char*>(e.c_str()));
    // The alarm survives execv, so the program itself gets SIGALRM after 60 seconds and is killed
    // unless it handles the signal.
    alarm(60);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // This is reached only when execv fails, and 127 becomes the status the parent reads.
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ProgramResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  rmdir(io.c_str());
  return r;
}
