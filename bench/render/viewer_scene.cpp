/*
 * Fills a ViewerScene by running the build pipeline on one file with the given configuration, seed
 * and empty-leaves setting. It then keeps pointers into the built result, counts triangles and
 * groups for reporting, and finally fits the camera to the whole root for the viewport.
 */
#include "viewer_scene.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include "bsp/bsp_tree.h"
#include "pipeline/pipeline.h"
#include "scene_census.h"
#include "scene/bsp_switch.h"

void buildViewerScene(ViewerScene& s, const std::string& file, const BuildConfig& config,
                      const SbViewportRegion& viewport, unsigned seed, bool emptyLeaves) {
  PipelineSettings settings;
  settings.config = &config;
  settings.overrides.seed = seed;
  settings.overrides.emptyLeaves = emptyLeaves;
  s.built = runPipeline(file, settings);
  s.tree = s.built->tree.get();
  s.root = s.built->root;
  s.camera = s.built->camera;
  s.bspTriangles = s.tree->bspVertexCount / 3;
  s.groups = countEmitted(s.tree->root->switchNode).groups;
  // viewAll frames the entire root graph with slack 1.0, so it needs the root and camera taken
  // from the built scene above.
  s.camera->viewAll(s.root, viewport, 1.0f);
}

ViewerScene::~ViewerScene() = default;
