#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string failure(const std::string& path, int err) {
  return "cannot write \"" + path + "\": " + std::strerror(err);
}

}  // namespace

bool checkOutputPath(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot write \"" + path + "\": it is a directory";
    return false;
  }
  const std::string dir = directoryOf(path);
  if (stat(dir.c_str(), &info) != 0) {
    error = failure(path, errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = "cannot write \"" + path + "\": \"" + dir + "\" is not a directory";
    return false;
  }
  if (access(dir.c_str(), W_OK) != 0) {
    error = failure(path, errno);
    return false;
  }
  return true;
}

namespace {

// Writes everything to an open descriptor, retrying short writes.
bool writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A device, a FIFO or a socket is written as it is: there is no file to
// replace, and renaming over it would replace the node itself.
bool writeInPlace(const std::string& path, const void* data, size_t size, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0 || !writeAll(fd, data, size)) {
    error = failure(path, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (close(fd) != 0) {
    error = failure(path, errno);
    return false;
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error) {
  // The file that a symbolic link names is the one replaced, not the link.
  std::string target = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = "cannot write \"" + path + "\": it is a directory";
      return false;
    }
    if (!S_ISREG(info.st_mode)) return writeInPlace(path, data, size, error);
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  } else if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // A link to a file yet to be made: make that file.
    std::vector<char> link(4096);
    const ssize_t n = readlink(path.c_str(), link.data(), link.size() - 1);
    if (n > 0) {
      const std::string named(link.data(), static_cast<size_t>(n));
      target = named[0] == '/' ? named : directoryOf(path) + "/" + named;
    }
  }

  std::string temp = target + ".tmp-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = failure(path, errno);
    return false;
  }
  temp = name.data();

  auto abandon = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    error = failure(path, err);
    return false;
  };

  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) return abandon(errno);
  if (!writeAll(fd, data, size)) return abandon(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    error = failure(path, err);
    return false;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    error = failure(path, err);
    return false;
  }
  return true;
}
