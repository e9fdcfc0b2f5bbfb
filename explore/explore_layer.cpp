// The leaves' look nodes and the views' separator in the displayed scene.
#include "explore/explore_layer.h"

#include <limits>

#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPickStyle.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSwitch.h>

#include "scene/bsp_switch.h"

namespace {

void setWhich(SoSwitch* sw, int which) {
  // Assigns only on change, so an unchanged look leaves the field alone.
  if (sw->whichChild.getValue() != which) sw->whichChild = which;
}

}  // namespace

void LeafLook::tint(const SbColor& colour) {
  // Ambient is a fifth of the colour, with no specular or emissive light, opaque.
  material_->ambientColor.setValue(colour * 0.2f);
  material_->diffuseColor.setValue(colour);
  material_->specularColor.setValue(0, 0, 0);
  material_->emissiveColor.setValue(0, 0, 0);
  material_->shininess.setValue(0.2f);
  material_->transparency.setValue(0);
  // The tint switch's only child is the overriding binding and material, so while it is on each of
  // the leaf's groups draws in this one colour.
  setWhich(tint_, 0);
}

void LeafLook::untint() { setWhich(tint_, SO_SWITCH_NONE); }

void LeafLook::hide(bool hidden) { setWhich(hide_, hidden ? 0 : SO_SWITCH_NONE); }

const SoMaterial* LeafLook::tintMaterial() const {
  // The material is reported only while the tint is switched on.
  return tint_->whichChild.getValue() == 0 ? material_ : nullptr;
}

bool LeafLook::hidden() const { return hide_->whichChild.getValue() == 0; }

ExploreLayer::ExploreLayer(const TreeIndex& index, SoSeparator* sceneRoot)
    : index_(index), sceneRoot_(sceneRoot) {
  // Held until the destructor, so release can still remove the layer from the root.
  sceneRoot_->ref();
}

ExploreLayer::~ExploreLayer() {
  release();
  sceneRoot_->unref();
}

void ExploreLayer::prepare() { prepareSome(std::numeric_limits<size_t>::max()); }

// Resumable: next_ keeps the place between calls, and count caps the leaves handled in this call,
// skipped ones included. Returns false while leaves remain.
bool ExploreLayer::prepareSome(size_t count) {
  if (prepared_) return true;
  const std::vector<const BspNode*>& leaves = index_.leaves();
  for (; next_ < leaves.size() && count > 0; ++next_, --count) {
    const BspNode* leaf = leaves[next_];
    SoBSPSwitch* sw = leaf->switchNode;
    if (sw == nullptr || sw->getNumChildren() == 0) continue;
    LeafLook look;
    // One look node per leaf, shared by all of that leaf's groups; it is referenced here and
    // unreferenced in release.
    look.node_ = new SoGroup;
    look.node_->ref();
    look.tint_ = new SoSwitch;
    SoMaterialBinding* binding = new SoMaterialBinding;
    binding->value = SoMaterialBinding::OVERALL;
    binding->setOverride(TRUE);
    look.material_ = new SoMaterial;
    look.material_->setOverride(TRUE);
    SoGroup* tint = new SoGroup;
    tint->addChild(binding);
    tint->addChild(look.material_);
    look.tint_->addChild(tint);
    look.hide_ = new SoSwitch;
    SoDrawStyle* invisible = new SoDrawStyle;
    invisible->style = SoDrawStyle::INVISIBLE;
    invisible->setOverride(TRUE);
    look.hide_->addChild(invisible);
    look.node_->addChild(look.tint_);
    look.node_->addChild(look.hide_);
    for (int i = 0; i < sw->getNumChildren(); i++) {
      SoNode* child = sw->getChild(i);
      // Only plain geometry groups take the look, and nested switches are left alone; inserting it
      // at position 0 puts its overrides before the group's geometry.
      if (!child->isOfType(SoGroup::getClassTypeId()) || dynamic_cast<SoBSPSwitch*>(child))
        continue;
      SoGroup* group = static_cast<SoGroup*>(child);
      // The group is referenced so that it lasts while it holds the inserted node; release removes
      // the node and drops the reference.
      group->ref();
      // Quietly: the look changes nothing drawn until it is tinted or
      // hidden (which notifies through it), and a notice per leaf would
      // have the viewer redraw the whole scene between slices.
      const SbBool notify = group->enableNotify(FALSE);
      group->insertChild(look.node_, 0);
      group->enableNotify(notify);
      inserted_.push_back({group, look.node_});
    }
    looks_[leaf] = look;
  }
  if (next_ < leaves.size()) return false;
  prepared_ = true;

  // The views' separator is made only once every leaf is prepared.
  layer_ = new SoSeparator;
  layer_->ref();
  SoPickStyle* unpickable = new SoPickStyle;
  unpickable->style = SoPickStyle::UNPICKABLE;
  // The first child, so the views' nodes added after it cannot be picked.
  layer_->addChild(unpickable);
  return true;
}

void ExploreLayer::attach() {
  // Does nothing before preparation has finished or when the layer is already in the scene.
  if (layer_ != nullptr && sceneRoot_->findChild(layer_) < 0) sceneRoot_->addChild(layer_);
}

void ExploreLayer::release() {
  // Nothing to undo when preparation never began.
  if (!prepared_ && next_ == 0) return;
  prepared_ = false;
  next_ = 0;
  for (auto& [group, node] : inserted_) {
    group->removeChild(node);
    group->unref();
  }
  inserted_.clear();
  for (auto& [leaf, look] : looks_) look.node_->unref();
  looks_.clear();
  // A part-prepared layer has looks but no separator yet.
  if (layer_ == nullptr) return;  // prepared in part
  const int at = sceneRoot_->findChild(layer_);
  if (at >= 0) sceneRoot_->removeChild(at);
  layer_->unref();
  layer_ = nullptr;
}

LeafLook* ExploreLayer::look(const BspNode* leaf) {
  auto it = looks_.find(leaf);
  return it == looks_.end() ? nullptr : &it->second;
}

const LeafLook* ExploreLayer::look(const BspNode* leaf) const {
  auto it = looks_.find(leaf);
  return it == looks_.end() ? nullptr : &it->second;
}
