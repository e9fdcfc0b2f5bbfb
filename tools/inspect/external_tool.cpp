/*
 * Runs an external program in a child process with posix_spawnp, with standard input from
 * /dev/null and both output streams sent to a file in a scratch folder. It then waits for the
 * child and turns a failure into a message. ScratchDir owns that folder: it is made with mkdtemp
 * on construction and removed with everything in it on destruction, so the log is gone once
 * runTool returns.
 */
#include "external_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is passed;
  // an empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/bspmaze-inspect-XXXXXX";
  // On failure path_ stays empty, which ok() reports, and errno is left for runTool's message.
  if (mkdtemp(&pattern[0])) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

bool readWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return !in.bad();
}

bool runTool(const std::vector<std::string>& argv, const std::string& package,
             const std::string& purpose, std::string& error) {
  ScratchDir scratch;
  if (!scratch.ok()) {
    error = "cannot make a scratch folder for " + argv[0] + ": " + std::strerror(errno);
    return false;
  }
  const std::string log = scratch / "messages";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This must follow the open of descriptor 1, so that standard error shares the log and both
  // streams land in one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers; the strings in argv outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno; ENOENT means the program was
  // not found on PATH.
  if (spawned == ENOENT) {
    error = purpose + " needs the program " + argv[0] + " (Debian package " + package +
            "), which is not installed or not on the PATH";
    return false;
  }
  if (spawned != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string said;
  readWholeFile(log, said);
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  if (said.size() > 400) said = said.substr(0, 400) + "...";
  error = argv[0] + " failed" +
          (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                             : std::string(" (killed)")) +
          (said.empty() ? std::string() : ": " + said);
  return false;
}
