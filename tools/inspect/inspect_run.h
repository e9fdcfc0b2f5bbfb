// One inspection: the viewer's pipeline run without a window, with the
// times of each phase, and the camera placed as the options say.
#pragma once

#include <memory>
#include <string>

#include "options.h"
#include "pipeline/pipeline.h"

class ProgressLine;

struct InspectRun {
  std::unique_ptr<BuiltScene> built;  // owns the tree and the scene
  BspTree* tree = nullptr;
  SoSeparator* root = nullptr;  // the scene the viewer would get
  SoPerspectiveCamera* camera = nullptr;
  unsigned seed = 0;
  bool overlayAttached = false;
  PhaseTimes times;
};

class SoPerspectiveCamera;

// Turns the camera to look along --view-direction, when given (view-all
// then frames the scene from there).
void aimCamera(SoPerspectiveCamera* camera, const InspectOptions& options);

// The pipeline's settings for the options: configuration, overrides, seed.
PipelineSettings inspectSettings(const InspectOptions& options);

// Loads options.scene, harvests, builds and emits it with the chosen
// configuration, overrides and seed, and lets the camera view all in a
// viewport of options.width x options.height. Returns false with a message
// when the scene file cannot be read.
bool runInspection(const InspectOptions& options, InspectRun& run, std::string& error,
                   ProgressLine* progress = nullptr);
