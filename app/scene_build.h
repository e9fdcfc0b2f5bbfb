// Reading a scene file and partitioning it into a new scene root: the
// viewer's start-up, and every rebuild and reload after it.
#pragma once

#include <optional>
#include <string>

class BspTree;
class BuildWatch;
class SoPerspectiveCamera;
class SoSeparator;
struct BuildConfig;
struct BuildOverrides;

struct BuiltScene {
  BspTree* tree = nullptr;
  SoSeparator* root = nullptr;  // referenced once, for the caller
  SoPerspectiveCamera* camera = nullptr;
  double buildSeconds = 0;  // harvest and build
  // Why the scene is empty, in the program's words; empty when it is not.
  std::string problem;
};

// Reads `file` (an empty name reads nothing), has a new tree harvest and
// partition it with the configuration's settings and the overrides, and
// emits the partition under a new root (camera, light, hints, switch).
// With a seed, the random generator is seeded with it after the tree is
// made, as bspmaze-inspect does. Returns false, with nothing left over,
// when the build was stopped (the window closed or the user cancelled).
bool buildFromFile(const std::string& file, const BuildConfig& config,
                   const BuildOverrides& overrides, std::optional<unsigned> seed,
                   BuildWatch& watch, BuiltScene& out);

// Lets a built scene go: the scene first, since the tree holds references
// on nodes inside it, then the tree.
void releaseBuiltScene(BuiltScene& scene);
