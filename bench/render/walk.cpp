#include "walk.h"

#include <cmath>

#include "bsp/bsp_tree.h"
#include "explore/tree_worth.h"

WalkPath corridorWalk(const BspTree& tree, float cell, int frames) {
  WalkPath best;
  const CellBounds bounds = treeBounds(tree);
  if (!bounds.valid || frames < 1 || cell <= 0) return best;
  // The box of the cells' starting box, in scene coordinates.
  Vec3d lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (size_t f = 0; f < bounds.cell.faces(); ++f)
    for (size_t k = 0; k < bounds.cell.faceSize(f); ++k) {
      const Vec3d p = bounds.cell.faceBegin(f)[k] + bounds.space.origin;
      lo = Vec3d(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vec3d(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
  const double z = 0.5 * (lo.z + hi.z);
  const int columns = int((hi.x - lo.x) / cell), rows = int((hi.y - lo.y) / cell);
  double longest = 0;
  Vec3d start;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const Vec3d from(lo.x + (i + 0.5) * cell, lo.y + (j + 0.5) * cell, z);
      const double free = traceRay(tree, from, Vec3d(1, 0, 0), nullptr, hi.x - from.x).t;
      const double reach = std::isfinite(free) ? free - 0.5 * cell : 0;
      if (reach > longest) {
        longest = reach;
        start = from;
      }
    }
  if (longest <= 0) return best;
  best.length = float(longest);
  for (int k = 0; k < frames; ++k) {
    const double s = frames == 1 ? 0 : longest * k / (frames - 1);
    best.eyes.emplace_back(float(start.x + s), float(start.y), float(start.z));
  }
  return best;
}
