#include "io/scene_file.h"

#include <Inventor/errors/SoReadError.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoSeparator.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/model_import.h"

namespace {

// A read error said again, with the words the library gave it.
struct Replayed : SoReadError {
  explicit Replayed(const std::string& words) { setDebugString(words.c_str()); }
};

// Read errors of the library while the file is read: kept so that a
// failed read can be told from an empty scene. When the read fails and the
// caller takes the reason, that one line says it all; otherwise (a read
// that worked, with warnings about images, say) they are passed on as
// usual once the read is over.
struct ReadErrors {
  SoErrorCB* previous;
  void* previousData;
  std::vector<std::string> messages;

  void passOn() const {
    for (const std::string& m : messages) {
      if (previous) {
        const Replayed error(m);
        previous(&error, previousData);
      } else {
        std::fprintf(stderr, "%s\n", m.c_str());
      }
    }
  }
};

void collectReadError(const SoError* error, void* data) {
  static_cast<ReadErrors*>(data)->messages.push_back(error->getDebugString().getString());
}

// The reason a file could not be parsed, as "line N: what". The library
// also reports images it cannot fetch through the same channel; those are
// warnings about other files, not the parse error, and come first only
// because the images are fetched while the file is read. Of the parse
// errors the first is the innermost: the ones after it are its callers
// giving up ("Couldn't read value for field ...", "Unable to read subfile").
std::string parseProblem(const std::vector<std::string>& messages) {
  const std::string prefix = "Coin read error: ";
  const std::string* chosen = nullptr;
  for (const std::string& m : messages) {
    if (m.find("Could not read texture file") != std::string::npos ||
        m.find("Could not read image") != std::string::npos)
      continue;
    chosen = &m;
    break;
  }
  if (!chosen) chosen = &messages.front();
  std::string text = *chosen;
  if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
  std::string reason = text, where;
  const size_t newline = text.find('\n');
  if (newline != std::string::npos) {
    reason = text.substr(0, newline);
    // "\tOccurred at line 458 in FILE"
    const std::string rest = text.substr(newline + 1);
    const size_t at = rest.find("line");
    if (at != std::string::npos) {
      const long line = std::strtol(rest.c_str() + at + 4, nullptr, 10);
      if (line > 0) where = "line " + std::to_string(line) + ": ";
    }
  }
  return where + reason;
}

bool isRegularFile(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why `file` cannot be opened as a file, or "" when it can.
std::string unopenable(const std::string& file, std::string& head) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  // A FIFO or a device is left to the library as before: reading its
  // first bytes here would take them from the library.
  if (!S_ISREG(st.st_mode)) return "";
  if (st.st_size == 0) return "it is empty";
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::strerror(errno);
  char buf[16];
  head.assign(buf, std::fread(buf, 1, sizeof buf, f));
  std::fclose(f);
  return "";
}

}  // namespace

SoSeparator* loadSceneFile(const std::string& file, std::string* problem) {
  SoSeparator* loaded = new SoSeparator;
  auto fail = [&](const std::string& reason) {
    if (problem) *problem = "cannot read scene file \"" + file + "\": " + reason;
  };

  std::string head;
  const std::string cannotOpen = file.empty() ? "" : unopenable(file, head);
  if (!cannotOpen.empty()) {
    fail(cannotOpen);
    // The library tries the file all the same, as it always does; what it
    // says of it goes unsaid when the caller says the one line instead.
    ReadErrors errors{SoReadError::getHandlerCallback(), SoReadError::getHandlerData(), {}};
    SoReadError::setHandlerCallback(collectReadError, &errors);
    SoFile* sceneFile = new SoFile;
    sceneFile->name = file.c_str();
    SoReadError::setHandlerCallback(errors.previous, errors.previousData);
    if (!problem) errors.passOn();
    loaded->addChild(sceneFile);
    return loaded;
  }

  if (!file.empty() && isRegularFile(file) && readerForContent(head) == SceneReader::Assimp) {
    std::string reason, note;
    bool unknownFormat = false;
    if (SoSeparator* model = importModel(file, reason, unknownFormat, &note)) {
      loaded->addChild(model);
      if (!note.empty() && problem)
        *problem = "scene file \"" + file + "\": " + note + "; the scene stays empty";
    } else {
      fail(reason);
      loaded->addChild(new SoFile);
    }
    return loaded;
  }

  ReadErrors errors{SoReadError::getHandlerCallback(), SoReadError::getHandlerData(), {}};
  SoReadError::setHandlerCallback(collectReadError, &errors);
  SoFile* sceneFile = new SoFile;
  // Setting the name makes the library read the file.
  if (!file.empty()) sceneFile->name = file.c_str();
  SoReadError::setHandlerCallback(errors.previous, errors.previousData);
  loaded->addChild(sceneFile);

  // A file the library could not parse gives an SoFile without children,
  // like an empty scene; the read error tells them apart.
  const SoChildList* children = sceneFile->getChildren();
  if (!errors.messages.empty() && (children == nullptr || children->getLength() == 0)) {
    fail(parseProblem(errors.messages));
    if (problem) return loaded;
  }
  errors.passOn();
  return loaded;
}


const char* const kKernelFileReason = "it is a file of the kernel (under /proc or /sys), not a scene";

bool kernelFile(const std::string& path) {
  struct statfs fs;
  if (path.empty() || statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
      return true;
    default:
      return false;
  }
}

bool checkSceneFile(const std::string& file, std::string& problem) {
  if (kernelFile(file)) {
    problem = "cannot read scene file \"" + file + "\": " + kKernelFileReason;
    return false;
  }
  struct stat info;
  if (stat(file.c_str(), &info) != 0) {
    problem = "cannot read scene file \"" + file + "\": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    problem = "cannot read scene file \"" + file + "\": it is a directory";
    return false;
  }
  // A FIFO or a device would block the reader or never end.
  if (!S_ISREG(info.st_mode)) {
    problem = "cannot read scene file \"" + file + "\": not a regular file";
    return false;
  }
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    problem = "cannot read scene file \"" + file + "\": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool readableAsScene(const std::string& file, std::string& problem) {
  struct stat info;
  if (file.empty() || stat(file.c_str(), &info) != 0) return true;
  if (kernelFile(file)) {
    problem = "cannot read scene file \"" + file + "\": " + kKernelFileReason + "; the scene stays empty";
    return false;
  }
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return true;
  problem = "cannot read scene file \"" + file + "\": it is not a regular file; the scene stays empty";
  return false;
}
