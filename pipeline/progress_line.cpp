#include "pipeline/progress_line.h"

#include <cstdio>

#include "pipeline/build_progress.h"

void ProgressLine::show(const std::string& text, bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  // Carriage return and erase to the end of the line.
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::reading(const std::string& file, bool interruptible) {
  const size_t slash = file.find_last_of('/');
  // Read by the library in this process, the file holds the program until
  // it is read: say so, since nothing answers meanwhile.
  show("reading " + (slash == std::string::npos ? file : file.substr(slash + 1)) + " ..." +
           (interruptible ? "" : " (the library's read cannot be interrupted)"),
       true);
}

void ProgressLine::harvested(int triangles) {
  show("harvested " + std::to_string(triangles) + " triangles, building ...", true);
}

void ProgressLine::nodeBuilt(const BspTree&, const BuildProgress& progress) {
  if (!enabled_) return;
  // The second number grows while splitting goes on.
  show("building: " + std::to_string(progress.nodes()) + " nodes, " +
           std::to_string(progress.placed()) + "/" + std::to_string(progress.total()) +
           " triangles in leaves",
       false);
}

void ProgressLine::finish() {
  if (!enabled_ || !shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}
