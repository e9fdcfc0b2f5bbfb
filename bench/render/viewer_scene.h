// The scene a viewer program shows, built without a window: the fixed root
// (camera, light, shape hints), the file harvested, built and emitted with
// one build configuration, and the camera placed as the viewer places it.
#pragma once

#include <memory>
#include <string>

#include "pipeline/pipeline.h"

struct BuildConfig;

class BspTree;
class SoPerspectiveCamera;
class SoSeparator;
class SbViewportRegion;

struct ViewerScene {
  std::unique_ptr<BuiltScene> built;  // owns the scene and the tree
  SoSeparator* root = nullptr;  // the viewer's scene graph
  SoPerspectiveCamera* camera = nullptr;
  BspTree* tree = nullptr;
  long bspTriangles = 0;
  long groups = 0;

  ViewerScene() = default;
  ViewerScene(const ViewerScene&) = delete;
  ViewerScene& operator=(const ViewerScene&) = delete;
  ~ViewerScene();
};

// Builds the scene of `file` for `config`; `seed` seeds the random draws;
// `emptyLeaves` builds as --empty-leaves does.
void buildViewerScene(ViewerScene& scene, const std::string& file, const BuildConfig& config,
                      const SbViewportRegion& viewport, unsigned seed, bool emptyLeaves = false);
