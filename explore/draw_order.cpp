// Replays SoBSPSwitch::GLRender over the switch hierarchy.
#include "explore/draw_order.h"

#include <unordered_set>

#include "explore/tree_queries.h"
#include "scene/bsp_switch.h"

namespace {

class Replay {
 public:
  Replay(const SbVec3f& eye, std::vector<GroupDraw>& out) : eye_(eye), out_(out) {}

  // What the render action does when it reaches `node` in a traversal.
  void visit(const SoNode* node, const SoNode* parent, int position) {
    const SoBSPSwitch* sw = asSwitch(node);
    if (sw != nullptr)
      glRender(sw);
    else if (parent != nullptr)
      out_.push_back({parent, position});
  }

 private:
  static const SoBSPSwitch* asSwitch(const SoNode* node) {
    return dynamic_cast<const SoBSPSwitch*>(node);
  }

  // The base class's traversal: every child reached by the action
  // (the switches hold whichChild SO_SWITCH_ALL).
  void plain(const SoBSPSwitch* sw) {
    const int which = sw->whichChild.getValue();
    if (which == SO_SWITCH_NONE) return;
    if (which >= 0) {
      if (which < sw->getNumChildren()) visit(sw->getChild(which), sw, which);
      return;
    }
    for (int i = 0; i < sw->getNumChildren(); i++) visit(sw->getChild(i), sw, i);
  }

  // A child's doAction: a switch traverses its own children; other nodes
  // are never handed to it (they carry no side bits).
  void childAction(const SoNode* child) {
    const SoBSPSwitch* sw = asSwitch(child);
    if (sw != nullptr) plain(sw);
  }

  void glRender(const SoBSPSwitch* sw) {
    if (sw->whichChild.getValue() == SO_SWITCH_NONE) return;
    const int flags = sw->sideFlags;
    const bool own = (flags & SoBSPSwitch::NO_PLANE) != 0 ||
                     (flags & (SoBSPSwitch::FRONT_SIDE | SoBSPSwitch::BACK_SIDE)) == 0;
    const bool eyeInFront = sw->plane != nullptr && sw->plane->isInHalfSpace(eye_);
    const int first = eyeInFront ? SoBSPSwitch::BACK_SIDE : SoBSPSwitch::FRONT_SIDE;
    const int second = eyeInFront ? SoBSPSwitch::FRONT_SIDE : SoBSPSwitch::BACK_SIDE;
    for (int i = 0; i < sw->getNumChildren(); i++) {
      const SoNode* child = sw->getChild(i);
      if (sw->plane != nullptr) {
        const SoBSPSwitch* cs = asSwitch(child);
        const int childSides = cs ? cs->sideFlags : 0;
        if (childSides & first) childAction(child);
        if (own) plain(sw);
        if (childSides & second) childAction(child);
      } else if (flags == 0 || (flags & SoBSPSwitch::NO_PLANE)) {
        if (i > 0 && sw->opaqueGroups) break;  // the repeats of opaque groups are left out
        plain(sw);
      }
    }
  }

  SbVec3f eye_;
  std::vector<GroupDraw>& out_;
};

}  // namespace

std::vector<GroupDraw> drawSequence(const SoNode* rootSwitch, const SbVec3f& eye) {
  std::vector<GroupDraw> draws;
  if (rootSwitch != nullptr) Replay(eye, draws).visit(rootSwitch, nullptr, 0);
  return draws;
}

std::vector<const BspNode*> paintingOrder(const TreeIndex& index, const SbVec3f& eye) {
  std::vector<const BspNode*> order;
  const BspTree& tree = index.tree();
  if (tree.root == nullptr || tree.root->switchNode == nullptr) return order;
  std::unordered_set<const BspNode*> seen;
  for (const GroupDraw& d : drawSequence(tree.root->switchNode, eye)) {
    const BspNode* leaf = index.nodeOfSwitch(d.leafSwitch);
    if (leaf != nullptr && seen.insert(leaf).second) order.push_back(leaf);
  }
  return order;
}
