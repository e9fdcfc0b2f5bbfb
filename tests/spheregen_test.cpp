// The sphere-scene generator: the scene Coin reads from it, and the sphere
// count chosen for a triangle target.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include "bsp/bsp_tree.h"
#include "spheregen.h"

namespace {

struct Census {
  long triangles = 0, proper = 0;
};

void countTriangle(void* data, SoCallbackAction*, const SoPrimitiveVertex* a,
                   const SoPrimitiveVertex* b, const SoPrimitiveVertex* c) {
  auto* census = static_cast<Census*>(data);
  ++census->triangles;
  const SbVec3f p[3] = {a->getPoint(), b->getPoint(), c->getPoint()};
  census->proper += isProperTriangle(&p[0], &p[1], &p[2]);
}

// Every triangle the generator writes is one Coin reads, and every one is
// proper: the benchmark's counts are the scene's.
TEST(Spheregen, WritesWhatCoinReadsAsProperTriangles) {
  SoDB::init();
  spheregen::SphereOptions o;
  o.spheres = 3;
  o.seed = 5;
  const std::string text = spheregen::sphereScene(o);
  EXPECT_EQ(text, spheregen::sphereScene(o)) << "the same options, the same text";
  SoInput in;
  in.setBuffer(text.data(), text.size());
  SoSeparator* root = SoDB::readAll(&in);
  ASSERT_NE(root, nullptr);
  root->ref();
  Census census;
  SoCallbackAction action;
  action.addTriangleCallback(SoNode::getClassTypeId(), countTriangle, &census);
  action.apply(root);
  root->unref();
  EXPECT_EQ(spheregen::trianglesPerSphere(o), 960);
  EXPECT_EQ(census.triangles, 3 * 960);
  EXPECT_EQ(census.proper, census.triangles);

  o.seed = 6;
  EXPECT_NE(text, spheregen::sphereScene(o));
}

TEST(Spheregen, SphereCountForATarget) {
  const spheregen::SphereOptions o;
  const struct {
    long long target;
    int spheres;
  } cases[] = {{1, 1}, {479, 1}, {1440, 2}, {40000, 42}, {192000, 200}, {1000000, 1042}};
  for (const auto& c : cases) EXPECT_EQ(spheregen::spheresFor(o, c.target), c.spheres) << c.target;
  spheregen::SphereOptions bad;
  bad.rings = 1;
  EXPECT_THROW(spheregen::validate(bad), std::invalid_argument);
}

}  // namespace
