/*
 * Measures how long the real viewer takes to draw its first frame in a private Xvfb display,
 * against the phase times the inspector reports, and times an in-process rebuild from a kept
 * harvest. Child wraps posix_spawnp with one output on a pipe and reads it line by line under a
 * deadline. Its destructor terminates and reaps, so on each return children declared later are
 * ended first.
 */
#include "picture_time.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harvest/harvested.h"
#include "pipeline/pipeline.h"

extern char** environ;

namespace {

double monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Seconds on the monotonic clock, for deadlines and for the start of the viewer.
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A child process with one of its outputs (`fd`: 1 or 2) on a pipe; the
// other goes to /dev/null. Ended and reaped when it goes.
struct Child {
  pid_t pid = -1;
  int out = -1;
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, int fd,
        int passFd = -1) {
    int fds[2];
    // Close-on-exec keeps the pipe's original ends out of the child; the dup2 onto fd gives the
    // child its own copy. On failure pid stays -1.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, fd == 1 ? 2 : 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, passFd);
    std::vector<std::string> all;
    // The child gets this process's environment with the extra entries appended after it.
    for (char** e = environ; *e; ++e) all.push_back(*e);
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
  }
  ~Child() {
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  // The next line of the output, within `seconds`; false at its end or
  // after that time.
  bool line(std::string& text, double seconds) {
    text.clear();
    const double until = monotonic() + seconds;
    for (;;) {
      const size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        text = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return true;
      }
      const int left = static_cast<int>((until - monotonic()) * 1000);
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      // A timeout or an interrupted poll loops back to the deadline check.
      if (poll(&p, 1, left) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(out, chunk, sizeof chunk);
      // End of file or a read error ends the output; a last line without a newline stays in
      // buffer.
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  std::string buffer;
};

double jsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  // The offset skips the two quotes and the colon around the key; -1 marks a missing key, caught
  // below as a negative time.
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 3);
}

}  // namespace

PictureTime measurePictureTime(const std::string& viewer, const std::string& inspector,
                               const std::string& file) {
  PictureTime r;
  // The inspector's phases on the same file, read as the viewer reads it.
  {
    Child inspect({inspector, "--quiet", "--json", "--seed", "1", file}, {}, 1);
    std::string json, text;
    while (inspect.line(text, 600)) json += text + "\n";
    // The inspector reports milliseconds; the fields hold seconds.
    r.readS = jsonNumber(json, "load_ms") / 1000;
    r.harvestS = jsonNumber(json, "harvest_ms") / 1000;
    r.buildS = jsonNumber(json, "build_ms") / 1000;
    r.emitS = jsonNumber(json, "emit_ms") / 1000;
    if (r.readS < 0 || r.harvestS < 0 || r.buildS < 0 || r.emitS < 0) {
      r.error = "bspmaze-inspect gave no phase times";
      return r;
    }
  }
  // A display of its own (Xvfb says which on a descriptor), with a window
  // manager: without one the viewer keeps the size of its first frame.
  int displayFd[2];
  if (pipe(displayFd) != 0) {
    r.error = "no pipe";
    return r;
  }
  Child xvfb({"Xvfb", "-displayfd", std::to_string(displayFd[1]), "-screen", "0", "1024x768x24",
              "-nolisten", "tcp"},
             {}, 2, displayFd[1]);
  // Only Xvfb keeps the write end, so the read below sees end of file if it exits without writing.
  close(displayFd[1]);
  std::string number;
  {
    pollfd p{displayFd[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(displayFd[0], &c, 1) == 1 && c != '\n') number += c;
    close(displayFd[0]);
  }
  if (xvfb.pid <= 0 || number.empty()) {
    r.error = "Xvfb did not start";
    return r;
  }
  const std::string display = "DISPLAY=:" + number;
  Child wm({"openbox", "--sm-disable"}, {display}, 2);
  if (wm.pid <= 0) {
    r.error = "openbox did not start";
    return r;
  }
  struct timespec settle{1, 0};
  // One second for the window manager to take the display before the viewer starts.
  nanosleep(&settle, nullptr);

  const double started = monotonic();
  Child app({viewer, "--seed", "1", file}, {display, "BSPMAZE_REPORT_FIRST_FRAME=1"}, 2);
  std::string text;
  while (app.line(text, 600)) {
    const size_t at = text.find(": first frame at ");
    if (at == std::string::npos) continue;
    // The number after the 17-character marker is subtracted from started, so the viewer must
    // report it on the same monotonic clock.
    r.firstFrameS = std::atof(text.c_str() + at + 17) - started;
    r.ok = true;
    return r;
  }
  r.error = "the viewer reported no first frame";
  return r;
}

RebuildTime measureRebuild(const std::string& file) {
  using Clock = std::chrono::steady_clock;
  RebuildTime r;
  PipelineSettings settings;
  settings.keepHarvest = true;
  settings.read = readerProcess();
  settings.overrides.seed = 1;
  const Clock::time_point start = Clock::now();
  std::unique_ptr<BuiltScene> first = runPipeline(file, settings);
  r.firstLoadS = std::chrono::duration<double>(Clock::now() - start).count();
  // No harvest or an empty one leaves ok false, which also keeps the per-triangle division below
  // from dividing by zero.
  if (!first || !first->harvested || first->harvested->triangles() == 0) return r;
  // A different seed for the rebuild; the settings are otherwise the first load's.
  settings.overrides.seed = 2;
  const Clock::time_point again = Clock::now();
  std::unique_ptr<BuiltScene> rebuilt = partitionHarvested(*first, settings);
  r.rebuildS = std::chrono::duration<double>(Clock::now() - again).count();
  r.triangles = first->harvested->triangles();
  r.keptBytesPerTriangle = double(first->harvested->bytes()) / r.triangles;
  r.ok = true;
  return r;
}
