// The fast selections must name the same triangle as the plain ones at
// every node, and whole trees must come out identical, over scenes of very
// different kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "bsp/reference_selection.h"
#include "scene/bsp_switch.h"
#include "support/test_scenes.h"

namespace {

struct NamedScene {
  const char* name;
  std::function<std::vector<SbVec3f>()> make;
};

// UV spheres of different sizes scattered in a cube, overlapping here and
// there: nearly every triangle has a plane of its own, and planes pass
// through many spheres, so the box hierarchy's straddling cases and the
// pruning of near-balanced candidates are exercised.
std::vector<SbVec3f> scatteredSpheres(int count, int rings, int segments, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-6, 6), radius(0.5f, 2.5f);
  std::vector<SbVec3f> out;
  for (int k = 0; k < count; ++k) {
    const SbVec3f centre(pos(rng), pos(rng), pos(rng));
    for (const SbVec3f& p : gen::sphere(rings, segments, radius(rng))) out.push_back(p + centre);
  }
  return out;
}

const NamedScene kScenes[] = {
    {"walls", [] { return gen::walls(10, 1); }},
    {"sphere", [] { return gen::sphere(16, 24); }},
    {"random soup", [] { return gen::randomSoup(700, 2); }},
    {"coplanar", [] { return gen::coplanar(200, 3); }},
    {"degenerate heavy", [] { return gen::degenerateHeavy(600, 4); }},
    {"scattered spheres", [] { return scatteredSpheres(6, 10, 16, 8); }},
    {"spheres around walls", [] {
       auto a = gen::walls(5, 9), b = scatteredSpheres(3, 8, 12, 10);
       a.insert(a.end(), b.begin(), b.end());
       return a;
     }},
    {"soup plus walls", [] {
       auto a = gen::walls(6, 5), b = gen::randomSoup(300, 6, 6.0f);
       a.insert(a.end(), b.begin(), b.end());
       return a;
     }},
};

void forEachBuilt(BspNode* n, const std::function<void(BspNode*)>& f) {
  f(n);
  if (n->childFlags & HAS_FRONT) forEachBuilt(n->front, f);
  if (n->childFlags & HAS_BACK) forEachBuilt(n->back, f);
}

// Every node of a sampled build is asked again, with both selections drawing
// from the same seed; both answers and the generator's state must agree.
TEST(SelectionEquality, SameTriangleAtEveryNode) {
  for (const NamedScene& scene : kScenes) {
    BspTree tree;
    tree.keepWorkSets = true;  // every node is asked again after the build
    std::srand(5);
    tree.setParameters(7, 20, STRATEGY_SAMPLED, 50, false);
    loadTriangles(tree, scene.make());
    int node = 0;
    forEachBuilt(tree.root, [&](BspNode* n) {
      if (n->triangles.empty()) return;
      ++node;
      EXPECT_EQ(tree.chooseSplitterExhaustive(n), reference::chooseSplitterExhaustive(tree, n))
          << scene.name << " node " << node;
      std::srand(node);
      const int fast = tree.chooseSplitterSampled(n);
      const int fastNext = std::rand();
      std::srand(node);
      EXPECT_EQ(fast, reference::chooseSplitterSampled(tree, n)) << scene.name << " node " << node;
      EXPECT_EQ(fastNext, std::rand()) << scene.name << " node " << node;
    });
  }
}

std::vector<long> treeShape(const std::vector<SbVec3f>& pts, int strategy, bool literal) {
  initCoin();  // the library's first initialisation draws random numbers itself
  BspTree tree;
  std::srand(77);
  tree.setParameters(10, 20, strategy, 50, false);
  tree.useReferenceSelection = literal;
  loadTriangles(tree, pts);
  std::vector<long> shape = {tree.nodeCount, tree.origVertexCount / 3, tree.bspVertexCount / 3};
  forEachBuilt(tree.root, [&](BspNode* n) {
    shape.insert(shape.end(), {long(n->splitIndex), long(n->childFlags), long(n->leafTriangles.size()),
                               long(n->switchNode->sideFlags)});
  });
  return shape;
}

TEST(SelectionEquality, WholeTreesAreIdentical) {
  for (const NamedScene& scene : kScenes)
    for (int strategy : {STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE}) {
      const auto pts = scene.make();
      EXPECT_EQ(treeShape(pts, strategy, false), treeShape(pts, strategy, true))
          << scene.name << " strategy " << strategy;
    }
}

}  // namespace
