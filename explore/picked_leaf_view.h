// The picked leaf: the leaf and triangle a click found, and what the panel
// tells of them. What the selection means for the picture (the other
// leaves dimmed, the walls among the planes) is the explorer's to draw.
#pragma once

#include <string>
#include <vector>

#include "explore/tree_queries.h"
#include "explore/pick.h"

class PickedLeafView {
 public:
  void select(const LeafPick& pick) { selection_ = pick; }
  void clear() { selection_ = LeafPick(); }
  const LeafPick& selection() const { return selection_; }
  const BspNode* leaf() const { return selection_.leaf; }

  // The panel's lines for the selection (none without one).
  void addPanelLines(const TreeIndex& index, std::vector<std::string>& lines) const;

 private:
  LeafPick selection_;
};
