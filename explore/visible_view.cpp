// The eye leaf's visible set in the displayed scene.
//
// Hiding goes through the tree's own switches rather than the explorer's
// leaf looks: a subtree without a drawn leaf has its switch show no child,
// so a frame walks only the chains down to the few leaves drawn, which is
// what makes a maze of a hundred thousand leaves quick to draw. Dimming
// goes through the looks, as the other views' dimming does.
#include "explore/visible_view.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/nodes/SoAnnotation.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/sensors/SoNodeSensor.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "bsp/bsp_tree.h"
#include "scene/bsp_switch.h"

// ---- Frustum ------------------------------------------------------------

Frustum::Frustum(const SbViewVolume& volume) {
  SbPlane planes[6];
  volume.getViewVolumePlanes(planes);
  // A point on the line of sight halfway through the volume lies inside:
  // each side's front is turned towards it, whatever the library's order.
  const SbVec3f inside = volume.getSightPoint(volume.getNearDist() + 0.5f * volume.getDepth());
  for (int k = 0; k < 4; ++k) {
    sides[k] = planes[k];
    if (!sides[k].isInHalfSpace(inside))
      sides[k] = SbPlane(-planes[k].getNormal(), -planes[k].getDistanceFromOrigin());
  }
}

bool Frustum::mayMeet(const SbVec3f& lo, const SbVec3f& hi) const {
  if (lo[0] > hi[0]) return false;
  for (const SbPlane& p : sides) {
    const SbVec3f& n = p.getNormal();
    const SbVec3f far(n[0] >= 0 ? hi[0] : lo[0], n[1] >= 0 ? hi[1] : lo[1], n[2] >= 0 ? hi[2] : lo[2]);
    // A margin for the rounding of the planes: a box grazing a side counts.
    const float d = p.getDistanceFromOrigin();
    if (n.dot(far) - d < -1e-5f * (1.0f + std::fabs(d))) return false;
  }
  return true;
}

// ---- VisibleSetQuery ----------------------------------------------------

namespace {
// The share of the query's preparation that finding the portals takes.
constexpr double kPortalsShare = 0.9;
}  // namespace

VisibleSetQuery::VisibleSetQuery(const BspTree& tree, const std::function<bool(double)>& progress) {
  VisibleSetsProgress portalsProgress;
  if (progress)
    portalsProgress = [&progress](size_t done, size_t total) {
      return progress(total ? kPortalsShare * double(done) / double(total) : 0.0);
    };
  portals_ = findPortals(tree, portalsProgress);
  if (portals_.cancelled || (progress && !progress(kPortalsShare))) {
    stopped_ = true;
    portals_ = PortalSet();
    return;
  }
  flood_ = floodFromOutside(portals_);
  flow_ = std::make_unique<VisibleSetFlow>(portals_);
  const size_t n = portals_.leafNodes.size();
  byLeaf_.assign(n, {});
  for (size_t i = 0; i < portals_.portals.size(); ++i)
    for (int leaf : portals_.portals[i].leaves)
      if (leaf >= 0) byLeaf_[leaf].push_back(int(i));
  lo_.assign(n, SbVec3f(1, 1, 1));
  hi_.assign(n, SbVec3f(0, 0, 0));
  triangles_.assign(n, 0);
  for (size_t l = 0; l < n; ++l) {
    const BspNode* node = portals_.leafNodes[l];
    if (node == nullptr || node->leafTriangles.empty()) continue;
    triangles_[l] = long(node->leafTriangles.size() / 3);
    totalTriangles_ += triangles_[l];
    SbVec3f lo = *node->leafTriangles[0], hi = lo;
    for (const SbVec3f* p : node->leafTriangles)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], (*p)[a]);
        hi[a] = std::max(hi[a], (*p)[a]);
      }
    lo_[l] = lo;
    hi_[l] = hi;
  }
}

void VisibleSetQuery::triangleBox(int leaf, SbVec3f& lo, SbVec3f& hi) const {
  lo = lo_[leaf];
  hi = hi_[leaf];
}

const std::vector<unsigned char>& VisibleSetQuery::visibleFrom(int leaf) {
  if (leaf == setLeaf_) return set_;
  const int n = int(portals_.leafNodes.size());
  // A few thousand small lists: what a long walk meets.
  constexpr size_t kKeptSets = 4096;
  auto known = known_.find(leaf);
  if (known == known_.end()) {
    std::vector<int> list = flow_->from(leaf);
    if (known_.size() >= kKeptSets) known_.clear();
    known = known_.emplace(leaf, std::move(list)).first;
  }
  for (int l : setList_) set_[l] = 0;
  set_.resize(n, 0);
  setList_ = known->second;
  for (int l : setList_) set_[l] = 1;
  setLeaf_ = leaf;
  return set_;
}

void VisibleSetQuery::forgetSets() {
  known_.clear();
  for (int l : setList_) set_[l] = 0;
  setList_.clear();
  setLeaf_ = -1;
}

VisibleDrawing VisibleSetQuery::drawing(const SbVec3f& eye, const Frustum* frustum) {
  VisibleDrawing d;
  d.totalTriangles = totalTriangles_;
  const int n = int(portals_.leafNodes.size());
  d.eyeLeaf = leafAt(eye);
  auto consider = [&](int l) {
    if (triangles_[l] == 0) return;
    if (frustum && !frustum->mayMeet(lo_[l], hi_[l])) return;
    d.drawn.push_back(portals_.leafNodes[l]);
    d.drawnTriangles += triangles_[l];
  };
  if (d.eyeLeaf >= 0 && !byLeaf_[d.eyeLeaf].empty()) {
    // Only the set's leaves are looked at: a few dozen of a hundred
    // thousand, every frame.
    visibleFrom(d.eyeLeaf);
    d.culled = true;
    d.visibleLeaves = int(setList_.size());
    for (int l : setList_) consider(l);
  } else {
    d.visibleLeaves = n;
    for (int l = 0; l < n; ++l) consider(l);
  }
  return d;
}

// ---- DrawnLeavesSwitch --------------------------------------------------

namespace {

void setWhich(SoSwitch* sw, int which) {
  if (sw && sw->whichChild.getValue() != which) sw->whichChild = which;
}

}  // namespace

void DrawnLeavesSwitch::show(const std::vector<const BspNode*>& drawn) {
  // The drawn leaves and their ancestors stay on; every other child of one
  // of those goes off, and with it the subtree below.
  std::unordered_set<const BspNode*> kept;
  for (const BspNode* leaf : drawn)
    for (const BspNode* n = leaf; n && kept.insert(n).second; n = index_.parent(n)) {
    }
  std::vector<SoSwitch*> off;
  const BspNode* root = index_.tree().root;
  if (root && kept.empty()) {
    off.push_back(root->switchNode);
  } else {
    for (const BspNode* n : kept) {
      if (n->childFlags & HAS_FRONT && n->front->switchNode && !kept.count(n->front))
        off.push_back(n->front->switchNode);
      if (n->childFlags & HAS_BACK && n->back->switchNode && !kept.count(n->back))
        off.push_back(n->back->switchNode);
    }
  }
  std::sort(off.begin(), off.end());
  std::sort(off_.begin(), off_.end());
  // Those no longer off go on first; a switch that stays off is not
  // touched (every change notifies its ancestors).
  for (SoSwitch* sw : off_)
    if (!std::binary_search(off.begin(), off.end(), sw)) setWhich(sw, SO_SWITCH_ALL);
  for (SoSwitch* sw : off) setWhich(sw, SO_SWITCH_NONE);
  off_.swap(off);
}

void DrawnLeavesSwitch::clear() {
  for (SoSwitch* sw : off_) setWhich(sw, SO_SWITCH_ALL);
  off_.clear();
}

// ---- VisibleView --------------------------------------------------------

VisibleView::VisibleView(const BspTree& tree, const TreeIndex& index, std::function<void(bool)> changed)
    : tree_(tree), index_(index), changed_(std::move(changed)), switches_(index) {}

VisibleView::~VisibleView() { setMode(OFF, nullptr, nullptr); }

void VisibleView::nextMode(SoCamera* camera, std::function<float()> aspect) {
  Mode next = OFF;
  if (mode_ == OFF || mode_ == STOPPED)
    next = tree_.emptyLeaves ? HIDE : REFUSED;
  else if (mode_ == HIDE)
    next = DIM;
  setMode(next, camera, std::move(aspect));
}

void VisibleView::setPrepared(std::unique_ptr<VisibleSetQuery> query) {
  if (query && !query->stopped() && !query_) query_ = std::move(query);
}

void VisibleView::setMode(Mode mode, SoCamera* camera, std::function<float()> aspect) {
  if ((mode == HIDE || mode == DIM) && (!tree_.emptyLeaves || camera == nullptr)) mode = REFUSED;
  if (sensor_) {
    sensor_->detach();
    delete sensor_;
    sensor_ = nullptr;
  }
  if (camera_) camera_->unref();
  camera_ = nullptr;
  switches_.clear();
  mode_ = mode;
  held_ = false;
  drawing_ = VisibleDrawing();
  seen_.clear();
  leak_ = Leak();
  if (mode_ == HIDE || mode_ == DIM) {
    if (!query_) query_ = std::make_unique<VisibleSetQuery>(tree_);
    camera_ = camera;
    camera_->ref();
    aspect_ = std::move(aspect);
    sensor_ = new SoNodeSensor(cameraMoved, this);
    // The default priority runs it before the viewer's redraw, which
    // waits at a lower one: the frame drawn shows the new eye's set.
    sensor_->attach(camera_);
    refresh(true);
  } else {
    writeNodes();
  }
}

void VisibleView::cameraMoved(void* data, SoSensor*) {
  VisibleView* self = static_cast<VisibleView*>(data);
  if (self->camera_) self->update();
}

void VisibleView::update() {
  if (!camera_ || !query_) return;
  const bool leafChanged = refresh(false);
  if (changed_) changed_(leafChanged);
}

bool VisibleView::toggleHeld() {
  if ((mode_ != HIDE && mode_ != DIM) || !camera_ || !query_) return false;
  held_ = !held_;
  if (held_) heldEye_ = camera_->position.getValue();
  refresh(true);
  if (changed_) changed_(true);
  return true;
}

bool VisibleView::refresh(bool first) {
  const int before = drawing_.eyeLeaf;
  const bool culledBefore = drawing_.culled;
  const SbVec3f eye = held_ ? heldEye_ : camera_->position.getValue();
  const float aspect = aspect_ ? aspect_() : 1.0f;
  const Frustum frustum(camera_->getViewVolume(aspect > 0 ? aspect : 1.0f));
  // Dimming shows the whole scene, and a held set is looked at from
  // elsewhere: the frustum plays no part in either.
  drawing_ = query_->drawing(eye, mode_ == HIDE && !held_ ? &frustum : nullptr);
  if (mode_ == HIDE) switches_.show(drawing_.drawn);
  const bool leafChanged = first || drawing_.eyeLeaf != before || drawing_.culled != culledBefore;
  if (leafChanged) {
    seen_.clear();
    if (drawing_.culled) {
      const std::vector<unsigned char>& set = query_->visibleFrom(drawing_.eyeLeaf);
      for (size_t l = 0; l < set.size(); ++l)
        if (set[l] && query_->portals().leafNodes[l]) seen_.insert(query_->portals().leafNodes[l]);
    }
    leak_ = query_->leak(eye);
    writeNodes();
  }
  return leafChanged;
}

bool VisibleView::dims(const BspNode* leaf) const {
  return mode_ == DIM && drawing_.culled && !seen_.count(leaf);
}

// ---- nodes ----------------------------------------------------------------

namespace {

// Over everything, and no part of the scene's box: the leak's line starts
// outside it, and the viewer's clipping planes follow the box.
class OverlayLines : public SoAnnotation {
 public:
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

}  // namespace

void VisibleView::build(SoSeparator* layer) {
  root_ = new OverlayLines;
  SoLightModel* baseColour = new SoLightModel;
  baseColour->model = SoLightModel::BASE_COLOR;
  root_->addChild(baseColour);
  SoDrawStyle* style = new SoDrawStyle;
  style->lineWidth = 2;
  root_->addChild(style);
  SoMaterial* portalColour = new SoMaterial;
  portalColour->diffuseColor.setValue(1.0f, 0.85f, 0.1f);
  portalCoords_ = new SoCoordinate3;
  portalLines_ = new SoLineSet;
  root_->addChild(portalColour);
  root_->addChild(portalCoords_);
  root_->addChild(portalLines_);
  SoMaterial* leakColour = new SoMaterial;
  leakColour->diffuseColor.setValue(1.0f, 0.1f, 0.1f);
  SoDrawStyle* leakStyle = new SoDrawStyle;
  leakStyle->lineWidth = 3;
  leakCoords_ = new SoCoordinate3;
  leakLine_ = new SoLineSet;
  root_->addChild(leakColour);
  root_->addChild(leakStyle);
  root_->addChild(leakCoords_);
  root_->addChild(leakLine_);
  layer->addChild(root_);
  writeNodes();
}

void VisibleView::release() {
  root_ = nullptr;
  portalCoords_ = leakCoords_ = nullptr;
  portalLines_ = leakLine_ = nullptr;
}

void VisibleView::writeNodes() {
  std::vector<SbVec3f> points;
  std::vector<int32_t> counts;
  outlined_ = 0;
  if (query_ && (mode_ == HIDE || mode_ == DIM) && drawing_.eyeLeaf >= 0) {
    const PortalSet& set = query_->portals();
    for (int i : query_->portalsOf(drawing_.eyeLeaf)) {
      const Portal& p = set.portals[i];
      if (p.points.size() < 3) continue;
      for (const Vec3d& local : p.points) {
        const Vec3d w = set.world(local);
        points.emplace_back(float(w.x), float(w.y), float(w.z));
      }
      const Vec3d w = set.world(p.points.front());
      points.emplace_back(float(w.x), float(w.y), float(w.z));
      counts.push_back(int32_t(p.points.size() + 1));
      ++outlined_;
    }
  }
  if (portalCoords_) {
    portalCoords_->point.setNum(int(points.size()));
    if (!points.empty()) portalCoords_->point.setValues(0, int(points.size()), points.data());
    portalLines_->numVertices.setNum(int(counts.size()));
    if (!counts.empty()) portalLines_->numVertices.setValues(0, int(counts.size()), counts.data());
  }
  std::vector<SbVec3f> path;
  if (leak_.leaks)
    for (const Vec3d& p : leak_.path) path.emplace_back(float(p.x), float(p.y), float(p.z));
  if (leakCoords_) {
    leakCoords_->point.setNum(int(path.size()));
    if (!path.empty()) leakCoords_->point.setValues(0, int(path.size()), path.data());
    leakLine_->numVertices.setNum(path.size() >= 2 ? 1 : 0);
    if (path.size() >= 2) leakLine_->numVertices.set1Value(0, int(path.size()));
  }
}

std::string VisibleView::statusPart() const {
  if (mode_ == REFUSED)
    return "visible set (v): needs a tree built with empty leaves (--empty-leaves, or the settings "
           "panel's switch)";
  if (mode_ == STOPPED) return "visible set (v): stopped (Esc) while finding the portals; v starts again";
  if (mode_ == OFF) return std::string();
  char buf[200];
  const char* how = mode_ == HIDE ? "drawn" : "in the visible set, the rest dimmed";
  if (drawing_.eyeLeaf < 0)
    std::snprintf(buf, sizeof buf, "visible set: eye outside the box, %ld of %ld triangles %s",
                  drawing_.drawnTriangles, drawing_.totalTriangles, mode_ == HIDE ? "drawn" : "shown");
  else if (!drawing_.culled)
    std::snprintf(buf, sizeof buf, "visible set: eye in a closed leaf, %ld of %ld triangles %s",
                  drawing_.drawnTriangles, drawing_.totalTriangles, mode_ == HIDE ? "drawn" : "shown");
  else
    std::snprintf(buf, sizeof buf, "visible set: %d leaves, %ld of %ld triangles %s%s",
                  drawing_.visibleLeaves, drawing_.drawnTriangles, drawing_.totalTriangles, how,
                  leak_.leaks ? ", leak to the eye (red)" : "");
  std::string status = buf;
  if (held_) status += "; held where the eye was (f: follow the eye)";
  return status;
}

std::string VisibleView::panelLine() const {
  if (mode_ != HIDE && mode_ != DIM) return std::string();
  const std::string leak =
      leak_.leaks ? "through " + std::to_string(leak_.chain.size()) + " portals" : std::string("none");
  return "visible set: eye leaf " + std::to_string(drawing_.eyeLeaf) + ", " + std::to_string(outlined_) +
         " portals outlined, leak " + leak;
}
