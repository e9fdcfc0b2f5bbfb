// The libraries open files with fopen (Coin, simage, Assimp) and open
// (zlib). This program defines both, so that the dynamic linker binds
// the libraries' calls here; each passes on to the C library's own
// (the next definition) unless the gate refuses the name.
#include "file_gate.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "io/scene_file.h"

namespace {

std::atomic<bool> g_watching{false};
std::mutex g_mutex;
std::string g_refused;
std::string g_reason;

// Whether `path` names something that is not a plain file or folder, or
// lies among the kernel's files.
bool refused(const char* path) {
  if (!g_watching.load(std::memory_order_relaxed) || path == nullptr) return false;
  struct stat info;
  if (stat(path, &info) != 0) return false;
  const char* reason = nullptr;
  if (kernelFile(path))
    reason = "which is a file of the kernel (under /proc or /sys), not a scene or an image";
  else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    reason = "which is not a regular file (a FIFO, a device or a socket would block the reader "
             "or never end)";
  if (reason == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_refused.empty()) {
    g_refused = path;
    g_reason = reason;
  }
  return true;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void watchFiles(bool on) { g_watching.store(on); }

std::string firstRefusedFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_refused;
}

std::string firstRefusalReason() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_reason;
}

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  if (refused(path)) {
    errno = EACCES;
    return nullptr;
  }
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  if (refused(path)) {
    errno = EACCES;
    return nullptr;
  }
  return real(path, mode);
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
  return real(path, flags, mode);
}

}  // extern "C"
