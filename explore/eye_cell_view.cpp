// The eye's cell, kept up to date by a sensor on the camera.
#include "explore/eye_cell_view.h"

#include <Inventor/nodes/SoCamera.h>
#include <Inventor/sensors/SoNodeSensor.h>

#include <algorithm>
#include <utility>

#include "explore/tree_worth.h"

namespace {

// The world box of the cells' starting box.
void cellsBox(const BspTree& tree, SbVec3f& lo, SbVec3f& hi) {
  // Takes the axis-aligned box around every face corner of the starting cell, moved from cell
  // space into world coordinates by the space's origin. With invalid bounds, lo and hi stay as
  // they were, which for a fresh view is the empty box lo > hi.
  const CellBounds bounds = treeBounds(tree);
  if (!bounds.valid) return;
  bool first = true;
  for (size_t f = 0; f < bounds.cell.faces(); ++f)
    for (size_t k = 0; k < bounds.cell.faceSize(f); ++k) {
      const Vec3d p = bounds.cell.faceBegin(f)[k] + bounds.space.origin;
      const SbVec3f w(float(p.x), float(p.y), float(p.z));
      for (int a = 0; a < 3; ++a) {
        lo[a] = first ? w[a] : std::min(lo[a], w[a]);
        hi[a] = first ? w[a] : std::max(hi[a], w[a]);
      }
      first = false;
    }
}

bool inBox(const SbVec3f& p, const SbVec3f& lo, const SbVec3f& hi) {
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= lo[a] && p[a] <= hi[a])) return false;
  return true;
}

}  // namespace

EyeCellView::EyeCellView(const BspTree& tree, std::function<void()> moved)
    : tree_(tree), moved_(std::move(moved)) {}

EyeCellView::~EyeCellView() { follow(false, nullptr); }

// The old sensor and camera reference are always torn down first, so repeated calls never stack
// sensors. The camera stays referenced while the sensor watches it, and is unreferenced on the
// next call or in the destructor.
void EyeCellView::follow(bool on, SoCamera* camera) {
  if (sensor_) {
    sensor_->detach();
    delete sensor_;
    sensor_ = nullptr;
  }
  if (camera_) camera_->unref();
  camera_ = nullptr;
  chain_.clear();
  if (on && camera) {
    camera_ = camera;
    camera_->ref();
    sensor_ = new SoNodeSensor(cameraMoved, this);
    sensor_->attach(camera);
    cellsBox(tree_, lo_, hi_);
    chain_ = descend(tree_, camera->position.getValue());
    outside_ = !inBox(camera->position.getValue(), lo_, hi_);
  }
}

void EyeCellView::cameraMoved(void* data, SoSensor*) {
  EyeCellView* self = static_cast<EyeCellView*>(data);
  if (self->camera_ && self->setEye(self->camera_->position.getValue())) self->moved_();
}

bool EyeCellView::setEye(const SbVec3f& eye) {
  std::vector<const BspNode*> chain = descend(tree_, eye);
  const bool outside = !inBox(eye, lo_, hi_);
  // An empty chain always counts as a move, so `moved` fires on each camera change while the eye
  // meets no node.
  if (chain == chain_ && outside == outside_ && !chain_.empty()) return false;
  chain_.swap(chain);
  outside_ = outside;
  return true;
}

const BspNode* EyeCellView::leaf() const {
  // The eye's leaf is the last node met, and only when that node has no children.
  return camera_ && !outside_ && !chain_.empty() && chain_.back()->childFlags == 0 ? chain_.back()
                                                                                   : nullptr;
}

std::string EyeCellView::panelLine(const TreeIndex& index) const {
  if (outsideCells()) return "eye: outside the scene's box, in no cell of the tree";
  if (const BspNode* l = leaf())
    return "eye: leaf at level " + std::to_string(index.level(l)) + ", path " +
           (index.path(l).empty() ? "(root)" : index.path(l));
  return "eye: in a region that holds no triangle";
}
