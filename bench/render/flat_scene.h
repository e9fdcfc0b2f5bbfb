// For comparison: the emitted texture groups drawn once each under a plain
// separator, without the switch tree; what the same geometry costs to draw
// when nothing orders it.
#pragma once

class SoNode;
class SoSeparator;

// A new separator (unreferenced) with the root's camera, light and shape
// hints (its first three children) followed by every texture group found
// below `rootSwitch`, in tree order.
SoSeparator* flattenGroups(SoSeparator* viewerRoot, SoNode* rootSwitch);
