// Tree building: leaf kinds, limits, the switch hierarchy, counters and the
// invariants of a finished tree.
#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSwitch.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <functional>
#include <set>

#include "support/test_scenes.h"
#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"

namespace {

void forEachBuilt(BspNode* n, const std::function<void(BspNode*, int)>& f, int depth = 1) {
  f(n, depth);
  if (n->childFlags & HAS_FRONT) forEachBuilt(n->front, f, depth + 1);
  if (n->childFlags & HAS_BACK) forEachBuilt(n->back, f, depth + 1);
}

TEST(BuildNode, FewTrianglesMakeAPlainLeaf) {
  // Six triangles (18 references, fewer than 20), one of them improper.
  std::vector<SbVec3f> pts = gen::randomSoup(5, 1);
  pts.insert(pts.end(), {SbVec3f(0, 0, 0), SbVec3f(0, 0, 0), SbVec3f(1, 0, 0)});
  BspTree tree;
  tree.setParameters(10, 20, STRATEGY_EXHAUSTIVE, 50, false);
  loadTriangles(tree, pts);
  EXPECT_EQ(tree.nodeCount, 1);
  EXPECT_EQ(tree.root->childFlags, 0);
  EXPECT_EQ(tree.root->leafTriangles.size(), 15u) << "the improper triangle is left out";
  EXPECT_EQ(tree.root->switchNode->plane, nullptr);
  EXPECT_EQ(tree.root->switchNode->sideFlags, 0);
  EXPECT_EQ(tree.depth, 0);
}

TEST(BuildNode, NoUsableSplitterAtTheRootMarksItsSwitch) {
  BspTree tree;
  tree.setParameters(10, 20, STRATEGY_EXHAUSTIVE, 50, false);
  loadTriangles(tree, gen::coplanar(20, 2));
  EXPECT_EQ(tree.root->splitIndex, -1);
  EXPECT_EQ(tree.root->childFlags, 0);
  EXPECT_EQ(tree.root->switchNode->sideFlags, SoBSPSwitch::NO_PLANE);
  EXPECT_EQ(tree.root->switchNode->plane, nullptr);
  EXPECT_EQ(tree.root->leafTriangles.size(), tree.root->triangles.size());
}

TEST(BuildNode, DepthLimit) {
  for (int limit : {1, 3}) {
    BspTree tree;
    tree.setParameters(limit, 20, STRATEGY_EXHAUSTIVE, 50, false);
    loadTriangles(tree, gen::randomSoup(400, 4));
    int deepest = 0;
    forEachBuilt(tree.root, [&](BspNode* n, int d) {
      deepest = std::max(deepest, d);
      if (d == limit) {
        EXPECT_EQ(n->childFlags, 0) << "a node at the limit is a leaf";
      }
    });
    EXPECT_EQ(deepest, limit);
    EXPECT_EQ(tree.depth, 0);
  }
}

TEST(BuildNode, ChildFlaggedOnlyBySpanningPiecesIsAnEmptyLeaf) {
  // Find a splitter whose own corners all fall behind its plane by rounding,
  // so that nothing but a cut triangle's dropped pieces heads to the front.
  std::vector<SbVec3f> pts = gen::randomSoup(2000, 8, 1000.0f);
  BspTree probe;
  SbVec3f s[3];
  bool found = false;
  for (size_t i = 0; i + 2 < pts.size() && !found; i += 3) {
    const SbPlane pl(pts[i], pts[i + 1], pts[i + 2]);
    if (!pl.isInHalfSpace(pts[i]) && !pl.isInHalfSpace(pts[i + 1]) && !pl.isInHalfSpace(pts[i + 2]) &&
        isProperTriangle(&pts[i], &pts[i + 1], &pts[i + 2])) {
      s[0] = pts[i], s[1] = pts[i + 1], s[2] = pts[i + 2];
      found = true;
    }
  }
  ASSERT_TRUE(found);
  const SbPlane plane(s[0], s[1], s[2]);
  const SbVec3f n = plane.getNormal();
  // A cut triangle whose lone front vertex sits within rounding of the
  // plane (its front piece is dropped), and one wholly behind.
  SbVec3f onPlane = s[0] + 0.3f * (s[1] - s[0]) + 0.3f * (s[2] - s[0]);
  while (!plane.isInHalfSpace(onPlane)) onPlane += 1e-6f * n;
  const SbVec3f e = s[1] - s[0];
  std::vector<SbVec3f> tris = {s[0], s[1], s[2],
                               onPlane, onPlane + e - 50.0f * n, onPlane - 0.5f * e + SbVec3f(n[1], n[2], n[0]) * 20.0f - 50.0f * n,
                               s[0] - 10.0f * n, s[1] - 10.0f * n, s[2] - 10.0f * n};
  BspTree tree;
  loadTriangles(tree, tris, false);
  BspNode* root = tree.root;
  root->splitIndex = 0;
  tree.partitionNode(root);
  ASSERT_EQ(tree.classifyTriangle(plane, &root->triangles[3]), SPANNING);
  EXPECT_EQ(root->childFlags, HAS_FRONT | HAS_BACK);
  EXPECT_TRUE(root->front->triangles.empty());
  tree.depth = 1;
  tree.buildNode(root->front);
  EXPECT_EQ(root->front->childFlags, 0);
  EXPECT_TRUE(root->front->leafTriangles.empty());
  EXPECT_EQ(tree.depth, 1);
}

TEST(BuildNode, SwitchHierarchyMirrorsTheTree) {
  BspTree tree;
  tree.keepWorkSets = true;  // the splitters are read back from the work sets
  tree.setParameters(6, 20, STRATEGY_EXHAUSTIVE, 50, false);
  loadTriangles(tree, gen::walls(8, 3));
  int built = 0;
  forEachBuilt(tree.root, [&](BspNode* n, int) {
    ++built;
    SoBSPSwitch* sw = n->switchNode;
    EXPECT_EQ(sw->whichChild.getValue(), SO_SWITCH_ALL);
    if (n->childFlags == 0) return;
    ASSERT_NE(sw->plane, nullptr);
    const SbPlane own = trianglePlane(n->triangles, n->splitIndex);
    EXPECT_EQ(sw->plane->getNormal(), own.getNormal());
    ASSERT_EQ(sw->getNumChildren(), 2);
    EXPECT_EQ(sw->getChild(0), n->back->switchNode) << "back child's switch first";
    EXPECT_EQ(sw->getChild(1), n->front->switchNode);
    EXPECT_TRUE(n->front->switchNode->sideFlags & SoBSPSwitch::FRONT_SIDE);
    EXPECT_TRUE(n->back->switchNode->sideFlags & SoBSPSwitch::BACK_SIDE);
    for (BspNode* c : {n->front, n->back})
      if (c->childFlags == 0 && !(c->switchNode->sideFlags & SoBSPSwitch::NO_PLANE)) {
        EXPECT_EQ(c->switchNode->plane, sw->plane) << "a plain leaf keeps its parent's plane";
      }
  });
  EXPECT_GT(built, 3);
  EXPECT_EQ(tree.nodeCount, built);
  EXPECT_EQ(tree.root->switchNode->sideFlags, 0);
  EXPECT_EQ(tree.depth, 0);
}

// Invariants of a tree built over a larger random population, with the
// vertex count checked against an independent count of cuts and pieces.
TEST(BuildNode, InvariantsOfALargerBuild) {
  for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE}) {
    std::srand(17);
    std::vector<SbVec3f> pts = gen::degenerateHeavy(1500, 21);
    BspTree tree;
    tree.keepWorkSets = true;  // the partition is checked from the work sets
    std::srand(17);
    tree.setParameters(8, 20, strategy, 50, false);
    loadTriangles(tree, pts);

    long splits = 0, pieces = 0;
    forEachBuilt(tree.root, [&](BspNode* n, int) {
      for (const auto* lists : {&n->triangles, &n->leafTriangles}) EXPECT_EQ(lists->size() % 3, 0u);
      const MaterialStore* stores[] = {&n->materials, &n->leafMaterials};
      const TriangleList* lists[] = {&n->triangles, &n->leafTriangles};
      const TexCoordStore* tex[] = {&n->texCoords, &n->leafTexCoords};
      const std::vector<int>* idx[] = {&n->textureIndices, &n->leafTextureIndices};
      for (int k = 0; k < 2; ++k) {
        const size_t len = lists[k]->size();
        EXPECT_EQ(stores[k]->ambientColor.size(), len);
        EXPECT_EQ(stores[k]->diffuseColor.size(), len);
        EXPECT_EQ(stores[k]->specularColor.size(), len);
        EXPECT_EQ(stores[k]->emissiveColor.size(), len);
        EXPECT_EQ(stores[k]->shininess.size(), len);
        EXPECT_EQ(stores[k]->transparency.size(), len);
        EXPECT_EQ(tex[k]->size(), len);
        EXPECT_EQ(idx[k]->size(), len);
      }
      for (size_t p = 0; p < n->leafTriangles.size(); p += 3)
        EXPECT_TRUE(isProperTriangle(n->leafTriangles[p], n->leafTriangles[p + 1], n->leafTriangles[p + 2]));
      if (n->childFlags == 0) return;
      EXPECT_TRUE(n->leafTriangles.empty());
      // Every point a child holds is its parent's (so, down the tree, a
      // harvested one) or a crossing point made on the parent's plane.
      // Count cuts and stored pieces on the way.
      const SbPlane plane = trianglePlane(n->triangles, n->splitIndex);
      const std::set<const SbVec3f*> mine(n->triangles.begin(), n->triangles.end());
      size_t moved = 0;
      for (size_t p = 0; p < n->triangles.size(); p += 3) {
        const int c = tree.classifyTriangle(plane, &n->triangles[p]);
        if (c == SPANNING)
          ++splits;
        else if (isProperTriangle(n->triangles[p], n->triangles[p + 1], n->triangles[p + 2]))
          ++moved;
      }
      const size_t received = (n->front->triangles.size() + n->back->triangles.size()) / 3;
      pieces += static_cast<long>(received - moved);
      for (BspNode* c : {n->front, n->back})
        for (const SbVec3f* p : c->triangles)
          if (!mine.count(p)) {
            EXPECT_LT(std::fabs(plane.getDistance(*p)), 1e-3f);
          }
    });
    EXPECT_EQ(tree.bspVertexCount, tree.origVertexCount + 3 * (pieces - splits)) << "strategy " << strategy;
    EXPECT_EQ(tree.stats.trianglesSplit, splits);
    EXPECT_EQ(tree.stats.piecesStored, pieces);
  }
}

// What a finished tree shows and counts: counters, statistics, every
// node's flags and draw set with its parallel stores, and the overlay's
// splitter rectangles.
std::vector<double> drawnAndCounted(BspTree& tree) {
  std::vector<double> out = {double(tree.nodeCount), double(tree.bspVertexCount),
                             double(tree.stats.trianglesSplit), double(tree.stats.piecesStored),
                             double(tree.stats.improperDropped), double(tree.stats.maxDepth)};
  forEachBuilt(tree.root, [&](BspNode* n, int) {
    out.push_back(n->childFlags);
    out.push_back(double(n->leafTriangles.size()));
    const MaterialStore& m = n->leafMaterials;
    for (size_t k = 0; k < n->leafTriangles.size(); ++k) {
      for (int a = 0; a < 3; ++a)
        out.insert(out.end(), {(*n->leafTriangles[k])[a], m.ambientColor[k][a], m.diffuseColor[k][a],
                               m.specularColor[k][a], m.emissiveColor[k][a]});
      out.insert(out.end(), {m.shininess[k], m.transparency[k], n->leafTexCoords[k][0],
                             n->leafTexCoords[k][1], double(n->leafTextureIndices[k])});
    }
  });
  SoSeparator* scene = new SoSeparator;
  scene->ref();
  tree.buildScene(scene);
  const auto* coords = static_cast<const SoCoordinate3*>(tree.overlayNode()->getChild(2));
  for (int k = 0; k < coords->point.getNum(); ++k)
    for (int a = 0; a < 3; ++a) out.push_back(coords->point[k][a]);
  scene->unref();
  return out;
}

// Inner nodes give up their work sets once their children are built, and
// leaves hand theirs over as draw sets; nothing drawn or counted changes.
TEST(BuildNode, ReleasingWorkSetsChangesNothingShown) {
  // The library's first initialisation draws from rand(): have it done
  // before the seed, or only the first of the two builds would pay for it.
  SoDB::init();
  std::vector<SbVec3f> pts = gen::degenerateHeavy(800, 23);
  const std::vector<SbVec3f> walls = gen::walls(6, 2);
  pts.insert(pts.end(), walls.begin(), walls.end());
  for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE}) {
    std::vector<double> shown[2];
    for (bool keep : {true, false}) {
      BspTree tree;
      tree.keepWorkSets = keep;
      tree.emission().style.texturedGroups = false;  // no texture records here
      std::srand(31);
      tree.setParameters(8, 20, strategy, 50, false);
      loadTriangles(tree, pts);
      shown[keep] = drawnAndCounted(tree);
      if (keep) continue;
      int inner = 0;
      forEachBuilt(tree.root, [&](BspNode* n, int) {
        if (n->childFlags == 0 && n != tree.root) {
          EXPECT_EQ(n->triangles.capacity(), 0u) << "a child's triangles are all proper";
        } else if (n->childFlags != 0) {
          ++inner;
          EXPECT_EQ(n->triangles.capacity() + n->materials.diffuseColor.capacity() +
                        n->texCoords.capacity() + n->textureIndices.capacity(),
                    0u);
        }
      });
      EXPECT_GT(inner, 3) << "strategy " << strategy;
    }
    EXPECT_EQ(shown[0], shown[1]) << "strategy " << strategy;
  }
}

TEST(BuildNode, ExhaustiveBuildIsTheSameOnEveryRun) {
  auto shape = [](unsigned seed) {
    std::srand(seed);
    BspTree tree;
    std::srand(seed);
    tree.setParameters(10, 20, STRATEGY_EXHAUSTIVE, 50, false);
    loadTriangles(tree, gen::randomSoup(600, 9));
    std::vector<int> out = {tree.nodeCount, tree.bspVertexCount};
    forEachBuilt(tree.root, [&](BspNode* n, int d) {
      out.insert(out.end(), {d, n->splitIndex, n->childFlags, int(n->leafTriangles.size())});
    });
    return out;
  };
  EXPECT_EQ(shape(1), shape(12345));
}

}  // namespace

namespace {

// 300 coincident copies of one large triangle among 400 small ones: every
// plane of the small ones that crosses the stack cuts all its copies at
// once.
std::vector<SbVec3f> copiesInASoup() {
  std::vector<SbVec3f> pts = gen::randomSoup(400, 5);
  for (int k = 0; k < 300; ++k)
    pts.insert(pts.end(), {SbVec3f(-4.1f, -3.3f, -1.2f), SbVec3f(5.3f, -2.2f, 1.1f), SbVec3f(0.4f, 6.1f, 2.3f)});
  return pts;
}

// The same stack in the plane z = 0 under 400 small upright triangles
// standing above it: the copies' own plane has nothing behind it, so every
// plane that splits the node is an upright one through the stack.
std::vector<SbVec3f> copiesUnderAForest() {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> at(-6.0f, 6.0f), turn(0.0f, 3.14159f), height(0.5f, 2.0f);
  std::vector<SbVec3f> pts;
  for (int t = 0; t < 400; ++t) {
    const float x = at(rng), y = at(rng), a = turn(rng), z = height(rng);
    const SbVec3f along(0.6f * std::cos(a), 0.6f * std::sin(a), 0);
    const SbVec3f foot(x, y, z);
    pts.insert(pts.end(), {foot - along, foot + along, foot + SbVec3f(0, 0, 0.8f)});
  }
  for (int k = 0; k < 300; ++k)
    pts.insert(pts.end(), {SbVec3f(-10, -10, 0), SbVec3f(10, -10, 0), SbVec3f(0, 10, 0)});
  return pts;
}

}  // namespace

// No selection grows a stack of copies past the guard's multiple of the
// input, and a tree that would have is counted (the programs say so); the
// surface-area selection told to stop where a split does not pay stops on
// the stack well below it.
TEST(BuildNode, StackedCopiesStayWithinTheGrowthLimit) {
  struct Scene {
    const char* name;
    std::vector<SbVec3f> points;
    bool guardSpeaks;  // for the plain surface-area selection
  };
  struct Selection {
    int strategy;
    bool sahStop;
  };
  for (const Scene& scene : {Scene{"soup", copiesInASoup(), false}, Scene{"forest", copiesUnderAForest(), true}}) {
    const long input = long(scene.points.size() / 3);
    for (const Selection s : {Selection{STRATEGY_RANDOM, false}, {STRATEGY_SAMPLED, false},
                              {STRATEGY_EXHAUSTIVE, false}, {STRATEGY_AXIAL, false}, {STRATEGY_SAH, false},
                              {STRATEGY_SAH, true}})
      for (int depth : {16, 20}) {
        const std::string what = std::string(scene.name) + " strategy " + std::to_string(s.strategy) +
                                 (s.sahStop ? " stop" : "") + " depth " + std::to_string(depth);
        std::srand(3);
        BspTree tree;
        tree.setParameters(depth, 20, s.strategy, 50, false);
        tree.sah.stop = s.sahStop;
        loadTriangles(tree, scene.points);
        const long triangles = tree.bspVertexCount / 3;
        EXPECT_LE(triangles, MAX_TRIANGLE_GROWTH * input) << what;
        // A tree the guard stopped was about to pass the limit.
        if (tree.stats.growthStopped > 0) {
          EXPECT_GT(triangles, MAX_TRIANGLE_GROWTH * input / 3) << what;
        }
        if (s.sahStop) {
          EXPECT_EQ(tree.stats.growthStopped, 0) << what;
          EXPECT_LE(triangles, 3 * input) << what;
        } else if (s.strategy == STRATEGY_SAH && scene.guardSpeaks) {
          EXPECT_GT(tree.stats.growthStopped, 0) << what;
        }
      }
  }
}
