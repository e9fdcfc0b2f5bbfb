/*
 * Builds comparison variants of an emitted scene by editing each group in place. forEachGroup
 * descends through nested SoBSPSwitch nodes, hands each SoSeparator child to a change function and
 * sums the counts it returns. One change swaps a group's first SoTexture2 for a private copy; the
 * other removes its first SoIndexedFaceSet.
 */
#include "scene_variants.h"

#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>

#include "scene/bsp_switch.h"

namespace {
// Applies `change` to every group below the switch `node`; sums its results.
template <typename Change>
long forEachGroup(SoNode* node, Change change) {
  // Recursion stops at any node that is not a switch, so only separators reachable through
  // switches are changed.
  auto* sw = dynamic_cast<SoBSPSwitch*>(node);
  if (!sw) return 0;
  long n = 0;
  for (int i = 0; i < sw->getNumChildren(); ++i) {
    SoNode* child = sw->getChild(i);
    if (auto* group = dynamic_cast<SoSeparator*>(child))
      n += change(group);
    else
      n += forEachGroup(child, change);
  }
  return n;
}

long replaceIn(SoSeparator* group) {
  for (int k = 0; k < group->getNumChildren(); ++k) {
    auto* shared = dynamic_cast<SoTexture2*>(group->getChild(k));
    if (!shared) continue;
    SbVec2s size;
    int components = 0;
    const unsigned char* bytes = shared->image.getValue(size, components);
    SoTexture2* own = new SoTexture2;
    // COPY gives the new node its own image bytes, so groups that shared one texture node each end
    // up with a separate image.
    own->image.setValue(size, components, bytes, SoSFImage::COPY);
    own->model = shared->model.getValue();
    // Only the first texture of a group is replaced, and returning at once means the loop never
    // continues over the changed child list.
    group->replaceChild(k, own);
    return 1;
  }
  return 0;
}
}  // namespace

long giveGroupsOwnTextures(SoNode* rootSwitch) { return forEachGroup(rootSwitch, replaceIn); }

long removeFaceSets(SoNode* rootSwitch) {
  return forEachGroup(rootSwitch, [](SoSeparator* group) -> long {
    for (int k = 0; k < group->getNumChildren(); ++k)
      if (group->getChild(k)->isOfType(SoIndexedFaceSet::getClassTypeId())) {
        group->removeChild(k);
        return 1;
      }
    return 0;
  });
}
