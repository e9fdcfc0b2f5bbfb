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

#include "explore/plane_sections.h"
#include "scene/overlay.h"

namespace {

// The planes reach to the cells' box, which is a little larger than the
// scene's: they must not widen the scene's bounding box (the viewer's
// "view all" would move).
class PlanesGroup : public SoSeparator {
 public:
  // Reporting no box keeps the planes out of every bounding-box traversal.
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

}  // namespace

SbColor planeColour(int level, int deepest) {
  // Levels 1 to deepest map onto hues 0 to 0.66, red to blue. With deepest 5, level 3 gives t =
  // 0.5 and hue 0.33, green. Depth 1 or less gives red, and out-of-range levels are clamped to the
  // ends.
  const float t = deepest > 1 ? float(level - 1) / float(deepest - 1) : 0.0f;
  SbColor c;
  c.setHSVValue(0.66f * std::min(1.0f, std::max(0.0f, t)), 0.9f, 1.0f);
  return c;
}

PlanesView::PlanesView(const TreeIndex& index, SoSeparator* sceneRoot)
    : index_(index), sceneRoot_(sceneRoot) {}

// The property nodes come before the coordinates and faces so that they apply to them in the
// separator. Base colour leaves the planes unlit, and per-face binding gives each triangle one
// diffuseColor entry, which update() fills with one colour per triangle.
void PlanesView::build(SoSeparator* layer) {
  SoSeparator* planes = new PlanesGroup;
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

// The overlay goes back first. The nodes belong to the layer's separator, so only the pointers are
// dropped, and the sections are made again on the next update that needs them.
void PlanesView::release() {
  restoreOverlay();
  coords_ = nullptr;
  material_ = nullptr;
  faces_ = nullptr;
  onShow_.clear();
  sections_.clear();
  sectionsMade_ = false;
}

void PlanesView::takeOverlay() {
  overlay_ = index_.tree().overlayNode();
  // Referenced before removal so that it outlives being taken off the root. This runs only while
  // the overlay is the root's child, so the recorded position is one it held.
  overlay_->ref();
  overlayPosition_ = sceneRoot_->findChild(overlay_);
  sceneRoot_->removeChild(overlay_);
}

void PlanesView::restoreOverlay() {
  if (overlay_ == nullptr) return;
  // Clamped to the current child count, since the root may have fewer children by now.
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
  // Planes show when toggled on, for walls, or for a level while the emission's overlay is in the
  // scene. Walls select exactly their inner nodes; otherwise a level above 0 keeps only shallower
  // inner nodes, so level 3 keeps those below 3.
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

  // Sections are made once, on first need, since planeSections walks the whole tree.
  if (!onShow_.empty() && !sectionsMade_) {
    sections_ = planeSections(index_.tree());
    sectionsMade_ = true;
  }
  std::vector<SbVec3f> points;
  std::vector<SbColor> colours;
  for (const BspNode* node : onShow_) {
    const auto section = sections_.find(node);
    if (section == sections_.end()) continue;
    const std::vector<SbVec3f>& corners = section->second;
    const SbColor c = planeColour(index_.level(node), index_.deepestLevel());
    // A fan of triangles over the convex polygon.
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
      points.push_back(corners[0]);
      points.push_back(corners[k]);
      points.push_back(corners[k + 1]);
      colours.push_back(c);
    }
  }
  // Each field is sized before it is written, so it shrinks when fewer planes show than before.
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
