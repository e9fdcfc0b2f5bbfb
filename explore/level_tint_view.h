// The level view: every leaf drawn in the tint of its subtree at a chosen
// level, so that the tree's partition of the scene at that level shows.
#pragma once

#include <Inventor/SbColor.h>

#include <string>
#include <vector>

#include "explore/tree_queries.h"

// The tint of a subtree at its level: fixed by the node's level and its
// place among the nodes of that level, so that neighbours differ and a
// rebuild of the same tree gives the same tints.
SbColor levelTint(const TreeIndex& index, const BspNode* node);

class LevelTintView {
 public:
  explicit LevelTintView(const TreeIndex& index) : index_(index) {}

  // 0 is the normal view, 1 to the deepest level tint subtrees; others are
  // clamped to that range.
  void setLevel(int level);
  int level() const { return level_; }
  bool on() const { return level_ > 0; }
  void deeper();     // past the deepest: back to normal
  void shallower();  // below 1: back to normal

  // The tint of `leaf` while the view is on.
  SbColor tintOf(const BspNode* leaf) const;
  // The panel's line for the level.
  std::string panelLine() const;

 private:
  const TreeIndex& index_;
  int level_ = 0;
};
