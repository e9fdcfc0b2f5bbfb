// libFuzzer target: bytes read as a scene file from memory (by Coin, or by
// the model importer when the first byte is a format hint), then the whole
// pipeline of the programs on what the library made of them: the harvest,
// a build with each selection at a fixed seed, emission, the overlay and
// the view-all of the displayed scene. Besides the sanitizers, the
// invariants that no input may break abort the run.
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bsp/bsp_tree.h"
#include "harvest/shape_guard.h"
#include "io/model_import.h"
#include "pipeline/pipeline.h"

namespace {

// Above these counts a build would take seconds: the file is only read
// and traversed.
constexpr long kMaxTriangles = 20000;
constexpr long kMaxExhaustive = 3000;

void quiet(const SoError*, void*) {}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_pipeline: invariant broken: %s\n", what);
  std::abort();
}

bool finite(const SbVec3f& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

void countTriangle(void* user, SoCallbackAction*, const SoPrimitiveVertex*,
                   const SoPrimitiveVertex*, const SoPrimitiveVertex*) {
  ++*static_cast<long*>(user);
}

long countTriangles(SoNode* node) {
  long n = 0;
  SoCallbackAction ca;
  ca.addTriangleCallback(SoNode::getClassTypeId(), countTriangle, &n);
  skipBrokenShapes(ca);  // as the harvest does
  ca.apply(node);
  return n;
}

// One build of `scene` with `config`'s emission and `strategy`.
void buildAndCheck(LoadedScene& scene, long triangles, const BuildConfig& config, int strategy) {
  PipelineSettings settings;
  settings.config = &config;
  settings.overrides.strategy = strategy;
  settings.overrides.seed = 1;
  settings.keepLoaded = true;  // the next build reads it again
  const std::unique_ptr<BuiltScene> built = partitionScene(scene, settings);
  BspTree& tree = *built->tree;
  SoSeparator* root = built->root;
  SoPerspectiveCamera* camera = built->camera;
  camera->viewAll(root, SbViewportRegion(640, 480), 1.0f);

  check(tree.origVertexCount == 3 * triangles, "every triangle harvested");
  check(tree.bspVertexCount ==
            tree.origVertexCount + 3 * (tree.stats.piecesStored - tree.stats.trianglesSplit),
        "BSP count = harvested - split + pieces");
  long drawn = 0;
  std::function<void(const BspNode*)> walk = [&](const BspNode* n) {
    if (n->childFlags == 0) {
      check(n->leafTriangles.size() % 3 == 0 &&
                n->leafTextureIndices.size() == n->leafTriangles.size() &&
                n->leafTexCoords.size() == n->leafTriangles.size() &&
                n->leafMaterials.diffuseColor.size() == n->leafTriangles.size(),
            "parallel draw-set stores");
      for (size_t p = 0; p + 2 < n->leafTriangles.size(); p += 3) {
        check(isProperTriangle(n->leafTriangles[p], n->leafTriangles[p + 1],
                               n->leafTriangles[p + 2]),
              "only proper triangles drawn");
        const int t = n->leafTextureIndices[p];
        check(t >= 0 && size_t(t) < tree.textures().size(), "texture index in range");
        drawn++;
      }
    }
    if (n->childFlags & HAS_FRONT) walk(n->front);
    if (n->childFlags & HAS_BACK) walk(n->back);
  };
  walk(tree.root);
  check(drawn == tree.bspVertexCount / 3 - tree.stats.improperDropped,
        "drawn = BSP count - improper dropped");

  SoGetBoundingBoxAction bba(SbViewportRegion(640, 480));
  bba.apply(root);
  const SbBox3f box = bba.getBoundingBox();
  if (!box.isEmpty()) check(finite(box.getMin()) && finite(box.getMax()), "finite view box");
  check(finite(camera->position.getValue()) && std::isfinite(camera->nearDistance.getValue()) &&
            std::isfinite(camera->farDistance.getValue()),
        "finite camera");
}

// Compressed data is read through a file, as the programs read every scene:
// the library's in-memory decompression reads past the end of a corrupt
// stream (fuzz/known-library-crashes/README.md), its file reader does not.
bool compressed(const uint8_t* data, size_t size) {
  return (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) ||
         (size >= 3 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h');
}

// Inputs that start with byte 1 to 9 are models for the importer, the byte
// naming the format Assimp tries first (fuzz/corpus/model_*).
const char* const kModelHints[] = {"obj", "stl", "ply", "gltf", "glb", "dae", "3ds", "fbx", "off"};

SoSeparator* readScene(const uint8_t* data, size_t size) {
  if (size >= 1 && data[0] >= 1 && data[0] <= 9) {
    std::string problem;
    return importModelFromMemory(data + 1, size - 1, kModelHints[data[0] - 1], problem);
  }
  SoInput in;
  if (!compressed(data, size)) {
    in.setBuffer(data, size);
    return SoDB::readAll(&in);
  }
  const int fd = memfd_create("scene", 0);
  if (fd < 0) return nullptr;
  SoSeparator* scene = nullptr;
  if (write(fd, data, size) == ssize_t(size)) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (in.openFile(name.c_str(), TRUE)) scene = SoDB::readAll(&in);
    in.closeFile();
  }
  close(fd);
  return scene;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSceneLibrary();
  // Every broken input would print the library's messages.
  SoReadError::setHandlerCallback(quiet, nullptr);
  SoDebugError::setHandlerCallback(quiet, nullptr);
  SoError::setHandlerCallback(quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoSeparator* read = readScene(data, size);
  if (!read) return 0;
  read->ref();
  const long triangles = countTriangles(read);
  if (triangles <= kMaxTriangles) {
    const std::unique_ptr<LoadedScene> scene = adoptScene(read);
    // Each selection with the emission of a different program.
    buildAndCheck(*scene, triangles, configs::untextured, STRATEGY_RANDOM);
    buildAndCheck(*scene, triangles, configs::planesOnly, STRATEGY_SAMPLED);
    if (triangles <= kMaxExhaustive)
      buildAndCheck(*scene, triangles, configs::reference, STRATEGY_EXHAUSTIVE);
  }
  read->unref();
  return 0;
}
