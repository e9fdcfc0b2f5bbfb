/*
 * Counts the groups an emission produced by walking nested SoBSPSwitch nodes, where every
 * separator child of a switch is one group. It collects the SoTexture2 children of those groups in
 * a set, so a texture node shared by many groups counts only once.
 */
#include "scene_census.h"

#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>

#include <set>

#include "scene/bsp_switch.h"

namespace {
void walk(SoNode* node, SceneCensus& c, std::set<const SoNode*>& textures) {
  auto* sw = dynamic_cast<SoBSPSwitch*>(node);
  if (!sw) return;
  for (int i = 0; i < sw->getNumChildren(); ++i) {
    SoNode* child = sw->getChild(i);
    if (child->isOfType(SoSeparator::getClassTypeId())) {
      ++c.groups;
      auto* group = static_cast<SoSeparator*>(child);
      for (int k = 0; k < group->getNumChildren(); ++k)
        if (group->getChild(k)->isOfType(SoTexture2::getClassTypeId()))
          textures.insert(group->getChild(k));
    } else {
      // Other children are walked only if they are switches themselves; any other node adds
      // nothing.
      walk(child, c, textures);
    }
  }
}
}  // namespace

SceneCensus countEmitted(SoNode* rootSwitch) {
  SceneCensus c;
  std::set<const SoNode*> textures;
  walk(rootSwitch, c, textures);
  c.textureNodes = static_cast<long>(textures.size());
  return c;
}
