// One timed frame in the current OpenGL context: cleared as the viewer
// clears, rendered, finished.
#pragma once

#include <string>

class OffscreenContext;
class SoGLRenderAction;
class SoNode;

struct FrameTime {
  double wall = 0;          // milliseconds, clear to glFinish
  double cpu = 0;           // CPU milliseconds of the whole process (renderer
                            // threads included), which a busy machine disturbs
                            // far less than the wall clock
  unsigned triangles = 0;   // primitives the frame sent down the pipeline
};

FrameTime renderFrame(SoGLRenderAction* action, SoNode* scene);

// Renders `scene` once more and writes it as a binary PPM to `path`.
bool writeFrame(OffscreenContext& gl, SoNode* scene, const std::string& path);
