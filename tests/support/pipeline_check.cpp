/*
 * Checks a full pipeline run against an independent count of the input. takeCensus walks a scene
 * graph with a callback action and records world-space triangles, area, a finite bounding box and
 * image digests. harvestWith partitions a loaded graph without emission, and emitScene then builds
 * the displayed scene and frames the camera. checkPipeline compares the finished tree, its emitted
 * switch hierarchy, the overlay and the camera against the census taken from the loaded graph. It
 * reads the emitted scene, so emitScene must have run first.
 */
#include "support/pipeline_check.h"

#include <Inventor/SbMatrix.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <tuple>

#include "pipeline/build_config.h"
#include "harvest/shape_guard.h"
#include "harvest/texture.h"
#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"
#include "io/scene_file.h"
#include "pipeline/scene_assembly.h"

namespace {

// A single NaN or infinite coordinate makes the whole point non-finite.
bool finite(const SbVec3f& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Half the length of the cross product of two edges, computed in double. For example, (0,0,0),
// (1,0,0), (0,1,0) gives a cross product of (0,0,1), so the area is 0.5.
double area(const SbVec3f& a, const SbVec3f& b, const SbVec3f& c) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
               z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

struct CensusTaker {
  SceneCensus census;
  // Digests by image address and shape, so that each image is hashed once.
  std::map<std::tuple<const unsigned char*, int, int, int>, std::string> digests;
};

// Corners are taken into world space with the model matrix, so the census matches geometry that
// the harvest has flattened. Every triangle is counted. Non-finite corners are left out of the box
// but still mark the triangle as non-finite.
void censusTriangle(void* user, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                    const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3) {
  CensusTaker& taker = *static_cast<CensusTaker*>(user);
  SceneCensus& c = taker.census;
  const SbMatrix mm = action->getModelMatrix();
  SbVec3f p[3];
  mm.multVecMatrix(v1->getPoint(), p[0]);
  mm.multVecMatrix(v2->getPoint(), p[1]);
  mm.multVecMatrix(v3->getPoint(), p[2]);
  c.triangles++;
  bool allFinite = true;
  for (const SbVec3f& q : p) {
    if (finite(q))
      c.finiteBox.extendBy(q);
    else
      allFinite = false;
  }
  if (!allFinite) c.nonFiniteTriangles++;
  // Only triangles that pass isProperTriangle add to the area. Degenerate triangles are counted
  // but contribute no area.
  if (isProperTriangle(&p[0], &p[1], &p[2])) {
    c.properTriangles++;
    c.properArea += area(p[0], p[1], p[2]);
  }
  SbVec2s size;
  int components = 0;
  const unsigned char* image = action->getTextureImage(size, components);
  // A triangle counts as textured only if the image pointer is non-null, components is positive
  // and both sizes are positive.
  if (image && components > 0 && size[0] > 0 && size[1] > 0) {
    c.texturedTriangles++;
    std::string& digest = taker.digests[std::make_tuple(image, size[0], size[1], components)];
    // An empty digest means this key has not been hashed yet. imageDigest never returns an empty
    // string because of its size prefix.
    if (digest.empty()) digest = imageDigest(image, size[0], size[1], components);
    c.images.insert(digest);
  }
}

// The box grown by a margin that covers the rounding of split points.
SbBox3f withMargin(const SbBox3f& box) {
  // An empty box is returned unchanged. The margin is at least 1e-3, or 1e-5 times the largest
  // extent or coordinate magnitude. For example, a box from (-500,0,0) to (500,10,10) has a size
  // of 1000, so the margin is 0.01.
  if (box.isEmpty()) return box;
  float sx, sy, sz;
  box.getSize(sx, sy, sz);
  const SbVec3f& lo = box.getMin();
  const SbVec3f& hi = box.getMax();
  float m = 1e-3f;
  for (float v : {sx, sy, sz, std::fabs(lo[0]), std::fabs(lo[1]), std::fabs(lo[2]),
                  std::fabs(hi[0]), std::fabs(hi[1]), std::fabs(hi[2])})
    m = std::max(m, 1e-5f * v);
  return SbBox3f(lo - SbVec3f(m, m, m), hi + SbVec3f(m, m, m));
}

bool inside(const SbBox3f& box, const SbVec3f& p) {
  const SbVec3f& lo = box.getMin();
  const SbVec3f& hi = box.getMax();
  for (int i = 0; i < 3; i++)
    if (!(p[i] >= lo[i] && p[i] <= hi[i])) return false;
  return true;
}

std::string boxText(const SbBox3f& b) {
  if (b.isEmpty()) return "(empty)";
  char buf[200];
  std::snprintf(buf, sizeof buf, "(%g %g %g)-(%g %g %g)", b.getMin()[0], b.getMin()[1],
                b.getMin()[2], b.getMax()[0], b.getMax()[1], b.getMax()[2]);
  return buf;
}

// Preorder traversal: the node first, then front, then back. It follows the childFlags bits rather
// than checking pointers for null.
void walk(const BspNode* node, const std::function<void(const BspNode*)>& visit) {
  visit(node);
  if (node->childFlags & HAS_FRONT) walk(node->front, visit);
  if (node->childFlags & HAS_BACK) walk(node->back, visit);
}

}  // namespace

std::string imageDigest(const unsigned char* bytes, int width, int height, int components) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The product is taken in 64 bits so large images do not overflow int. `bytes` must hold all n
  // bytes.
  const uint64_t n = uint64_t(width) * uint64_t(height) * uint64_t(components);
  // The 64-bit FNV-1a hash over every byte. The size prefix in the output also separates images
  // whose bytes match but whose shapes differ.
  for (uint64_t i = 0; i < n; i++) h = (h ^ bytes[i]) * 0x100000001b3ull;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%dx%dx%d:%016llx", width, height, components,
                static_cast<unsigned long long>(h));
  return buf;
}

SceneCensus takeCensus(SoNode* node) {
  CensusTaker taker;
  SoCallbackAction ca;
  // Registering the callback on the SoNode type catches triangles from every shape kind.
  ca.addTriangleCallback(SoNode::getClassTypeId(), censusTriangle, &taker);
  skipBrokenShapes(ca);  // as the harvest does: the library crashes on them
  ca.apply(node);
  return taker.census;
}

SoSeparator* loadSceneAsViewer(const std::string& file) {
  initSceneLibrary();
  SoSeparator* loaded = loadSceneFile(file);
  // The caller owns this one reference.
  loaded->ref();
  return loaded;
}

std::unique_ptr<PipelineRun> harvestWith(SoNode* loaded, const BuildConfig& config,
                                         unsigned seed) {
  PipelineSettings settings;
  settings.config = &config;
  settings.overrides.seed = seed;
  // With emission off, the run builds only the tree. emitScene produces the displayed scene
  // afterwards.
  settings.emission = false;
  settings.keepLoaded = true;  // the caller's graph stays as it is
  return partitionScene(*adoptScene(loaded), settings);
}

std::unique_ptr<PipelineRun> harvestWith(SoNode* loaded, int strategy, bool showPlanes,
                                         unsigned seed) {
  // Copies the reference configuration and changes only the strategy and plane display, so every
  // other setting keeps its reference value.
  BuildConfig config = configs::reference;
  config.parameters.splitterStrategy = strategy;
  config.parameters.showPlanes = showPlanes;
  return harvestWith(loaded, config, seed);
}

void emitScene(PipelineRun& run) {
  run.tree->buildScene(run.root);
  // Frames the whole root in a 640×480 viewport with a slack factor of 1.0.
  run.camera->viewAll(run.root, SbViewportRegion(640, 480), 1.0f);
}

PipelineSummary checkPipeline(const PipelineRun& run, const SceneCensus& census) {
  PipelineSummary s;
  const BspTree& tree = *run.tree;
  const std::vector<Texture*>& records = tree.textures();
  const SbBox3f bounds = withMargin(census.finiteBox);

  // Counts: what was harvested, split, stored and dropped adds up.
  EXPECT_EQ(tree.origVertexCount, 3 * census.triangles);
  EXPECT_EQ(tree.bspVertexCount,
            tree.origVertexCount + 3 * (tree.stats.piecesStored - tree.stats.trianglesSplit));
  EXPECT_LE(tree.stats.maxDepth, std::max(1, tree.maxBuildDepth));

  // Draw sets: parallel, proper, finite, inside the harvested geometry.
  double drawnArea = 0;
  std::set<std::string> drawnImages;
  std::map<int, std::string> recordDigests;
  long badTriangles = 0, outside = 0, badIndices = 0;
  walk(tree.root, [&](const BspNode* node) {
    // Any node with a child flag counts as inner, and its arrays are not checked.
    if (node->childFlags != 0) {
      s.innerNodes++;
      return;
    }
    s.leaves++;
    const size_t n = node->leafTriangles.size();
    EXPECT_EQ(n % 3, 0u);
    EXPECT_EQ(node->leafTextureIndices.size(), n);
    EXPECT_EQ(node->leafTexCoords.size(), n);
    for (size_t m : {node->leafMaterials.ambientColor.size(), node->leafMaterials.diffuseColor.size(),
                     node->leafMaterials.specularColor.size(), node->leafMaterials.emissiveColor.size(),
                     node->leafMaterials.shininess.size(), node->leafMaterials.transparency.size()})
      EXPECT_EQ(m, n);
    // Stops checking this leaf if the texture index array has the wrong length, so that the loop
    // never reads past its end. The expectations above already report the mismatch.
    if (node->leafTextureIndices.size() != n) return;
    // The p + 2 < n condition skips a trailing partial triangle when n is not a multiple of 3.
    for (size_t p = 0; p + 2 < n; p += 3) {
      const SbVec3f* const* t = &node->leafTriangles[p];
      s.drawn++;
      if (!isProperTriangle(t[0], t[1], t[2])) badTriangles++;
      for (int k = 0; k < 3; k++)
        if (!finite(*t[k]) || !inside(bounds, *t[k])) outside++;
      drawnArea += area(*t[0], *t[1], *t[2]);
      // The index is read from the first corner. The other two corners must repeat it, or the
      // triangle counts as a bad index and its texture is not looked up.
      const int ti = node->leafTextureIndices[p];
      if (ti < 0 || size_t(ti) >= records.size() || node->leafTextureIndices[p + 1] != ti ||
          node->leafTextureIndices[p + 2] != ti) {
        badIndices++;
        continue;
      }
      const Texture& r = *records[ti];
      // Only records with bytes count as textured. Empty records are drawn untextured.
      if (r.byteCount() > 0) {
        s.texturedDrawn++;
        std::string& digest = recordDigests[ti];
        if (digest.empty()) digest = imageDigest(r.image, r.size[0], r.size[1], r.components);
        drawnImages.insert(digest);
      }
    }
  });
  EXPECT_EQ(badTriangles, 0) << "improper triangles in draw sets";
  EXPECT_EQ(outside, 0) << "draw-set corners outside the harvested box " << boxText(bounds);
  EXPECT_EQ(badIndices, 0) << "texture indices out of range or differing within a triangle";
  EXPECT_EQ(s.leaves + s.innerNodes, tree.nodeCount);
  // Every stored triangle is either drawn or counted in improperDropped.
  EXPECT_EQ(s.drawn, tree.bspVertexCount / 3 - tree.stats.improperDropped);

  // Nothing lost, nothing invented: the drawn area is the harvested proper
  // area, less slivers that splitting drops.
  const double tol = 1e-3 * census.properArea + 1e-6;
  EXPECT_LE(drawnArea, census.properArea + tol);
  EXPECT_GE(drawnArea, census.properArea - tol);

  // Texture records: sizes that describe their bytes.
  for (const Texture* r : records) {
    if (r->components == 0) {
      EXPECT_EQ(r->size, SbVec2s(0, 0));
    } else {
      EXPECT_GT(r->byteCount(), 0u);
      EXPECT_NE(r->image, nullptr);
    }
  }
  // Each image seen in the draw sets must match, by digest, an image that the input scene had in
  // effect.
  for (const std::string& d : drawnImages) EXPECT_EQ(census.images.count(d), 1u) << d;

  // The emitted switch hierarchy holds exactly the draw sets.
  s.emitted = takeCensus(tree.root->switchNode);
  const SceneEmission& emission = run.tree->emission();
  const bool attached = emission.style.attachGroups;
  // When groups are not attached, the switch hierarchy must contain no geometry at all.
  EXPECT_EQ(s.emitted.triangles, attached ? s.drawn : 0);
  EXPECT_EQ(s.emitted.nonFiniteTriangles, 0);
  EXPECT_NEAR(s.emitted.properArea, attached ? drawnArea : 0.0, 1e-6 * drawnArea + 1e-9);
  if (emission.style.texturedGroups && attached) {
    EXPECT_EQ(s.emitted.texturedTriangles, s.texturedDrawn);
    EXPECT_EQ(s.emitted.images, drawnImages);
  } else {
    EXPECT_EQ(s.emitted.texturedTriangles, 0);
    SoSearchAction search;
    search.setType(SoTexture2::getClassTypeId());
    search.setInterest(SoSearchAction::FIRST);
    // Searches the whole emitted hierarchy. Any SoTexture2 node fails the check even if no
    // triangle uses it.
    search.apply(tree.root->switchNode);
    EXPECT_EQ(search.getPath(), nullptr) << "texture node in an untextured configuration";
  }

  // The overlay: two faces per inner node, finite corners, attached as set.
  SoSeparator* overlay = tree.overlayNode();
  EXPECT_NE(overlay, nullptr);
  // Relies on the overlay's layout: child 2 is the coordinates and child 3 is the face set. The
  // static_casts below depend on this.
  if (overlay && overlay->getNumChildren() == 4) {
    auto* coords = static_cast<SoCoordinate3*>(overlay->getChild(2));
    auto* faces = static_cast<SoFaceSet*>(overlay->getChild(3));
    // numVertices has one entry per face, so its length is the face count.
    s.overlayFaces = faces->numVertices.getNum();
    EXPECT_EQ(s.overlayFaces, 2 * s.innerNodes);
    for (int i = 0; i < coords->point.getNum(); i++) {
      EXPECT_TRUE(finite(coords->point[i]) && inside(bounds, coords->point[i]))
          << "overlay corner " << i;
    }
    // Only a direct child of run.root counts as attached.
    s.overlayAttached = run.root->findChild(overlay) >= 0;
  } else {
    ADD_FAILURE() << "overlay without its four children";
  }
  // The overlay is shown in mode Always, or in mode Parameter when the tree's showPlanes is set.
  const bool wantOverlay = (emission.overlay == OverlayMode::Parameter && tree.showPlanes) ||
                           emission.overlay == OverlayMode::Always;
  EXPECT_EQ(s.overlayAttached, wantOverlay);

  // What is shown has a finite box inside the harvested geometry, and the
  // camera that views it all is finite.
  SoGetBoundingBoxAction bba(SbViewportRegion(640, 480));
  bba.apply(run.root);
  s.shownBox = bba.getBoundingBox();
  // Something is on screen if drawn groups are attached or overlay faces are attached. Otherwise
  // the bounding box must be empty.
  const bool shows = (attached && s.drawn > 0) || (s.overlayAttached && s.overlayFaces > 0);
  if (shows) {
    EXPECT_FALSE(s.shownBox.isEmpty());
    EXPECT_TRUE(finite(s.shownBox.getMin()) && finite(s.shownBox.getMax()))
        << boxText(s.shownBox);
    EXPECT_TRUE(inside(bounds, s.shownBox.getMin()) && inside(bounds, s.shownBox.getMax()))
        << boxText(s.shownBox) << " not inside " << boxText(bounds);
  } else {
    EXPECT_TRUE(s.shownBox.isEmpty()) << boxText(s.shownBox);
  }
  const SoPerspectiveCamera& cam = *run.camera;
  // viewAll must leave position, orientation, clipping distances and focal distance finite, even
  // when the scene shows nothing.
  EXPECT_TRUE(finite(cam.position.getValue()));
  SbVec3f axis;
  float angle;
  cam.orientation.getValue().getValue(axis, angle);
  EXPECT_TRUE(finite(axis) && std::isfinite(angle));
  EXPECT_TRUE(std::isfinite(cam.nearDistance.getValue()) &&
              std::isfinite(cam.farDistance.getValue()) &&
              std::isfinite(cam.focalDistance.getValue()));
  return s;
}
