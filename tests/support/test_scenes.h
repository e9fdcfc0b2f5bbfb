// Triangle populations for tests: generated soups, spheres, grids, and
// helpers to build a tree straight from a list of points.
#pragma once

#include <Inventor/SbVec3f.h>

#include <vector>

#include "bsp/bsp_tree.h"

// Initialises the library once per process.
void initCoin();

// Fills `tree`'s root with the given triangles (three points each) and
// uniform attributes, creates the root switch, sets the counters and, if
// `build` is set, builds the tree. The points are copied into storage
// owned by `tree`.
void loadTriangles(BspTree& tree, const std::vector<SbVec3f>& points, bool build = true);

// Same, with a per-triangle texture index and a per-vertex diffuse colour
// and texture coordinate derived from the position (to follow interpolation).
void loadAttributedTriangles(BspTree& tree, const std::vector<SbVec3f>& points,
                             const std::vector<int>& textureIndexPerTriangle, bool build = true);

namespace gen {
std::vector<SbVec3f> randomSoup(int triangles, unsigned seed, float extent = 10.0f);
std::vector<SbVec3f> sphere(int rings, int segments, float radius = 5.0f);
// A grid maze-like population: axis-aligned wall quads on integer lines.
std::vector<SbVec3f> walls(int cells, unsigned seed);
std::vector<SbVec3f> coplanar(int triangles, unsigned seed);
std::vector<SbVec3f> degenerateHeavy(int triangles, unsigned seed);
}  // namespace gen
