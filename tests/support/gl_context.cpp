/*
 * Gives tests an offscreen OpenGL context without a window system by loading EGL at run time and
 * creating a pbuffer on Mesa's surfaceless platform. egl() resolves the entry points once. The
 * constructor then takes the display, configuration, surface and context in order, stopping at the
 * first failure with a message in error_. Coin and a GL render action are set up only when every
 * step succeeds, so render does nothing otherwise, and the destructor releases whichever handles
 * were stored.
 */
#include "support/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/errors/SoDebugError.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// The entry points come from dlopen rather than linking, so a missing libEGL becomes an error_
// message. loaded is true only when all nine functions used later have resolved.
struct Egl {
  PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
  PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  PFNEGLBINDAPIPROC bindApi = nullptr;
  PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
  PFNEGLCREATEPBUFFERSURFACEPROC createPbuffer = nullptr;
  PFNEGLCREATECONTEXTPROC createContext = nullptr;
  PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
  PFNEGLDESTROYSURFACEPROC destroySurface = nullptr;
  bool loaded = false;
};

const Egl& egl() {
  // A function-local static is built once, on the first call. The library handle is never closed,
  // so the pointers stay valid.
  static Egl e = [] {
    Egl r;
    void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return r;
    r.getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
    if (!r.getProcAddress) return r;
    // Every function other than eglGetProcAddress is looked up through it, including the extension
    // eglGetPlatformDisplayEXT.
    auto get = [&](const char* name) { return reinterpret_cast<void*>(r.getProcAddress(name)); };
    r.getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get("eglGetPlatformDisplayEXT"));
    r.initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(get("eglInitialize"));
    r.bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(get("eglBindAPI"));
    r.chooseConfig = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(get("eglChooseConfig"));
    r.createPbuffer = reinterpret_cast<PFNEGLCREATEPBUFFERSURFACEPROC>(get("eglCreatePbufferSurface"));
    r.createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(get("eglCreateContext"));
    r.makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(get("eglMakeCurrent"));
    r.destroyContext = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(get("eglDestroyContext"));
    r.destroySurface = reinterpret_cast<PFNEGLDESTROYSURFACEPROC>(get("eglDestroySurface"));
    r.loaded = r.getPlatformDisplay && r.initialize && r.bindApi && r.chooseConfig &&
               r.createPbuffer && r.createContext && r.makeCurrent && r.destroyContext &&
               r.destroySurface;
    return r;
  }();
  return e;
}

// Coin looks for a GLX context to ask whether rendering is direct; with an
// EGL context there is none, and the warning says nothing about the test.
void filterDebugMessages(const SoError* error, void*) {
  const char* text = error->getDebugString().getString();
  // Only messages that contain that name are dropped; every other message is printed to stderr.
  if (std::strstr(text, "glxglue_isdirect")) return;
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace

OffscreenGL::OffscreenGL(int width, int height) : width_(width), height_(height) {
  const Egl& e = egl();
  if (!e.loaded) {
    error_ = "libEGL.so.1 (with eglGetPlatformDisplayEXT) could not be loaded";
    return;
  }
  EGLDisplay display =
      e.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !e.initialize(display, &major, &minor)) {
    error_ = "no EGL display on Mesa's surfaceless platform";
    return;
  }
  // Each handle goes into its member as soon as it exists, so the destructor can release it even
  // when a later step returns early.
  display_ = display;
  if (!e.bindApi(EGL_OPENGL_API)) {
    error_ = "eglBindAPI(EGL_OPENGL_API) failed";
    return;
  }
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                                  EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                  EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // Asks for one matching configuration. configs reports how many came back, and zero counts as a
  // failure even when the call itself succeeds.
  if (!e.chooseConfig(display, configAttribs, &config, 1, &configs) || configs < 1) {
    error_ = "no RGB8 + depth 24 pbuffer configuration";
    return;
  }
  const EGLint pbufferAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = e.createPbuffer(display, config, pbufferAttribs);
  if (surface == EGL_NO_SURFACE) {
    error_ = "eglCreatePbufferSurface failed";
    return;
  }
  surface_ = surface;
  EGLContext context = e.createContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    error_ = "eglCreateContext failed";
    return;
  }
  context_ = context;
  if (!e.makeCurrent(display, surface, surface, context)) {
    error_ = "eglMakeCurrent failed";
    return;
  }
  // Coin is initialised only after the context is current. The debug handler replaces Coin's
  // default for the rest of the process.
  SoDB::init();
  SoDebugError::setHandlerCallback(filterDebugMessages, nullptr);
  action_ = new SoGLRenderAction(SbViewportRegion(short(width_), short(height_)));
  // A unique cache context keeps Coin's GL caches for this action apart from those of any other
  // context.
  action_->setCacheContext(SoGLCacheContextElement::getUniqueCacheContext());
  ok_ = true;
}

OffscreenGL::~OffscreenGL() {
  delete action_;
  const Egl& e = egl();
  if (!display_) return;
  // The context is released from being current before it and the surface are destroyed.
  e.makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) e.destroyContext(display_, context_);
  if (surface_) e.destroySurface(display_, surface_);
}

void OffscreenGL::render(SoNode* scene) {
  if (ok_) action_->apply(scene);
}
