/*
 * Re-runs /proc/self/exe with the given arguments in a forked child, collects its standard output
 * through a pipe, then waits for it and returns the exit status with the text. If pipe or fork
 * fails, status stays -1 and the text stays empty.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

ChildOutput runSelf(const std::vector<std::string>& args) {
  ChildOutput out;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return out;

  std::vector<char*> argv;
  static char self[] = "/proc/self/exe";
  argv.push_back(self);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return out;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(self, argv.data());
    // Reached only if execv fails; the parent then sees status 127.
    _exit(127);
  }
  // Without closing its own write end, the parent's read would never return 0 and the loop would
  // not end.
  close(pipeFds[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n > 0) {
      out.stdoutText.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}
