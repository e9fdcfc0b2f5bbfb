// What the eye can see, drawn: only the leaves of the eye leaf's visible set
// that lie in the view frustum (or the rest dimmed), the eye leaf's portals
// outlined, and the leak from the outside to the eye drawn as a line through
// the portals. The query (which leaves are drawn for an eye and a view
// volume, and their triangles) is apart from the scene nodes, so that tests
// and benchmarks can ask it without a window.
#pragma once

#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3f.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "explore/portals.h"
#include "explore/tree_queries.h"

class BspTree;
struct BspNode;
class SbViewVolume;
class SoCamera;
class SoCoordinate3;
class SoLineSet;
class SoNodeSensor;
class SoSensor;
class SoSeparator;
class SoSwitch;

// The four side planes of a view volume, their fronts inward. The near and
// far planes are left out: the viewer moves them as it draws.
struct Frustum {
  SbPlane sides[4];
  explicit Frustum(const SbViewVolume& volume);
  // Whether a box may meet the volume (false only when it lies wholly
  // behind one side).
  bool mayMeet(const SbVec3f& lo, const SbVec3f& hi) const;
};

struct VisibleDrawing {
  int eyeLeaf = -1;      // the eye's leaf, portal numbering; -1 outside the box
  // Only the eye leaf's visible set is drawn. False when the eye stands
  // outside the box or in a leaf with no portal to another (inside a wall):
  // then every leaf in the frustum is drawn.
  bool culled = false;
  int visibleLeaves = 0;                // in the eye leaf's set
  std::vector<const BspNode*> drawn;    // leaves with triangles, drawn
  long drawnTriangles = 0;
  long totalTriangles = 0;              // in every leaf
};

class VisibleSetQuery {
 public:
  // Finds the tree's portals and the flood from the outside, and prepares
  // the flow (seconds on a tree of a few hundred thousand leaves).
  // `progress`, when given, is called now and then with the share done
  // (0 to 1); returning false stops the work, and the query is then
  // stopped() and answers nothing. It only reads the tree: a window runs
  // it on another thread.
  explicit VisibleSetQuery(const BspTree& tree, const std::function<bool(double done)>& progress = {});
  bool stopped() const { return stopped_; }

  const PortalSet& portals() const { return portals_; }
  int leafAt(const SbVec3f& point) const { return portals_.leafAt(point); }
  // The visible set of `leaf` (per leaf, 1 where seen). The sets found are
  // kept as lists (a few thousand of them at most), so that walking back
  // into a leaf costs nothing; forgetSets() drops them (for benchmarks).
  const std::vector<unsigned char>& visibleFrom(int leaf);
  void forgetSets();
  // The leaves drawn from `eye`: the eye leaf's visible set, cut to the
  // frustum when one is given.
  VisibleDrawing drawing(const SbVec3f& eye, const Frustum* frustum);
  // The portals of a leaf, to other leaves or to the outside.
  const std::vector<int>& portalsOf(int leaf) const { return byLeaf_[leaf]; }
  // Whether the outside reaches the eye, and the chain of portals.
  Leak leak(const SbVec3f& eye) const { return findLeak(portals_, flood_, eye); }
  // The box of a leaf's triangles (lo > hi for none).
  void triangleBox(int leaf, SbVec3f& lo, SbVec3f& hi) const;

 private:
  PortalSet portals_;
  Flood flood_;
  std::unique_ptr<VisibleSetFlow> flow_;  // over portals_
  bool stopped_ = false;
  std::vector<std::vector<int>> byLeaf_;
  std::vector<SbVec3f> lo_, hi_;
  std::vector<long> triangles_;
  long totalTriangles_ = 0;
  int setLeaf_ = -1;
  std::vector<unsigned char> set_;
  std::vector<int> setList_;  // the leaves set_ marks, in order
  std::unordered_map<int, std::vector<int>> known_;  // leaf -> its set's leaves
};

// Shows only the leaves of a drawing by switching the subtrees without a
// drawn leaf off (their switches show no child), so that the drawing walks
// only the chains down to the drawn leaves. Switches it did not turn off
// are left alone; clear() turns its own back on.
class DrawnLeavesSwitch {
 public:
  explicit DrawnLeavesSwitch(const TreeIndex& index) : index_(index) {}
  ~DrawnLeavesSwitch() { clear(); }
  DrawnLeavesSwitch(const DrawnLeavesSwitch&) = delete;
  DrawnLeavesSwitch& operator=(const DrawnLeavesSwitch&) = delete;
  void show(const std::vector<const BspNode*>& drawn);
  void clear();
  // Switches turned off (for tests).
  size_t switchedOff() const { return off_.size(); }

 private:
  const TreeIndex& index_;
  std::vector<SoSwitch*> off_;
};

class VisibleView {
 public:
  // STOPPED: the preparation was stopped (Esc) before anything was shown;
  // like REFUSED, it only says so, and the next press starts again.
  enum Mode { OFF, HIDE, DIM, REFUSED, STOPPED };
  // `changed` is called when the followed camera changes what is drawn;
  // `leafChanged` says the eye went into another leaf.
  VisibleView(const BspTree& tree, const TreeIndex& index, std::function<void(bool leafChanged)> changed);
  ~VisibleView();
  VisibleView(const VisibleView&) = delete;
  VisibleView& operator=(const VisibleView&) = delete;

  // Off, hidden, dimmed, off again. Only a tree built with empty leaves
  // has visible sets; in another the press is refused (REFUSED, which the
  // status line explains) and the next one goes back to OFF.
  void nextMode(SoCamera* camera, std::function<float()> aspect);
  void setMode(Mode mode, SoCamera* camera, std::function<float()> aspect);
  Mode mode() const { return mode_; }
  // Whether the portals and the flow are ready, so that the next press
  // draws at once; a window that prepares them elsewhere (on another
  // thread, with progress) hands them over here.
  bool prepared() const { return query_ != nullptr; }
  void setPrepared(std::unique_ptr<VisibleSetQuery> query);
  bool on() const { return mode_ != OFF; }
  // Holds the set of the eye's leaf where it is while the camera moves on
  // (drawn whole, without the frustum's cut), so that it can be seen from
  // outside: from above the maze, say. Again: follow the eye. False, and
  // nothing changes, while the set is not on show.
  bool toggleHeld();
  bool held() const { return held_; }
  // Redraws the drawing for the camera's eye and view (the sensor does it
  // as the camera moves).
  void update();

  // Nodes of the portals and the leak line, in the explorer's layer.
  void build(SoSeparator* layer);
  void release();

  const VisibleDrawing& drawing() const { return drawing_; }
  bool dims(const BspNode* leaf) const;  // dimmed in DIM mode
  const Leak& leak() const { return leak_; }
  int outlinedPortals() const { return outlined_; }
  std::string statusPart() const;
  std::string panelLine() const;

 private:
  static void cameraMoved(void* data, SoSensor*);
  bool refresh(bool first);  // true when the eye's leaf changed
  void writeNodes();

  const BspTree& tree_;
  const TreeIndex& index_;
  std::function<void(bool)> changed_;
  Mode mode_ = OFF;
  bool held_ = false;
  SbVec3f heldEye_{0, 0, 0};
  std::unique_ptr<VisibleSetQuery> query_;
  DrawnLeavesSwitch switches_;
  SoCamera* camera_ = nullptr;
  SoNodeSensor* sensor_ = nullptr;
  std::function<float()> aspect_;
  VisibleDrawing drawing_;
  std::unordered_set<const BspNode*> seen_;  // the visible set's leaves
  Leak leak_;
  int outlined_ = 0;
  SoSeparator* root_ = nullptr;
  SoCoordinate3* portalCoords_ = nullptr;
  SoLineSet* portalLines_ = nullptr;
  SoCoordinate3* leakCoords_ = nullptr;
  SoLineSet* leakLine_ = nullptr;
};
