/*
 * Works out what each pixel's camera ray costs. pixelRay turns a pixel centre into a near-plane
 * origin and a unit direction through the view volume. costImage casts one such ray per pixel with
 * a single RayCaster on the worker pool and keeps its visit and test counts. summarizeCost reduces
 * one measure's values to figures, and costColour maps a fraction onto the colour scale.
 */
#include "explore/cost_image.h"

#include <Inventor/SbLine.h>

#include <algorithm>
#include <cmath>

#include "bsp/worker_pool.h"
#include "explore/tree_worth.h"

const char* costMeasureName(CostMeasure measure) {
  return measure == CostMeasure::Tests ? "triangles tested per ray" : "nodes visited per ray";
}

void pixelRay(const SbViewVolume& volume, int width, int height, int x, int y, Vec3d& origin,
              Vec3d& direction) {
  // Normalised view coordinates: y is flipped because rows run from the top down while the
  // volume's y rises; for x = 0 of a width of 4 the centre is at 0.125.
  const SbVec2f at((float(x) + 0.5f) / float(width), 1.0f - (float(y) + 0.5f) / float(height));
  SbVec3f nearPoint, farPoint;
  volume.projectPointToLine(at, nearPoint, farPoint);
  origin = Vec3d(nearPoint[0], nearPoint[1], nearPoint[2]);
  const Vec3d d = Vec3d(farPoint[0], farPoint[1], farPoint[2]) - origin;
  direction = d * (1.0 / std::sqrt(d.dot(d)));
}

CostImage costImage(const BspTree& tree, const SbViewVolume& volume, int width, int height) {
  CostImage image;
  image.width = width;
  image.height = height;
  const size_t n = size_t(width) * size_t(height);
  image.visits.assign(n, 0);
  image.tests.assign(n, 0);
  const RayCaster caster(tree);
  // Pixel k is column k % width, row k / width; each call writes only slot k of visits and tests,
  // so the workers share no written state.
  parallelFor(n, WorkerPool::instance().workers() + 1, 256, [&](size_t k) {
    Vec3d origin, direction;
    pixelRay(volume, width, height, int(k % size_t(width)), int(k / size_t(width)), origin, direction);
    const RayHit hit = caster.cast(origin, direction);
    image.visits[k] = hit.visits;
    image.tests[k] = hit.tests;
    return true;
  });
  return image;
}

CostSummary summarizeCost(const std::vector<int>& values) {
  CostSummary s;
  if (values.empty()) return s;
  double sum = 0;
  for (int v : values) sum += v, s.max = std::max(s.max, v);
  s.mean = sum / double(values.size());
  std::vector<int> sorted = values;
  // The nearest rank as a zero-based index, kept within the list: with 10 values ceil(9.5) = 10
  // gives index 9, and with one value index 0.
  const size_t k = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(0.95 * double(sorted.size()))) - 1);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(k), sorted.end());
  s.p95 = sorted[k];
  return s;
}

void costColour(double t, unsigned char rgb[3]) {
  // viridis at 0, 0.1, ..., 1, joined by straight lines.
  static const unsigned char stops[11][3] = {
      {0x44, 0x01, 0x54}, {0x48, 0x24, 0x75}, {0x41, 0x44, 0x87}, {0x35, 0x5f, 0x8d},
      {0x2a, 0x78, 0x8e}, {0x21, 0x91, 0x8c}, {0x22, 0xa8, 0x84}, {0x44, 0xbf, 0x70},
      {0x7a, 0xd1, 0x51}, {0xbd, 0xdf, 0x26}, {0xfd, 0xe7, 0x25}};
  // A NaN or infinite t is taken as 0. k is capped at 9 so that t = 1 uses the last segment with f
  // = 1, giving exactly the last stop; t = 0.25 gives 2.5, so k = 2 and f = 0.5, halfway between
  // the third and fourth stops.
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) * 10 : 0;
  const int k = std::min(9, int(t));
  const double f = t - k;
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<unsigned char>(std::lround(stops[k][c] + f * (stops[k + 1][c] - stops[k][c])));
}
