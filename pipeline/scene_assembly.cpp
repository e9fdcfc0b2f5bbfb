/*
 * Builds the fixed head of each displayed scene graph: a camera, a point light and shape hints,
 * added to a new root in that order. It also detaches a loaded subgraph from that root and turns a
 * tree's vertex counts into the window title.
 */
#include "pipeline/scene_assembly.h"

#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoPointLight.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShapeHints.h>

#include <cstdio>

#include "bsp/bsp_tree.h"

SoSeparator* assembleSceneRoot(SoPerspectiveCamera** cameraOut) {
  SoSeparator* root = new SoSeparator;

  SoPerspectiveCamera* camera = new SoPerspectiveCamera;
  camera->position.setValue(0.0f, 0.0f, 0.0f);
  camera->farDistance = 1000.0f;
  root->addChild(camera);

  SoPointLight* light = new SoPointLight;
  light->location.setValue(0.0f, 500.0f, 0.0f);
  root->addChild(light);

  SoShapeHints* hints = new SoShapeHints;
  hints->vertexOrdering = SoShapeHints::CLOCKWISE;
  hints->shapeType = SoShapeHints::UNKNOWN_SHAPE_TYPE;
  root->addChild(hints);

  if (cameraOut) *cameraOut = camera;
  return root;
}

void releaseLoadedScene(SoSeparator* root, SoSeparator* loaded) {
  // The extra reference keeps the node alive while removeChild drops the root's hold on it; unref
  // then frees it if nothing else still references it.
  loaded->ref();
  root->removeChild(loaded);
  loaded->unref();
}

std::string sceneTitle(const BspTree& tree) {
  char buf[1024];
  // Both counts are of vertices, three per triangle, so 300 harvested vertices show as "Orig.
  // poly: 100".
  std::snprintf(buf, sizeof buf, "Orig. poly: %i, BSP poly: %i", tree.origVertexCount / 3,
                tree.bspVertexCount / 3);
  return buf;
}
