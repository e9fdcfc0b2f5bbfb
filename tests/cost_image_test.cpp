// The cost image: each pixel's counts are the ray caster's for the pixel's
// ray (the traversal and counting of the measured rays), that ray goes
// through the pixel's centre, and a scene and tree symmetric about a plane
// give an image symmetric about the line the plane projects to; worked
// out coarse to fine, the image ends as the direct computation's.
#include <Inventor/SbBox3f.h>
#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

#include "bsp/bsp_tree.h"
#include "explore/cost_image.h"
#include "explore/cost_progress.h"
#include "explore/cost_view.h"
#include "explore/tree_worth.h"
#include "support/test_scenes.h"

namespace {

// A camera framing `points`, looking along `direction`.
SbViewVolume viewOf(const std::vector<SbVec3f>& points, const SbVec3f& direction, float aspect) {
  SoDB::init();
  SoPerspectiveCamera* camera = new SoPerspectiveCamera;
  camera->ref();
  camera->position.setValue(-direction);
  camera->pointAt(SbVec3f(0, 0, 0), SbVec3f(0, 1, 0));
  SbBox3f box;
  for (const SbVec3f& p : points) box.extendBy(p);
  camera->viewBoundingBox(box, aspect, 1.0f);
  const SbViewVolume volume = camera->getViewVolume(aspect);
  camera->unref();
  return volume;
}

}  // namespace

TEST(CostImage, EachPixelCountsTheRayCastersWorkForTheRayThroughItsCentre) {
  const std::vector<SbVec3f> points = gen::walls(8, 4);
  BspTree tree;
  tree.setParameters(12, 20, STRATEGY_SAH, 50, false);
  loadTriangles(tree, points);
  const int width = 48, height = 36;
  const SbViewVolume volume = viewOf(points, SbVec3f(0.3f, -0.5f, -1.0f), float(width) / float(height));
  const CostImage image = costImage(tree, volume, width, height);
  ASSERT_EQ(image.tests.size(), size_t(width * height));
  const RayCaster caster(tree);
  const CellBounds bounds = treeBounds(tree);
  long tests = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t k = size_t(y * width + x);
      Vec3d origin, direction;
      pixelRay(volume, width, height, x, y, origin, direction);
      const RayHit hit = caster.cast(origin, direction);
      ASSERT_EQ(image.visits[k], hit.visits) << x << "," << y;
      ASSERT_EQ(image.tests[k], hit.tests) << x << "," << y;
      tests += hit.tests;
      if (k % 7 == 0) {  // the plain traversal counts the same
        const RayHit plain = traceRay(tree, bounds, origin, direction);
        EXPECT_EQ(plain.visits, hit.visits);
        EXPECT_EQ(plain.tests, hit.tests);
      }
      // The ray goes through the pixel's centre, rows from the top down.
      const Vec3d far = origin + direction * 5.0;
      SbVec3f screen;
      volume.projectToScreen(SbVec3f(float(far.x), float(far.y), float(far.z)), screen);
      EXPECT_NEAR(screen[0], (x + 0.5) / width, 1e-4);
      EXPECT_NEAR(screen[1], 1 - (y + 0.5) / height, 1e-4);
    }
  EXPECT_GT(tests, 5 * width * height);  // the view holds the scene
  const CostSummary s = summarizeCost(image.tests);
  EXPECT_DOUBLE_EQ(s.mean, double(tests) / (width * height));
  EXPECT_GE(s.max, s.p95);
}

// A root split by the plane x = 0, subtrees that mirror each other (each
// split by y = 0 into leaves of one and three triangles), and the camera
// on that plane: pixel (x, y) costs what (width - 1 - x, y) does.
TEST(CostImage, MirroredSceneAndTreeGiveAMirroredImage) {
  BspTree tree;
  auto point = [&](float x, float y, float z) { return tree.newPoint(SbVec3f(x, y, z)); };
  auto inner = [&](BspNode* node, const SbVec3f* a, const SbVec3f* b, const SbVec3f* c) {
    node->childFlags = HAS_FRONT | HAS_BACK;
    node->front = tree.newNode();
    node->back = tree.newNode();
    node->splitPoints[0] = a, node->splitPoints[1] = b, node->splitPoints[2] = c;
  };
  tree.root = tree.newNode();
  inner(tree.root, point(0, -1, -1), point(0, 1, -1), point(0, -1, 1));  // x = 0, front +x
  const SbVec3f* y0[3] = {point(-1, 0, 0), point(0, 0, 1), point(1, 0, 0)};  // y = 0, front +y
  inner(tree.root->front, y0[0], y0[1], y0[2]);
  inner(tree.root->back, y0[0], y0[1], y0[2]);
  // Triangles at x > 0 (above y = 0: one, below: three), and their mirror
  // images at x < 0.
  const float corners[][9] = {{0.2f, 0.8f, -0.5f, 0.9f, 0.6f, 0.1f, 0.4f, 0.1f, -0.3f},
                              {0.5f, -0.2f, 0.6f, 0.8f, -0.9f, 0.2f, 0.3f, -0.1f, -0.9f},
                              {1.0f, -1.0f, -1.0f, 1.0f, -0.2f, -1.0f, 1.0f, -1.0f, 1.0f},
                              {0.1f, -0.3f, 0.2f, 0.6f, -0.4f, 0.9f, 0.7f, -0.9f, 0.4f}};
  std::vector<SbVec3f> all;
  for (const auto& c : corners) {
    const bool above = c[1] > 0;
    for (int k = 0; k < 3; ++k) {
      BspNode* right = above ? tree.root->front->front : tree.root->front->back;
      BspNode* left = above ? tree.root->back->front : tree.root->back->back;
      right->leafTriangles.push_back(point(c[3 * k], c[3 * k + 1], c[3 * k + 2]));
      left->leafTriangles.push_back(point(-c[3 * k], c[3 * k + 1], c[3 * k + 2]));
      all.push_back(SbVec3f(c[3 * k], c[3 * k + 1], c[3 * k + 2]));
      all.push_back(SbVec3f(-c[3 * k], c[3 * k + 1], c[3 * k + 2]));
    }
  }
  tree.nodeCount = 7;

  const int width = 64, height = 40;
  const SbViewVolume volume = viewOf(all, SbVec3f(0, -0.4f, -1), float(width) / float(height));
  const CostImage image = costImage(tree, volume, width, height);
  int differ = 0, costly = 0;
  std::set<int> values;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t k = size_t(y * width + x), mirror = size_t(y * width + width - 1 - x);
      differ += image.tests[k] != image.tests[mirror] || image.visits[k] != image.visits[mirror];
      costly += image.tests[k] > 0;
      values.insert(image.tests[k]);
    }
  EXPECT_EQ(differ, 0);
  // The picture is not plain: most rays test something, in several counts.
  EXPECT_GT(costly, width * height / 4);
  EXPECT_GE(values.size(), 3u);
}

// Coarse to fine: each level casts the pixels of its grid that the earlier
// levels left (every pixel once in all), shows every pixel with its
// block's corner, and the last level leaves the direct computation's
// image. The size is no multiple of 8, so the last blocks are cut.
TEST(CostImage, RefinementCastsEachPixelOnceAndEndsInTheDirectImage) {
  const std::vector<SbVec3f> points = gen::walls(8, 4);
  BspTree tree;
  tree.setParameters(12, 20, STRATEGY_SAH, 50, false);
  loadTriangles(tree, points);
  const int width = 45, height = 30;
  const SbViewVolume volume = viewOf(points, SbVec3f(0.3f, -0.5f, -1.0f), float(width) / float(height));
  const CostImage direct = costImage(tree, volume, width, height);
  const RayCaster caster(tree);
  CostRefinement refinement(caster, volume, width, height);
  std::vector<int> casts(size_t(width * height), 0);
  long rays = 0;
  for (int level = 0; level < CostRefinement::kLevels; ++level) {
    ASSERT_TRUE(refinement.refine());
    EXPECT_EQ(refinement.levelsDone(), level + 1);
    const int s = CostRefinement::spacing(level);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t k = size_t(y * width + x);
        casts[k] += CostRefinement::casts(level, x, y);
        rays += CostRefinement::casts(level, x, y);
        const size_t corner = size_t((y - y % s) * width + x - x % s);
        ASSERT_EQ(refinement.image().tests[k], direct.tests[corner]) << level << ": " << x << "," << y;
        ASSERT_EQ(refinement.image().visits[k], direct.visits[corner]) << level << ": " << x << "," << y;
      }
    EXPECT_EQ(refinement.rays(), rays);
  }
  EXPECT_TRUE(refinement.complete());
  EXPECT_EQ(std::count(casts.begin(), casts.end(), 1), long(casts.size()));
  EXPECT_EQ(refinement.image().tests, direct.tests);
  EXPECT_EQ(refinement.image().visits, direct.visits);
  EXPECT_TRUE(refinement.refine());  // nothing left to do
  EXPECT_EQ(refinement.rays(), long(width * height));

  // Stopped, a level stays undone and is cast again in full.
  CostRefinement stopped(caster, volume, width, height);
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(stopped.refine(&stop));
  EXPECT_EQ(stopped.levelsDone(), 0);
  ASSERT_TRUE(stopped.refine());
  EXPECT_EQ(stopped.image().tests[size_t(8 * width + 9)], direct.tests[size_t(8 * width + 8)]);
}

// The view's own thread: a start made while another image is under way
// drops that one, and the view ends with the last start's full image, its
// figures in the status line; a shared scale recolours it.
TEST(CostImage, ViewEndsWithTheLastStartsImageOnItsOwnScaleOrAShared) {
  const std::vector<SbVec3f> points = gen::walls(8, 4);
  BspTree tree;
  tree.setParameters(12, 20, STRATEGY_SAH, 50, false);
  loadTriangles(tree, points);
  const int width = 64, height = 48;
  const SbViewVolume first = viewOf(points, SbVec3f(0.3f, -0.5f, -1.0f), float(width) / float(height));
  const SbViewVolume last = viewOf(points, SbVec3f(-0.6f, -0.2f, 0.8f), float(width) / float(height));
  const CostImage direct = costImage(tree, last, width, height);
  CostView view(tree);
  EXPECT_EQ(view.levelsShown(), 0);
  view.start(first, width, height);
  view.start(last, width, height);
  ASSERT_TRUE(view.waitComplete(60));
  EXPECT_EQ(view.image().tests, direct.tests);
  EXPECT_EQ(view.rgb().size(), size_t(width * height * 3));
  const CostSummary s = summarizeCost(direct.tests);
  EXPECT_EQ(view.scaleMax(), s.max);
  char mean[32];
  std::snprintf(mean, sizeof mean, "mean %.1f, legend 0 to %d", s.mean, s.max);
  EXPECT_NE(view.statusLine().find(mean), std::string::npos) << view.statusLine();
  // The top-left pixel is drawn last (rows from the bottom up), in the
  // scale's colour for its value.
  unsigned char expected[3];
  costColour(double(direct.tests[0]) / s.max, expected);
  const unsigned char* topLeft = &view.rgb()[size_t((height - 1) * width) * 3];
  EXPECT_EQ(std::vector<unsigned char>(topLeft, topLeft + 3), std::vector<unsigned char>(expected, expected + 3));

  // A scale shared with another view: above the image's own largest count
  // it ends the legend and the colours follow; below it, the image's own.
  EXPECT_TRUE(view.setSharedScale(2 * s.max));
  EXPECT_EQ(view.scaleMax(), 2 * s.max);
  EXPECT_NE(view.statusLine().find("(shared)"), std::string::npos) << view.statusLine();
  costColour(double(direct.tests[0]) / (2 * s.max), expected);
  topLeft = &view.rgb()[size_t((height - 1) * width) * 3];
  EXPECT_EQ(std::vector<unsigned char>(topLeft, topLeft + 3), std::vector<unsigned char>(expected, expected + 3));
  EXPECT_TRUE(view.setSharedScale(1));
  EXPECT_EQ(view.scaleMax(), s.max);
  EXPECT_FALSE(view.setSharedScale(0));
  EXPECT_EQ(view.statusLine().find("(shared)"), std::string::npos);
}
