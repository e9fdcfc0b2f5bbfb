// bspbench-render: frame times of the viewer's scene, rendered offscreen
// (Mesa's software OpenGL on an EGL pbuffer) while the camera circles the
// scene as the examiner viewer would turn it.
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/build_config.h"
#include "bsp/bsp_tree.h"
#include "flat_scene.h"
#include "frame_timer.h"
#include "orbit.h"
#include "render_options.h"
#include "scene/bsp_switch.h"
#include "offscreen/offscreen_gl.h"
#include "scene_variants.h"
#include "viewer_scene.h"

namespace {

// The library asks its GLX glue whether rendering is direct; an EGL context
// has no GLX record, and the warning says nothing about the measurement.
void filterDebugMessages(const SoError* error, void*) {
  const char* text = error->getDebugString().getString();
  if (!std::strstr(text, "glxglue_isdirect")) std::fprintf(stderr, "%s\n", text);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void measure(OffscreenContext& gl, const RenderOptions& o, const std::string& file,
             const BuildConfig& config) {
  ViewerScene scene;
  buildViewerScene(scene, file, config, SbViewportRegion(short(o.width), short(o.height)), 1);
  SoNode* rootSwitch = scene.tree->root->switchNode;
  if (o.copyTextures) giveGroupsOwnTextures(rootSwitch);
  if (o.noFaces) removeFaceSets(rootSwitch);

  // The examiner viewer puts a headlight in front of the user's scene.
  SoSeparator* frame = new SoSeparator;
  frame->ref();
  frame->addChild(new SoDirectionalLight);
  SoSeparator* shown = o.flat ? flattenGroups(scene.root, rootSwitch) : scene.root;
  frame->addChild(shown);
  if (o.rootCaching >= 0) {
    frame->renderCaching = o.rootCaching;
    shown->renderCaching = o.rootCaching;
  }

  SoGLRenderAction* action = gl.action();
  action->setTransparencyType(SoGLRenderAction::BLEND);  // the viewer's default
  const Orbit orbit(*scene.camera);
  const double first = renderFrame(action, frame).wall;
  for (int k = 0; k < 2; ++k) renderFrame(action, frame);

  std::vector<double> wall, cpu;
  double drawn = 0;
  for (int k = 0; k < o.frames; ++k) {
    orbit.place(*scene.camera, float(k) / float(o.frames));
    const FrameTime t = renderFrame(action, frame);
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
    drawn += t.triangles;
  }
  if (!o.shot.empty()) {
    static int number = 0;
    writeFrame(gl, frame, o.shot + "-" + std::to_string(++number) + ".ppm");
  }
  frame->unref();

  double wallSum = 0, cpuSum = 0;
  for (double v : wall) wallSum += v;
  for (double v : cpu) cpuSum += v;
  const double mean = wallSum / o.frames;
  std::printf("| %s | %s | %ld | %ld | %.0f | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n",
              file.substr(file.rfind('/') + 1).c_str(), config.name, scene.bspTriangles,
              scene.groups, drawn / o.frames, first, mean, median(wall), 1000.0 / mean,
              cpuSum / o.frames, median(cpu), *std::max_element(cpu.begin(), cpu.end()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions o;
  if (!parseRenderOptions(argc, argv, o)) {
    std::fputs(kRenderUsage, stderr);
    return 2;
  }
  OffscreenContext gl(o.width, o.height);
  if (!gl.ok()) {
    std::fprintf(stderr, "bspbench-render: %s\n", gl.error().c_str());
    return 1;
  }
  SoDebugError::setHandlerCallback(filterDebugMessages, nullptr);
  std::printf("%dx%d pixels, %d frames per turn\n\n", o.width, o.height, o.frames);
  std::printf(
      "| scene | configuration | BSP triangles | groups | triangles drawn per frame "
      "| first frame ms | ms/frame | median ms | frames/s | CPU ms/frame | median CPU ms "
      "| slowest CPU ms |\n|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const std::string& file : o.files)
    for (const BuildConfig* config : o.configs) measure(gl, o, file, *config);
  return 0;
}
