// The eye's cell, kept up to date by a sensor on the camera.
#include "explore/eye_cell_view.h"

#include <Inventor/nodes/SoCamera.h>
#include <Inventor/sensors/SoNodeSensor.h>

#include <utility>

EyeCellView::EyeCellView(const BspTree& tree, std::function<void()> moved)
    : tree_(tree), moved_(std::move(moved)) {}

EyeCellView::~EyeCellView() { follow(false, nullptr); }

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
    chain_ = descend(tree_, camera->position.getValue());
  }
}

void EyeCellView::cameraMoved(void* data, SoSensor*) {
  EyeCellView* self = static_cast<EyeCellView*>(data);
  if (self->camera_ && self->setEye(self->camera_->position.getValue())) self->moved_();
}

bool EyeCellView::setEye(const SbVec3f& eye) {
  std::vector<const BspNode*> chain = descend(tree_, eye);
  if (chain == chain_ && !chain_.empty()) return false;
  chain_.swap(chain);
  return true;
}

const BspNode* EyeCellView::leaf() const {
  return camera_ && !chain_.empty() && chain_.back()->childFlags == 0 ? chain_.back() : nullptr;
}

std::string EyeCellView::panelLine(const TreeIndex& index) const {
  if (const BspNode* l = leaf())
    return "eye: leaf at level " + std::to_string(index.level(l)) + ", path " +
           (index.path(l).empty() ? "(root)" : index.path(l));
  return "eye: in a region that holds no triangle";
}
