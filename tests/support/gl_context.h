// An offscreen OpenGL context for render tests that need no display: an EGL
// pbuffer on Mesa's surfaceless platform, made current on this thread.
// libEGL is loaded at run time, so test programs need no extra link flags.
#pragma once

#include <string>

class SoGLRenderAction;
class SoNode;

class OffscreenGL {
 public:
  explicit OffscreenGL(int width = 64, int height = 64);
  ~OffscreenGL();
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;

  // Whether the context exists and is current; otherwise error() says why.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Renders `scene` once with an SoGLRenderAction over the whole pbuffer.
  void render(SoNode* scene);

 private:
  bool ok_ = false;
  std::string error_;
  int width_, height_;
  void* display_ = nullptr;
  void* surface_ = nullptr;
  void* context_ = nullptr;
  SoGLRenderAction* action_ = nullptr;
};
