// Proper-triangle test, point and triangle classification, and the packed
// counting that must agree with the library's half-space test exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "bsp/packed_triangles.h"
#include "support/test_scenes.h"

namespace {

struct ProperCase {
  const char* name;
  SbVec3f a, b, c;
  bool proper;
};

TEST(IsProperTriangle, TableOfCases) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ProperCase cases[] = {
      {"right angle", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
      {"same direction", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, false},
      {"opposite directions", {0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, false},
      {"corners 0.00005 apart", {0, 0, 0}, {0.00005f, 0, 0}, {0, 1, 0}, false},
      {"b and c 0.00005 apart", {0, 0, 0}, {0, 1, 0}, {0.00005f, 1, 0}, false},
      {"edge of exactly the tolerance", {0, 0, 0}, {PROPER_TOLERANCE, 0, 0}, {0, 1, 0}, true},
      {"collinear, angle only at a tested", {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, false},
      {"NaN corner", {0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, false},
      {"infinite corner", {0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, false},
  };
  for (const ProperCase& c : cases) EXPECT_EQ(isProperTriangle(&c.a, &c.b, &c.c), c.proper) << c.name;

  const SbVec3f a(0, 0, 0), b(1, 0, 0);
  EXPECT_FALSE(isProperTriangle(&a, &a, &b)) << "two identical corner pointers";
  EXPECT_EQ((SbVec3f(PROPER_TOLERANCE, 0, 0) - a).length(), PROPER_TOLERANCE);
}

TEST(Classify, PointsAndTrianglesAgainstAPlane) {
  BspTree tree;
  const SbPlane plane(SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(0, 1, 0));
  ASSERT_EQ(plane.getNormal(), SbVec3f(0, 0, 1));
  const SbVec3f above(0, 0, 5), below(0, 0, -5), on(3, 4, 0);
  EXPECT_EQ(tree.classifyPoint(plane, &above), FRONT);
  EXPECT_EQ(tree.classifyPoint(plane, &below), BACK);
  EXPECT_EQ(tree.classifyPoint(plane, &on), FRONT) << "a point on the plane is front";

  const SbVec3f* allFront[3] = {&above, &on, &above};
  const SbVec3f* allBack[3] = {&below, &below, &below};
  const SbVec3f* mixed[3] = {&below, &above, &below};
  EXPECT_EQ(tree.classifyTriangle(plane, allFront), FRONT);
  EXPECT_EQ(tree.classifyTriangle(plane, allBack), BACK);
  EXPECT_EQ(tree.classifyTriangle(plane, mixed), SPANNING);
}

TEST(Classify, TriangleInItsOwnPlaneGetsOneOfTheThreeCodes) {
  BspTree tree;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-100, 100);
  int seen[9] = {};
  for (int i = 0; i < 2000; ++i) {
    const SbVec3f p[3] = {{pos(rng), pos(rng), pos(rng)}, {pos(rng), pos(rng), pos(rng)},
                          {pos(rng), pos(rng), pos(rng)}};
    const SbVec3f* v[3] = {&p[0], &p[1], &p[2]};
    const int c = tree.classifyTriangle(SbPlane(p[0], p[1], p[2]), v);
    ASSERT_TRUE(c == FRONT || c == BACK || c == SPANNING);
    seen[c]++;
  }
  // Rounding puts own-plane triangles on every side now and then.
  EXPECT_GT(seen[FRONT], 0);
  EXPECT_GT(seen[SPANNING], 0);
}

// Counts of the triangles in `storage` against `plane`, by the library's
// classification and by the packed counting.
struct Comparison {
  SideCounts library, packed;
};
Comparison compareCounts(const BspTree& tree, const SbPlane& plane, const std::vector<SbVec3f>& storage,
                         PackedTriangles::Layout layout = PackedTriangles::Layout::Compact) {
  TriangleList list;
  for (const SbVec3f& p : storage) list.push_back(&p);
  Comparison out;
  for (size_t i = 0; i < list.size(); i += 3) {
    const int c = tree.classifyTriangle(plane, &list[i]);
    (c == FRONT ? out.library.front : c == BACK ? out.library.back : out.library.spanning)++;
  }
  const PackedTriangles packed(list, layout);
  out.packed = packed.count(PlaneValues(plane));
  return out;
}

// The packed counting, in its AVX-512 code (where the processor has it)
// and in its portable code.
class PackedTriangles_ : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { PackedTriangles::usePortableCode(GetParam()); }
  void TearDown() override { PackedTriangles::usePortableCode(false); }
};
INSTANTIATE_TEST_SUITE_P(Code, PackedTriangles_, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "portable" : "best"; });

// The packed counts must equal classifyTriangle for every plane and
// triangle, including points that lie on or within rounding of the plane.
TEST_P(PackedTriangles_, CountsEqualTheLibraryHalfSpaceTest) {
  BspTree tree;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-1000, 1000), unit(0, 1);
  for (int round = 0; round < 200; ++round) {
    const SbVec3f q[3] = {{pos(rng), pos(rng), pos(rng)}, {pos(rng), pos(rng), pos(rng)},
                          {pos(rng), pos(rng), pos(rng)}};
    const SbPlane plane(q[0], q[1], q[2]);
    std::vector<SbVec3f> storage;
    for (int t = 0; t < 300; ++t) {
      for (int k = 0; k < 3; ++k) {
        switch (rng() % 3) {
          case 0: storage.push_back(SbVec3f(pos(rng), pos(rng), pos(rng))); break;
          case 1: storage.push_back(q[rng() % 3]); break;  // exactly a plane corner
          default: {                                        // on the plane, up to rounding
            const float s = unit(rng), u = unit(rng) * (1 - s);
            storage.push_back(q[0] + s * (q[1] - q[0]) + u * (q[2] - q[0]));
          }
        }
      }
    }
    const Comparison c = compareCounts(tree, plane, storage);
    ASSERT_EQ(c.packed.front, c.library.front) << "round " << round;
    ASSERT_EQ(c.packed.back, c.library.back) << "round " << round;
    ASSERT_EQ(c.packed.spanning, c.library.spanning) << "round " << round;
  }
}

// Blocks of neighbouring triangles are counted by their boxes when they lie
// clearly on one side; clusters hugging the plane must still be counted
// triangle by triangle, with the same answer.
TEST_P(PackedTriangles_, BoxCountsEqualTheLibraryNearThePlane) {
  BspTree tree;
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> pos(-500, 500), unit(-1, 1);
  const SbVec3f q[3] = {{1, 2, 3}, {400, -7, 12}, {-30, 250, -90}};
  const SbPlane plane(q[0], q[1], q[2]);
  std::vector<SbVec3f> storage;
  for (int cluster = 0; cluster < 400; ++cluster) {
    // Centres far away, near, or exactly on the plane; clusters from huge
    // to a few units in the last place.
    SbVec3f centre(pos(rng), pos(rng), pos(rng));
    if (cluster % 3 == 0) centre -= plane.getDistance(centre) * plane.getNormal();
    const float radius = std::pow(10.0f, float(int(rng() % 8)) - 5.0f);
    for (int v = 0; v < 3 * 40; ++v)
      storage.push_back(centre + radius * SbVec3f(unit(rng), unit(rng), unit(rng)));
  }
  // The hardest blocks: every corner at one point whose exact distance is
  // below zero but which the library rounds onto the plane (front).
  const SbVec3f n = plane.getNormal();
  int rounded = 0;
  for (int tries = 0; tries < 100000 && rounded < 8; ++tries) {
    SbVec3f p(pos(rng), pos(rng), pos(rng));
    p -= plane.getDistance(p) * n;
    const double dot = double(p[0]) * n[0] + double(p[1]) * n[1] + double(p[2]) * n[2];
    if (dot < plane.getDistanceFromOrigin() && plane.isInHalfSpace(p)) {
      storage.insert(storage.end(), 3 * 40, p);
      ++rounded;
    }
  }
  ASSERT_EQ(rounded, 8);

  const Comparison c = compareCounts(tree, plane, storage);
  EXPECT_EQ(c.packed.front, c.library.front);
  EXPECT_EQ(c.packed.back, c.library.back);
  EXPECT_EQ(c.packed.spanning, c.library.spanning);
  EXPECT_GT(c.library.spanning, 0);
}

// Boxes and corners are first judged in single precision with a margin
// relative to the coordinates' size, and a floor for values near
// underflow. Scenes from float underflow to near overflow, with clusters
// hugging the plane, corners on it up to rounding and a few unusable
// corners, must still count exactly as the library does, in either layout.
// The plane is made at unit scale and carried to the points' scale with
// its normal unchanged (its distance through a scaled point): made from
// scaled corners, its normal would underflow to zero or overflow to
// infinity or NaN at either end, and every count would be trivial.
TEST_P(PackedTriangles_, CountsEqualTheLibraryAtEveryScale) {
  BspTree tree;
  // From subnormal coordinates (below 1.2e-38; near 1e-40 the relative
  // margin underflows and only its floor covers the rounding), through the
  // whole normal range, to where the margin's sums overflow (near 3.4e38
  // they are infinite and decide nothing).
  for (const float scale : {1e-42f, 1e-40f, 1e-38f, 1e-36f, 1e-33f, 1e-30f, 1e-24f, 1e-18f, 1e-12f, 1e-6f, 1e-3f, 1.0f, 1e3f,
                            1e6f, 1e12f, 1e18f, 1e24f, 1e30f, 1e34f, 1e37f, 5e37f}) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(-1, 1), weight(0, 1);
    auto direction = [&] { return SbVec3f(unit(rng), unit(rng), unit(rng)); };
    const SbVec3f q[3] = {direction(), direction(), direction()};
    const SbVec3f normal = SbPlane(q[0], q[1], q[2]).getNormal();
    const SbPlane plane(normal, scale * q[0]);
    ASSERT_NEAR(plane.getNormal().length(), 1.0f, 1e-6f) << "scale " << scale;
    ASSERT_TRUE(std::isfinite(plane.getDistanceFromOrigin())) << "scale " << scale;

    std::vector<SbVec3f> storage;
    for (int cluster = 0; cluster < 60; ++cluster) {
      SbVec3f centre = scale * direction();
      if (cluster % 2 == 0) centre -= plane.getDistance(centre) * plane.getNormal();
      const float radius = scale * std::pow(10.0f, -float(rng() % 8));
      for (int v = 0; v < 3 * 40; ++v) storage.push_back(centre + radius * direction());
    }
    // Whole triangles on the plane up to rounding, where only the margin
    // keeps the single-precision judgement from deciding wrongly.
    for (int v = 0; v < 3 * 200; ++v) {
      const float s = weight(rng), u = weight(rng) * (1 - s);
      storage.push_back(scale * (q[0] + s * (q[1] - q[0]) + u * (q[2] - q[0])));
    }
    storage[7] = SbVec3f(NAN, 0, 0);
    storage[500] = SbVec3f(0, INFINITY, 0);
    for (const auto layout : {PackedTriangles::Layout::Compact, PackedTriangles::Layout::StorageOrder}) {
      const Comparison c = compareCounts(tree, plane, storage, layout);
      EXPECT_EQ(c.packed.front, c.library.front) << "scale " << scale;
      EXPECT_EQ(c.packed.back, c.library.back) << "scale " << scale;
      EXPECT_EQ(c.packed.spanning, c.library.spanning) << "scale " << scale;
      // Every side is populated: a round of empty counts would hide a
      // wrong margin.
      EXPECT_GT(c.library.front, 0) << "scale " << scale;
      EXPECT_GT(c.library.back, 0) << "scale " << scale;
      EXPECT_GT(c.library.spanning, 0) << "scale " << scale;
    }
  }
}

}  // namespace
