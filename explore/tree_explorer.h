// The views that show the tree in the displayed scene: level tints, the
// splitting planes, the eye's cell, the painting order, a picked leaf and a
// text panel. All of them are nodes added to the scene next to what the
// emission built; none rebuilds the tree or redraws a colour from rand().
// While every view is off, the scene holds nothing of this class.
#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/SbVec3f.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "explore/tree_queries.h"
#include "explore/pick.h"

class SoCamera;
class SoCoordinate3;
class SoFaceSet;
class SoNode;
class SoGroup;
class SoMaterial;
class SoNodeSensor;
class SoSensor;
class SoSeparator;
class SoSwitch;
class SoText2;
class SoTimerSensor;

// The tint of a subtree at its level: fixed by the node's level and its
// place among the nodes of that level, so that neighbours differ and a
// rebuild of the same tree gives the same tints.
SbColor levelTint(const TreeIndex& index, const BspNode* node);
// Colour of a splitting plane by its node's level, from the root's (warm)
// to the deepest (cool).
SbColor planeColour(int level, int deepest);

class TreeExplorer {
 public:
  // `sceneRoot` holds the tree's root switch (and maybe its overlay).
  TreeExplorer(const BspTree& tree, SoSeparator* sceneRoot);
  // Leaves the scene as the emission built it.
  ~TreeExplorer();
  TreeExplorer(const TreeExplorer&) = delete;
  TreeExplorer& operator=(const TreeExplorer&) = delete;

  const TreeIndex& index() const { return index_; }

  // Levels: 0 is the normal view, 1 to deepestLevel() tint subtrees.
  void setLevel(int level);
  int level() const { return level_; }
  void levelDeeper();     // past the deepest: back to normal
  void levelShallower();  // below 1: back to normal

  void setPlanesShown(bool shown);
  bool planesShown() const { return planes_; }

  // The eye's cell, following `camera` while on.
  void setEyeFollowed(bool on, SoCamera* camera);
  bool eyeFollowed() const { return eyeCamera_ != nullptr; }
  void setEye(const SbVec3f& eye);  // called by the camera's sensor

  // The painting order from `eye`: played over `seconds`, or stepped.
  void startPlayback(const SbVec3f& eye, double seconds);
  void stepPlayback(const SbVec3f& eye);
  void stopPlayback();
  bool playing() const { return playTimer_ != nullptr; }
  bool stepping() const { return !order_.empty(); }
  // Leaves shown so far of the painting order (for the panel and tests).
  int revealed() const { return revealed_; }
  int orderLength() const { return static_cast<int>(order_.size()); }
  void reveal(int count);

  void select(const LeafPick& pick);
  void clearSelection();
  const LeafPick& selection() const { return selection_; }

  // The panel: the caller's lines (program, file, build), then the views'.
  void setPanelHeader(const std::vector<std::string>& lines);
  void setPanelShown(bool shown);
  bool panelShown() const { return panel_; }
  void setHelp(const std::vector<std::string>& lines, bool shown);
  bool helpShown() const { return help_; }
  std::vector<std::string> panelLines() const;

  // Every view off: the scene is back to what the emission built.
  void reset();
  bool isNormal() const;

  // For tests: the tint override a leaf is drawn with (null: its own colours).
  const SoMaterial* leafOverride(const BspNode* leaf) const;
  bool leafHidden(const BspNode* leaf) const;
  // Inner nodes whose planes are on show, in overlay order.
  const std::vector<const BspNode*>& planesOnShow() const { return shownPlanes_; }

 private:
  struct LeafLook {
    SoGroup* node = nullptr;       // put first into each of the leaf's groups
    SoSwitch* tint = nullptr;
    SoMaterial* material = nullptr;
    SoSwitch* hide = nullptr;
  };
  void apply();
  void prepare();
  void release();
  void applyLeaf(const BspNode* leaf, LeafLook& look);
  void updatePlanes();
  void updateText();
  bool focusing() const;
  static void cameraMoved(void* data, SoSensor*);
  static void playTick(void* data, SoSensor*);

  const BspTree& tree_;
  SoSeparator* sceneRoot_;
  TreeIndex index_;

  int level_ = 0;
  bool planes_ = false;
  bool panel_ = false;
  bool help_ = false;
  std::vector<std::string> header_, helpLines_;

  SoCamera* eyeCamera_ = nullptr;
  SoNodeSensor* cameraSensor_ = nullptr;
  std::vector<const BspNode*> eyeChain_;  // nodes met by the eye, root first

  std::vector<const BspNode*> order_;  // painting order while it plays or steps
  std::unordered_map<const BspNode*, int> orderRank_;
  int revealed_ = 0;
  SoTimerSensor* playTimer_ = nullptr;
  double playStart_ = 0, playSeconds_ = 3;

  LeafPick selection_;

  // Nodes in the scene while a view is on.
  bool prepared_ = false;
  std::unordered_map<const BspNode*, LeafLook> looks_;
  std::vector<std::pair<SoGroup*, SoGroup*>> inserted_;  // (group, look node)
  SoSeparator* layer_ = nullptr;  // planes and panel, after the scene
  SoCoordinate3* planeCoords_ = nullptr;
  SoMaterial* planeMaterial_ = nullptr;
  SoFaceSet* planeFaces_ = nullptr;
  SoText2* text_ = nullptr;
  SoText2* shadow_ = nullptr;  // the same lines in black, under text_
  SoNode* overlay_ = nullptr;  // the emission's overlay when attached
  int overlayPosition_ = -1;   // its place under the root while taken out
  std::vector<const BspNode*> shownPlanes_;
};
