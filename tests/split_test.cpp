// Cutting spanning triangles: pieces, their sides and order, interpolated
// attributes, texture indices and the vertex count.
#include <gtest/gtest.h>

#include "support/test_scenes.h"

namespace {

// A node whose splitter (triangle 0) lies in the plane z = 0 with normal
// +z, holding one more triangle (positions 3..5) to be split, with the
// given per-vertex diffuse colours, shininess and texture indices.
struct SplitFixture {
  BspTree tree;
  BspNode* node;
  BspNode* front;
  BspNode* back;
  std::vector<SbVec3f> pts;

  explicit SplitFixture(const SbVec3f (&tri)[3], const int (&texIdx)[3] = {4, 4, 4}) {
    pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, tri[0], tri[1], tri[2]};
    loadTriangles(tree, pts, /*build=*/false);
    node = tree.root;
    node->splitIndex = 0;
    for (int k = 0; k < 3; ++k) {
      node->materials.diffuseColor[3 + k] = SbColor(0.1f * k, 0.2f, 0.4f * k);
      node->materials.shininess[3 + k] = 0.25f * k;
      node->texCoords[3 + k] = SbVec2f(float(k), 2.0f * k);
      node->textureIndices[3 + k] = texIdx[k];
    }
    front = tree.newNode();
    back = tree.newNode();
  }

  void split() {
    const SbVec3f* const v[3] = {node->triangles[3], node->triangles[4], node->triangles[5]};
    tree.splitTriangle(node, v, 3, front, back);
  }
  int growth() const { return tree.bspVertexCount - tree.origVertexCount; }
};

void expectParallel(const BspNode* n) {
  const size_t k = n->triangles.size();
  EXPECT_EQ(k % 3, 0u);
  for (size_t s : {n->materials.ambientColor.size(), n->materials.diffuseColor.size(),
                   n->materials.specularColor.size(), n->materials.emissiveColor.size(),
                   n->materials.shininess.size(), n->materials.transparency.size(),
                   n->texCoords.size(), n->textureIndices.size()})
    EXPECT_EQ(s, k);
}

TEST(SplitTriangle, OneFrontFarFromThePlaneGivesThreePieces) {
  const SbVec3f tri[3] = {{0, 0, 1}, {2, 0, -1}, {0, 2, -1}};  // L = P0 in front
  SplitFixture f(tri);
  const auto nodeBefore = f.node->triangles;
  const auto diffuseBefore = f.node->materials.diffuseColor;
  f.split();

  EXPECT_EQ(f.growth(), 6);
  ASSERT_EQ(f.front->triangles.size(), 3u);
  ASSERT_EQ(f.back->triangles.size(), 6u);
  expectParallel(f.front);
  expectParallel(f.back);

  // Piece 1 (front): L, v_one, v_two. The crossings are at mid-edge.
  EXPECT_EQ(f.front->triangles[0], f.node->triangles[3]);
  const SbVec3f* vOne = f.front->triangles[1];
  const SbVec3f* vTwo = f.front->triangles[2];
  EXPECT_TRUE(vOne->equals(SbVec3f(1, 0, 0), 1e-6f));
  EXPECT_TRUE(vTwo->equals(SbVec3f(0, 1, 0), 1e-6f));
  // Pieces 2 and 3 (back): (v_one, N1, N2), (N2, v_two, v_one), sharing points.
  const TriangleList expectBack = {vOne, f.node->triangles[4], f.node->triangles[5],
                                   f.node->triangles[5], vTwo, vOne};
  EXPECT_EQ(f.back->triangles, expectBack);

  // t = 0.5: every attribute of a crossing is the mean of its edge's ends.
  const SbColor dL = f.node->materials.diffuseColor[3], dN1 = f.node->materials.diffuseColor[4];
  EXPECT_TRUE(f.front->materials.diffuseColor[1].equals((dL + dN1) / 2, 1e-6f));
  EXPECT_FLOAT_EQ(f.front->materials.shininess[1], 0.125f);
  EXPECT_FLOAT_EQ(f.front->materials.shininess[2], 0.25f);  // (0 + 0.5) / 2
  EXPECT_TRUE(f.front->texCoords[1].equals(SbVec2f(0.5f, 1.0f), 1e-6f));

  // The node's own stores are untouched.
  EXPECT_EQ(f.node->triangles, nodeBefore);
  EXPECT_EQ(f.node->materials.diffuseColor, diffuseBefore);
}

TEST(SplitTriangle, OneBackGivesTwoFrontPiecesAndOneBack) {
  const SbVec3f tri[3] = {{0, 0, -1}, {2, 0, 1}, {0, 2, 1}};  // L = P0 behind
  SplitFixture f(tri);
  f.split();
  EXPECT_EQ(f.growth(), 6);
  EXPECT_EQ(f.front->triangles.size(), 6u);
  EXPECT_EQ(f.back->triangles.size(), 3u);
  EXPECT_EQ(f.back->triangles[2], f.node->triangles[3]) << "(v_one, v_two, L)";
  EXPECT_EQ(f.front->triangles[1], f.node->triangles[4]) << "(v_one, N1, v_two)";
}

TEST(SplitTriangle, CrossingNearTheLoneVertexTakesItsValues) {
  const SbVec3f tri[3] = {{0, 0, 0.001f}, {2, 0, -10}, {0, 2, -10}};
  SplitFixture f(tri);
  f.split();
  ASSERT_EQ(f.front->triangles.size(), 3u);
  EXPECT_NEAR(f.front->materials.shininess[1], 0.0f, 0.001f);
  EXPECT_NEAR(f.front->texCoords[1][0], 0.0f, 0.001f);
}

// Vertices on the plane: which pieces survive, and the count.
TEST(SplitTriangle, VerticesOnThePlane) {
  struct Case {
    const char* name;
    SbVec3f tri[3];
    size_t front, back;
    int growth;
  } cases[] = {
      {"lone front vertex on the plane", {{0, 0, 0}, {2, 0, -1}, {0, 2, -1}}, 0, 3, 0},
      {"N1 on the plane (one-back)", {{0, 0, -1}, {2, 0, 0}, {0, 2, 1}}, 3, 3, 3},
      {"N2 on the plane (one-back)", {{0, 0, -1}, {2, 0, 1}, {0, 2, 0}}, 3, 3, 3},
      {"two on the plane, one behind", {{0, 0, -1}, {2, 0, 0}, {0, 2, 0}}, 0, 3, 0},
      {"two just behind the plane, one in front",
       {{0, 0, 1}, {2, 0, -1e-6f}, {0, 2, -1e-6f}}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SplitFixture f(c.tri);
    f.split();
    EXPECT_EQ(f.front->triangles.size(), c.front) << c.name;
    EXPECT_EQ(f.back->triangles.size(), c.back) << c.name;
    EXPECT_EQ(f.growth(), c.growth) << c.name;
    expectParallel(f.front);
    expectParallel(f.back);
  }
}

TEST(SplitTriangle, LoneVertexOnThePlaneGivesItsValuesToTheCrossing) {
  const SbVec3f tri[3] = {{0, 0, 0}, {2, 0, -1}, {0, 2, -1}};
  SplitFixture f(tri);
  f.split();
  ASSERT_EQ(f.back->triangles.size(), 3u);  // (v_one, N1, N2)
  EXPECT_EQ(*f.back->triangles[0], SbVec3f(0, 0, 0));
  EXPECT_EQ(f.back->materials.diffuseColor[0], f.node->materials.diffuseColor[3]);
  EXPECT_EQ(f.back->texCoords[0], f.node->texCoords[3]);
}

TEST(SplitTriangle, EveryPieceKeepsTheTriangleTextureIndicesInOrder) {
  const SbVec3f tri[3] = {{0, 0, 1}, {2, 0, -1}, {0, 2, -1}};
  SplitFixture f(tri, {7, 8, 9});  // unequal on purpose, to see the order
  f.split();
  EXPECT_EQ(f.front->textureIndices, (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(f.back->textureIndices, (std::vector<int>{7, 8, 9, 7, 8, 9}))
      << "(N2, v_two, v_one) still takes the stored order";
}

TEST(SplitTriangle, PiecesKeepTheWinding) {
  const SbVec3f tri[3] = {{0, 0, -1}, {3, 0, 1}, {0, 3, 1}};
  SplitFixture f(tri);
  f.split();
  const SbVec3f normal = SbPlane(tri[0], tri[1], tri[2]).getNormal();
  for (const BspNode* child : {f.front, f.back})
    for (size_t p = 0; p < child->triangles.size(); p += 3)
      EXPECT_GT(trianglePlane(child->triangles, int(p)).getNormal().dot(normal), 0.99f);
}

}  // namespace
