/*
 * Runs one inspection without a window: loads the scene, partitions it with settings made from the
 * options, copies pointers to the built tree, root, camera, seed and times into the run, and
 * places the camera. The camera is set in three steps whose order matters. aimCamera turns it
 * along the view direction, viewAll then frames the root from that direction, and placeEye last
 * moves it to the eye when one is given. If the steps were swapped, view-all would undo the eye.
 */
#include "inspect_run.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cmath>
#include <cstdio>

#include "bsp/bsp_tree.h"
#include "eye_view.h"
#include "pipeline/progress_line.h"

PipelineSettings inspectSettings(const InspectOptions& options) {
  PipelineSettings settings;
  settings.config = options.config;
  settings.overrides = options;
  return settings;
}

void aimCamera(SoPerspectiveCamera* camera, const InspectOptions& options) {
  if (!options.viewDirection) return;
  const auto& d = *options.viewDirection;
  const SbVec3f direction(d[0], d[1], d[2]);
  // Keep +y up unless the camera looks straight along it.
  const SbVec3f up = std::fabs(direction[0]) + std::fabs(direction[2]) > 0.0f ? SbVec3f(0.0f, 1.0f, 0.0f)
                                                                              : SbVec3f(0.0f, 0.0f, -1.0f);
  // The camera sits at minus the direction, so pointing it at the origin makes it look along the
  // direction; for example 0,0,-1 puts it at 0,0,1. Its distance does not matter because viewAll
  // moves it afterwards.
  camera->position.setValue(-direction);
  camera->pointAt(SbVec3f(0.0f, 0.0f, 0.0f), up);
}

bool runInspection(const InspectOptions& options, InspectRun& run, std::string& error,
                   ProgressLine* progress) {
  // Only an enabled progress line receives pipeline callbacks; a disabled or absent one gives a
  // null observer.
  PipelineObserver* observer = progress && progress->enabled() ? progress : nullptr;
  std::unique_ptr<LoadedScene> scene = loadScene(options.scene, FileCheck::Strict, observer,
                                                 readSettingsFor(options.read, options));
  // A file that reads but holds nothing to partition is reported as such
  // (a warning, status 0), a file that cannot be read is an error.
  if (scene->unreadable()) {
    error = scene->problem;
    return false;
  }
  // run.built owns the tree and the scene. The raw pointers copied below stay valid only while
  // run.built lives.
  run.built = partitionScene(*scene, inspectSettings(options), observer);
  BuiltScene& built = *run.built;
  for (const std::string& w : built.warnings) std::fprintf(stderr, "bspmaze-inspect: %s\n", w.c_str());
  run.tree = built.tree.get();
  run.root = built.root;
  run.camera = built.camera;
  run.seed = built.seed;
  run.times = built.times;
  // True only when the tree has an overlay node and that node is a direct child of the root;
  // findChild returns -1 when it is not.
  run.overlayAttached =
      run.tree->overlayNode() && run.root->findChild(run.tree->overlayNode()) >= 0;

  aimCamera(run.camera, options);
  // The short casts fit because option parsing caps each size at 16384.
  run.camera->viewAll(run.root, SbViewportRegion(short(options.width), short(options.height)),
                      1.0f);
  placeEye(run.camera, run.root, options);
  return true;
}
