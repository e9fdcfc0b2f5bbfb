#include "pipeline/reader_process.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoType.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "harvest/harvest_wire.h"
#include "pipeline/pipeline.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kMagic[8] = {'B', 'S', 'P', 'R', 'E', 'A', 'D', '1'};
const uint32_t kEndMark = 0x454e4421;  // "!DNE"
// The descriptor the reader program writes its answer to.
constexpr int kAnswerFd = 3;
// How long one wait for the reader lasts before the caller hears of it.
constexpr int kSliceMs = 20;

// The reason the reading ended without an answer, thrown inside the wait.
struct ReaderFailed {
  std::string cause;
};

std::string memoryText(long long mib) {
  return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

std::string signalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGABRT: return "aborted";
    case SIGFPE: return "arithmetic fault";
    case SIGILL: return "illegal instruction";
    case SIGKILL: return "killed";
    case SIGXCPU: return "processor time limit";
    default: return "signal " + std::to_string(sig);
  }
}

// The folder of the running program, resolved: from /proc, else from the
// path the kernel started it by when that path is absolute. Never from the
// working directory: a program found there could be anyone's.
std::string ownFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path;
  if (n > 0) {
    path.assign(self, size_t(n));
  } else {
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (started == nullptr || started[0] != '/') return "";
    path = started;
  }
  const size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the reader program is, or "" with `why` set. Installed, it lives
// in its own folder under libexec, found from the program's folder by the
// same relative path the installation uses; in the build tree it lies
// beside the programs.
std::string findReader(std::string& why) {
  const std::string folder = ownFolder();
  if (folder.empty()) {
    why = "the reader program cannot be found: this program's own folder is unknown "
          "(no /proc, and it was not started by an absolute path)";
    return "";
  }
  const std::string base = folder == "/" ? "" : folder;
  std::vector<std::string> places;
#ifdef BSPMAZE_READER_FROM_BINDIR
  places.push_back(base + "/" BSPMAZE_READER_FROM_BINDIR "/bspmaze-reader");
#endif
  places.push_back(base + "/bspmaze-reader");
  for (const std::string& place : places)
    if (access(place.c_str(), X_OK) == 0) return place;
  why = "the reader program cannot be found (looked for " + places.front();
  for (size_t i = 1; i < places.size(); i++) why += " and " + places[i];
  why += ")";
  return "";
}

// The disposition of SIGCHLD while readers run. A program started with it
// ignored (some launchers and servers do that) would have the kernel reap
// the reader at its end, taking its status and leaving its pid free for
// another process; for the reader's lifetime the default is restored.
class ChildSignal {
 public:
  ChildSignal() {
    std::lock_guard<std::mutex> lock(mutex());
    if (users()++ > 0) return;
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    changed() = now.sa_handler == SIG_IGN || (now.sa_flags & SA_NOCLDWAIT);
    if (!changed()) return;
    saved() = now;
    struct sigaction plain = now;
    if (plain.sa_handler == SIG_IGN) plain.sa_handler = SIG_DFL;
    plain.sa_flags &= ~SA_NOCLDWAIT;
    sigaction(SIGCHLD, &plain, nullptr);
  }
  ~ChildSignal() {
    std::lock_guard<std::mutex> lock(mutex());
    if (--users() > 0 || !changed()) return;
    sigaction(SIGCHLD, &saved(), nullptr);
  }
  ChildSignal(const ChildSignal&) = delete;
  ChildSignal& operator=(const ChildSignal&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static int& users() {
    static int n = 0;
    return n;
  }
  static bool& changed() {
    static bool c = false;
    return c;
  }
  static struct sigaction& saved() {
    static struct sigaction s {};
    return s;
  }
};

// The reader process; ended and reaped on the way out, however that is.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  bool lost = false;  // reaped elsewhere: the status is unknown
  int status = 0;
  ~Child() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  void end() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      reaped = true;
    }
  }
};

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset(int to = -1) {
    if (fd >= 0) close(fd);
    fd = to;
  }
};

// Virtual and resident size of a process in bytes, from /proc.
bool processSize(pid_t pid, uint64_t& virtualBytes, uint64_t& residentBytes) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  unsigned long long pages = 0, resident = 0;
  const bool ok = std::fscanf(f, "%llu %llu", &pages, &resident) == 2;
  std::fclose(f);
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  virtualBytes = pages * page;
  residentBytes = resident * page;
  return ok;
}

// The pipe from the reader, read in slices: between them the limits are
// checked and the observer is heard.
class PipeSource : public ByteSource {
 public:
  PipeSource(int fd, pid_t pid, const ReadSettings& settings, PipelineObserver* observer)
      : fd_(fd),
        pid_(pid),
        settings_(settings),
        observer_(observer),
        deadline_(Clock::now() + std::chrono::seconds(settings.timeLimitSeconds)),
        limitBytes_(uint64_t(settings.memoryLimitMiB) << 20) {}

  bool read(void* data, size_t size) override {
    char* out = static_cast<char*>(data);
    while (size > 0) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, kSliceMs);
      if (ready < 0 && errno != EINTR) {
        ended_ = true;
        return false;
      }
      if (ready > 0) {
        const ssize_t n = ::read(fd_, out, size);
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || n == 0) {
          ended_ = true;
          return false;
        }
        if (n > 0) {
          out += n;
          size -= size_t(n);
        }
      }
      if (Clock::now() >= nextCheck_) check();
    }
    return true;
  }

  // The limits and the caller, every slice.
  void check() {
    nextCheck_ = Clock::now() + std::chrono::milliseconds(kSliceMs);
    if (Clock::now() >= deadline_)
      throw ReaderFailed{"reading took longer than " + std::to_string(settings_.timeLimitSeconds) +
                         " s"};
    uint64_t virtualBytes = 0, resident = 0;
    if (processSize(pid_, virtualBytes, resident)) {
      if (virtualBytes > peakVirtual_) peakVirtual_ = virtualBytes;
      // The address-space limit stops the reader itself; the resident size
      // is watched too for a reader that runs without that limit (under
      // AddressSanitizer, which reserves far more address space).
      if (resident > limitBytes_) throw ReaderFailed{outOfMemory()};
    }
    if (observer_) observer_->waiting();
  }

  std::string outOfMemory() const {
    return "the reader ran out of its " + memoryText(settings_.memoryLimitMiB);
  }
  // Whether a crash came near the memory limit: an allocation the limit
  // refused makes many readers fault rather than fail.
  bool nearMemoryLimit() const { return peakVirtual_ >= limitBytes_ / 10 * 9; }
  // The reader closed the pipe (it ended) before all was read.
  bool ended() const { return ended_; }

 private:
  int fd_;
  pid_t pid_;
  const ReadSettings& settings_;
  PipelineObserver* observer_;
  Clock::time_point deadline_;
  Clock::time_point nextCheck_ = Clock::now();
  uint64_t limitBytes_;
  uint64_t peakVirtual_ = 0;
  bool ended_ = false;
};

// Waits for the reader to end after its answer, within the time left.
void awaitEnd(Child& child, PipeSource& source) {
  while (!child.reaped) {
    const pid_t r = waitpid(child.pid, &child.status, WNOHANG);
    if (r == child.pid) {
      child.reaped = true;
      return;
    }
    if (r < 0 && errno == ECHILD) {
      // Reaped by someone else (a handler of the program's own): its
      // status is gone, and the answer alone tells.
      child.reaped = true;
      child.lost = true;
      return;
    }
    if (r < 0 && errno != EINTR) throw ReaderFailed{"the reader process was lost"};
    pollfd none{-1, 0, 0};
    poll(&none, 0, 2);
    source.check();
  }
}

// Why the reader ended without an answer.
std::string causeOfEnd(int status, const PipeSource& source) {
  if (WIFSIGNALED(status)) {
    if (source.nearMemoryLimit()) return source.outOfMemory();
    return "the reader crashed on this file (" + signalText(WTERMSIG(status)) + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kReaderOutOfMemory) return source.outOfMemory();
  if (WIFEXITED(status))
    return "the reader failed on this file (exit status " + std::to_string(WEXITSTATUS(status)) +
           ")";
  return "the reader ended without an answer";
}

struct FdSink : ByteSink {
  int fd;
  explicit FdSink(int f) : fd(f) {}
  bool write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
};

}  // namespace

bool writeReaderAnswer(int fd, const std::string& problem, double traversalMs,
                       const HarvestState& harvest) {
  FdSink out(fd);
  const uint32_t length = static_cast<uint32_t>(problem.size());
  return out.write(kMagic, sizeof kMagic) && out.write(&length, sizeof length) &&
         out.write(problem.data(), problem.size()) &&
         out.write(&traversalMs, sizeof traversalMs) && writeHarvest(out, harvest) &&
         out.write(&kEndMark, sizeof kEndMark);
}

ReaderAnswer readInReader(const std::string& file, const ReadSettings& settings,
                          PipelineObserver* observer) {
  ReaderAnswer answer;
  const std::string fail = "cannot read scene file \"" + file + "\": ";
  std::string program = settings.readerProgram;
  if (program.empty()) {
    std::string why;
    program = findReader(why);
    if (program.empty()) {
      answer.problem = fail + why;
      return answer;
    }
  }
  if (program[0] != '/') {
    answer.problem = fail + "the reader program " + program + " is not named by an absolute path";
    return answer;
  }
  if (access(program.c_str(), X_OK) != 0) {
    answer.problem = fail + "the reader program " + program + " cannot be run (" +
                     std::strerror(errno) + ")";
    return answer;
  }

  // The libraries the reader sets up: those this process knows, so that
  // the file reads as it would here.
  std::vector<std::string> args = {program, "--memory-limit",
                                   std::to_string(settings.memoryLimitMiB), "--parent",
                                   std::to_string(getpid())};
  if (!SoDB::isInitialized()) {
    // Nothing set up here: the reader sets up only the library.
  } else if (!SoType::fromName("TrackballDragger").isBad())
    args.push_back("--interaction");
  else if (!SoType::fromName("ShapeKit").isBad())
    args.push_back("--node-kits");
  if (!settings.texture.empty()) {
    args.push_back("--texture");
    args.push_back(settings.texture);
  }
  if (settings.up == 'y') {
    args.push_back("--up");
    args.push_back("y");
  }
  args.push_back("--");
  args.push_back(file);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    answer.problem = fail + "no pipe to the reader (" + std::strerror(errno) + ")";
    return answer;
  }
  Fd readEnd, writeEnd;
  readEnd.fd = fds[0];
  // Kept clear of the descriptor the reader writes to, so that the
  // duplication below always makes a new, inheritable descriptor.
  writeEnd.fd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  close(fds[1]);
  // A larger pipe: fewer turns for a harvest of hundreds of megabytes.
  fcntl(readEnd.fd, F_SETPIPE_SZ, 1 << 20);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, kAnswerFd);
  // What the libraries print goes where this process's messages go.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, kAnswerFd + 1);
#endif
  const ChildSignal reapable;
  Child child;
  const int spawned = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (spawned != 0) {
    child.pid = -1;
    answer.problem = fail + "the reader program " + program + " cannot be started (" +
                     std::strerror(spawned) + ")";
    return answer;
  }

  PipeSource source(readEnd.fd, child.pid, settings, observer);
  try {
    char magic[sizeof kMagic];
    uint32_t length = 0;
    std::string problem;
    double traversalMs = 0;
    std::string why;
    std::shared_ptr<HarvestState> harvest;
    const bool header = source.read(magic, sizeof magic) &&
                        std::memcmp(magic, kMagic, sizeof kMagic) == 0 &&
                        source.read(&length, sizeof length) && length < (1u << 20);
    if (header) {
      problem.resize(length);
      if (source.read(problem.data(), length) && source.read(&traversalMs, sizeof traversalMs))
        harvest = readHarvest(source, uint64_t(settings.memoryLimitMiB) << 20, why);
    }
    uint32_t end = 0;
    const bool complete = harvest && source.read(&end, sizeof end) && end == kEndMark;
    if (!complete && !source.ended()) {
      // Bytes that make no sense: whatever the reader does next is of no use.
      child.end();
      answer.problem = fail + (why.empty() ? std::string("the reader's answer is malformed") : why);
      return answer;
    }
    readEnd.reset();
    awaitEnd(child, source);
    const bool clean =
        child.lost || (WIFEXITED(child.status) && WEXITSTATUS(child.status) == kReaderDone);
    if (complete && clean) {
      answer.problem = problem;
      answer.harvest = std::move(harvest);
      answer.traversalMs = traversalMs;
      return answer;
    }
    answer.problem = fail + (clean ? std::string("the reader's answer is cut short")
                                   : causeOfEnd(child.status, source));
  } catch (const ReaderFailed& failed) {
    child.end();
    answer.problem = fail + failed.cause;
  }
  return answer;
}
