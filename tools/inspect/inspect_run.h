// One inspection: the viewer's scene assembly, harvest, build and emission,
// run without a window, with the times of each phase.
#pragma once

#include <memory>
#include <string>

#include "options.h"

class BspTree;
struct BuildConfig;
struct BuildOverrides;
class ProgressLine;
class SoPerspectiveCamera;
class SoSeparator;

struct PhaseTimes {
  double loadMs = 0;     // reading the scene file (the SoFile's name set)
  double harvestMs = 0;  // the triangle traversal of the loaded scene
  double buildMs = 0;    // the rest of BspTree::harvest: filling the root, building
  double emitMs = 0;     // BspTree::buildScene
};

struct InspectRun {
  InspectRun() = default;
  ~InspectRun();
  InspectRun(const InspectRun&) = delete;
  InspectRun& operator=(const InspectRun&) = delete;

  std::unique_ptr<BspTree> tree;
  SoSeparator* root = nullptr;  // referenced: the scene the viewer would get
  SoPerspectiveCamera* camera = nullptr;
  unsigned seed = 0;
  bool overlayAttached = false;
  PhaseTimes times;
};

// A scene file read once, harvested as often as needed: the harvest reads
// the loaded graph and leaves it as it is.
struct LoadedScene {
  LoadedScene();
  ~LoadedScene();
  LoadedScene(const LoadedScene&) = delete;
  LoadedScene& operator=(const LoadedScene&) = delete;

  SoSeparator* root = nullptr;    // referenced: the viewer's scene root
  SoPerspectiveCamera* camera = nullptr;
  SoSeparator* loaded = nullptr;  // the file's separator, a child of root
  double loadMs = 0;
  struct Marker;
  std::unique_ptr<Marker> clock;  // marks the end of the harvest's traversal
};

// Reads `scene` into `out`. Returns false with a message naming the file
// and, for a file the library cannot parse, the line and the reason.
bool loadScene(const std::string& scene, LoadedScene& out, std::string& error,
               ProgressLine* progress = nullptr);

// Harvests the loaded scene into a new tree with the configuration, the
// overrides and the seed, planted after the tree's constructor the same
// way for every build, so that equal settings give equal trees.
std::unique_ptr<BspTree> buildTree(LoadedScene& scene, const BuildConfig& config,
                                   const BuildOverrides& overrides, unsigned seed,
                                   PhaseTimes& times, ProgressLine* progress = nullptr);

// The seed a run uses: the given one or the time.
unsigned runSeed(const BuildOverrides& overrides);

// Checks that `scene` names a regular file that can be opened for reading;
// otherwise returns false with a message naming it.
bool checkSceneFile(const std::string& scene, std::string& error);

// Loads options.scene, harvests, builds and emits it with the chosen
// configuration, overrides and seed, and lets the camera view all in a
// viewport of options.width x options.height. Returns false with a message
// when the scene file cannot be read.
bool runInspection(const InspectOptions& options, InspectRun& run, std::string& error,
                   ProgressLine* progress = nullptr);
