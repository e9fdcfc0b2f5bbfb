// From a picked shape back to the leaf and the triangle it was drawn from.
#pragma once

#include <Inventor/SbVec2s.h>
#include <Inventor/SbVec3f.h>

#include "explore/tree_queries.h"

class SoNode;
class SoPickedPoint;
class SbViewportRegion;

struct LeafPick {
  const BspNode* leaf = nullptr;  // null: nothing of the tree's leaves was hit
  int triangle = -1;              // triangle position in the leaf's draw set
  SbVec3f point;                  // the hit, in world coordinates
  TriangleOrigin origin;
};

// The leaf and triangle behind a picked point whose path runs through a
// leaf's switch and one of its geometry groups.
LeafPick leafOfPick(const TreeIndex& index, const SoPickedPoint* picked);

// Casts a ray through `pixel` (origin at the bottom left of the viewport)
// into `sceneRoot` and reports the nearest leaf triangle on it.
LeafPick pickLeaf(const TreeIndex& index, SoNode* sceneRoot, const SbViewportRegion& viewport,
                  const SbVec2s& pixel);
