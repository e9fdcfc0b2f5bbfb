// Rendering a scene without a window: an OpenGL context on an EGL pbuffer of
// Mesa's surfaceless platform, which needs neither a display nor a GPU.
// libEGL and the GL entry points are looked up at run time, so programs that
// never render offscreen carry no extra link dependency.
#pragma once

#include <Inventor/SbColor.h>

#include <string>
#include <vector>

class SoGLRenderAction;
class SoNode;

class OffscreenContext {
 public:
  // Creates a width x height pbuffer context and makes it current on this
  // thread. Initialises the scene-graph library if that has not happened.
  OffscreenContext(int width, int height);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  // Whether the context exists and is current; otherwise error() says why.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The render action over the whole pbuffer, for callers that adjust it
  // (transparency type and so on). Null unless ok().
  SoGLRenderAction* action() const { return action_; }

  // Clears to `background`, renders `scene` once with the render action
  // and reads the pixels back: width x height x 3 bytes (RGB), rows from
  // the top of the image down. False, with error() set, when that fails.
  bool render(SoNode* scene, const SbColor& background, std::vector<unsigned char>& rgb);

 private:
  bool ok_ = false;
  std::string error_;
  int width_, height_;
  void* display_ = nullptr;
  void* surface_ = nullptr;
  void* context_ = nullptr;
  SoGLRenderAction* action_ = nullptr;
};
