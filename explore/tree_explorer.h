// The views that show the tree in the displayed scene: level tints, the
// splitting planes, the eye's cell, the painting order, a picked leaf, a
// ray through the tree and a text panel, each a class of its own; this one holds them, takes the
// program's keys and clicks to them, and decides what the picture shows
// where they meet. All of them are nodes added to the scene next to what
// the emission built; none rebuilds the tree or redraws a colour from
// rand(). While every view is off, the scene holds nothing of them.
#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/SbVec3f.h>

#include <functional>
#include <string>
#include <vector>

#include "explore/tree_queries.h"
#include "explore/cell_view.h"
#include "explore/explore_layer.h"
#include "explore/eye_cell_view.h"
#include "explore/info_panel.h"
#include "explore/level_tint_view.h"
#include "explore/painting_order_view.h"
#include "explore/pick.h"
#include "explore/picked_leaf_view.h"
#include "explore/planes_view.h"
#include "explore/ray_view.h"
#include "explore/tree_worth.h"
#include "explore/visible_view.h"

class SoCamera;
class SoMaterial;
class SoSeparator;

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
  int level() const { return level_.level(); }
  void levelDeeper();     // past the deepest: back to normal
  void levelShallower();  // below 1: back to normal

  void setPlanesShown(bool shown);
  bool planesShown() const { return planes_.shown(); }

  // The eye's cell, following `camera` while on.
  void setEyeFollowed(bool on, SoCamera* camera);
  bool eyeFollowed() const { return eye_.followed(); }
  void setEye(const SbVec3f& eye);  // called by the camera's sensor

  // The eye leaf's visible set (v): drawn alone (cut to the frustum), then
  // with the rest dimmed, then off; following `camera`, whose view has the
  // width-to-height ratio `aspect` gives.
  void nextVisibleMode(SoCamera* camera, std::function<float()> aspect);
  // Holds the visible set on show where the eye is, or follows the eye
  // again; false while no set is on show.
  bool toggleVisibleHeld();
  const VisibleView& visibleView() const { return visible_; }
  // Whether the next v would first find the portals and prepare the flow
  // (seconds on a large tree). A window does that elsewhere (a
  // VisibleSetQuery on another thread) and hands the result over, or says
  // the preparation was stopped.
  bool visibleNeedsPreparing() const;
  void setVisiblePrepared(std::unique_ptr<VisibleSetQuery> query) { visible_.setPrepared(std::move(query)); }
  void visibleStopped();
  // Makes the leaves' looks the views draw with, `leaves` more at a time
  // (true once all are made): a second on a large tree, which a window
  // spreads between its looks at input. The first view shown otherwise
  // makes them all at once.
  bool prepareSome(size_t leaves);

  // The cell of the picked leaf, else of the followed eye's region, as a
  // translucent polyhedron.
  void setCellShown(bool shown);
  bool cellShown() const { return cell_.shown(); }
  const CellView& cellView() const { return cell_; }

  // The painting order from `eye`: played over `seconds`, or stepped.
  void startPlayback(const SbVec3f& eye, double seconds);
  void stepPlayback(const SbVec3f& eye);
  void stopPlayback();
  bool playing() const { return order_.playing(); }
  bool stepping() const { return order_.stepping(); }
  // Leaves shown so far of the painting order (for the panel and tests).
  int revealed() const { return order_.revealed(); }
  int orderLength() const { return order_.length(); }
  void reveal(int count);

  // A pick (or a click on nothing) takes the place of the ray on show.
  void select(const LeafPick& pick);
  void clearSelection();
  const LeafPick& selection() const { return pick_.selection(); }

  // The ray from `origin` along `direction` through the tree: the cells of
  // the leaves it entered lit in order, its line and its hit triangle
  // drawn, the rest dimmed. It takes the place of the picked leaf.
  void castRay(const SbVec3f& origin, const SbVec3f& direction);
  void clearRay();
  bool rayShown() const { return ray_.shown(); }
  const RayView& rayView() const { return ray_; }

  // What the tree on show is worth (ray cost with the tree's own costs,
  // point-location depth, balance): worked out once, the first time the
  // panel shows it.
  const TreeWorth& worth() const;
  bool worthKnown() const { return worthKnown_; }

  // The panel: the caller's lines (program, file, build), then the views'.
  void setPanelHeader(const std::vector<std::string>& lines);
  void setPanelShown(bool shown);
  bool panelShown() const { return panel_.shown(); }
  void setHelp(const std::vector<std::string>& lines, bool shown);
  bool helpShown() const { return panel_.helpShown(); }
  std::vector<std::string> panelLines() const;
  // The one line at the bottom of the window while any view is on: the
  // level, the planes, the eye's cell, the painting order, the picked
  // leaf. Empty in the normal view.
  std::string statusLine() const;
  // Called with the status line whenever the text on show is written and
  // the line differs from the last one heard (for tests and benchmarks).
  void setStatusListener(std::function<void(const std::string&)> listener) {
    statusListener_ = std::move(listener);
  }
  // What the window shows of it (for tests): the status line and the
  // corner's lines as drawn, empty while every view is off.
  std::string shownStatusLine() const { return panel_.statusLine(); }
  std::vector<std::string> shownCornerLines() const { return panel_.cornerLines(); }
  // The eye is followed but stands in no leaf with triangles (outside the
  // scene, or in an empty cell): nothing is dimmed then, the status line
  // says how to get inside.
  bool eyeOutside() const;

  // Every view off: the scene is back to what the emission built.
  void reset();
  bool isNormal() const;

  // For tests: the tint override a leaf is drawn with (null: its own colours).
  const SoMaterial* leafOverride(const BspNode* leaf) const;
  bool leafHidden(const BspNode* leaf) const;
  // Inner nodes whose planes are on show, in overlay order.
  const std::vector<const BspNode*>& planesOnShow() const { return planes_.onShow(); }

 private:
  // Brings the scene up to every view's state.
  void apply();
  void prepare();
  void release();
  void applyLeaf(const BspNode* leaf, LeafLook& look);
  void updateText();
  bool focusing() const;
  bool focused(const BspNode* leaf) const;
  std::vector<const BspNode*> walls() const;

  TreeIndex index_;
  ExploreLayer layer_;
  LevelTintView level_;
  PlanesView planes_;
  EyeCellView eye_;
  PaintingOrderView order_;
  PickedLeafView pick_;
  CellView cell_;
  RayView ray_;
  InfoPanel panel_;
  VisibleView visible_;
  std::function<void(const std::string&)> statusListener_;
  std::string statusHeard_;
  mutable TreeWorth worth_;
  mutable bool worthKnown_ = false;
};
