// Running the drawing programs (Graphviz's dot, gnuplot) on files in a
// scratch folder.
#pragma once

#include <string>
#include <vector>

// A new folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs argv[0], looked up on PATH, with the other arguments; standard input
// from /dev/null, its output kept for the message. True when it exits with
// 0. Otherwise false with `error` saying, when the program is not there,
// that `purpose` needs it and which Debian package brings it, or else what
// the program said.
bool runTool(const std::vector<std::string>& argv, const std::string& package,
             const std::string& purpose, std::string& error);

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& out);
