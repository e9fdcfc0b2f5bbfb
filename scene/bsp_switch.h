// SoBSPSwitch: a switch that orders its children by the eye's side of a plane.
#pragma once

#include <Inventor/SbPlane.h>
#include <Inventor/nodes/SoSwitch.h>

class SoGLRenderAction;

class SoBSPSwitch : public SoSwitch {
 public:
  // sideFlags bits.
  enum { FRONT_SIDE = 1, BACK_SIDE = 2, NO_PLANE = 4 };

  SoBSPSwitch();

  // Stores `plane` (may be null; not owned) and ORs `sides` into sideFlags.
  void setPlane(const SbPlane* plane, int sides);

  void GLRender(SoGLRenderAction* action) override;

  // Nothing drawn below one of these switches reaches a node after it: the
  // tree's switches hold only switches of this class and the leaves'
  // separators. The library asks this of every node beside the path when
  // it draws a delayed path (an annotation: the status line, the key list,
  // the marks drawn over the scene), and a plain switch answers by walking
  // its whole subtree, which for a tree of a hundred thousand leaves made
  // every such frame take a second.
  SbBool affectsState() const override { return FALSE; }

  const SbPlane* plane = nullptr;
  int sideFlags = 0;

  // Set by the emission on a leaf's switch whose groups are all opaque.
  // A switch without a plane repeats its own traversal once per child; for
  // opaque groups the repeats write the very pixels the first one wrote
  // (same triangles, same colours, same depths), so they are left out and
  // a leaf of k groups costs k group draws a frame instead of k * k. With
  // any translucent group every repeat is drawn, since each blends again.
  bool opaqueGroups = false;

 protected:
  // Reference counted: only the library deletes a switch.
  ~SoBSPSwitch() override;
};
