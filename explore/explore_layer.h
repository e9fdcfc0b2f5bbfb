// What the tree's views share in the displayed scene: a look node put first
// into every geometry group of each leaf, and one separator after the rest
// of the scene for the views' own nodes (planes, panel). All of it is added
// when the first view comes on and taken out again when the last one goes,
// so that while every view is off the scene is what the emission built.
#pragma once

#include <Inventor/SbColor.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "explore/tree_queries.h"

class SoGroup;
class SoMaterial;
class SoSeparator;
class SoSwitch;

// A leaf's look: a switch with an overriding material (and an overall
// material binding, since the groups bind per vertex) for tints and
// dimming, and a switch with an invisible draw style that hides the leaf.
// Overrides leave the texture nodes alone, so textures still modulate a
// tint.
class LeafLook {
 public:
  void tint(const SbColor& colour);
  void untint();
  void hide(bool hidden);
  // The overriding material while the leaf is tinted, else null.
  const SoMaterial* tintMaterial() const;
  bool hidden() const;

 private:
  friend class ExploreLayer;
  SoGroup* node_ = nullptr;  // put first into each of the leaf's groups
  SoSwitch* tint_ = nullptr;
  SoMaterial* material_ = nullptr;
  SoSwitch* hide_ = nullptr;
};

class ExploreLayer {
 public:
  // `sceneRoot` holds the tree's root switch; it is referenced while the
  // layer lives.
  ExploreLayer(const TreeIndex& index, SoSeparator* sceneRoot);
  // Leaves the scene as the emission built it.
  ~ExploreLayer();
  ExploreLayer(const ExploreLayer&) = delete;
  ExploreLayer& operator=(const ExploreLayer&) = delete;

  SoSeparator* sceneRoot() const { return sceneRoot_; }

  // Puts the looks into the leaves' groups and makes the separator (not
  // pickable) for the views to fill; attach() then adds it to the scene.
  void prepare();
  // The same a few leaves at a time (a window does it between looks at
  // input, a second on a large tree): `count` more leaves' looks; true
  // once everything is made.
  bool prepareSome(size_t count);
  void attach();
  // Takes the looks and the separator out of the scene again.
  void release();
  bool prepared() const { return prepared_; }
  SoSeparator* separator() const { return layer_; }

  // The look of a leaf drawn by groups, while prepared; else null.
  LeafLook* look(const BspNode* leaf);
  const LeafLook* look(const BspNode* leaf) const;
  std::unordered_map<const BspNode*, LeafLook>& looks() { return looks_; }

 private:
  const TreeIndex& index_;
  SoSeparator* sceneRoot_;
  bool prepared_ = false;
  size_t next_ = 0;  // the leaves whose looks are made, while not prepared
  std::unordered_map<const BspNode*, LeafLook> looks_;
  std::vector<std::pair<SoGroup*, SoGroup*>> inserted_;  // (group, look node)
  SoSeparator* layer_ = nullptr;
};
