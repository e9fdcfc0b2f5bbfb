#include "app/scene_build.h"

#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "app/build_config.h"
#include "app/build_watch.h"
#include "app/run_options.h"
#include "bsp/bsp_tree.h"
#include "harvest/texture.h"
#include "scene/scene_assembly.h"

namespace {

struct HarvestMarker {
  BuildWatch* watch;
  BspTree* tree;
  bool reached = false;
};

// Reached by the harvest's traversal after the file's last shape.
void traversalDone(void* data, SoAction*) {
  HarvestMarker* marker = static_cast<HarvestMarker*>(data);
  if (marker->reached) return;
  marker->reached = true;
  marker->watch->harvested(marker->tree->harvestState().coordCount / 3);
}

void nodeBuilt(const BspTree& tree, void* data) { static_cast<BuildWatch*>(data)->nodeBuilt(tree); }

// The library reads a file named in an SoFile until it ends, and opening a
// FIFO waits for a writer: a pipe, socket or device (/dev/zero) would hang
// the window forever. Missing files and directories are left to the
// library, which reports them itself.
bool readableAsScene(const std::string& file, std::string& problem) {
  struct stat info;
  if (file.empty() || stat(file.c_str(), &info) != 0) return true;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return true;
  problem = "cannot read scene file \"" + file + "\": it is not a regular file; the scene stays empty";
  return false;
}

}  // namespace

bool buildFromFile(const std::string& file, const BuildConfig& config,
                   const BuildOverrides& overrides, std::optional<unsigned> seed,
                   BuildWatch& watch, BuiltScene& out) {
  out = BuiltScene();
  SoSeparator* root = assembleSceneRoot(&out.camera);  // camera, point light, shape hints
  root->ref();
  BspTree* tree = nullptr;
  try {
    watch.reading(file);
    SoSeparator* loaded = loadSceneFile(readableAsScene(file, out.problem) ? file : std::string(),
                                        &out.problem);
    root->addChild(loaded);
    watch.poll(true);

    const auto buildStart = std::chrono::steady_clock::now();
    tree = new BspTree;
    applyConfig(*tree, config);
    overrides.applyTo(*tree);
    // The constructor seeded the generator with the time.
    if (seed) std::srand(*seed);

    // An inert callback node after the file tells when the traversal is
    // over and the build begins.
    HarvestMarker marker{&watch, tree};
    SoCallback* end = new SoCallback;
    end->setCallback(traversalDone, &marker);
    loaded->addChild(end);
    tree->onNodeBuilt = nodeBuilt;
    tree->onNodeBuiltUser = &watch;
    tree->harvest(loaded);
    tree->onNodeBuilt = nullptr;
    tree->onNodeBuiltUser = nullptr;

    // The harvest holds copies of everything it needs; the file's graph goes.
    releaseLoadedScene(root, loaded);
    out.buildSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count();
    watch.emitting();

    tree->buildScene(root);
  } catch (const BuildStopped&) {
    root->unref();
    delete tree;
    out = BuiltScene();
    return false;
  }
  if (out.problem.empty() && tree->origVertexCount == 0 && !file.empty())
    out.problem = "scene file \"" + file + "\" holds no triangles; the scene stays empty";
  out.tree = tree;
  out.root = root;
  return true;
}

void releaseBuiltScene(BuiltScene& scene) {
  if (scene.root) scene.root->unref();
  delete scene.tree;
  scene = BuiltScene();
}
