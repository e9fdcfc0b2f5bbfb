// What each pixel's camera ray costs in a tree: the nodes the ray caster
// (explore/tree_worth.h) enters and the triangles it tests for the ray from
// the camera's near plane through the pixel's centre, the same traversal
// and counting as the measured rays of castRays.
#pragma once

#include <Inventor/SbViewVolume.h>

#include <vector>

#include "bsp/convex_cell.h"

class BspTree;

enum class CostMeasure { Tests, Visits };
// "nodes visited per ray" or "triangles tested per ray".
const char* costMeasureName(CostMeasure measure);

struct CostImage {
  int width = 0, height = 0;
  std::vector<int> visits, tests;  // a value per pixel, rows from the top down
  const std::vector<int>& values(CostMeasure measure) const {
    return measure == CostMeasure::Tests ? tests : visits;
  }
};

// The ray through the centre of pixel (x, y) of a width x height image,
// rows from the top down: from the near plane, its direction a unit vector.
void pixelRay(const SbViewVolume& volume, int width, int height, int x, int y, Vec3d& origin,
              Vec3d& direction);

// Every pixel's ray cast through the tree (on the worker pool).
CostImage costImage(const BspTree& tree, const SbViewVolume& volume, int width, int height);

// The mean, the 95th percentile (nearest rank, as castRays has it) and the
// largest of a pixel's values.
struct CostSummary {
  double mean = 0, p95 = 0;
  int max = 0;
};
CostSummary summarizeCost(const std::vector<int>& values);

// A perceptual colour scale (viridis: dark violet through blue and green to
// yellow, lightness rising evenly) at t from 0 to 1.
void costColour(double t, unsigned char rgb[3]);
