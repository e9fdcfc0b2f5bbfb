// The splitting planes in the views' separator.
#include "explore/planes_view.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPolygonOffset.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransparencyType.h>

#include <algorithm>

#include "scene/overlay.h"

SbColor planeColour(int level, int deepest) {
  const float t = deepest > 1 ? float(level - 1) / float(deepest - 1) : 0.0f;
  SbColor c;
  c.setHSVValue(0.66f * std::min(1.0f, std::max(0.0f, t)), 0.9f, 1.0f);
  return c;
}

PlanesView::PlanesView(const TreeIndex& index, SoSeparator* sceneRoot)
    : index_(index), sceneRoot_(sceneRoot) {}

void PlanesView::build(SoSeparator* layer) {
  SoSeparator* planes = new SoSeparator;
  SoLightModel* baseColour = new SoLightModel;
  baseColour->model = SoLightModel::BASE_COLOR;
  SoTransparencyType* transparency = new SoTransparencyType;
  transparency->value = SoTransparencyType::DELAYED_ADD;
  SoMaterialBinding* perFace = new SoMaterialBinding;
  perFace->value = SoMaterialBinding::PER_FACE;
  material_ = new SoMaterial;
  coords_ = new SoCoordinate3;
  faces_ = new SoFaceSet;
  // The planes lie in walls of the scene (they are planes of its own
  // triangles): pull them forward so that they are not lost in the walls.
  SoPolygonOffset* offset = new SoPolygonOffset;
  offset->factor = -1;
  offset->units = -2;
  planes->addChild(offset);
  planes->addChild(baseColour);
  planes->addChild(transparency);
  planes->addChild(perFace);
  planes->addChild(material_);
  planes->addChild(coords_);
  planes->addChild(faces_);
  layer->addChild(planes);
}

void PlanesView::release() {
  restoreOverlay();
  coords_ = nullptr;
  material_ = nullptr;
  faces_ = nullptr;
  onShow_.clear();
}

void PlanesView::takeOverlay() {
  overlay_ = index_.tree().overlayNode();
  overlay_->ref();
  overlayPosition_ = sceneRoot_->findChild(overlay_);
  sceneRoot_->removeChild(overlay_);
}

void PlanesView::restoreOverlay() {
  if (overlay_ == nullptr) return;
  sceneRoot_->insertChild(overlay_, std::min(overlayPosition_, sceneRoot_->getNumChildren()));
  overlay_->unref();
  overlay_ = nullptr;
}

void PlanesView::update(const std::vector<const BspNode*>& walls, int level) {
  onShow_.clear();
  const bool overlayAttached = [&] {
    SoSeparator* overlay = index_.tree().overlayNode();
    return overlay_ != nullptr || (overlay && sceneRoot_->findChild(overlay) >= 0);
  }();
  const bool any = shown_ || !walls.empty() || (overlayAttached && level > 0);
  if (any) {
    for (const BspNode* node : index_.innerNodes()) {
      if (!walls.empty()) {
        if (std::find(walls.begin(), walls.end(), node) == walls.end()) continue;
      } else if (level > 0 && index_.level(node) >= level) {
        continue;
      }
      onShow_.push_back(node);
    }
  }
  // The emission's overlay gives way to the coloured planes while they show.
  if (any && overlayAttached && overlay_ == nullptr)
    takeOverlay();
  else if (!any)
    restoreOverlay();

  std::vector<SbVec3f> points;
  std::vector<SbColor> colours;
  for (const BspNode* node : onShow_) {
    if (const std::optional<PlaneRectangle> rectangle = planeRectangle(node)) {
      appendTriangles(*rectangle, points);
      const SbColor c = planeColour(index_.level(node), index_.deepestLevel());
      colours.push_back(c);
      colours.push_back(c);
    }
  }
  coords_->point.setNum(static_cast<int>(points.size()));
  if (!points.empty()) coords_->point.setValues(0, static_cast<int>(points.size()), points.data());
  material_->diffuseColor.setNum(static_cast<int>(colours.size()));
  if (!colours.empty())
    material_->diffuseColor.setValues(0, static_cast<int>(colours.size()), colours.data());
  material_->transparency = 0.5f;
  const int faces = static_cast<int>(points.size() / 3);
  faces_->numVertices.setNum(faces);
  int32_t* nv = faces_->numVertices.startEditing();
  for (int i = 0; i < faces; i++) nv[i] = 3;
  faces_->numVertices.finishEditing();
}
