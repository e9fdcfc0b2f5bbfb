// The fast selections must name the same triangle as the plain ones at
// every node, and whole trees must come out identical, over scenes of very
// different kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "bsp/literal_selection.h"
#include "scene/bsp_switch.h"
#include "support/test_scenes.h"

namespace {

struct NamedScene {
  const char* name;
  std::function<std::vector<SbVec3f>()> make;
};

const NamedScene kScenes[] = {
    {"walls", [] { return gen::walls(10, 1); }},
    {"sphere", [] { return gen::sphere(16, 24); }},
    {"random soup", [] { return gen::randomSoup(700, 2); }},
    {"coplanar", [] { return gen::coplanar(200, 3); }},
    {"degenerate heavy", [] { return gen::degenerateHeavy(600, 4); }},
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
    std::srand(5);
    tree.setParameters(7, 20, STRATEGY_SAMPLED, 50, false);
    loadTriangles(tree, scene.make());
    int node = 0;
    forEachBuilt(tree.root, [&](BspNode* n) {
      if (n->triangles.empty()) return;
      ++node;
      EXPECT_EQ(tree.chooseSplitterExhaustive(n), literal::chooseSplitterExhaustive(tree, n))
          << scene.name << " node " << node;
      std::srand(node);
      const int fast = tree.chooseSplitterSampled(n);
      const int fastNext = std::rand();
      std::srand(node);
      EXPECT_EQ(fast, literal::chooseSplitterSampled(tree, n)) << scene.name << " node " << node;
      EXPECT_EQ(fastNext, std::rand()) << scene.name << " node " << node;
    });
  }
}

std::vector<long> treeShape(const std::vector<SbVec3f>& pts, int strategy, bool literal) {
  initCoin();  // the library's first initialisation draws random numbers itself
  BspTree tree;
  std::srand(77);
  tree.setParameters(10, 20, strategy, 50, false);
  tree.useLiteralSelection = literal;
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
