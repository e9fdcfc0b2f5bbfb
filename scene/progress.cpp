/*
 * Keeps one status line on stderr, erasing and rewriting it on each update. show drops unforced
 * updates that come within 100 ms of the last one, while loading and harvested always print.
 * nodeBuilt follows the build's node order on its own stack to count triangles already in leaves,
 * and finish, also run by the destructor, erases the line.
 */
#include "scene/progress.h"

#include <cstdio>

#include "bsp/bsp_tree.h"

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

void ProgressLine::loading(const std::string& scene) {
  const size_t slash = scene.find_last_of('/');
  show("reading " + (slash == std::string::npos ? scene : scene.substr(slash + 1)) + " ...", true);
}

void ProgressLine::harvested(int triangles) {
  show("harvested " + std::to_string(triangles) + " triangles, building ...", true);
}

void ProgressLine::nodeBuilt(const BspTree& tree) {
  if (!enabled_) return;
  if (!started_) {
    pending_.assign(1, tree.root);
    started_ = true;
  }
  if (pending_.empty()) return;
  const BspNode* node = pending_.back();
  pending_.pop_back();
  // Back is pushed before front so the front child is popped next, matching the build's
  // front-first order.
  if (node->childFlags & HAS_BACK) pending_.push_back(node->back);
  if (node->childFlags & HAS_FRONT) pending_.push_back(node->front);
  // A leaf holds three corner pointers per triangle.
  if (node->childFlags == 0) placed_ += static_cast<long>(node->leafTriangles.size() / 3);
  // The second number grows while splitting goes on.
  show("building: " + std::to_string(tree.nodeCount) + " nodes, " + std::to_string(placed_) +
           "/" + std::to_string(tree.bspVertexCount / 3) + " triangles in leaves",
       false);
}

void ProgressLine::finish() {
  if (!enabled_ || !shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}
