// The harvest of small inline scenes: positions, attributes, texture records
// and the filled root.
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harvest/texture.h"
#include "scene/bsp_switch.h"
#include "support/scene_util.h"

namespace {

// Harvests `text` (or the node named `name` in it) into a fresh tree; the
// scene is released right afterwards, as the program does.
std::unique_ptr<BspTree> harvestText(const std::string& text, const char* name = nullptr) {
  // On a parse failure the test is marked failed and a tree that was never harvested is returned,
  // so the caller's own expectations report what is missing.
  SoSeparator* scene = readSceneText(text);
  EXPECT_NE(scene, nullptr);
  auto tree = std::make_unique<BspTree>();
  if (!scene) return tree;
  SoNode* node = name ? findNamed(scene, name) : scene;
  EXPECT_NE(node, nullptr);
  tree->harvest(node);
  // The scene is released before the caller inspects the tree. Every check after this therefore
  // reads only what the harvest copied or owns, such as its own coordinate field.
  scene->unref();
  return tree;
}

const char* const kTwoShapes = R"(#Inventor V2.1 ascii
Separator {
  Material { diffuseColor 1 0 0  specularColor 0 0 1  shininess 0.7 }
  Coordinate3 { point [0 0 0, 1 0 0, 0 1 0, 1 1 0] }
  FaceSet { numVertices 3 }
  IndexedFaceSet { coordIndex [1, 3, 2, -1, 0, 0, 1, -1] }
}
)";

TEST(Harvest, StoresEveryTriangleWithParallelAttributes) {
  auto tree = harvestText(kTwoShapes);
  const HarvestState& h = tree->harvestState();
  const BspNode& root = *tree->root;
  // Traced: FaceSet takes points 0,1,2 (3 vertices), and the IndexedFaceSet gives 1,3,2 and 0,0,1
  // (6 more). The degenerate triangle is kept rather than dropped.
  const int N = 9;  // three triangles, one of them degenerate
  EXPECT_EQ(tree->origVertexCount, N);
  // The harvest stores one coordinate per triangle vertex, unshared, so the field length equals
  // the vertex count.
  ASSERT_EQ(h.harvestCoords->point.getNum(), N);
  ASSERT_EQ(root.triangles.size(), size_t(N));
  EXPECT_EQ(root.textureIndices.size(), size_t(N));
  EXPECT_EQ(root.texCoords.size(), size_t(N));
  for (size_t n : {root.materials.ambientColor.size(), root.materials.diffuseColor.size(),
                   root.materials.specularColor.size(), root.materials.emissiveColor.size(),
                   root.materials.shininess.size(), root.materials.transparency.size()})
    EXPECT_EQ(n, size_t(N));

  // The root points into the harvest's coordinate field, in reported order.
  const std::vector<SbVec3f> expected = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0},
                                         {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  for (int k = 0; k < N; k++) {
    // This compares addresses, not values. It holds only while root.triangles[k] points at element
    // k of the harvest's field, so anything that reallocates or reorders that field after harvest
    // breaks it.
    EXPECT_EQ(root.triangles[k], h.harvestCoords->point.getValues(0) + k) << k;
    EXPECT_EQ(*root.triangles[k], expected[k]) << k;
    EXPECT_EQ(root.materials.diffuseColor[k], SbColor(1, 0, 0));
    EXPECT_EQ(root.materials.specularColor[k], SbColor(0, 0, 1));
    EXPECT_FLOAT_EQ(root.materials.shininess[k], 0.7f);
    EXPECT_EQ(root.materials.ambientColor[k], SbColor(0.2f, 0.2f, 0.2f));
  }

  // One record per shape; every vertex of a triangle shares its index.
  EXPECT_EQ(h.textureCount, 2);
  EXPECT_EQ(tree->textures().size(), 2u);
  EXPECT_EQ(root.textureIndices, std::vector<int>({0, 0, 0, 1, 1, 1, 1, 1, 1}));

  // The root's switch.
  ASSERT_NE(root.switchNode, nullptr);
  // A freshly harvested root shows all of its children, and neither side flag is set.
  EXPECT_EQ(root.switchNode->whichChild.getValue(), SO_SWITCH_ALL);
  EXPECT_EQ(root.switchNode->sideFlags & (SoBSPSwitch::FRONT_SIDE | SoBSPSwitch::BACK_SIDE), 0);
}

// The Translation above the named node lies outside the harvested subgraph and is ignored. Within
// it, the Transform scales by 2 before translating by (0,0,3), so (1,0,0) becomes (2,0,3).
TEST(Harvest, AppliesTransformsInsideTheSubgraphOnly) {
  auto tree = harvestText(R"(#Inventor V2.1 ascii
Separator {
  Translation { translation 1 0 0 }
  DEF H Separator {
    Transform { translation 0 0 3  scaleFactor 2 2 2 }
    Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }
    FaceSet {}
  }
}
)", "H");
  const BspNode& root = *tree->root;
  ASSERT_EQ(root.triangles.size(), 3u);
  EXPECT_EQ(*root.triangles[0], SbVec3f(0, 0, 3));
  EXPECT_EQ(*root.triangles[1], SbVec3f(2, 0, 3));
  EXPECT_EQ(*root.triangles[2], SbVec3f(0, 2, 3));
}

// With an empty Coordinate3 and no shape, nothing is harvested. The material lists still start as
// a new MaterialStore leaves them.
TEST(Harvest, EmptySceneLeavesTheDefaultMaterialEntries) {
  auto tree = harvestText("#Inventor V2.1 ascii\nSeparator { Coordinate3 {} }\n");
  const BspNode& root = *tree->root;
  EXPECT_EQ(tree->origVertexCount, 0);
  EXPECT_EQ(tree->bspVertexCount, 0);
  EXPECT_TRUE(root.triangles.empty());
  EXPECT_TRUE(root.textureIndices.empty());
  EXPECT_TRUE(root.texCoords.empty());
  EXPECT_TRUE(tree->textures().empty());
  EXPECT_EQ(tree->harvestState().harvestCoords->point.getNum(), 0);
  // Only the lists a new material keeps a default entry in have one.
  EXPECT_TRUE(root.materials.diffuseColor.empty());
  EXPECT_TRUE(root.materials.specularColor.empty());
  EXPECT_TRUE(root.materials.emissiveColor.empty());
  ASSERT_EQ(root.materials.ambientColor.size(), 1u);
  ASSERT_EQ(root.materials.shininess.size(), 1u);
  ASSERT_EQ(root.materials.transparency.size(), 1u);
  EXPECT_EQ(root.materials.ambientColor[0], SbColor(0.2f, 0.2f, 0.2f));
  EXPECT_FLOAT_EQ(root.materials.shininess[0], 0.2f);
  EXPECT_FLOAT_EQ(root.materials.transparency[0], 0.0f);
  EXPECT_NE(root.switchNode, nullptr);
}

// Traced: A gives 1 triangle (index 0), B gives 2 (index 1), the two USE A give 2 (index 2, one
// run), and C gives 1 (index 3).
TEST(Harvest, OneRecordPerRunOfTrianglesFromOneShape) {
  // A, B, A, A, C: a shape met again after another starts a new run; two
  // visits in immediate succession form one run.
  auto tree = harvestText(R"(#Inventor V2.1 ascii
Separator {
  Coordinate3 { point [0 0 0, 1 0 0, 0 1 0, 1 1 0] }
  DEF A FaceSet { numVertices 3 }
  DEF B IndexedFaceSet { coordIndex [0, 1, 2, -1, 1, 3, 2, -1] }
  USE A
  USE A
  DEF C FaceSet { numVertices 3 }
}
)");
  const HarvestState& h = tree->harvestState();
  EXPECT_EQ(tree->root->textureIndices,
            std::vector<int>({0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3}));
  ASSERT_EQ(h.textureCount, 4);
  ASSERT_EQ(h.textures.size(), 4u);
  // No Texture2 is in scope, so every record is empty. It has zero size and components, a null
  // image and a byteCount of 0.
  for (const Texture* t : h.textures) {
    EXPECT_EQ(t->size, SbVec2s(0, 0));
    EXPECT_EQ(t->components, 0);
    EXPECT_EQ(t->image, nullptr);
    EXPECT_EQ(t->byteCount(), 0u);
  }
}

// T applies to both A and B. A and B are separate shapes, so each gets its own record, but the
// records share one copy of T's bytes. The second Texture2 has identical pixels but is another
// node, so C's record gets its own bytes.
TEST(Harvest, RecordsOfOneLibraryImageShareTheirBytes) {
  SoSeparator* scene = readSceneText(R"(#Inventor V2.1 ascii
Separator {
  Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }
  DEF T Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0x102030 }
  DEF A FaceSet {}
  DEF B FaceSet {}
  Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0x102030 }
  DEF C FaceSet {}
}
)");
  ASSERT_NE(scene, nullptr);
  SbVec2s size;
  int nc = 0;
  // 12 bytes is 2 × 2 pixels × 3 components. They are copied now because the scene is released
  // before the records are compared.
  const unsigned char* lib = static_cast<SoTexture2*>(findNamed(scene, "T"))->image.getValue(size, nc);
  const std::vector<unsigned char> libBytes(lib, lib + 12);
  BspTree tree;
  tree.harvest(scene);
  scene->unref();  // the records must not depend on the scene

  // One record per shape, each with the library's image bytes.
  const std::vector<Texture*>& t = tree.textures();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(tree.root->textureIndices, std::vector<int>({0, 0, 0, 1, 1, 1, 2, 2, 2}));
  // The packed 0xff0000 unpacks with red first, which confirms the byte order used in the
  // comparison below.
  EXPECT_EQ(libBytes[0], 0xff);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(t[i]->size, SbVec2s(2, 2));
    EXPECT_EQ(t[i]->components, 3);
    EXPECT_EQ(t[i]->byteCount(), 12u);
    ASSERT_NE(t[i]->image, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(t[i]->image, t[i]->image + 12), libBytes);
  }
  EXPECT_EQ(t[0]->image, t[1]->image) << "same library image: one copy of its bytes";
  EXPECT_NE(t[0]->image, t[2]->image) << "another texture node: its own bytes";
  // Any cache used to share image bytes between records is empty once the harvest is over.
  EXPECT_TRUE(tree.harvestState().imageCache.empty());
}

// The second visit to C comes straight after the first, so both triangles fall into one run. That
// run keeps the one-component image in force at the first visit, not the two-component one.
TEST(Harvest, ImmediateRevisitKeepsTheFirstImage) {
  auto tree = harvestText(R"(#Inventor V2.1 ascii
Separator {
  Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }
  Texture2 { image 1 1 1 0x80 }
  DEF C FaceSet {}
  Texture2 { image 1 1 2 0x4040 }
  USE C
}
)");
  const std::vector<Texture*>& t = tree->textures();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0]->components, 1);
  EXPECT_EQ(t[0]->image[0], 0x80);
  EXPECT_EQ(tree->root->textureIndices, std::vector<int>(6, 0));
}

// TextureCoordinate3 carries a third component. The records keep only the first two, for example
// 0.25 0.75 0.5 becomes (0.25, 0.75).
TEST(Harvest, KeepsOnlyXAndYOfTextureCoordinates) {
  auto tree = harvestText(R"(#Inventor V2.1 ascii
Separator {
  Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }
  Texture2 { image 1 1 1 0x80 }
  TextureCoordinate3 { point [0.25 0.75 0.5, 0.5 0.5 2, 1 0 4] }
  TextureCoordinateBinding { value PER_VERTEX }
  FaceSet {}
}
)");
  const TexCoordStore& tc = tree->root->texCoords;
  ASSERT_EQ(tc.size(), 3u);
  EXPECT_EQ(tc[0], SbVec2f(0.25f, 0.75f));
  EXPECT_EQ(tc[1], SbVec2f(0.5f, 0.5f));
  EXPECT_EQ(tc[2], SbVec2f(1.0f, 0.0f));
}

// With PER_VERTEX each vertex takes its own material index 0, 1 and 2. With OVERALL every vertex
// takes index 0, so the result is red with transparency 0.1 three times.
TEST(Harvest, MaterialFollowsTheVertexMaterialIndex) {
  const std::string shape = R"(
  Material { diffuseColor [1 0 0, 0 1 0, 0 0 1]  transparency [0.1, 0.2, 0.3] }
  Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }
  FaceSet {}
}
)";
  struct Case {
    const char* binding;
    std::vector<SbColor> diffuse;
    std::vector<float> transparency;
  };
  for (const Case& c : {Case{"PER_VERTEX", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.1f, 0.2f, 0.3f}},
                        Case{"OVERALL", {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {0.1f, 0.1f, 0.1f}}}) {
    // The binding name goes into the header, and the shape string supplies the rest and closes the
    // Separator.
    auto tree = harvestText(std::string("#Inventor V2.1 ascii\nSeparator {\n  MaterialBinding { value ") +
                            c.binding + " }" + shape);
    const MaterialStore& m = tree->root->materials;
    ASSERT_EQ(m.diffuseColor.size(), 3u) << c.binding;
    EXPECT_EQ(m.diffuseColor, c.diffuse) << c.binding;
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(m.transparency[k], c.transparency[k]) << c.binding;
  }
}

// The diffuse colour is white, but the per-vertex Color list overrides it vertex by vertex. The
// list is expected to hold the colour value itself.
TEST(Harvest, VrmlPerVertexColoursReachTheDiffuseList) {
  auto tree = harvestText(R"(#VRML V2.0 utf8
Shape {
  appearance Appearance { material Material { diffuseColor 1 1 1 } }
  geometry IndexedFaceSet {
    coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }
    coordIndex [0, 1, 2, -1]
    color Color { color [1 0 0, 0 1 0, 0 0 1] }
    colorPerVertex TRUE
  }
}
)");
  const MaterialStore& m = tree->root->materials;
  ASSERT_EQ(m.diffuseColor.size(), 3u);
  // The vertex order within the triangle is the library's; each vertex keeps
  // the colour of its own coordinate.
  for (int k = 0; k < 3; k++) {
    const SbVec3f& p = *tree->root->triangles[k];
    const SbColor expected = p == SbVec3f(0, 0, 0)   ? SbColor(1, 0, 0)
                             : p == SbVec3f(1, 0, 0) ? SbColor(0, 1, 0)
                                                     : SbColor(0, 0, 1);
    EXPECT_EQ(m.diffuseColor[k], expected) << k;
  }
}

// byteCount multiplies width, height and components in 64 bits, and any zero or negative factor
// gives 0. For example, 32767 × 32767 × 4 = 4294705156, which is beyond the signed 32-bit range.
TEST(TextureRecord, ByteCountIsWideAndZeroForNoImage) {
  struct Case {
    short w, h;
    int components;
    uint64_t bytes;
  };
  for (const Case& c : {Case{2, 2, 3, 12}, Case{0, 0, 0, 0}, Case{4, 0, 3, 0},
                        Case{-2, 2, 3, 0}, Case{2, -2, 3, 0}, Case{2, 2, -3, 0},
                        Case{32767, 32767, 4, 4294705156ull}}) {
    Texture t;
    t.size.setValue(c.w, c.h);
    t.components = c.components;
    EXPECT_EQ(t.byteCount(), c.bytes) << c.w << "x" << c.h << "x" << c.components;
  }
}

}  // namespace
