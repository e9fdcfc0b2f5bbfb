// What the window draws with the eye leaf's visible set on (v): the leaves
// drawn for an eye and a view volume, their triangles, the switches that
// hide the rest, and the view's modes.
#include <gtest/gtest.h>

#include <Inventor/SbViewVolume.h>
#include <Inventor/SoDB.h>
#include <Inventor/sensors/SoSensorManager.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <set>

#include "explore/draw_order.h"
#include "explore/tree_queries.h"
#include "offscreen/offscreen_gl.h"
#include "explore/visible_view.h"
#include "harvest/texture.h"
#include "scene/bsp_switch.h"
#include "maze_geometry.h"
#include "support/test_scenes.h"

namespace {

using Points = std::vector<SbVec3f>;

// The generator's roofed maze as triangles, in its own frame (y up, the
// maze centred on the origin, cells 2 wide, walls 2 high).
Points roofedMaze(int size, bool openings) {
  mazegen::MazeOptions o;
  o.width = o.height = size;
  o.seed = 3;
  o.roof = true;
  o.openings = openings;
  Points out;
  auto add = [&](const mazegen::Quad& q) {
    auto p = [&](int k) { return SbVec3f(q.p[k][0], q.p[k][1], q.p[k][2]); };
    out.insert(out.end(), {p(0), p(1), p(2), p(0), p(2), p(3)});
  };
  mazegen::forEachWallQuad(mazegen::carveMaze(o.width, o.height, o.seed, o.openings), o, add);
  add(mazegen::floorQuad(o));
  add(mazegen::roofQuad(o));
  return out;
}

void buildEmpty(BspTree& tree, const Points& points, bool emptyLeaves = true) {
  initCoin();
  std::srand(1);
  tree.setParameters(emptyLeaves ? 1000 : 6, 20, STRATEGY_EXHAUSTIVE, 50, false);
  tree.emptyLeaves = emptyLeaves;
  loadTriangles(tree, points);
}

// Runs the sensors a camera change has queued, as the event loop would.
void settle() { SoDB::getSensorManager()->processDelayQueue(FALSE); }

SoPerspectiveCamera* cameraAt(const SbVec3f& eye, const SbVec3f& look) {
  SoPerspectiveCamera* camera = new SoPerspectiveCamera;
  camera->ref();
  camera->position = eye;
  camera->pointAt(look, SbVec3f(0, 1, 0));
  camera->nearDistance = 0.01f;
  camera->farDistance = 100;
  return camera;
}

// Whether the picture of the camera may show a point: in front of the eye
// and inside the view's rectangle.
bool inView(const SbViewVolume& volume, const SbVec3f& eye, const SbVec3f& direction, const SbVec3f& p) {
  if ((p - eye).dot(direction) <= 0) return false;
  SbVec3f screen;
  volume.projectToScreen(p, screen);
  return screen[0] >= 0 && screen[0] <= 1 && screen[1] >= 0 && screen[1] <= 1;
}

std::set<const BspNode*> asSet(const std::vector<const BspNode*>& v) { return {v.begin(), v.end()}; }

// The leaves a render would reach: every switch on the way down shows its
// children.
void reachable(const BspNode* node, std::set<const BspNode*>& out) {
  if (node == nullptr || node->switchNode == nullptr ||
      node->switchNode->whichChild.getValue() == SO_SWITCH_NONE)
    return;
  if (node->childFlags == 0) {
    out.insert(node);
    return;
  }
  if (node->childFlags & HAS_FRONT) reachable(node->front, out);
  if (node->childFlags & HAS_BACK) reachable(node->back, out);
}

// From a corridor of a closed roofed maze, looking along it: the leaves
// drawn are the eye leaf's visible set (found here by the inspector's own
// query) less what lies outside the frustum; no leaf with a triangle
// corner or centre in the picture is left out, none wholly behind the eye
// is drawn, and the count is their triangles.
TEST(VisibleDrawing, IsTheVisibleSetCutToTheFrustum) {
  BspTree tree;
  buildEmpty(tree, roofedMaze(6, false));
  VisibleSetQuery query(tree);
  const PortalSet& set = query.portals();
  struct View {
    SbVec3f eye, look;
  };
  size_t cutAway = 0;  // leaves of the sets outside the frustums
  std::set<const BspNode*> firstSet;  // from the first eye
  // Cell (0, 0) spans x and z from -6 to -4; y from 0 to 2.
  for (const View& v : {View{{-5, 1, -5}, {-5, 1, 5}}, View{{-5, 1, -5}, {5, 1, -5}},
                        View{{-5, 1.5f, -4.5f}, {0, 0.5f, 0}}, View{{1, 1, 1}, {1, 1, -5}}}) {
    SCOPED_TRACE(testing::Message() << "eye " << v.eye[0] << "," << v.eye[1] << "," << v.eye[2]);
    const int leaf = set.leafAt(v.eye);
    ASSERT_GE(leaf, 0);
    std::vector<unsigned char> from(set.leafNodes.size(), 0);
    from[leaf] = 1;
    const std::vector<unsigned char> sees = visibleSets(set, true, true, &from).sees[leaf];

    std::set<const BspNode*> seen;
    long seenTriangles = 0, total = 0;
    for (size_t l = 0; l < set.leafNodes.size(); ++l) {
      const BspNode* node = set.leafNodes[l];
      if (!node || node->leafTriangles.empty()) continue;
      total += long(node->leafTriangles.size() / 3);
      if (!sees[l]) continue;
      seen.insert(node);
      seenTriangles += long(node->leafTriangles.size() / 3);
    }
    const VisibleDrawing whole = query.drawing(v.eye, nullptr);
    EXPECT_TRUE(whole.culled);
    EXPECT_EQ(whole.eyeLeaf, leaf);
    EXPECT_EQ(asSet(whole.drawn), seen);
    if (firstSet.empty()) firstSet = seen;
    EXPECT_EQ(whole.drawnTriangles, seenTriangles);
    EXPECT_EQ(whole.totalTriangles, total);
    EXPECT_LT(seenTriangles, total);

    SoPerspectiveCamera* camera = cameraAt(v.eye, v.look);
    const SbViewVolume volume = camera->getViewVolume(4.0f / 3.0f);
    SbVec3f direction = v.look - v.eye;
    direction.normalize();
    const Frustum frustum(volume);
    const VisibleDrawing cut = query.drawing(v.eye, &frustum);
    const std::set<const BspNode*> drawn = asSet(cut.drawn);
    long drawnTriangles = 0;
    for (const BspNode* node : cut.drawn) drawnTriangles += long(node->leafTriangles.size() / 3);
    EXPECT_EQ(cut.drawnTriangles, drawnTriangles);
    EXPECT_EQ(cut.visibleLeaves, whole.visibleLeaves);
    cutAway += seen.size() - drawn.size();
    for (const BspNode* node : seen) {
      bool shows = false, behind = true;
      const auto& t = node->leafTriangles;
      for (size_t k = 0; k + 2 < t.size(); k += 3) {
        const SbVec3f centre = (*t[k] + *t[k + 1] + *t[k + 2]) / 3.0f;
        for (const SbVec3f& p : {*t[k], *t[k + 1], *t[k + 2], centre}) {
          shows |= inView(volume, v.eye, direction, p);
          behind &= (p - v.eye).dot(direction) < -1e-3f;
        }
      }
      if (shows) {
        EXPECT_TRUE(drawn.count(node)) << "a leaf in the picture is not drawn";
      }
      if (behind) {
        EXPECT_FALSE(drawn.count(node)) << "a leaf behind the eye is drawn";
      }
      if (drawn.count(node) == 0) {
        EXPECT_FALSE(shows);
      }
    }
    for (const BspNode* node : drawn) EXPECT_TRUE(seen.count(node)) << "a leaf outside the set is drawn";
    camera->unref();
  }
  EXPECT_GT(cutAway, 0u);
  // A leaf met again gets the set it had (kept), and the same once the
  // kept sets are dropped.
  const std::set<const BspNode*> again = asSet(query.drawing(SbVec3f(-5, 1, -5), nullptr).drawn);
  EXPECT_EQ(again, firstSet);
  query.forgetSets();
  EXPECT_EQ(asSet(query.drawing(SbVec3f(-5, 1, -5), nullptr).drawn), firstSet);
  // Outside the box nothing is culled by visibility: every leaf with
  // triangles is drawn.
  const VisibleDrawing outside = query.drawing(SbVec3f(0, 50, 0), nullptr);
  EXPECT_FALSE(outside.culled);
  EXPECT_EQ(outside.eyeLeaf, -1);
  EXPECT_EQ(outside.drawnTriangles, outside.totalTriangles);
}

// A group's leaf, logged when the render action draws the group.
using LeafRecord = std::pair<std::set<const BspNode*>*, const BspNode*>;
void recordLeaf(void* data, SoAction* action) {
  if (!action->isOfType(SoGLRenderAction::getClassTypeId())) return;
  auto* r = static_cast<LeafRecord*>(data);
  r->first->insert(r->second);
}

// The switches show exactly the drawn leaves, follow a new drawing, and
// come back on when cleared: the leaves whose groups the render action
// draws (and the replay of its traversal) are those.
TEST(VisibleDrawing, SwitchesShowOnlyTheDrawnLeaves) {
  OffscreenContext gl(32, 32);
  ASSERT_TRUE(gl.ok()) << gl.error();
  BspTree tree;
  // One empty texture record, as a harvest leaves it, for the emission.
  tree.harvestState().textures.push_back(new Texture);
  tree.harvestState().textureCount++;
  buildEmpty(tree, roofedMaze(5, false));
  SoSeparator* root = new SoSeparator;
  root->ref();
  root->renderCulling = SoSeparator::OFF;
  SoPerspectiveCamera* camera = new SoPerspectiveCamera;
  root->addChild(camera);
  tree.buildScene(root);
  const TreeIndex index(tree);
  // Every group logs its leaf when it is drawn.
  std::set<const BspNode*> rendered;
  std::vector<std::unique_ptr<LeafRecord>> records;
  for (const BspNode* leaf : index.leaves())
    for (int g = 0; g < leaf->switchNode->getNumChildren(); g++) {
      SoSeparator* group = static_cast<SoSeparator*>(leaf->switchNode->getChild(g));
      group->renderCaching = SoSeparator::OFF;
      group->renderCulling = SoSeparator::OFF;
      records.push_back(std::make_unique<LeafRecord>(&rendered, leaf));
      SoCallback* cb = new SoCallback;
      cb->setCallback(recordLeaf, records.back().get());
      group->insertChild(cb, 0);
    }
  auto drawnNow = [&](const SbVec3f& eye) {
    camera->position = eye;
    rendered.clear();
    std::vector<unsigned char> rgb;
    EXPECT_TRUE(gl.render(root, SbColor(0, 0, 0), rgb)) << gl.error();
    std::set<const BspNode*> replayed;
    for (const GroupDraw& d : drawSequence(tree.root->switchNode, eye))
      replayed.insert(index.nodeOfSwitch(d.leafSwitch));
    EXPECT_EQ(replayed, rendered);
    return rendered;
  };
  std::set<const BspNode*> all;
  reachable(tree.root, all);
  ASSERT_EQ(all.size(), index.leaves().size());
  EXPECT_EQ(drawnNow(SbVec3f(0, 1, 0)).size(), all.size());

  VisibleSetQuery query(tree);
  DrawnLeavesSwitch switches(index);
  for (const SbVec3f& eye : {SbVec3f(-4, 1, -4), SbVec3f(2, 1, 2), SbVec3f(-4, 1, -4)}) {
    const VisibleDrawing d = query.drawing(eye, nullptr);
    ASSERT_TRUE(d.culled);
    switches.show(d.drawn);
    std::set<const BspNode*> shown;
    reachable(tree.root, shown);
    EXPECT_EQ(shown, asSet(d.drawn));
    EXPECT_EQ(drawnNow(eye), asSet(d.drawn));
  }
  switches.show({});
  EXPECT_TRUE(drawnNow(SbVec3f(0, 1, 0)).empty());
  switches.clear();
  EXPECT_EQ(switches.switchedOff(), 0u);
  EXPECT_EQ(drawnNow(SbVec3f(0, 1, 0)), all);
  root->unref();
}

// v's modes: hidden (the status line counts what is drawn, the eye leaf's
// portals outlined), dimmed (the leaves outside the set), off (every
// switch back on); a tree without empty leaves refuses and says why; the
// leak to the eye is found when the maze has an entrance.
TEST(VisibleView, ModesFollowTheCameraAndRefuseATreeWithoutEmptyLeaves) {
  for (bool openings : {false, true}) {
    BspTree tree;
    buildEmpty(tree, roofedMaze(5, openings));
    const TreeIndex index(tree);
    int heard = 0, leafChanges = 0;
    VisibleView view(tree, index, [&](bool leafChanged) {
      ++heard;
      leafChanges += leafChanged;
    });
    SoPerspectiveCamera* camera = cameraAt(SbVec3f(-4, 1, -4), SbVec3f(-4, 1, 4));
    view.nextMode(camera, [] { return 4.0f / 3.0f; });
    ASSERT_EQ(view.mode(), VisibleView::HIDE);
    const VisibleDrawing first = view.drawing();
    EXPECT_TRUE(first.culled);
    EXPECT_GT(view.outlinedPortals(), 0);
    EXPECT_EQ(view.leak().leaks, openings);
    EXPECT_NE(view.statusPart().find(std::to_string(first.drawnTriangles) + " of " +
                                     std::to_string(first.totalTriangles) + " triangles drawn"),
              std::string::npos)
        << view.statusPart();
    std::set<const BspNode*> shown;
    reachable(tree.root, shown);
    EXPECT_EQ(shown, asSet(first.drawn));

    // Turning round changes what is drawn, not the leaf; the far corner
    // of the maze is another leaf.
    camera->pointAt(SbVec3f(-4, 1, -10), SbVec3f(0, 1, 0));
    settle();
    EXPECT_EQ(view.drawing().eyeLeaf, first.eyeLeaf);
    EXPECT_NE(asSet(view.drawing().drawn), asSet(first.drawn));
    EXPECT_GE(heard, 1);
    const int changesBefore = leafChanges;
    camera->position = SbVec3f(4, 1, 4);
    settle();
    EXPECT_NE(view.drawing().eyeLeaf, first.eyeLeaf);
    EXPECT_GT(leafChanges, changesBefore);

    view.nextMode(camera, [] { return 4.0f / 3.0f; });
    ASSERT_EQ(view.mode(), VisibleView::DIM);
    std::set<const BspNode*> everything;
    reachable(tree.root, everything);
    EXPECT_EQ(everything.size(), index.leaves().size());  // dimming hides nothing
    int dimmed = 0;
    for (const BspNode* leaf : index.leaves()) dimmed += view.dims(leaf);
    EXPECT_GT(dimmed, 0);
    EXPECT_LT(dimmed, int(index.leaves().size()));
    EXPECT_NE(view.statusPart().find("the rest dimmed"), std::string::npos);

    view.nextMode(camera, nullptr);
    EXPECT_EQ(view.mode(), VisibleView::OFF);
    EXPECT_EQ(view.statusPart(), "");
    camera->unref();
  }
  BspTree plain;
  buildEmpty(plain, roofedMaze(4, false), false);
  const TreeIndex index(plain);
  VisibleView view(plain, index, nullptr);
  SoPerspectiveCamera* camera = cameraAt(SbVec3f(-3, 1, -3), SbVec3f(-3, 1, 3));
  view.nextMode(camera, nullptr);
  EXPECT_EQ(view.mode(), VisibleView::REFUSED);
  EXPECT_NE(view.statusPart().find("--empty-leaves"), std::string::npos);
  view.nextMode(camera, nullptr);
  EXPECT_EQ(view.mode(), VisibleView::OFF);
  camera->unref();
}

}  // namespace

namespace {

// The preparation a window runs on another thread: its progress counts up
// to the end, and stopped at any point it answers nothing; the view then
// says it was stopped and a later press starts from the beginning. Handed
// over whole, the view draws what it draws when it prepares itself.
// f holds the set of the eye's leaf where it was: the camera may fly out
// (above the maze, where it is in no leaf) and still sees that set, drawn
// whole; f again follows the eye.
TEST(VisibleView, HeldSetStaysWhereTheEyeWasAndIsDrawnWhole) {
  BspTree tree;
  buildEmpty(tree, roofedMaze(5, false));
  const TreeIndex index(tree);
  VisibleView view(tree, index, nullptr);
  SoPerspectiveCamera* camera = cameraAt(SbVec3f(-4, 1, -4), SbVec3f(-4, 1, 4));
  EXPECT_FALSE(view.toggleHeld());  // no set on show
  view.nextMode(camera, [] { return 4.0f / 3.0f; });
  camera->pointAt(SbVec3f(-4, 1, -10), SbVec3f(0, 1, 0));  // back to most of the set
  settle();
  const VisibleDrawing inView = view.drawing();
  ASSERT_TRUE(inView.culled);

  ASSERT_TRUE(view.toggleHeld());
  const VisibleDrawing whole = view.drawing();
  EXPECT_EQ(whole.eyeLeaf, inView.eyeLeaf);
  EXPECT_EQ(whole.visibleLeaves, inView.visibleLeaves);
  EXPECT_GT(whole.drawnTriangles, inView.drawnTriangles);  // the leaves behind the eye too
  EXPECT_NE(view.statusPart().find("held"), std::string::npos) << view.statusPart();

  camera->position = SbVec3f(0, 30, 0);  // above everything
  camera->pointAt(SbVec3f(0, 0, 0), SbVec3f(0, 0, 1));
  settle();
  EXPECT_EQ(view.drawing().eyeLeaf, inView.eyeLeaf);
  EXPECT_EQ(asSet(view.drawing().drawn), asSet(whole.drawn));
  std::set<const BspNode*> shown;
  reachable(tree.root, shown);
  EXPECT_EQ(shown, asSet(whole.drawn));

  ASSERT_TRUE(view.toggleHeld());  // follow the eye again: out of the box, nothing culled
  EXPECT_FALSE(view.drawing().culled);
  EXPECT_EQ(view.statusPart().find("held"), std::string::npos);
  view.nextMode(camera, nullptr);  // dim: not held
  EXPECT_FALSE(view.held());
  camera->unref();
}

TEST(VisibleView, PreparationReportsProgressAndStopsWhenAsked) {
  BspTree tree;
  buildEmpty(tree, roofedMaze(6, true));
  const TreeIndex index(tree);
  std::vector<double> shares;
  auto query = std::make_unique<VisibleSetQuery>(tree, [&](double share) {
    shares.push_back(share);
    return true;
  });
  ASSERT_FALSE(query->stopped());
  ASSERT_GE(shares.size(), 2u);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(shares.front(), 0.0);
  EXPECT_LE(shares.back(), 1.0);

  // Stopped at the first question, halfway, and at the last.
  for (size_t stopAt : {size_t(0), shares.size() / 2, shares.size() - 1}) {
    size_t asked = 0;
    VisibleSetQuery stopped(tree, [&](double) { return asked++ < stopAt; });
    EXPECT_TRUE(stopped.stopped()) << stopAt;
    EXPECT_EQ(asked, stopAt + 1);
    EXPECT_TRUE(stopped.portals().portals.empty());
  }

  SoPerspectiveCamera* camera = cameraAt(SbVec3f(-5, 1, -5), SbVec3f(-5, 1, 5));
  VisibleView itself(tree, index, nullptr), handed(tree, index, nullptr);
  handed.setPrepared(std::make_unique<VisibleSetQuery>(tree, [](double) { return false; }));
  EXPECT_FALSE(handed.prepared());  // a stopped preparation is not kept
  handed.setMode(VisibleView::STOPPED, nullptr, nullptr);
  EXPECT_NE(handed.statusPart().find("stopped"), std::string::npos);
  handed.setPrepared(std::move(query));
  EXPECT_TRUE(handed.prepared());
  handed.nextMode(camera, nullptr);
  itself.nextMode(camera, nullptr);
  ASSERT_EQ(handed.mode(), VisibleView::HIDE);
  EXPECT_EQ(asSet(handed.drawing().drawn), asSet(itself.drawing().drawn));
  EXPECT_EQ(handed.statusPart(), itself.statusPart());
  camera->unref();
}

}  // namespace
