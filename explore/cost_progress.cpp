/*
 * Fills a cost image in four passes over finer and finer grids. casts says which pixels a level
 * owns. refine casts the next level's rays row by row on the worker pool, then copies each block's
 * corner value into the rest of the block. done_ and rays_ carry the progress between calls.
 * Levels must run in order, because each fill relies on corners that earlier levels wrote.
 */
#include "explore/cost_progress.h"

#include <vector>

#include "bsp/worker_pool.h"
#include "explore/tree_worth.h"

bool CostRefinement::casts(int level, int x, int y) {
  const int s = spacing(level);
  if (x % s != 0 || y % s != 0) return false;
  // Level 0 takes the whole 8-grid; a later level drops points with both coordinates on the
  // doubled grid, which an earlier level cast. At level 1 (s = 4), (4, 0) is cast but (8, 8) is
  // not.
  return level == 0 || x % (2 * s) != 0 || y % (2 * s) != 0;
}

CostRefinement::CostRefinement(const RayCaster& caster, const SbViewVolume& volume, int width, int height)
    : caster_(caster), volume_(volume) {
  image_.width = width;
  image_.height = height;
  const size_t n = size_t(width) * size_t(height);
  image_.visits.assign(n, 0);
  image_.tests.assign(n, 0);
}

bool CostRefinement::refine(const std::atomic<bool>* stop) {
  if (complete()) return true;
  const int level = done_, s = spacing(level), width = image_.width, height = image_.height;
  // The level's rows: every s-th; on a row that the previous level had,
  // only the pixels between its pixels.
  const size_t rows = size_t((height + s - 1) / s);
  std::atomic<long> cast{0};
  std::atomic<bool> stopped{false};
  parallelFor(rows, WorkerPool::instance().workers() + 1, 1, [&](size_t r) {
    // A stop seen before a row leaves done_ unchanged, so the next call casts the whole level
    // again.
    if (stop && stop->load(std::memory_order_relaxed)) {
      stopped = true;
      return false;
    }
    const int y = int(r) * s;
    const bool oldRow = level > 0 && y % (2 * s) == 0;
    long here = 0;
    // On a row the previous level had, start at s and step 2s to skip its pixels; with s = 2 and y
    // = 4 that casts x = 2, 6, 10 and so on.
    for (int x = oldRow ? s : 0; x < width; x += oldRow ? 2 * s : s) {
      Vec3d origin, direction;
      pixelRay(volume_, width, height, x, y, origin, direction);
      const RayHit hit = caster_.cast(origin, direction);
      const size_t k = size_t(y) * size_t(width) + size_t(x);
      image_.visits[k] = hit.visits;
      image_.tests[k] = hit.tests;
      ++here;
    }
    cast += here;
    return true;
  });
  // Rays of a level cut short are counted as well, since they were cast.
  rays_ += cast;
  if (stopped) return false;
  // Every pixel not on the grid takes its block's corner, which this
  // level or an earlier one computed.
  if (s > 1)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (x % s == 0 && y % s == 0) continue;
        const size_t k = size_t(y) * size_t(width) + size_t(x);
        // The block's top-left pixel; with s = 4, pixel (6, 9) copies (4, 8).
        const size_t corner = size_t(y - y % s) * size_t(width) + size_t(x - x % s);
        image_.visits[k] = image_.visits[corner];
        image_.tests[k] = image_.tests[corner];
      }
  ++done_;
  return true;
}
