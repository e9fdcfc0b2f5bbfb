// buildScene: the switch tree under the scene root and the overlay of
// splitting planes.
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransparencyType.h>
#include <gtest/gtest.h>

#include <vector>

#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"
#include "scene/overlay.h"
#include "support/leaf_fixture.h"

namespace {

// A two-level tree: the root splits at the plane x = 2, its front child at
// y = 0; the leaves hold one triangle each.
class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    BspTree& t = h.tree;
    // The leaf triangles added below name texture index 0, so that texture is registered before
    // them.
    h.addTexture(0, 0, 0);
    BspNode* root = t.root;
    // Root: a filler triangle, then the splitter in x = 2 (y 0..3, z 1..5).
    for (const SbVec3f& p : {SbVec3f(9, 9, 9), SbVec3f(8, 9, 9), SbVec3f(9, 8, 9),
                             SbVec3f(2, 0, 1), SbVec3f(2, 3, 1), SbVec3f(2, 0, 5)})
      root->triangles.push_back(t.newPoint(p));
    // The split index counts points in the node's triangle list, so 3 skips the filler triangle's
    // three points and picks the triangle in x = 2. The expected overlay points show that the
    // filler never appears.
    root->splitIndex = 3;
    // The root gets both children. The back one stays a leaf, while the front one is split again
    // below.
    BspNode* back = h.addChild(root, HAS_BACK);
    BspNode* front = h.addChild(root, HAS_FRONT);
    // Front child: the splitter in y = 0 (x 0..4, z 0..6) at position 0.
    for (const SbVec3f& p : {SbVec3f(0, 0, 0), SbVec3f(4, 0, 0), SbVec3f(0, 0, 6)})
      front->triangles.push_back(t.newPoint(p));
    front->splitIndex = 0;
    // The front node gets only a front child. The test's checks on root->front->front rely on
    // this.
    BspNode* ff = h.addChild(front, HAS_FRONT);
    h.addLeafTriangle(ff, 0, SbVec3f(0, 1, 0), SbVec3f(1, 1, 0), SbVec3f(0, 1, 1));
    h.addLeafTriangle(back, 0, SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(0, 1, 0));
    // Four nodes in all: the root, its back leaf, its front node and that node's front leaf.
    t.nodeCount = 4;

    sceneRoot = new SoSeparator;
    sceneRoot->ref();
    // This child occupies index 0, so buildScene's root switch is expected at index 1.
    sceneRoot->addChild(new SoSeparator);  // stands for camera, light, hints
  }
  void TearDown() override { sceneRoot->unref(); }

  HandTree h;
  SoSeparator* sceneRoot = nullptr;
};

TEST_F(Overlay, RectanglesOfTheSplittersInTreeOrder) {
  h.tree.buildScene(sceneRoot);
  SoSeparator* overlay = h.tree.overlayNode();
  ASSERT_NE(overlay, nullptr);
  // In order, the children are the material, the transparency type, the coordinates and the face
  // set, each checked below.
  ASSERT_EQ(overlay->getNumChildren(), 4);

  ASSERT_TRUE(overlay->getChild(0)->isOfType(SoMaterial::getClassTypeId()));
  auto* mat = static_cast<SoMaterial*>(overlay->getChild(0));
  ASSERT_EQ(mat->diffuseColor.getNum(), 1);
  EXPECT_EQ(mat->diffuseColor[0], SbColor(0, 1, 0));
  ASSERT_EQ(mat->ambientColor.getNum(), 1);
  EXPECT_EQ(mat->ambientColor[0], SbColor(1, 1, 1));
  ASSERT_EQ(mat->transparency.getNum(), 1);
  EXPECT_EQ(mat->transparency[0], 0.5f);

  ASSERT_TRUE(overlay->getChild(1)->isOfType(SoTransparencyType::getClassTypeId()));
  EXPECT_EQ(static_cast<SoTransparencyType*>(overlay->getChild(1))->value.getValue(),
            SoTransparencyType::DELAYED_ADD);

  ASSERT_TRUE(overlay->getChild(2)->isOfType(SoCoordinate3::getClassTypeId()));
  auto* coords = static_cast<SoCoordinate3*>(overlay->getChild(2));
  // Front subtree first: the y = 0 splitter, then the root's x = 2 one.
  const std::vector<SbVec3f> expected = {
      {0, 0, 6}, {0, 0, 0}, {4, 0, 0}, {4, 0, 6}, {0, 0, 6}, {4, 0, 0},
      {2, 3, 1}, {2, 0, 1}, {2, 0, 5}, {2, 3, 1}, {2, 3, 5}, {2, 0, 5}};
  // Each of the two splitters gives a rectangle of two triangles, so 2 × 2 × 3 = 12 points. For
  // the root's splitter (2,0,1), (2,3,1), (2,0,5), the fourth corner (2,3,5) is (2,3,1) + (2,0,5)
  // − (2,0,1).
  ASSERT_EQ(coords->point.getNum(), 12);
  for (int i = 0; i < 12; i++) EXPECT_EQ(coords->point[i], expected[i]) << "point " << i;

  ASSERT_TRUE(overlay->getChild(3)->isOfType(SoFaceSet::getClassTypeId()));
  auto* faces = static_cast<SoFaceSet*>(overlay->getChild(3));
  // There is one three-vertex face per triangle, two for each rectangle, and the faces start at
  // point 0.
  ASSERT_EQ(faces->numVertices.getNum(), 4);
  for (int k = 0; k < 4; k++) EXPECT_EQ(faces->numVertices[k], 3);
  EXPECT_EQ(faces->startIndex.getValue(), 0);
}

// The rectangle of a node, as views that draw single planes use it: its
// triangles are the overlay's points for that node, and its corners go
// around a parallelogram (the diagonals share their middle).
TEST_F(Overlay, PlaneRectangleOfANodeIsWhatTheOverlayDrawsForIt) {
  h.tree.buildScene(sceneRoot);
  auto* coords = static_cast<SoCoordinate3*>(h.tree.overlayNode()->getChild(2));
  BspNode* root = h.tree.root;
  // This follows the overlay's order: the front subtree comes before its parent.
  const BspNode* inOverlayOrder[] = {root->front, root};
  ASSERT_EQ(coords->point.getNum(), 12);
  for (int k = 0; k < 2; k++) {
    const std::optional<PlaneRectangle> r = planeRectangle(inOverlayOrder[k]);
    ASSERT_TRUE(r.has_value());
    std::vector<SbVec3f> points;
    appendTriangles(*r, points);
    ASSERT_EQ(points.size(), 6u);
    // Rectangle k's six points start at offset 6 × k. The triangles are corners 0,1,2 and then
    // 3,0,2. For the y = 0 splitter the corners are (0,0,6), (0,0,0), (4,0,0), (4,0,6).
    for (int v = 0; v < 6; v++) EXPECT_EQ(points[v], coords->point[6 * k + v]) << k << ' ' << v;
    EXPECT_EQ(r->corners[0] + r->corners[2], r->corners[1] + r->corners[3]) << k;
  }
  // Leaves hold no splitter, so they give no rectangle.
  EXPECT_FALSE(planeRectangle(root->back).has_value());
  EXPECT_FALSE(planeRectangle(root->front->front).has_value());

  // The skewed kind: the box's diagonal rectangle.
  const PlaneRectangle skewed =
      splitterRectangle(SbVec3f(0, 0, 0), SbVec3f(1, 2, 0), SbVec3f(0, 1, 3));
  // The corners here are (0,2,3), (0,0,0), (1,0,0), (1,2,3). Both diagonal sums are (1,2,3).
  EXPECT_EQ(skewed.corners[0] + skewed.corners[2], skewed.corners[1] + skewed.corners[3]);
}

TEST_F(Overlay, EmitsTheTreeAndAttachesTheRootSwitch) {
  h.tree.buildScene(sceneRoot);
  // The scene root holds only the placeholder and the root switch. With the fixture's settings,
  // the overlay node is built but not attached.
  ASSERT_EQ(sceneRoot->getNumChildren(), 2);
  EXPECT_EQ(sceneRoot->getChild(1), h.tree.root->switchNode);
  // Each leaf's switch holds exactly one child.
  EXPECT_EQ(h.tree.root->back->switchNode->getNumChildren(), 1);
  EXPECT_EQ(h.tree.root->front->front->switchNode->getNumChildren(), 1);
}

TEST_F(Overlay, AttachedOnlyWhenSwitchedOn) {
  struct Case {
    OverlayMode mode;
    bool showPlanes;
    bool attached;
  };
  // The Parameter mode follows showPlanes, while Always and Never ignore it.
  for (const Case& c : {Case{OverlayMode::Parameter, false, false},
                        Case{OverlayMode::Parameter, true, true},
                        Case{OverlayMode::Always, false, true},
                        Case{OverlayMode::Never, true, false}}) {
    // A fresh tree whose root is a single leaf, with no splitter anywhere.
    HandTree fresh;
    fresh.addTexture(0, 0, 0);
    fresh.addLeafTriangle(fresh.tree.root, 0, SbVec3f(0, 0, 0), SbVec3f(1, 0, 0),
                          SbVec3f(0, 1, 0));
    fresh.tree.emission().overlay = c.mode;
    fresh.tree.showPlanes = c.showPlanes;
    SoSeparator* scene = new SoSeparator;
    scene->ref();
    fresh.tree.buildScene(scene);
    // This scene has no placeholder, so the root switch is child 0 and the overlay, when attached,
    // is child 1.
    ASSERT_EQ(scene->getNumChildren(), c.attached ? 2 : 1);
    EXPECT_EQ(scene->getChild(0), fresh.tree.root->switchNode);
    if (c.attached) {
      EXPECT_EQ(scene->getChild(1), fresh.tree.overlayNode());
    }
    // A single leaf has no splitter: an empty overlay either way.
    auto* coords = static_cast<SoCoordinate3*>(fresh.tree.overlayNode()->getChild(2));
    auto* faces = static_cast<SoFaceSet*>(fresh.tree.overlayNode()->getChild(3));
    EXPECT_EQ(coords->point.getNum(), 0);
    EXPECT_EQ(faces->numVertices.getNum(), 0);
    scene->unref();
  }
}

TEST_F(Overlay, SkewedSplitterGivesTheBoxDiagonalRectangle) {
  HandTree fresh;
  BspNode* root = fresh.tree.root;
  for (const SbVec3f& p : {SbVec3f(0, 0, 0), SbVec3f(1, 2, 0), SbVec3f(0, 1, 3)})
    root->triangles.push_back(fresh.tree.newPoint(p));
  root->splitIndex = 0;
  // A front child turns the root into an inner node whose triangle is the splitter.
  fresh.addChild(root, HAS_FRONT);
  SoSeparator* scene = new SoSeparator;
  scene->ref();
  fresh.tree.buildScene(scene);
  auto* coords = static_cast<SoCoordinate3*>(fresh.tree.overlayNode()->getChild(2));
  // These are the corners (0,2,3), (0,0,0), (1,0,0), (1,2,3) as two triangles: corners 0,1,2, then
  // 3,0,2.
  const std::vector<SbVec3f> expected = {{0, 2, 3}, {0, 0, 0}, {1, 0, 0},
                                         {1, 2, 3}, {0, 2, 3}, {1, 0, 0}};
  ASSERT_EQ(coords->point.getNum(), 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(coords->point[i], expected[i]) << "point " << i;
  scene->unref();
}

}  // namespace
