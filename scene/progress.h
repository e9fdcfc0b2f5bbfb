// The progress line on stderr while the scene is harvested and the tree
// built: rewritten in place, at most a few times a second.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class BspTree;
struct BspNode;

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() { finish(); }

  bool enabled() const { return enabled_; }

  // Shown while the scene file is read and traversed.
  void loading(const std::string& scene);
  void harvested(int triangles);

  // Called after every node built. The build reports nodes in the order it
  // builds them, each before its children and the front subtree first, so
  // the node just built is always the one on top of a mirrored stack; this
  // is how the line knows how many triangles have settled in leaves.
  void nodeBuilt(const BspTree& tree);

  // Clears the line.
  void finish();

 private:
  void show(const std::string& text, bool force);

  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
  std::vector<const BspNode*> pending_;
  bool started_ = false;
  long placed_ = 0;
};
