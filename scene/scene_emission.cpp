#include "scene/scene_emission.h"

#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>

#include "bsp/bsp_tree.h"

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
