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

// A new separator holding the scene of `file`, returned unreferenced.
// Inventor and VRML files (also gzipped) go into an SoFile, as the library
// reads them (texture names inside them resolve beside the file); other
// files are read by the model importer (scene/import), chosen by content,
// and their subgraph takes the SoFile's place. An empty `file` gives an
// empty SoFile. When the file cannot be read as a scene (missing, a
// directory, empty, not a format that is read, or a parse error, given
// with its line) `problem`, when given, gets one line naming the file and
// the reason; otherwise it is left as it is. The library still reports its
// own errors as usual. A FIFO is read like a file (which waits for a
// writer): callers that must not block check the kind of file first.
SoSeparator* loadSceneFile(const std::string& file, std::string* problem = nullptr);

// Takes the loaded separator out of the root and lets it go; the tree has
// copied all it needs.
void releaseLoadedScene(SoSeparator* root, SoSeparator* loaded);

// The window title: "Orig. poly: %i, BSP poly: %i" with the harvested and
// the partitioned triangle counts.
std::string sceneTitle(const BspTree& tree);
