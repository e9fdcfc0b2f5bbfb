#include "inspect_run.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/build_config.h"
#include "bsp/bsp_tree.h"
#include "harvest/texture.h"
#include "scene/progress.h"
#include "scene/scene_assembly.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

struct LoadedScene::Marker {
  std::chrono::steady_clock::time_point traversalDone{};
  bool reached = false;
  ProgressLine* progress = nullptr;
  BspTree* tree = nullptr;
};

namespace {

void traversalDone(void* data, SoAction*) {
  LoadedScene::Marker* clock = static_cast<LoadedScene::Marker*>(data);
  if (clock->reached) return;
  clock->reached = true;
  clock->traversalDone = std::chrono::steady_clock::now();
  if (clock->progress) clock->progress->harvested(clock->tree->harvestState().coordCount / 3);
}

void nodeBuilt(const BspTree& tree, void* data) {
  static_cast<ProgressLine*>(data)->nodeBuilt(tree);
}

}  // namespace

InspectRun::~InspectRun() {
  // The scene goes first: the tree holds references on nodes inside it.
  if (root) root->unref();
  tree.reset();
}

bool checkSceneFile(const std::string& scene, std::string& error) {
  struct stat info;
  if (stat(scene.c_str(), &info) != 0) {
    error = "cannot read scene file \"" + scene + "\": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "cannot read scene file \"" + scene + "\": it is a directory";
    return false;
  }
  // A FIFO or a device would block the reader or never end.
  if (!S_ISREG(info.st_mode)) {
    error = "cannot read scene file \"" + scene + "\": not a regular file";
    return false;
  }
  const int fd = open(scene.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot read scene file \"" + scene + "\": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

LoadedScene::LoadedScene() : clock(std::make_unique<Marker>()) {}

LoadedScene::~LoadedScene() {
  if (root) root->unref();
}

bool loadScene(const std::string& scene, LoadedScene& out, std::string& error,
               ProgressLine* progress) {
  if (!checkSceneFile(scene, error)) return false;

  SoDB::init();
  SoVRMLImageTexture::setDelayFetchURL(FALSE);

  out.root = assembleSceneRoot(&out.camera);
  out.root->ref();

  if (progress) progress->loading(scene);
  const Clock::time_point loadStart = Clock::now();
  std::string problem;
  SoSeparator* loaded = loadSceneFile(scene, &problem);
  out.loadMs = msSince(loadStart, Clock::now());
  if (!problem.empty()) {
    loaded->ref();
    loaded->unref();
    error = problem;
    return false;
  }
  out.root->addChild(loaded);
  out.loaded = loaded;

  // An inert callback node after the file marks the end of the traversal,
  // so that the harvest's time can be told from the build's.
  SoCallback* marker = new SoCallback;
  marker->setCallback(traversalDone, out.clock.get());
  loaded->addChild(marker);
  return true;
}

unsigned runSeed(const BuildOverrides& overrides) {
  return overrides.seed ? *overrides.seed : static_cast<unsigned>(std::time(nullptr));
}

std::unique_ptr<BspTree> buildTree(LoadedScene& scene, const BuildConfig& config,
                                   const BuildOverrides& overrides, unsigned seed,
                                   PhaseTimes& times, ProgressLine* progress) {
  auto tree = std::make_unique<BspTree>();
  // The constructor seeded the generator with the time; seed it again with
  // a value that the report can show.
  std::srand(seed);
  applyConfig(*tree, config);
  overrides.applyTo(*tree);

  LoadedScene::Marker& clock = *scene.clock;
  clock.reached = false;
  clock.progress = progress;
  clock.tree = tree.get();
  if (progress && progress->enabled()) {
    tree->onNodeBuilt = nodeBuilt;
    tree->onNodeBuiltUser = progress;
  }

  const Clock::time_point harvestStart = Clock::now();
  tree->harvest(scene.loaded);
  const Clock::time_point harvestEnd = Clock::now();
  const Clock::time_point traversalEnd = clock.reached ? clock.traversalDone : harvestStart;
  times.harvestMs = msSince(harvestStart, traversalEnd);
  times.buildMs = msSince(traversalEnd, harvestEnd);
  tree->onNodeBuilt = nullptr;
  tree->onNodeBuiltUser = nullptr;
  clock.progress = nullptr;
  clock.tree = nullptr;
  if (progress) progress->finish();
  return tree;
}

bool runInspection(const InspectOptions& options, InspectRun& run, std::string& error,
                   ProgressLine* progress) {
  LoadedScene scene;
  if (!loadScene(options.scene, scene, error, progress)) return false;
  run.times.loadMs = scene.loadMs;
  run.seed = runSeed(options);
  run.tree = buildTree(scene, *options.config, options, run.seed, run.times, progress);
  BspTree& tree = *run.tree;

  // The run keeps the root; the loaded file goes, as in the viewer.
  run.root = scene.root;
  run.root->ref();
  run.camera = scene.camera;
  releaseLoadedScene(run.root, scene.loaded);
  scene.loaded = nullptr;

  const Clock::time_point emitStart = Clock::now();
  tree.buildScene(run.root);
  run.times.emitMs = msSince(emitStart, Clock::now());
  run.overlayAttached = tree.overlayNode() && run.root->findChild(tree.overlayNode()) >= 0;

  if (options.viewDirection) {
    const auto& d = *options.viewDirection;
    const SbVec3f direction(d[0], d[1], d[2]);
    // Keep +y up unless the camera looks straight along it.
    const SbVec3f up = std::fabs(direction[0]) + std::fabs(direction[2]) > 0.0f
                           ? SbVec3f(0.0f, 1.0f, 0.0f)
                           : SbVec3f(0.0f, 0.0f, -1.0f);
    run.camera->position.setValue(-direction);
    run.camera->pointAt(SbVec3f(0.0f, 0.0f, 0.0f), up);
  }
  run.camera->viewAll(run.root, SbViewportRegion(short(options.width), short(options.height)),
                      1.0f);
  return true;
}
