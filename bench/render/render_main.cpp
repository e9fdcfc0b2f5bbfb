// bspbench-render: frame times of the viewer's scene, rendered offscreen
// (Mesa's software OpenGL on an EGL pbuffer) while the camera circles the
// scene as the examiner viewer would turn it.
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <array>
#include <chrono>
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
#include "walk.h"
#include "explore/tree_queries.h"
#include "explore/visible_view.h"
#include "pipeline/eye_camera.h"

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

// The walk: every frame drawn whole, then every frame with the eye leaf's
// visible set cut to the frustum, as the viewer's v draws it (the query and
// the switches' update are in the frame's time), twice over. The means are
// of all frames of a way.
void measureWalk(OffscreenContext& gl, const RenderOptions& o, const std::string& file,
                 const BuildConfig& config) {
  const SbViewportRegion viewport(short(o.width), short(o.height));
  ViewerScene scene;
  buildViewerScene(scene, file, config, viewport, 1, true);
  auto started = std::chrono::steady_clock::now();
  VisibleSetQuery query(*scene.tree);
  const TreeIndex index(*scene.tree);
  DrawnLeavesSwitch switches(index);
  const double portalsMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const WalkPath path = corridorWalk(query, o.cell, o.frames);
  const std::string name = file.substr(file.rfind('/') + 1);
  if (path.eyes.empty()) {
    std::printf("| %s | no corridor found |\n", name.c_str());
    return;
  }
  // Where the walk goes, to repeat it in the window (--eye, --look).
  std::fprintf(stderr, "%s: corridor from %g,%g,%g to %g,%g,%g\n", name.c_str(), path.eyes.front()[0],
               path.eyes.front()[1], path.eyes.front()[2], path.eyes.back()[0], path.eyes.back()[1],
               path.eyes.back()[2]);
  SoSeparator* frame = new SoSeparator;
  frame->ref();
  frame->addChild(new SoDirectionalLight);
  frame->addChild(scene.root);
  SoGLRenderAction* action = gl.action();
  action->setTransparencyType(SoGLRenderAction::BLEND);
  const SbVec3f first = path.eyes.front();
  const SbVec3f ahead = first + path.direction * path.length;
  placeEye(scene.camera, scene.root, viewport, {first[0], first[1], first[2]},
           std::array<float, 3>{ahead[0], ahead[1], ahead[2]});

  std::vector<double> whole, seen, update;
  double drawnWhole = 0, drawnSeen = 0;
  long setTriangles = 0;
  // Frames whose eye entered another leaf: the visible set is found again.
  std::vector<double> changedUpdate, steadySeen;
  int lastLeaf = -2;
  const float aspect = float(o.width) / float(o.height);
  // Two rounds of the two ways, in turns: a busy machine disturbs both alike.
  for (int round = 0; round < 4; ++round) {
    const int pass = round % 2;
    if (pass == 0) switches.clear();
    // Each round finds the sets again, as a first walk through the maze does.
    query.forgetSets();
    scene.camera->position = first;
    for (int k = 0; k < 3; ++k) renderFrame(action, frame);
    for (const SbVec3f& eye : path.eyes) {
      scene.camera->position = eye;
      double ms = 0;
      if (pass == 1) {
        started = std::chrono::steady_clock::now();
        const Frustum frustum(scene.camera->getViewVolume(aspect));
        const VisibleDrawing d = query.drawing(eye, &frustum);
        switches.show(d.drawn);
        setTriangles += d.drawnTriangles;
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        update.push_back(ms);
      }
      const FrameTime t = renderFrame(action, frame);
      (pass == 0 ? whole : seen).push_back(t.wall + ms);
      if (pass == 1) {
        const int leaf = query.leafAt(eye);
        if (leaf != lastLeaf)
          changedUpdate.push_back(ms);
        else
          steadySeen.push_back(t.wall + ms);
        lastLeaf = leaf;
      }
      (pass == 0 ? drawnWhole : drawnSeen) += t.triangles;
    }
    if (!o.shot.empty() && round >= 2)
      writeFrame(gl, frame, o.shot + (pass == 0 ? "-walk-all.ppm" : "-walk-seen.ppm"));
  }
  switches.clear();
  frame->unref();
  auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / double(v.size());
  };
  const double n = 2.0 * double(path.eyes.size());
  std::printf("| %s | %ld | %.1f | %zu | %.0f | %.1f | %.1f | %.0f | %.2f | %.1f | %.1f | %.0f | %.2f "
              "| %zu | %.1f | %.1f |\n",
              name.c_str(), scene.bspTriangles, path.length, path.eyes.size(), portalsMs, mean(whole),
              1000.0 / mean(whole), drawnWhole / n, mean(update), mean(seen), 1000.0 / mean(seen),
              double(setTriangles) / n, mean(whole) / mean(seen), changedUpdate.size(),
              changedUpdate.empty() ? 0.0 : mean(changedUpdate),
              steadySeen.empty() ? 0.0 : 1000.0 / mean(steadySeen));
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
  if (o.walk) {
    std::printf("%dx%d pixels, a walk of %d frames along a corridor at half the scene's height\n\n",
                o.width, o.height, o.frames);
    std::printf(
        "| scene | BSP triangles (empty leaves) | corridor length | frames | portals ms "
        "| everything ms/frame | frames/s | triangles drawn | v update ms | v ms/frame | v frames/s "
        "| v triangles in set and view | speed-up | leaf changes | v update ms at a change "
        "| v frames/s without a change |\n"
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const std::string& file : o.files)
      for (const BuildConfig* config : o.configs) measureWalk(gl, o, file, *config);
    return 0;
  }
  std::printf("%dx%d pixels, %d frames per turn\n\n", o.width, o.height, o.frames);
  std::printf(
      "| scene | configuration | BSP triangles | groups | triangles drawn per frame "
      "| first frame ms | ms/frame | median ms | frames/s | CPU ms/frame | median CPU ms "
      "| slowest CPU ms |\n|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const std::string& file : o.files)
    for (const BuildConfig* config : o.configs) measure(gl, o, file, *config);
  return 0;
}
