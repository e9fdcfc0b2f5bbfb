#include "viewer_scene.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdlib>

#include "app/build_config.h"
#include "bsp/bsp_tree.h"
#include "scene/scene_assembly.h"
#include "scene_census.h"
#include "scene/bsp_switch.h"

ViewerScene::~ViewerScene() {
  if (root) root->unref();
  delete tree;  // after the scene: it holds references on scene nodes
}

void buildViewerScene(ViewerScene& s, const std::string& file, const BuildConfig& config,
                      const SbViewportRegion& viewport, unsigned seed) {
  SoVRMLImageTexture::setDelayFetchURL(FALSE);
  s.root = assembleSceneRoot(&s.camera);
  s.root->ref();
  SoSeparator* loaded = loadSceneFile(file);
  s.root->addChild(loaded);

  s.tree = new BspTree;
  applyConfig(*s.tree, config);
  std::srand(seed);
  s.tree->harvest(loaded);
  releaseLoadedScene(s.root, loaded);
  s.tree->buildScene(s.root);

  s.bspTriangles = s.tree->bspVertexCount / 3;
  s.groups = countEmitted(s.tree->root->switchNode).groups;
  s.camera->viewAll(s.root, viewport, 1.0f);
}
