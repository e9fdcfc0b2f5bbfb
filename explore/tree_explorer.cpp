// The tree's views as nodes of the displayed scene.
//
// Leaf looks: every geometry group of a leaf gets, as its first child, the
// leaf's look node: a switch with an overriding material (and an overall
// material binding, since the groups bind per vertex) for tints and
// dimming, and a switch with an invisible draw style for the painting
// order. Overrides leave the texture nodes alone, so textures still
// modulate a tint. Planes and the panel sit in one separator after the
// rest of the scene. All of it is added at the first view and taken out
// again when the last view is left.
#include "explore/tree_explorer.h"

#include <Inventor/SbTime.h>
#include <Inventor/nodes/SoAnnotation.h>
#include <Inventor/nodes/SoBaseColor.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoFont.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPickStyle.h>
#include <Inventor/nodes/SoPolygonOffset.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShapeHints.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTranslation.h>
#include <Inventor/nodes/SoTransparencyType.h>
#include <Inventor/sensors/SoNodeSensor.h>
#include <Inventor/sensors/SoTimerSensor.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scene/bsp_switch.h"
#include "explore/draw_order.h"

namespace {

const SbColor kDim(0.13f, 0.13f, 0.14f);

// The panel lives in its own screen space: it must not count in the
// scene's bounding box, or the viewer's "view all" would take it in.
class PanelAnnotation : public SoAnnotation {
 public:
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

void setOverride(SoMaterial* m, const SbColor& colour) {
  m->ambientColor.setValue(colour * 0.2f);
  m->diffuseColor.setValue(colour);
  m->specularColor.setValue(0, 0, 0);
  m->emissiveColor.setValue(0, 0, 0);
  m->shininess.setValue(0.2f);
  m->transparency.setValue(0);
}

void setWhich(SoSwitch* sw, int which) {
  if (sw->whichChild.getValue() != which) sw->whichChild = which;
}

SoCoordinate3* overlayCoordinates(const BspTree& tree) {
  SoSeparator* overlay = tree.overlayNode();
  if (overlay == nullptr) return nullptr;
  for (int i = 0; i < overlay->getNumChildren(); i++)
    if (overlay->getChild(i)->isOfType(SoCoordinate3::getClassTypeId()))
      return static_cast<SoCoordinate3*>(overlay->getChild(i));
  return nullptr;
}

}  // namespace

SbColor levelTint(const TreeIndex& index, const BspNode* node) {
  const int level = index.level(node);
  const int ordinal = std::max(0, index.ordinal(node));
  // Golden-ratio steps around the hue circle: consecutive nodes of a level
  // are far apart, and no two of the first dozen are close.
  const double hue = std::fmod(0.07 * level + 0.618033988749895 * ordinal, 1.0);
  const float saturation = ordinal % 2 == 0 ? 0.75f : 0.55f;
  SbColor c;
  c.setHSVValue(static_cast<float>(hue), saturation, 1.0f);
  return c;
}

SbColor planeColour(int level, int deepest) {
  const float t = deepest > 1 ? float(level - 1) / float(deepest - 1) : 0.0f;
  SbColor c;
  c.setHSVValue(0.66f * std::min(1.0f, std::max(0.0f, t)), 0.9f, 1.0f);
  return c;
}

TreeExplorer::TreeExplorer(const BspTree& tree, SoSeparator* sceneRoot)
    : tree_(tree), sceneRoot_(sceneRoot), index_(tree) {
  sceneRoot_->ref();
}

TreeExplorer::~TreeExplorer() {
  stopPlayback();
  setEyeFollowed(false, nullptr);
  release();
  sceneRoot_->unref();
}

// ---- views -----------------------------------------------------------

void TreeExplorer::setLevel(int level) {
  level_ = std::max(0, std::min(level, index_.deepestLevel()));
  apply();
}

void TreeExplorer::levelDeeper() { setLevel(level_ >= index_.deepestLevel() ? 0 : level_ + 1); }

void TreeExplorer::levelShallower() {
  setLevel(level_ == 0 ? index_.deepestLevel() : level_ - 1);
}

void TreeExplorer::setPlanesShown(bool shown) {
  planes_ = shown;
  apply();
}

void TreeExplorer::setEyeFollowed(bool on, SoCamera* camera) {
  if (cameraSensor_) {
    cameraSensor_->detach();
    delete cameraSensor_;
    cameraSensor_ = nullptr;
  }
  if (eyeCamera_) eyeCamera_->unref();
  eyeCamera_ = nullptr;
  eyeChain_.clear();
  if (on && camera) {
    eyeCamera_ = camera;
    eyeCamera_->ref();
    cameraSensor_ = new SoNodeSensor(cameraMoved, this);
    cameraSensor_->attach(camera);
    eyeChain_ = descend(tree_, camera->position.getValue());
  }
  apply();
}

void TreeExplorer::cameraMoved(void* data, SoSensor*) {
  TreeExplorer* self = static_cast<TreeExplorer*>(data);
  if (self->eyeCamera_) self->setEye(self->eyeCamera_->position.getValue());
}

void TreeExplorer::setEye(const SbVec3f& eye) {
  std::vector<const BspNode*> chain = descend(tree_, eye);
  if (chain == eyeChain_ && !eyeChain_.empty()) return;
  eyeChain_.swap(chain);
  apply();
}

void TreeExplorer::startPlayback(const SbVec3f& eye, double seconds) {
  stopPlayback();
  order_ = paintingOrder(index_, eye);
  orderRank_.clear();
  for (size_t i = 0; i < order_.size(); i++) orderRank_[order_[i]] = static_cast<int>(i);
  revealed_ = 0;
  playSeconds_ = seconds > 0 ? seconds : 3;
  playStart_ = SbTime::getTimeOfDay().getValue();
  playTimer_ = new SoTimerSensor(playTick, this);
  playTimer_->setInterval(SbTime(1.0 / 60.0));
  playTimer_->schedule();
  apply();
}

void TreeExplorer::playTick(void* data, SoSensor*) {
  TreeExplorer* self = static_cast<TreeExplorer*>(data);
  const double t = (SbTime::getTimeOfDay().getValue() - self->playStart_) / self->playSeconds_;
  const int n = self->orderLength();
  if (t >= 1.0) {
    self->stopPlayback();
    return;
  }
  self->reveal(std::max(1, static_cast<int>(std::ceil(t * n))));
}

void TreeExplorer::stepPlayback(const SbVec3f& eye) {
  if (playTimer_) {
    playTimer_->unschedule();
    delete playTimer_;
    playTimer_ = nullptr;
  }
  if (order_.empty()) {
    order_ = paintingOrder(index_, eye);
    orderRank_.clear();
    for (size_t i = 0; i < order_.size(); i++) orderRank_[order_[i]] = static_cast<int>(i);
    revealed_ = 0;
    apply();
  }
  if (revealed_ >= orderLength()) {
    stopPlayback();
    return;
  }
  reveal(revealed_ + 1);
}

void TreeExplorer::stopPlayback() {
  if (playTimer_) {
    playTimer_->unschedule();
    delete playTimer_;
    playTimer_ = nullptr;
  }
  const bool had = !order_.empty();
  order_.clear();
  orderRank_.clear();
  revealed_ = 0;
  if (had) apply();
}

void TreeExplorer::reveal(int count) {
  count = std::max(0, std::min(count, orderLength()));
  if (!prepared_) {
    revealed_ = count;
    apply();
    return;
  }
  // Only the leaves that change: a frame of the playback costs what the
  // step reveals, not a walk over every leaf.
  const int from = std::min(count, revealed_), to = std::max(count, revealed_);
  revealed_ = count;
  for (int i = from; i < to; i++) {
    auto it = looks_.find(order_[i]);
    if (it != looks_.end()) setWhich(it->second.hide, i < revealed_ ? SO_SWITCH_NONE : 0);
  }
  updateText();
}

void TreeExplorer::select(const LeafPick& pick) {
  selection_ = pick;
  apply();
}

void TreeExplorer::clearSelection() {
  selection_ = LeafPick();
  apply();
}

void TreeExplorer::setPanelHeader(const std::vector<std::string>& lines) {
  header_ = lines;
  updateText();
}

void TreeExplorer::setPanelShown(bool shown) {
  panel_ = shown;
  apply();
}

void TreeExplorer::setHelp(const std::vector<std::string>& lines, bool shown) {
  helpLines_ = lines;
  help_ = shown;
  apply();
}

void TreeExplorer::reset() {
  level_ = 0;
  planes_ = false;
  panel_ = false;
  help_ = false;
  selection_ = LeafPick();
  if (playTimer_) {
    playTimer_->unschedule();
    delete playTimer_;
    playTimer_ = nullptr;
  }
  order_.clear();
  orderRank_.clear();
  revealed_ = 0;
  setEyeFollowed(false, nullptr);  // applies
}

bool TreeExplorer::focusing() const { return eyeCamera_ != nullptr || selection_.leaf != nullptr; }

bool TreeExplorer::isNormal() const {
  return level_ == 0 && !planes_ && !panel_ && !help_ && !focusing() && order_.empty();
}

std::vector<std::string> TreeExplorer::panelLines() const {
  std::vector<std::string> lines = header_;
  char buf[256];
  if (level_ == 0)
    std::snprintf(buf, sizeof buf, "level: normal view (deepest %d)", index_.deepestLevel());
  else
    std::snprintf(buf, sizeof buf, "level: %d of %d", level_, index_.deepestLevel());
  lines.push_back(buf);
  std::string mode;
  if (planes_) mode += " planes";
  if (eyeCamera_) mode += " eye-cell";
  if (playTimer_) mode += " playing";
  else if (!order_.empty()) mode += " stepping";
  if (selection_.leaf) mode += " picked";
  lines.push_back("mode:" + (mode.empty() ? std::string(" normal") : mode));
  if (!order_.empty()) {
    std::snprintf(buf, sizeof buf, "painting order: %d of %d leaves", revealed_, orderLength());
    lines.push_back(buf);
  }
  if (eyeCamera_) {
    const BspNode* leaf =
        !eyeChain_.empty() && eyeChain_.back()->childFlags == 0 ? eyeChain_.back() : nullptr;
    if (leaf)
      lines.push_back("eye: leaf at level " + std::to_string(index_.level(leaf)) + ", path " +
                      (index_.path(leaf).empty() ? "(root)" : index_.path(leaf)));
    else
      lines.push_back("eye: in a region that holds no triangle");
  }
  if (selection_.leaf) {
    const BspNode* leaf = selection_.leaf;
    lines.push_back("picked leaf: level " + std::to_string(index_.level(leaf)) + ", path " +
                    (index_.path(leaf).empty() ? "(root)" : index_.path(leaf)) + ", " +
                    std::to_string(leaf->leafTriangles.size() / 3) + " triangles");
    std::string origin = selection_.origin.piece ? "piece of a split triangle" : "whole triangle";
    if (selection_.origin.lastCut) {
      const SbPlane* p = nodePlane(selection_.origin.lastCut);
      std::snprintf(buf, sizeof buf, ", last cut by the plane of level %d",
                    index_.level(selection_.origin.lastCut));
      origin += buf;
      lines.push_back("picked triangle: " + origin);
      if (p) {
        const SbVec3f n = p->getNormal();
        std::snprintf(buf, sizeof buf, "  that plane: normal (%.2f, %.2f, %.2f), distance %.4g",
                      n[0], n[1], n[2], p->getDistanceFromOrigin());
        lines.push_back(buf);
      }
    } else {
      if (selection_.origin.piece) origin += ", cut not found";
      lines.push_back("picked triangle: " + origin);
    }
  }
  return lines;
}

const SoMaterial* TreeExplorer::leafOverride(const BspNode* leaf) const {
  auto it = looks_.find(leaf);
  if (it == looks_.end() || it->second.tint->whichChild.getValue() != 0) return nullptr;
  return it->second.material;
}

bool TreeExplorer::leafHidden(const BspNode* leaf) const {
  auto it = looks_.find(leaf);
  return it != looks_.end() && it->second.hide->whichChild.getValue() == 0;
}

// ---- scene nodes -----------------------------------------------------

void TreeExplorer::prepare() {
  if (prepared_) return;
  prepared_ = true;
  for (const BspNode* leaf : index_.leaves()) {
    SoBSPSwitch* sw = leaf->switchNode;
    if (sw == nullptr || sw->getNumChildren() == 0) continue;
    LeafLook look;
    look.node = new SoGroup;
    look.node->ref();
    look.tint = new SoSwitch;
    SoMaterialBinding* binding = new SoMaterialBinding;
    binding->value = SoMaterialBinding::OVERALL;
    binding->setOverride(TRUE);
    look.material = new SoMaterial;
    look.material->setOverride(TRUE);
    SoGroup* tint = new SoGroup;
    tint->addChild(binding);
    tint->addChild(look.material);
    look.tint->addChild(tint);
    look.hide = new SoSwitch;
    SoDrawStyle* invisible = new SoDrawStyle;
    invisible->style = SoDrawStyle::INVISIBLE;
    invisible->setOverride(TRUE);
    look.hide->addChild(invisible);
    look.node->addChild(look.tint);
    look.node->addChild(look.hide);
    for (int i = 0; i < sw->getNumChildren(); i++) {
      SoNode* child = sw->getChild(i);
      if (!child->isOfType(SoGroup::getClassTypeId()) || dynamic_cast<SoBSPSwitch*>(child))
        continue;
      SoGroup* group = static_cast<SoGroup*>(child);
      group->ref();
      group->insertChild(look.node, 0);
      inserted_.push_back({group, look.node});
    }
    looks_[leaf] = look;
  }

  layer_ = new SoSeparator;
  layer_->ref();
  SoPickStyle* unpickable = new SoPickStyle;
  unpickable->style = SoPickStyle::UNPICKABLE;
  layer_->addChild(unpickable);

  SoSeparator* planes = new SoSeparator;
  SoLightModel* baseColour = new SoLightModel;
  baseColour->model = SoLightModel::BASE_COLOR;
  SoTransparencyType* transparency = new SoTransparencyType;
  transparency->value = SoTransparencyType::DELAYED_ADD;
  SoMaterialBinding* perFace = new SoMaterialBinding;
  perFace->value = SoMaterialBinding::PER_FACE;
  planeMaterial_ = new SoMaterial;
  planeCoords_ = new SoCoordinate3;
  planeFaces_ = new SoFaceSet;
  // The planes lie in walls of the scene (they are planes of its own
  // triangles): pull them forward so that they are not lost in the walls.
  SoPolygonOffset* offset = new SoPolygonOffset;
  offset->factor = -1;
  offset->units = -2;
  planes->addChild(offset);
  planes->addChild(baseColour);
  planes->addChild(transparency);
  planes->addChild(perFace);
  planes->addChild(planeMaterial_);
  planes->addChild(planeCoords_);
  planes->addChild(planeFaces_);
  layer_->addChild(planes);

  // The panel: text in the top-left corner, over everything.
  SoAnnotation* hud = new PanelAnnotation;
  SoOrthographicCamera* hudCamera = new SoOrthographicCamera;
  hudCamera->viewportMapping = SoCamera::LEAVE_ALONE;
  hudCamera->position.setValue(0, 0, 1);
  hudCamera->height = 2;
  hudCamera->nearDistance = 0.5f;
  hudCamera->farDistance = 2;
  SoLightModel* hudLight = new SoLightModel;
  hudLight->model = SoLightModel::BASE_COLOR;
  SoFont* font = new SoFont;
  font->size = 13;
  SoTranslation* corner = new SoTranslation;
  corner->translation.setValue(-0.97f, 0.93f, 0);
  // A black copy a pixel or two down and right keeps the white text
  // readable over bright parts of the scene.
  SoSeparator* shadow = new SoSeparator;
  SoBaseColor* black = new SoBaseColor;
  black->rgb.setValue(0, 0, 0);
  SoTranslation* shift = new SoTranslation;
  shift->translation.setValue(0.004f, -0.005f, 0);
  shadow_ = new SoText2;
  shadow->addChild(black);
  shadow->addChild(shift);
  shadow->addChild(shadow_);
  SoBaseColor* white = new SoBaseColor;
  white->rgb.setValue(1, 1, 1);
  text_ = new SoText2;
  hud->addChild(hudCamera);
  hud->addChild(hudLight);
  hud->addChild(font);
  hud->addChild(corner);
  hud->addChild(shadow);
  hud->addChild(white);
  hud->addChild(text_);
  layer_->addChild(hud);

  sceneRoot_->addChild(layer_);
}

void TreeExplorer::release() {
  if (!prepared_) return;
  prepared_ = false;
  for (auto& [group, node] : inserted_) {
    group->removeChild(node);
    group->unref();
  }
  inserted_.clear();
  for (auto& [leaf, look] : looks_) look.node->unref();
  looks_.clear();
  if (overlay_) {
    sceneRoot_->insertChild(overlay_, std::min(overlayPosition_, sceneRoot_->getNumChildren()));
    overlay_->unref();
    overlay_ = nullptr;
  }
  sceneRoot_->removeChild(layer_);
  layer_->unref();
  layer_ = nullptr;
  planeCoords_ = nullptr;
  planeMaterial_ = nullptr;
  planeFaces_ = nullptr;
  text_ = nullptr;
  shadow_ = nullptr;
  shownPlanes_.clear();
}

void TreeExplorer::applyLeaf(const BspNode* leaf, LeafLook& look) {
  bool hidden = false;
  if (!order_.empty()) {
    auto it = orderRank_.find(leaf);
    hidden = it == orderRank_.end() || it->second >= revealed_;
  }
  setWhich(look.hide, hidden ? 0 : SO_SWITCH_NONE);

  const BspNode* focus = selection_.leaf;
  if (!focus && eyeCamera_ && !eyeChain_.empty() && eyeChain_.back()->childFlags == 0)
    focus = eyeChain_.back();
  if (focusing() && leaf != focus) {
    setOverride(look.material, kDim);
    setWhich(look.tint, 0);
  } else if (level_ > 0) {
    setOverride(look.material, levelTint(index_, index_.ancestorAt(leaf, level_)));
    setWhich(look.tint, 0);
  } else {
    setWhich(look.tint, SO_SWITCH_NONE);
  }
}

void TreeExplorer::updatePlanes() {
  shownPlanes_.clear();
  const bool overlayAttached = [&] {
    SoSeparator* overlay = tree_.overlayNode();
    return overlay_ != nullptr || (overlay && sceneRoot_->findChild(overlay) >= 0);
  }();
  std::vector<const BspNode*> chain;
  if (selection_.leaf)
    chain = index_.chain(selection_.leaf);
  else if (eyeCamera_)
    chain = eyeChain_;
  const bool any = planes_ || !chain.empty() || (overlayAttached && level_ > 0);
  if (any) {
    for (const BspNode* node : index_.innerNodes()) {
      if (!chain.empty()) {
        if (std::find(chain.begin(), chain.end(), node) == chain.end()) continue;
      } else if (level_ > 0 && index_.level(node) >= level_) {
        continue;
      }
      shownPlanes_.push_back(node);
    }
  }
  // The emission's overlay gives way to the coloured planes while they show.
  if (any && overlayAttached && overlay_ == nullptr) {
    overlay_ = tree_.overlayNode();
    overlay_->ref();
    overlayPosition_ = sceneRoot_->findChild(overlay_);
    sceneRoot_->removeChild(overlay_);
  } else if (!any && overlay_ != nullptr) {
    sceneRoot_->insertChild(overlay_, std::min(overlayPosition_, sceneRoot_->getNumChildren()));
    overlay_->unref();
    overlay_ = nullptr;
  }

  const SoCoordinate3* source = overlayCoordinates(tree_);
  const int innerCount = static_cast<int>(index_.innerNodes().size());
  std::vector<SbVec3f> points;
  std::vector<SbColor> colours;
  if (source && source->point.getNum() == 6 * innerCount) {
    for (const BspNode* node : shownPlanes_) {
      const int k = index_.innerPosition(node);
      for (int v = 0; v < 6; v++) points.push_back(source->point[6 * k + v]);
      const SbColor c = planeColour(index_.level(node), index_.deepestLevel());
      colours.push_back(c);
      colours.push_back(c);
    }
  }
  planeCoords_->point.setNum(static_cast<int>(points.size()));
  if (!points.empty()) planeCoords_->point.setValues(0, static_cast<int>(points.size()), points.data());
  planeMaterial_->diffuseColor.setNum(static_cast<int>(colours.size()));
  if (!colours.empty())
    planeMaterial_->diffuseColor.setValues(0, static_cast<int>(colours.size()), colours.data());
  planeMaterial_->transparency = 0.5f;
  const int faces = static_cast<int>(points.size() / 3);
  planeFaces_->numVertices.setNum(faces);
  int32_t* nv = planeFaces_->numVertices.startEditing();
  for (int i = 0; i < faces; i++) nv[i] = 3;
  planeFaces_->numVertices.finishEditing();
}

void TreeExplorer::updateText() {
  if (text_ == nullptr) return;
  std::vector<std::string> lines;
  if (panel_) lines = panelLines();
  if (help_) {
    if (!lines.empty()) lines.push_back("");
    lines.insert(lines.end(), helpLines_.begin(), helpLines_.end());
  }
  for (SoText2* t : {shadow_, text_}) {
    t->string.setNum(static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); i++) t->string.set1Value(static_cast<int>(i), lines[i].c_str());
  }
}

void TreeExplorer::apply() {
  if (isNormal()) {
    release();
    return;
  }
  prepare();
  for (auto& [leaf, look] : looks_) applyLeaf(leaf, look);
  updatePlanes();
  updateText();
}
