// The fixed part of the displayed scene and the loading of a scene file,
// shared by every program that shows or exports what the viewer shows.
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

// A new separator holding one SoFile. When `file` is not empty it is
// assigned to the SoFile's name, which makes the library read the file
// (texture names inside it resolve beside it). Returned unreferenced.
// When the file cannot be read as a scene, `problem` (if given) gets one
// line saying why: missing, a directory, empty, or not a scene format that
// is read. The library reports its own errors as usual. A FIFO is read
// like a file (which waits for a writer): callers that must not block
// check the kind of file first. Without a problem `problem` is left as it is.
SoSeparator* loadSceneFile(const std::string& file, std::string* problem = nullptr);

// Takes the loaded separator out of the root and lets it go; the tree has
// copied all it needs.
void releaseLoadedScene(SoSeparator* root, SoSeparator* loaded);

// The window title: "Orig. poly: %i, BSP poly: %i" with the harvested and
// the partitioned triangle counts.
std::string sceneTitle(const BspTree& tree);
