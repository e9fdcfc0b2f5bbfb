/*
 * Clips each inner node's plane to that node's convex cell and keeps the face the cut leaves on
 * the plane. walkCells hands every node its cell, which is split by the node's plane. The face of
 * either part that lies in the plane becomes the section, moved from cell space to world
 * coordinates.
 */
#include "explore/plane_sections.h"

#include <Inventor/SbPlane.h>

#include <algorithm>
#include <cmath>

#include "bsp/bsp_tree.h"
#include "bsp/convex_cell.h"
#include "explore/tree_queries.h"
#include "explore/tree_worth.h"

namespace {

// The face of `part` that lies in `plane`: the one whose corners are all
// within `near` of it (the face the cut made).
const std::vector<Vec3d>* faceOnPlane(const ConvexCell& part, const CellPlane& plane, double near,
                                      std::vector<Vec3d>& out) {
  for (size_t f = 0; f < part.faces(); ++f) {
    const Vec3d* begin = part.faceBegin(f);
    const size_t size = part.faceSize(f);
    if (size < 3) continue;
    // The first face whose corners all pass is copied into `out`; faces with fewer than three
    // corners are never taken.
    if (std::all_of(begin, begin + size,
                    [&](const Vec3d& p) { return std::fabs(plane.distance(p)) <= near; })) {
      out.assign(begin, begin + size);
      return &out;
    }
  }
  return nullptr;
}

}  // namespace

std::unordered_map<const BspNode*, std::vector<SbVec3f>> planeSections(const BspTree& tree) {
  std::unordered_map<const BspNode*, std::vector<SbVec3f>> sections;
  const CellBounds bounds = treeBounds(tree);
  if (!bounds.valid) return sections;
  const CellSpace& space = bounds.space;
  const double tolerance = CELL_SPLIT_TOLERANCE * space.size;
  // Both distances scale with the space's size: for a size of 100, a corner within 1e-4 of the
  // plane counts as on it.
  const double near = 1e-6 * space.size;
  walkCells(tree, bounds, [&](const BspNode& node, int, const ConvexCell& cell) {
    const SbPlane* p = nodePlane(&node);
    if (p == nullptr || node.childFlags == 0) return;
    const CellPlane plane = space.plane(*p);
    ConvexCell front, back;
    cell.split(plane, tolerance, front, back);
    if (front.empty() || back.empty()) return;  // the plane only touches the cell
    std::vector<Vec3d> face;
    if (!faceOnPlane(back, plane, near, face) && !faceOnPlane(front, plane, near, face)) return;
    std::vector<SbVec3f>& out = sections[&node];
    for (const Vec3d& c : face) {
      const Vec3d w = c + space.origin;
      out.emplace_back(float(w.x), float(w.y), float(w.z));
    }
  });
  return sections;
}
