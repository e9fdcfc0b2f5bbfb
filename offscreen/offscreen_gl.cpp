/*
 * Renders without a window on an OpenGL context over an EGL pbuffer. entry() opens libEGL once per
 * process and resolves every EGL and GL function through eglGetProcAddress. The constructor goes
 * from display to API, configuration, pbuffer and context, then makes the context current; it
 * stops at the first failure with error_ set and ok_ false, keeping the handles already made for
 * the destructor. render clears, applies the library's render action, drains leftover GL errors,
 * reads the pixels and turns them top-down. The destructor lets the library free its caches while
 * the context is current, then destroys the context and surface.
 */
#include "offscreen/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/misc/SoContextHandler.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// The EGL and GL entry points used here, looked up once per process.
struct Entry {
  // This one comes from dlsym; every other pointer is resolved through it, so it is filled first.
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

  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*clear)(GLbitfield) = nullptr;
  void (*enable)(GLenum) = nullptr;
  void (*pixelStorei)(GLenum, GLint) = nullptr;
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  void (*finish)() = nullptr;
  GLenum (*getError)() = nullptr;

  // True only when every pointer below was found; the constructor goes no further otherwise.
  bool loaded = false;
};

template <typename F>
void lookUp(const Entry& e, F& f, const char* name) {
  // A name that cannot be resolved leaves the pointer null, which the `loaded` check catches.
  f = reinterpret_cast<F>(e.getProcAddress(name));
}

const Entry& entry() {
  // A function-local static is initialised once, so a missing library is tried only once per
  // process. The dlopen handle is kept open, so the pointers stay valid.
  static const Entry e = [] {
    Entry r;
    void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return r;
    r.getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
    if (!r.getProcAddress) return r;
    lookUp(r, r.getPlatformDisplay, "eglGetPlatformDisplayEXT");
    lookUp(r, r.initialize, "eglInitialize");
    lookUp(r, r.bindApi, "eglBindAPI");
    lookUp(r, r.chooseConfig, "eglChooseConfig");
    lookUp(r, r.createPbuffer, "eglCreatePbufferSurface");
    lookUp(r, r.createContext, "eglCreateContext");
    lookUp(r, r.makeCurrent, "eglMakeCurrent");
    lookUp(r, r.destroyContext, "eglDestroyContext");
    lookUp(r, r.destroySurface, "eglDestroySurface");
    // Mesa hands out core GL functions through eglGetProcAddress too.
    lookUp(r, r.clearColor, "glClearColor");
    lookUp(r, r.clear, "glClear");
    lookUp(r, r.enable, "glEnable");
    lookUp(r, r.pixelStorei, "glPixelStorei");
    lookUp(r, r.readPixels, "glReadPixels");
    lookUp(r, r.finish, "glFinish");
    lookUp(r, r.getError, "glGetError");
    r.loaded = r.getPlatformDisplay && r.initialize && r.bindApi && r.chooseConfig &&
               r.createPbuffer && r.createContext && r.makeCurrent && r.destroyContext &&
               r.destroySurface && r.clearColor && r.clear && r.enable && r.pixelStorei && r.readPixels &&
               r.finish && r.getError;
    return r;
  }();
  return e;
}

// The library asks its GLX glue whether rendering is direct; with an EGL
// context there is no GLX context and the warning means nothing. Every
// other message goes to the handler that was in place.
struct DebugFilter {
  // The handler in place when render began, restored once the scene has been applied.
  SoErrorCB* previous = nullptr;
  void* previousData = nullptr;
};

void filterDebugMessage(const SoError* error, void* data) {
  const DebugFilter* filter = static_cast<const DebugFilter*>(data);
  // Only messages naming glxglue_isdirect are dropped.
  if (std::strstr(error->getDebugString().getString(), "glxglue_isdirect")) return;
  if (filter->previous)
    filter->previous(error, filter->previousData);
  else
    std::fprintf(stderr, "%s\n", error->getDebugString().getString());
}

}  // namespace

OffscreenContext::OffscreenContext(int width, int height) : width_(width), height_(height) {
  const Entry& e = entry();
  if (!e.loaded) {
    error_ = "libEGL.so.1 (with eglGetPlatformDisplayEXT and the GL entry points) is not available";
    return;
  }
  if (width < 1 || height < 1) {
    error_ = "the image size must be at least 1x1";
    return;
  }
  // The surfaceless platform needs no window system. Because EGL_DEFAULT_DISPLAY is used, every
  // context shares the one display.
  EGLDisplay display =
      e.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !e.initialize(display, &major, &minor)) {
    error_ = "no EGL display on Mesa's surfaceless platform";
    return;
  }
  // Stored only once initialised, so the destructor releases the display only when it was made.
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
  // Only one configuration is asked for; a count below 1 means none matched the RGB8, depth 24
  // pbuffer attributes.
  if (!e.chooseConfig(display, configAttribs, &config, 1, &configs) || configs < 1) {
    error_ = "no RGB8 + depth 24 pbuffer configuration";
    return;
  }
  const EGLint pbufferAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = e.createPbuffer(display, config, pbufferAttribs);
  if (surface == EGL_NO_SURFACE) {
    error_ = "eglCreatePbufferSurface failed for " + std::to_string(width) + "x" +
             std::to_string(height);
    return;
  }
  surface_ = surface;
  // The context shares with no other context and takes EGL's default attributes.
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
  // Initialisation comes before the render action is created, since the action needs the library
  // set up.
  SoDB::init();
  action_ = new SoGLRenderAction(SbViewportRegion(short(width_), short(height_)));
  // The library keys its GL resources (textures, display lists) by this id;
  // a fresh one keeps them apart from any other context of the process.
  action_->setCacheContext(SoGLCacheContextElement::getUniqueCacheContext());
  // Reached only when every step above succeeded; render refuses to run otherwise.
  ok_ = true;
}

OffscreenContext::~OffscreenContext() {
  const Entry& e = entry();
  if (action_) {
    // The library frees what it keeps for this context (display lists,
    // texture objects) while the context is still current.
    e.makeCurrent(display_, surface_, surface_, context_);
    // Tells the library that this cache context goes away, so it frees the GL objects it keyed by
    // that id.
    SoContextHandler::destructingContext(action_->getCacheContext());
    delete action_;
  }
  // Without a display no surface or context was created either.
  if (!display_) return;
  // The context is released from the thread before it and its surface are destroyed.
  e.makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) e.destroyContext(display_, context_);
  if (surface_) e.destroySurface(display_, surface_);
}

bool OffscreenContext::render(SoNode* scene, const SbColor& background,
                              std::vector<unsigned char>& rgb) {
  if (!ok_) return false;
  const Entry& e = entry();
  // Another context may have become current since the constructor, so this one is made current
  // again for each render.
  if (!e.makeCurrent(display_, surface_, surface_, context_)) {
    error_ = "eglMakeCurrent failed";
    return false;
  }

  // The filter lives on the stack, so the previous handler must be restored before returning,
  // which happens right after the render.
  DebugFilter filter{SoDebugError::getHandlerCallback(), SoDebugError::getHandlerData()};
  SoDebugError::setHandlerCallback(filterDebugMessage, &filter);

  e.clearColor(background[0], background[1], background[2], 1.0f);
  e.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // A viewer's GL widget turns depth testing on; the library does not.
  e.enable(GL_DEPTH_TEST);
  action_->apply(scene);
  // Waits until rendering has finished before the pixels are read.
  e.finish();

  SoDebugError::setHandlerCallback(filter.previous, filter.previousData);

  // Errors the library's own calls left behind are not the readback's.
  for (int i = 0; i < 32 && e.getError() != GL_NO_ERROR; i++) {
  }

  const size_t row = 3 * static_cast<size_t>(width_);
  std::vector<unsigned char> bottomUp(row * static_cast<size_t>(height_));
  // Rows are packed without padding. Under the default alignment of 4, a width of 5 would give
  // 15-byte rows padded to 16, and the reads would run past the buffer.
  e.pixelStorei(GL_PACK_ALIGNMENT, 1);
  e.readPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  // Errors were drained before the read, so an error here belongs to readPixels.
  const GLenum glError = e.getError();
  if (glError != GL_NO_ERROR) {
    char text[64];
    std::snprintf(text, sizeof text, "OpenGL error 0x%04x while reading the pixels back", glError);
    error_ = text;
    return false;
  }
  // GL returns the bottom row first.
  rgb.resize(bottomUp.size());
  // Image row y takes GL row height-1-y; with a height of 4, row 0 takes GL row 3 and row 3 takes
  // GL row 0.
  for (int y = 0; y < height_; y++)
    std::memcpy(&rgb[row * static_cast<size_t>(y)],
                &bottomUp[row * static_cast<size_t>(height_ - 1 - y)], row);
  return true;
}
