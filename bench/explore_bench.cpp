// bspbench-explore: what switching a tree view costs on a large maze, and
// whether the painting-order playback keeps the normal view's frame time.
//
//   bspbench-explore [--triangles N] [--frames K] [--work DIR]
//
// Builds the maze as the reference program does, then times every view
// change of the tree explorer (scene-side work, no rebuild), and renders
// frames offscreen in the normal view, a level view and half-way through
// the playback. Prints one line per measurement.
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bsp/bsp_tree.h"
#include "mazegen.h"
#include "explore/tree_explorer.h"
#include "offscreen/offscreen_gl.h"
#include "pipeline/pipeline.h"

namespace {

// Seconds on the steady clock; only differences between two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  long long triangles = 100000;
  int frames = 5;
  // Default work directory under the system temporary directory; --work replaces it.
  std::string work = std::filesystem::temp_directory_path() / "bspbench-explore";
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--triangles") && i + 1 < argc) triangles = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--work") && i + 1 < argc) work = argv[++i];
    else {
      std::fprintf(stderr, "usage: bspbench-explore [--triangles N] [--frames K] [--work DIR]\n");
      return 2;
    }
  }

  OffscreenContext gl(640, 480);  // also initialises the library
  if (!gl.ok()) {
    std::fprintf(stderr, "bspbench-explore: no offscreen context: %s\n", gl.error().c_str());
    return 1;
  }
  mazegen::MazeOptions options;
  options.textureSize = 64;
  mazegen::fitTriangles(options, triangles);
  const std::string file = mazegen::writeMaze(options, work);

  // Default settings, as the reference program builds; built owns the tree and the scene that is
  // rendered.
  std::unique_ptr<BuiltScene> built = runPipeline(file, PipelineSettings());
  BspTree* tree = built->tree.get();
  SoSeparator* root = built->root;
  SoPerspectiveCamera* camera = built->camera;
  // Harvest and build in milliseconds, summed and turned into seconds: 1200 ms and 3400 ms give
  // 4.6 s.
  const double buildSeconds = (built->times.harvestMs + built->times.buildMs) / 1000;
  // Frames the whole scene at the 640 by 480 aspect before any frame is timed, so every view is
  // measured from the same camera.
  camera->viewAll(root, SbViewportRegion(640, 480), 1.0f);
  std::printf("maze %s: %d triangles, %d after partitioning, %d nodes, built in %.2f s\n",
              file.c_str(), tree->origVertexCount / 3, tree->bspVertexCount / 3, tree->nodeCount,
              buildSeconds);

  std::vector<unsigned char> rgb;
  // Three untimed frames, then the mean of `frames` timed ones: five frames taking 0.25 s in all
  // give 0.05 s per frame.
  auto frameSeconds = [&] {
    // The first frames upload textures and build the separators' caches.
    for (int i = 0; i < 3; i++) gl.render(root, SbColor(0.2f, 0.2f, 0.2f), rgb);
    const double start = now();
    for (int i = 0; i < frames; i++) gl.render(root, SbColor(0.2f, 0.2f, 0.2f), rgb);
    return (now() - start) / frames;
  };
  const double normalFrame = frameSeconds();

  double worst = 0;
  // Times one view change, prints it in milliseconds and keeps the slowest of all switches, which
  // is checked against 100 ms at the end.
  auto timed = [&](const char* what, auto&& change) {
    const double start = now();
    change();
    const double ms = 1000 * (now() - start);
    worst = std::max(worst, ms);
    std::printf("switch %-28s %8.1f ms\n", what, ms);
  };
  TreeExplorer* views = nullptr;
  // Every later switch calls through views, so this construction must come first.
  timed("first key (index the tree)", [&] { views = new TreeExplorer(*tree, root); });
  timed("level 1", [&] { views->setLevel(1); });
  timed("level 2", [&] { views->setLevel(2); });
  timed("deepest level", [&] { views->setLevel(views->index().deepestLevel()); });
  // Measured while the deepest level is still shown, before going back to normal.
  const double levelFrame = frameSeconds();
  timed("back to normal", [&] { views->setLevel(0); });
  timed("planes on", [&] { views->setPlanesShown(true); });
  timed("planes off", [&] { views->setPlanesShown(false); });
  timed("eye cell on", [&] { views->setEyeFollowed(true, camera); });
  timed("eye cell off", [&] { views->setEyeFollowed(false, nullptr); });
  timed("panel on", [&] { views->setPanelShown(true); });
  timed("playback start", [&] { views->startPlayback(camera->position.getValue(), 3); });
  // Reveals half of the painting order: with an order of 10000 leaves, 5000 are shown when the
  // next frame is timed.
  timed("playback half-way", [&] { views->reveal(views->orderLength() / 2); });
  const double playFrame = frameSeconds();
  timed("playback one more leaf", [&] { views->reveal(views->revealed() + 1); });
  timed("every view off", [&] { views->reset(); });
  // Measured after reset, to see whether leaving every view brings the frame back to the normal
  // view's cost.
  const double backFrame = frameSeconds();
  // The explorer goes while the tree and the scene root it was given still exist.
  delete views;

  std::printf("frame normal view          %8.1f ms\n", 1000 * normalFrame);
  // Each frame is set against the normal view; 1.00 x means the same cost.
  std::printf("frame level view           %8.1f ms  (%.2f x normal)\n", 1000 * levelFrame,
              levelFrame / normalFrame);
  std::printf("frame during playback      %8.1f ms  (%.2f x normal)\n", 1000 * playFrame,
              playFrame / normalFrame);
  std::printf("frame after leaving        %8.1f ms  (%.2f x normal)\n", 1000 * backFrame,
              backFrame / normalFrame);
  std::printf("slowest switch             %8.1f ms  (limit 100 ms: %s)\n", worst,
              worst <= 100 ? "kept" : "exceeded");
  // Releases the scene and tree while the offscreen context, declared earlier, is still alive.
  built.reset();
  return 0;
}
