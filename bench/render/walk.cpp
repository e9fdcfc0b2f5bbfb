/*
 * Finds a straight walking path by sampling the leaf at each point along horizontal rows at mid
 * height. It keeps the longest run of leaves that have portals and spaces the frames' eye points
 * evenly along that run.
 */
#include "walk.h"

#include <algorithm>

#include "explore/visible_view.h"

WalkPath corridorWalk(const VisibleSetQuery& query, float cell, int frames) {
  WalkPath best;
  const PortalSet& set = query.portals();
  if (!set.valid || frames < 1 || cell <= 0) return best;
  const Vec3d lo = set.world(set.boxLo), hi = set.world(set.boxHi);
  const double z = 0.5 * (lo.z + hi.z);
  // Samples are a fortieth of a cell apart, e.g. 0.05 for the default cell of 2.
  const double step = cell / 40.0;
  const int rows = int((hi.y - lo.y) / cell);
  double longest = 0, startX = 0, y = 0;
  for (int j = 0; j < rows; ++j) {
    const double rowY = lo.y + (j + 0.5) * cell;
    double runStart = 0;
    bool inRun = false;
    for (double x = lo.x + 0.5 * step; x <= hi.x; x += step) {
      const int leaf = query.leafAt(SbVec3f(float(x), float(rowY), float(z)));
      const bool open = leaf >= 0 && !query.portalsOf(leaf).empty();
      if (open && !inRun) runStart = x;
      // A run is recorded only when a closed sample ends it, so a run still open at the box's far
      // edge is never counted.
      if (!open && inRun && x - runStart > longest) {
        longest = x - runStart;
        startX = runStart;
        y = rowY;
      }
      inRun = open;
    }
  }
  // Half a cell is trimmed from each end: a run of 10 with cell 2 gives a walk of 8 that starts at
  // runStart + 1.
  const double length = longest - cell;
  if (length <= 0) return best;
  best.length = float(length);
  for (int k = 0; k < frames; ++k) {
    // With one frame the single eye sits at the start; otherwise the first and last frames land
    // exactly on the two ends.
    const double s = frames == 1 ? 0 : length * k / (frames - 1);
    best.eyes.emplace_back(float(startX + 0.5 * cell + s), float(y), float(z));
  }
  return best;
}
