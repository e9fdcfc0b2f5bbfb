// What the emission of a tree follows and keeps: the style a build
// configuration picks, one shared texture node per distinct image, and the
// overlay of splitting planes. One record per tree, made by the tree's
// first use of it (BspTree::emission) and released with the tree.
#pragma once

#include <map>
#include <vector>

#include "harvest/texture.h"

class SoSeparator;
class SoTexture2;

// How emission and the overlay behave; a build configuration picks these.
struct EmissionStyle {
  bool texturedGroups = true;     // seven-child groups; false: four children, no texture
  bool vertexDiffuse = false;     // each vertex's own diffuse colour instead of the group colour
  bool attachGroups = true;       // hang the groups under the leaf switches
};
// When the overlay is attached: as the showPlanes parameter says, always,
// or never.
enum class OverlayMode { Parameter, Always, Never };

struct SceneEmission {
  SceneEmission() = default;
  ~SceneEmission();
  SceneEmission(const SceneEmission&) = delete;
  SceneEmission& operator=(const SceneEmission&) = delete;

  // Settings (defaults: the reference program).
  EmissionStyle style;
  OverlayMode overlay = OverlayMode::Parameter;

  // One referenced texture node per texture record, shared by the records
  // whose bytes are the same storage (keyed by that storage).
  std::vector<SoTexture2*> textureNodes;
  std::map<ImageKey, SoTexture2*> textureNodeByImage;

  // The overlay separator made by the last buildScene, referenced while
  // the tree lives, attached or not.
  SoSeparator* overlayNode = nullptr;
};
