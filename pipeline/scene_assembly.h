// The fixed part of the displayed scene, shared by every program that shows
// or exports what the viewer shows.
#pragma once

#include <string>

class BspTree;
class SoPerspectiveCamera;
class SoSeparator;

// A new scene root holding, in this order, the camera (at the origin, far
// distance 1000), the point light (at (0, 500, 0)) and the shape hints
// (clockwise, unknown shape type). The root is returned unreferenced; the
// camera is returned through `camera` when that is not null.
SoSeparator* assembleSceneRoot(SoPerspectiveCamera** camera = nullptr);

// Takes the loaded separator out of the root and lets it go; the tree has
// copied all it needs.
void releaseLoadedScene(SoSeparator* root, SoSeparator* loaded);

// The window title: "Orig. poly: %i, BSP poly: %i" with the harvested and
// the partitioned triangle counts.
std::string sceneTitle(const BspTree& tree);
