// One inspection: the viewer's scene assembly, harvest, build and emission,
// run without a window, with the times of each phase.
#pragma once

#include <memory>
#include <string>

#include "options.h"

class BspTree;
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

// Checks that `scene` names a regular file that can be opened for reading;
// otherwise returns false with a message naming it.
bool checkSceneFile(const std::string& scene, std::string& error);

// Loads options.scene, harvests, builds and emits it with the chosen
// configuration, overrides and seed, and lets the camera view all in a
// viewport of options.width x options.height. Returns false with a message
// when the scene file cannot be read.
bool runInspection(const InspectOptions& options, InspectRun& run, std::string& error,
                   ProgressLine* progress = nullptr);
