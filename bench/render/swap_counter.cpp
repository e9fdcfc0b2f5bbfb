// A preload library for timing the real viewer: it wraps glXSwapBuffers,
// counts the frames the program shows and appends "<seconds> <frames>" to
// the file named by BSPBENCH_SWAP_LOG after every swap, so a script can
// compute the frame rate over any interval.
#include <GL/glx.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
using SwapFn = void (*)(Display*, GLXDrawable);

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
  static SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  static std::FILE* log = [] {
    const char* path = std::getenv("BSPBENCH_SWAP_LOG");
    return path ? std::fopen(path, "a") : nullptr;
  }();
  static long frames = 0;
  real(display, drawable);
  ++frames;
  if (log) {
    std::fprintf(log, "%.6f %ld\n", now(), frames);
    std::fflush(log);
  }
}
