// SoBSPSwitch: orders the traversal of its children by the side of its plane
// on which the eye lies.
#include "scene/bsp_switch.h"

#include <Inventor/SbMatrix.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoCacheElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>

SoBSPSwitch::SoBSPSwitch() : SoSwitch() {
  plane = nullptr;
  sideFlags = 0;
}

SoBSPSwitch::~SoBSPSwitch() = default;

void SoBSPSwitch::setPlane(const SbPlane* p, int sides) {
  plane = p;
  sideFlags |= sides;
}

namespace {
// Side bits of a child; nodes other than switches of this class carry none.
int sidesOf(SoNode* child) {
  const SoBSPSwitch* sw = dynamic_cast<const SoBSPSwitch*>(child);
  return sw ? sw->sideFlags : 0;
}
}  // namespace

void SoBSPSwitch::GLRender(SoGLRenderAction* action) {
  SoState* state = action->getState();
  // The order depends on the eye, which a render cache would not notice:
  // keep every separator above from replaying an old traversal.
  SoCacheElement::invalidate(state);
  // A switch that shows no child draws nothing, however it is reached: a
  // child's doAction honours whichChild, but a switch reached through its
  // parent's own traversal comes here directly.
  if (whichChild.getValue() == SO_SWITCH_NONE) return;

  const SbMatrix& mm = SoModelMatrixElement::get(state);
  const SbViewVolume& vv = SoViewVolumeElement::get(state);
  SbVec3f worldcenter;
  mm.multVecMatrix(vv.getProjectionPoint(), worldcenter);

  const bool ownTraversal =
      (sideFlags & NO_PLANE) != 0 || (sideFlags & (FRONT_SIDE | BACK_SIDE)) == 0;
  // The eye's side cannot change within one call.
  const bool eyeInFront = plane != nullptr && plane->isInHalfSpace(worldcenter);
  const int firstSide = eyeInFront ? BACK_SIDE : FRONT_SIDE;
  const int secondSide = eyeInFront ? FRONT_SIDE : BACK_SIDE;

  for (int i = 0; i < getNumChildren(); i++) {
    SoNode* child = getChild(i);
    if (plane) {
      // Children go through doAction, never their own GLRender; the own
      // traversal is the base class's, never a virtual call on this node.
      const int childSides = sidesOf(child);
      if (childSides & firstSide) child->doAction(action);
      if (ownTraversal) SoSwitch::doAction(action);
      if (childSides & secondSide) child->doAction(action);
    } else if (sideFlags == 0 || (sideFlags & NO_PLANE)) {
      if (i > 0 && opaqueGroups) break;
      SoSwitch::doAction(action);
    }
  }
}
