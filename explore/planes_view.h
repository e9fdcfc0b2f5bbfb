// The planes view: each splitting plane drawn where it divides space (the
// plane cut to its node's cell), coloured by level and limited to the
// planes that matter for the other views (the walls of a focused cell, the
// planes above a tinted level).
#pragma once

#include <Inventor/SbColor.h>

#include <unordered_map>
#include <vector>

#include "explore/tree_queries.h"

class SoCoordinate3;
class SoFaceSet;
class SoMaterial;
class SoNode;
class SoSeparator;

// Colour of a splitting plane by its node's level, from the root's (warm)
// to the deepest (cool).
SbColor planeColour(int level, int deepest);

class PlanesView {
 public:
  // `sceneRoot` holds the tree's root switch and maybe its overlay.
  PlanesView(const TreeIndex& index, SoSeparator* sceneRoot);
  PlanesView(const PlanesView&) = delete;
  PlanesView& operator=(const PlanesView&) = delete;

  // The planes key: every plane, unless another view limits them.
  void setShown(bool shown) { shown_ = shown; }
  bool shown() const { return shown_; }

  // Adds the view's nodes to the views' separator `layer`.
  void build(SoSeparator* layer);
  // Shows the planes for the other views' state: with a `walls` chain
  // (a focused cell's nodes, root first) only its planes; else with a
  // tinted `level` only the planes above it. The planes show while the key
  // is on, while there are walls, and at a tinted level when the scene
  // has the emission's overlay attached, which gives way to them.
  void update(const std::vector<const BspNode*>& walls, int level);
  // Gives the overlay back and forgets the nodes (the separator goes).
  void release();

  // Inner nodes whose planes are on show, in overlay order.
  const std::vector<const BspNode*>& onShow() const { return onShow_; }

 private:
  void takeOverlay();
  void restoreOverlay();

  const TreeIndex& index_;
  SoSeparator* sceneRoot_;
  bool shown_ = false;
  SoCoordinate3* coords_ = nullptr;
  SoMaterial* material_ = nullptr;
  SoFaceSet* faces_ = nullptr;
  SoNode* overlay_ = nullptr;  // the emission's overlay while taken out
  int overlayPosition_ = -1;   // its place under the root meanwhile
  std::vector<const BspNode*> onShow_;
  // Each inner node's plane cut to the node's cell (plane_sections.h),
  // made the first time planes are drawn.
  std::unordered_map<const BspNode*, std::vector<SbVec3f>> sections_;
  bool sectionsMade_ = false;
};
