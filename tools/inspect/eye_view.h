// The snapshot from a point inside the scene: the camera at the eye, and
// the picture cut down to what the eye's leaf can see.
#pragma once

#include "options.h"

class BspTree;
class SoPerspectiveCamera;
class SoNode;

// Puts `camera` at options.eye looking at options.look (or at the centre of
// `scene`'s bounding box), +z up unless it looks along z (then +y), with
// clipping planes that keep both what is next to the eye and the far side
// of the scene. The field of view stays the camera's. Nothing without an
// eye.
void placeEye(SoPerspectiveCamera* camera, SoNode* scene, const InspectOptions& options);

struct EyeDrawing {
  int leaf = -1;               // the eye's leaf (portal numbering); -1 outside the box
  bool culled = false;         // only the leaf's visible set is drawn
  int visibleLeaves = 0;
  long drawnTriangles = 0;     // in the leaves drawn
  long totalTriangles = 0;     // in every leaf
  double ms = 0;               // portals and the eye leaf's visible set
};

// Hides every leaf outside the visible set of the leaf that holds `eye`
// (its switch shows no child). An eye outside the box hides nothing.
EyeDrawing cullToVisible(BspTree& tree, const std::array<float, 3>& eye);
// The triangles drawn when nothing is hidden.
EyeDrawing drawEverything(const BspTree& tree, const std::array<float, 3>& eye);
