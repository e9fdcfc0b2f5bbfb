// What the panel tells of the picked leaf and triangle.
#include "explore/picked_leaf_view.h"

#include <cstdio>

// Adds nothing without a picked leaf. The triangle count divides leafTriangles by three, since it
// holds three entries per triangle (a pick stores 3 × the triangle's position).
void PickedLeafView::addPanelLines(const TreeIndex& index, std::vector<std::string>& lines) const {
  const BspNode* leaf = selection_.leaf;
  if (leaf == nullptr) return;
  char buf[256];
  lines.push_back("picked leaf: level " + std::to_string(index.level(leaf)) + ", path " +
                  (index.path(leaf).empty() ? "(root)" : index.path(leaf)) + ", " +
                  std::to_string(leaf->leafTriangles.size() / 3) + " triangles");
  std::string origin = selection_.origin.piece ? "piece of a split triangle" : "whole triangle";
  // With a known last cut, the line names that node's level, and a second line gives its plane
  // when nodePlane returns one. A piece whose cut is unknown says so instead.
  if (selection_.origin.lastCut) {
    const SbPlane* p = nodePlane(selection_.origin.lastCut);
    std::snprintf(buf, sizeof buf, ", last cut by the plane of level %d",
                  index.level(selection_.origin.lastCut));
    origin += buf;
    lines.push_back("picked triangle: " + origin);
    if (p) {
      const SbVec3f n = p->getNormal();
      std::snprintf(buf, sizeof buf, "  that plane: normal (%.2f, %.2f, %.2f), distance %.4g", n[0],
                    n[1], n[2], p->getDistanceFromOrigin());
      lines.push_back(buf);
    }
  } else {
    if (selection_.origin.piece) origin += ", cut not found";
    lines.push_back("picked triangle: " + origin);
  }
}
