/*
 * Times single frames of a scene graph in the current OpenGL context, counting primitives with a
 * query, and writes a rendered frame as a binary PPM.
 */
#include "frame_timer.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <Inventor/SbColor.h>
#include <Inventor/actions/SoGLRenderAction.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "offscreen/offscreen_gl.h"

namespace {
const SbColor kBackground(0.2f, 0.2f, 0.2f);  // the viewer's

double cpuMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
}  // namespace

FrameTime renderFrame(SoGLRenderAction* action, SoNode* scene) {
  // One query object for the whole process, made on first use, so every call must run in the
  // context it was made in.
  static GLuint query = 0;
  if (!query) glGenQueries(1, &query);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuMilliseconds();

  glClearColor(kBackground[0], kBackground[1], kBackground[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);  // the viewer's GL widget turns it on; Coin does not
  glBeginQuery(GL_PRIMITIVES_GENERATED, query);
  action->apply(scene);
  glEndQuery(GL_PRIMITIVES_GENERATED);
  // glFinish comes before the clock stops, so the wall time includes the GL work and not only its
  // submission.
  glFinish();

  FrameTime f;
  f.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count();
  f.cpu = cpuMilliseconds() - cpuStart;
  GLuint triangles = 0;
  // GL_QUERY_RESULT waits until the count is available.
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &triangles);
  f.triangles = triangles;
  return f;
}

bool writeFrame(OffscreenContext& gl, SoNode* scene, const std::string& path) {
  glEnable(GL_DEPTH_TEST);
  std::vector<unsigned char> rgb;
  if (!gl.render(scene, kBackground, rgb)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", gl.width(), gl.height());
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  // A short write or a failed close both give false.
  return std::fclose(f) == 0 && ok;
}
