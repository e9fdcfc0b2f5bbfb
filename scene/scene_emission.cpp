/*
 * Owns each tree's emission record and the tree's scene build. The record is made on first use.
 * buildScene attaches the emitted root switch, replaces the overlay, and attaches the overlay
 * according to the mode.
 */
#include "scene/scene_emission.h"

#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>

#include "bsp/bsp_tree.h"
#include "scene/bsp_switch.h"
#include "scene/overlay.h"

SceneEmission::~SceneEmission() {
  for (SoTexture2* t : textureNodes)
    if (t) t->unref();
  if (overlayNode) overlayNode->unref();
}

SceneEmission& BspTree::emission() {
  if (!emission_) emission_ = std::make_shared<SceneEmission>();
  return *emission_;
}

SoSeparator* BspTree::overlayNode() const { return emission_ ? emission_->overlayNode : nullptr; }

void BspTree::buildScene(SoSeparator* sceneRoot) {
  emitNode(root);
  sceneRoot->addChild(root->switchNode);

  // The overlay stays referenced by the tree, attached or not.
  SceneEmission& e = emission();
  SoSeparator* planes = makeOverlay(*this);
  // The new overlay is referenced before the old one is released.
  planes->ref();
  if (e.overlayNode) e.overlayNode->unref();
  e.overlayNode = planes;
  if ((e.overlay == OverlayMode::Parameter && showPlanes) || e.overlay == OverlayMode::Always)
    sceneRoot->addChild(planes);
}
