/*
 * Copies the viewer root's first three children and every non-switch node under the switch tree
 * into one new separator, depth first.
 */
#include "flat_scene.h"

#include <Inventor/nodes/SoSeparator.h>

#include "scene/bsp_switch.h"

namespace {
void addGroups(SoNode* node, SoSeparator* out) {
  auto* sw = dynamic_cast<SoBSPSwitch*>(node);
  // A non-switch root adds nothing.
  if (!sw) return;
  for (int i = 0; i < sw->getNumChildren(); ++i) {
    SoNode* child = sw->getChild(i);
    if (dynamic_cast<SoBSPSwitch*>(child))
      addGroups(child, out);
    else
      out->addChild(child);
  }
}
}  // namespace

SoSeparator* flattenGroups(SoSeparator* viewerRoot, SoNode* rootSwitch) {
  SoSeparator* flat = new SoSeparator;
  for (int i = 0; i < 3 && i < viewerRoot->getNumChildren(); ++i)
    flat->addChild(viewerRoot->getChild(i));
  addGroups(rootSwitch, flat);
  return flat;
}
