// The order in which the switch hierarchy draws the leaves' geometry groups
// for an eye position, worked out without rendering: the same steps as
// SoBSPSwitch::GLRender, applied to the switches themselves.
#pragma once

#include <Inventor/SbVec3f.h>

#include <vector>

class BspNode;
class SoNode;
class TreeIndex;

struct GroupDraw {
  const SoNode* leafSwitch;  // the switch whose child is drawn
  int group;                 // the child's position under that switch
};
inline bool operator==(const GroupDraw& a, const GroupDraw& b) {
  return a.leafSwitch == b.leafSwitch && a.group == b.group;
}

// Every draw of a geometry group in one frame, in order, when the render
// action reaches `rootSwitch` with the eye at `eye` (in the switch's
// coordinates). Groups are drawn more than once per frame: the root's own
// traversals repeat, and so does every group of a switch without a plane.
std::vector<GroupDraw> drawSequence(const SoNode* rootSwitch, const SbVec3f& eye);

// The built leaves in the order of their first draw for the eye.
std::vector<const BspNode*> paintingOrder(const TreeIndex& index, const SbVec3f& eye);
