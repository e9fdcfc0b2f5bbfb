// Keys and menus that change what is on show: settings and rebuilds,
// files, saving and closing.
#include "app/viewer_session.h"

void installSessionControls(ViewerSession&) {}
