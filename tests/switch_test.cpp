// SoBSPSwitch rendered for real (offscreen EGL context): how often and in
// which order the groups below the switches are drawn.
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/bsp_switch.h"
#include "offscreen/offscreen_gl.h"

namespace {

std::string drawn;  // one letter per group drawn, in order

void recordDraw(void* letter, SoAction* action) {
  if (action->isOfType(SoGLRenderAction::getClassTypeId()))
    drawn += *static_cast<const char*>(letter);
}

// A geometry group standing in for a texture group: it logs its letter when
// the render action reaches it.
SoGroup* group(const char* letter) {
  SoGroup* g = new SoGroup;
  SoCallback* cb = new SoCallback;
  cb->setCallback(recordDraw, const_cast<char*>(letter));
  g->addChild(cb);
  return g;
}

SoBSPSwitch* newSwitch(const SbPlane* plane, int sides) {
  SoBSPSwitch* sw = new SoBSPSwitch;
  sw->whichChild = SO_SWITCH_ALL;
  sw->setPlane(plane, sides);
  return sw;
}

class SwitchRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok()) << gl.error();
    scene = new SoSeparator;
    scene->ref();
    camera = new SoPerspectiveCamera;
    scene->addChild(camera);
    drawn.clear();
  }
  void TearDown() override {
    if (scene) scene->unref();
  }
  // Renders one frame with the eye at `eye` and returns what was drawn.
  std::string frame(const SbVec3f& eye) {
    camera->position = eye;
    camera->pointAt(SbVec3f(0, 0, 0));
    drawn.clear();
    render();
    return drawn;
  }
  void render() { gl.render(scene, SbColor(0, 0, 0), pixels); }

  OffscreenContext gl{64, 64};
  std::vector<unsigned char> pixels;
  SoSeparator* scene = nullptr;
  SoPerspectiveCamera* camera = nullptr;
};

TEST_F(SwitchRender, RootWithoutPlaneDrawsEachGroupOncePerChild) {
  SoBSPSwitch* root = newSwitch(nullptr, 0);
  root->addChild(group("a"));
  root->addChild(group("b"));
  root->addChild(group("c"));
  scene->addChild(root);
  EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "abcabcabc");
  // The type stays the base class's.
  EXPECT_EQ(root->getTypeId(), SoSwitch::getClassTypeId());
}

TEST_F(SwitchRender, OpaqueGroupsAreDrawnOnceAFrame) {
  for (int sides : {0, int(SoBSPSwitch::NO_PLANE)}) {
    SoBSPSwitch* leaf = newSwitch(nullptr, sides);
    leaf->opaqueGroups = true;
    leaf->addChild(group("a"));
    leaf->addChild(group("b"));
    leaf->addChild(group("c"));
    if (scene->getNumChildren() > 1) scene->removeChild(1);  // the camera stays
    scene->addChild(leaf);
    EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "abc") << "side bits " << sides;
  }
}

TEST_F(SwitchRender, NoPlaneMarkDrawsThroughOwnTraversal) {
  SoBSPSwitch* root = newSwitch(nullptr, SoBSPSwitch::NO_PLANE);
  root->addChild(group("a"));
  root->addChild(group("b"));
  scene->addChild(root);
  EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "abab");
}

TEST_F(SwitchRender, SwitchWithoutChildrenDrawsNothing) {
  const SbPlane plane(SbVec3f(0, 0, 1), 0.0f);
  scene->addChild(newSwitch(nullptr, 0));
  scene->addChild(newSwitch(&plane, 0));
  scene->addChild(newSwitch(&plane, SoBSPSwitch::FRONT_SIDE));
  EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "");
}

TEST_F(SwitchRender, LeafSwitchesWithSideBitsDrawOnlyThroughTheirParent) {
  // A leaf switch marked with a side draws nothing through its own override;
  // its groups appear once per frame through the parent's traversal of it.
  const SbPlane plane(SbVec3f(0, 0, 1), 0.0f);
  SoBSPSwitch* root = newSwitch(&plane, 0);
  SoBSPSwitch* back = newSwitch(&plane, SoBSPSwitch::BACK_SIDE);
  SoBSPSwitch* front = newSwitch(&plane, SoBSPSwitch::FRONT_SIDE);
  back->addChild(group("B"));
  front->addChild(group("F"));
  root->addChild(back);
  root->addChild(front);
  scene->addChild(root);
  EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "BF");
  EXPECT_EQ(frame(SbVec3f(0, 0, -10)), "BF");
}

TEST_F(SwitchRender, CrossingTheRootPlaneChangesOrderNotContent) {
  // Children that draw through their own traversal (marked NO_PLANE) make
  // the root's per-child plain traversals visible.
  const SbPlane plane(SbVec3f(0, 0, 1), 0.0f);
  SoBSPSwitch* root = newSwitch(&plane, 0);
  SoBSPSwitch* back = newSwitch(nullptr, SoBSPSwitch::BACK_SIDE | SoBSPSwitch::NO_PLANE);
  SoBSPSwitch* front = newSwitch(nullptr, SoBSPSwitch::FRONT_SIDE | SoBSPSwitch::NO_PLANE);
  back->addChild(group("B"));
  front->addChild(group("F"));
  root->addChild(back);
  root->addChild(front);
  scene->addChild(root);
  // Eye in front: back child, all children, all children, front child.
  EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "BBFBFF");
  // Eye behind: all children, back child, front child, all children.
  EXPECT_EQ(frame(SbVec3f(0, 0, -10)), "BFBFBF");
}

TEST_F(SwitchRender, InnerSwitchTraversesBackThenFrontFromEitherSide) {
  // An inner switch below the root (marked with a side, holding its own
  // plane) has no own traversal: back child first, then front child.
  const SbPlane rootPlane(SbVec3f(1, 0, 0), 100.0f);  // eye always behind
  const SbPlane plane(SbVec3f(0, 0, 1), 0.0f);
  SoBSPSwitch* root = newSwitch(&rootPlane, SoBSPSwitch::NO_PLANE);
  SoBSPSwitch* inner = newSwitch(&plane, SoBSPSwitch::FRONT_SIDE);
  SoBSPSwitch* back = newSwitch(nullptr, SoBSPSwitch::BACK_SIDE | SoBSPSwitch::NO_PLANE);
  SoBSPSwitch* front = newSwitch(nullptr, SoBSPSwitch::FRONT_SIDE | SoBSPSwitch::NO_PLANE);
  back->addChild(group("B"));
  front->addChild(group("F"));
  inner->addChild(back);
  inner->addChild(front);
  root->addChild(inner);
  scene->addChild(root);
  // Root (NO_PLANE, one child): inner is FRONT_SIDE, eye behind the root's
  // plane: inner's plain traversal (B F), then the root's own traversal,
  // which reaches inner's override: per child, child's side test and no own
  // traversal, so B then F. Both eye positions give the same.
  EXPECT_EQ(frame(SbVec3f(0, 0, 10)), "BFBF");
  EXPECT_EQ(frame(SbVec3f(0, 0, -10)), "BFBF");
}

// A switch that counts how often the render action calls its override.
class CountingSwitch : public SoBSPSwitch {
 public:
  int calls = 0;
  void GLRender(SoGLRenderAction* action) override {
    calls++;
    SoBSPSwitch::GLRender(action);
  }
};

TEST_F(SwitchRender, RunsEveryFrameUnderACachingSeparator) {
  SoSeparator* cached = new SoSeparator;
  cached->renderCaching = SoSeparator::ON;
  CountingSwitch* root = new CountingSwitch;
  root->whichChild = SO_SWITCH_ALL;
  SoGroup* g = new SoGroup;
  g->addChild(new SoCube);
  root->addChild(g);
  cached->addChild(root);
  scene->addChild(cached);
  // Frames with an untouched camera: the separator's cache would be valid.
  frame(SbVec3f(0, 0, 10));
  for (int i = 0; i < 9; i++) render();
  EXPECT_EQ(root->calls, 10);
}

}  // namespace
