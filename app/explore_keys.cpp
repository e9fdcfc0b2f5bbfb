// Keys and clicks that explore the tree: levels, planes, the eye's leaf,
// the painting order, picking and the panel.
#include "app/viewer_session.h"

void installTreeExplorer(ViewerSession&) {}
