// Kept apart from the entry: Xlib's macros (Always, None, Bool, ...) clash
// with ordinary names in the rest of the program.
#include "app/display_check.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool displayAvailable(const char* program) {
  // Only the X platform is checked; another Qt platform plugin is Qt's business.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0' && std::strcmp(platform, "xcb") != 0) return true;

  Display* display = XOpenDisplay(nullptr);
  if (display != nullptr) {
    XCloseDisplay(display);
    return true;
  }
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    std::fprintf(stderr, "%s: cannot open a window: DISPLAY is not set\n", program);
  } else {
    std::fprintf(stderr, "%s: cannot open the X display \"%s\"; is an X server running there?\n",
                 program, name);
  }
  return false;
}
