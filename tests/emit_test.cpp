// Emission of leaf draw sets as texture groups under the leaf switches.
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/nodes/SoTextureCoordinate2.h>
#include <Inventor/nodes/SoTextureCoordinateBinding.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "harvest/texture.h"
#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"
#include "support/leaf_fixture.h"

namespace {

// The colours emission will draw after srand(seed): blue, green, red.
std::vector<SbColor> expectedColours(unsigned seed, int n) {
  // Reseeds the global generator, so it can run after emitNode without disturbing the sequence the
  // test checks; each draw is (rand() % 100) / 100, which puts every component on the 0.01 grid,
  // and the three draws per colour fill blue, then green, then red.
  std::srand(seed);
  std::vector<SbColor> out;
  for (int i = 0; i < n; i++) {
    const float b = (std::rand() % 100) / 100.0f;
    const float g = (std::rand() % 100) / 100.0f;
    const float r = (std::rand() % 100) / 100.0f;
    out.emplace_back(r, g, b);
  }
  return out;
}

// The next raw draw after `colours` colours have been drawn from `seed`.
int drawAfter(unsigned seed, int colours) {
  // Skips the three draws of each colour and returns the next raw value; a test compares it with
  // std::rand() after emission to count how many colours emission drew, e.g. drawAfter(5, 3)
  // matches only if exactly nine draws were made.
  std::srand(seed);
  for (int i = 0; i < 3 * colours; i++) std::rand();
  return std::rand();
}

SoSeparator* groupAt(BspNode* node, int i) {
  // Takes child i of the node's switch as a group separator, without checking its type.
  return static_cast<SoSeparator*>(node->switchNode->getChild(i));
}

template <typename T>
T* childAs(SoSeparator* group, int i) {
  // Reports the actual type of child i when it is not a T; the cast below runs either way.
  EXPECT_TRUE(group->getChild(i)->isOfType(T::getClassTypeId()))
      << "child " << i << " is " << group->getChild(i)->getTypeId().getName().getString();
  return static_cast<T*>(group->getChild(i));
}

class Emit : public ::testing::Test {
 protected:
  // Declared before `leaf` so the HandTree exists when `leaf` is initialised from its root.
  HandTree h;
  BspNode* leaf = h.tree.root;

  // Triangle t gets vertices 3t to 3t+2 in the leaf; its third corner rises by 0.5 * t in z, so
  // corners differ between triangles and each group's first point can be traced back to its
  // triangle.
  void addTriangles(const std::vector<int>& textures) {
    for (size_t t = 0; t < textures.size(); t++) {
      const float x = static_cast<float>(t);
      h.addLeafTriangle(leaf, textures[t], SbVec3f(x, 0, 0), SbVec3f(x + 1, 0, 0),
                        SbVec3f(x, 1, 0.5f * x));
    }
  }
};

TEST_F(Emit, OneTextureGivesOneSevenChildGroup) {
  // A 2 x 2 image with 3 components: the 12 bytes compared below.
  h.addTexture(2, 2, 3, 7);
  // Two triangles on one texture form one run, so one group holding six vertices.
  addTriangles({0, 0});
  std::srand(11);
  h.tree.emitNode(leaf);
  // Reseeding to 11 repeats the single draw emission made for this leaf's entry.
  const SbColor colour = expectedColours(11, 1)[0];

  ASSERT_EQ(leaf->switchNode->getNumChildren(), 1);
  SoSeparator* g = groupAt(leaf, 0);
  ASSERT_EQ(g->getNumChildren(), 7);
  auto* tc = childAs<SoTextureCoordinate2>(g, 0);
  auto* tcb = childAs<SoTextureCoordinateBinding>(g, 1);
  auto* tex = childAs<SoTexture2>(g, 2);
  auto* mb = childAs<SoMaterialBinding>(g, 3);
  auto* mat = childAs<SoMaterial>(g, 4);
  auto* coords = childAs<SoCoordinate3>(g, 5);
  auto* faces = childAs<SoIndexedFaceSet>(g, 6);

  EXPECT_EQ(tcb->value.getValue(), SoTextureCoordinateBinding::PER_VERTEX_INDEXED);
  EXPECT_EQ(mb->value.getValue(), SoMaterialBinding::PER_VERTEX_INDEXED);
  EXPECT_EQ(tex->model.getValue(), SoTexture2::MODULATE);
  SbVec2s size;
  int nc = 0;
  const unsigned char* bytes = tex->image.getValue(size, nc);
  const Texture& record = *h.tree.textures()[0];
  EXPECT_EQ(size, SbVec2s(2, 2));
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(std::memcmp(bytes, record.image, 12), 0);
  EXPECT_NE(bytes, record.image) << "the texture node holds its own copy";

  // Six vertices: two triangles of three, each field per vertex.
  const int V = 6;
  ASSERT_EQ(tc->point.getNum(), V);
  ASSERT_EQ(coords->point.getNum(), V);
  for (const int n : {mat->ambientColor.getNum(), mat->diffuseColor.getNum(),
                      mat->specularColor.getNum(), mat->emissiveColor.getNum(),
                      mat->shininess.getNum(), mat->transparency.getNum()})
    EXPECT_EQ(n, V);
  for (int j = 0; j < V; j++) {
    SbColor a, d, s, e;
    float sh, tr;
    HandTree::vertexMaterial(j, a, d, s, e, sh, tr);
    EXPECT_EQ(mat->ambientColor[j], a);
    EXPECT_EQ(mat->diffuseColor[j], colour) << "group colour, not the vertex's own";
    EXPECT_EQ(mat->specularColor[j], s);
    EXPECT_EQ(mat->emissiveColor[j], e);
    EXPECT_EQ(mat->shininess[j], sh);
    EXPECT_EQ(mat->transparency[j], tr);
    EXPECT_EQ(tc->point[j], HandTree::vertexTexCoord(j));
    EXPECT_EQ(coords->point[j], *leaf->leafTriangles[j]);
  }
  // Indices restart at 0 in each group, with -1 closing each triangle.
  const std::vector<int32_t> expectedIndex = {0, 1, 2, -1, 3, 4, 5, -1};
  ASSERT_EQ(faces->coordIndex.getNum(), 8);
  EXPECT_EQ(std::vector<int32_t>(faces->coordIndex.getValues(0), faces->coordIndex.getValues(0) + 8),
            expectedIndex);
  EXPECT_EQ(faces->materialIndex.getNum(), 1);  // default [-1]: indices come from coordIndex
  EXPECT_EQ(faces->materialIndex[0], -1);
  EXPECT_EQ(faces->textureCoordIndex[0], -1);
}

TEST_F(Emit, RunsAreCutAtEveryTextureChangeWithFreshColours) {
  h.addTexture(2, 2, 3, 0);
  h.addTexture(1, 1, 4, 50);
  // The texture changes twice, so the leaf is cut into three runs of one triangle each.
  addTriangles({0, 1, 0});  // indices 0,0,0,1,1,1,0,0,0
  std::srand(5);
  h.tree.emitNode(leaf);
  const int next = std::rand();
  // Three colours: one on entering the leaf and one for each of the two cuts inside it.
  EXPECT_EQ(next, drawAfter(5, 3)) << "one colour per entry and per mid-leaf cut";
  const std::vector<SbColor> colours = expectedColours(5, 3);

  ASSERT_EQ(leaf->switchNode->getNumChildren(), 3);
  std::vector<SoTexture2*> textures;
  for (int i = 0; i < 3; i++) {
    SoSeparator* g = groupAt(leaf, i);
    ASSERT_EQ(g->getNumChildren(), 7);
    textures.push_back(childAs<SoTexture2>(g, 2));
    auto* mat = childAs<SoMaterial>(g, 4);
    ASSERT_EQ(mat->diffuseColor.getNum(), 3);
    for (int j = 0; j < 3; j++) EXPECT_EQ(mat->diffuseColor[j], colours[i]) << "group " << i;
    // Components lie on the 0.01 grid.
    for (int c = 0; c < 3; c++) {
      const float v = mat->diffuseColor[0][c];
      EXPECT_EQ(v, static_cast<float>(static_cast<int>(v * 100.0f + 0.5f)) / 100.0f);
    }
    // Each group restarts its own vertex numbering.
    auto* faces = childAs<SoIndexedFaceSet>(g, 6);
    EXPECT_EQ(faces->coordIndex.getNum(), 4);
    // Group i starts at triangle i, i.e. leaf vertex 3 * i.
    EXPECT_EQ(childAs<SoCoordinate3>(g, 5)->point[0], *leaf->leafTriangles[3 * i]);
    EXPECT_EQ(childAs<SoTextureCoordinate2>(g, 0)->point[0], HandTree::vertexTexCoord(3 * i));
  }
  SbVec2s size;
  int nc = 0;
  textures[1]->image.getValue(size, nc);
  // Group 1 uses the second record, whose image has 4 components.
  EXPECT_EQ(nc, 4);
  // Groups of one record share its texture node; the other record has its own.
  EXPECT_EQ(textures[0], textures[2]);
  EXPECT_NE(textures[0], textures[1]);
}

TEST_F(Emit, ColourIsDrawnOnEveryEntryIncludingInnerNodes) {
  h.addTexture(0, 0, 0);
  // Back is added before front, yet the front subtree is emitted before the back one.
  BspNode* back = h.addChild(leaf, HAS_BACK);
  BspNode* front = h.addChild(leaf, HAS_FRONT);
  BspNode* inner = leaf;
  h.addLeafTriangle(front, 0, SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(0, 1, 0));
  h.addLeafTriangle(back, 0, SbVec3f(0, 0, 1), SbVec3f(1, 0, 1), SbVec3f(0, 1, 1));
  std::srand(9);
  h.tree.emitNode(inner);
  // Colour 0 is drawn on entering the inner node, colour 1 on the front leaf, colour 2 on the back
  // leaf.
  const std::vector<SbColor> colours = expectedColours(9, 3);
  // Inner node first, then the front subtree, then the back subtree.
  EXPECT_EQ(inner->switchNode->getNumChildren(), 2) << "an inner switch gets no groups";
  ASSERT_EQ(front->switchNode->getNumChildren(), 1);
  ASSERT_EQ(back->switchNode->getNumChildren(), 1);
  EXPECT_EQ(childAs<SoMaterial>(groupAt(front, 0), 4)->diffuseColor[0], colours[1]);
  EXPECT_EQ(childAs<SoMaterial>(groupAt(back, 0), 4)->diffuseColor[0], colours[2]);
}

TEST_F(Emit, EmptyLeafAndUnbuiltChildGetNothing) {
  BspNode* back = h.addChild(leaf, HAS_BACK);
  // Clearing HAS_BACK makes the traversal skip `back` even though it holds a triangle.
  leaf->childFlags = HAS_FRONT;  // the back child exists but was never built
  leaf->front = h.tree.newNode();
  // A null switch on the empty front leaf means any attempt to add a group there would fail, so
  // passing shows nothing was added.
  leaf->front->switchNode = nullptr;  // never reached: an empty leaf adds nothing
  h.addLeafTriangle(back, 0, SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(0, 1, 0));
  h.addTexture(0, 0, 0);
  std::srand(3);
  h.tree.emitNode(leaf);
  EXPECT_EQ(back->switchNode->getNumChildren(), 0);
  const int next = std::rand();
  // Two draws: one on entering the root and one on entering the empty front leaf; the skipped back
  // child draws none.
  EXPECT_EQ(next, drawAfter(3, 2));
}

TEST_F(Emit, EmptyTextureRecordStillGivesATextureNode) {
  h.addTexture(0, 0, 0);
  addTriangles({0});
  h.tree.emitNode(leaf);
  ASSERT_EQ(leaf->switchNode->getNumChildren(), 1);
  SoSeparator* g = groupAt(leaf, 0);
  ASSERT_EQ(g->getNumChildren(), 7);
  // Preset to -1 so the check shows getValue wrote a 0 x 0, zero-component image.
  SbVec2s size(-1, -1);
  int nc = -1;
  childAs<SoTexture2>(g, 2)->image.getValue(size, nc);
  EXPECT_EQ(size, SbVec2s(0, 0));
  EXPECT_EQ(nc, 0);
}

TEST_F(Emit, RecordsSharingImageBytesShareOneTextureNode) {
  const int a = h.addTexture(2, 1, 3, 1);
  // Record b points at a's image storage; c has equal bytes in storage of its own.
  const int b = h.addSharedTexture(a);
  const int c = h.addTexture(2, 1, 3, 1);  // equal bytes, separate storage
  addTriangles({a, b, c});
  h.tree.emitNode(leaf);
  ASSERT_EQ(leaf->switchNode->getNumChildren(), 3);
  SoTexture2* ta = childAs<SoTexture2>(groupAt(leaf, 0), 2);
  SoTexture2* tb = childAs<SoTexture2>(groupAt(leaf, 1), 2);
  SoTexture2* tc = childAs<SoTexture2>(groupAt(leaf, 2), 2);
  // Nodes are shared by image storage, not by equal content: a and b share, c does not, though the
  // image fields still compare equal.
  EXPECT_EQ(ta, tb);
  EXPECT_NE(ta, tc);
  EXPECT_EQ(ta->image, tc->image) << "same picture either way";
}

TEST_F(Emit, UntexturedGroupsHaveFourChildren) {
  // Without textures a group keeps only binding, material, coordinates and faces.
  h.tree.emission().style.texturedGroups = false;
  h.addTexture(2, 2, 3);
  h.addTexture(2, 2, 3);
  addTriangles({0, 1});
  h.tree.emitNode(leaf);
  ASSERT_EQ(leaf->switchNode->getNumChildren(), 2);
  for (int i = 0; i < 2; i++) {
    SoSeparator* g = groupAt(leaf, i);
    // One triangle per group: three points and four indices.
    ASSERT_EQ(g->getNumChildren(), 4);
    EXPECT_EQ(childAs<SoMaterialBinding>(g, 0)->value.getValue(),
              SoMaterialBinding::PER_VERTEX_INDEXED);
    EXPECT_EQ(childAs<SoMaterial>(g, 1)->diffuseColor.getNum(), 3);
    EXPECT_EQ(childAs<SoCoordinate3>(g, 2)->point.getNum(), 3);
    EXPECT_EQ(childAs<SoIndexedFaceSet>(g, 3)->coordIndex.getNum(), 4);
  }
}

TEST_F(Emit, VertexDiffuseShowsEachVertexColourButStillDrawsColours) {
  h.tree.emission().style.vertexDiffuse = true;
  h.addTexture(0, 0, 0);
  h.addTexture(0, 0, 0);
  addTriangles({0, 1});
  std::srand(21);
  h.tree.emitNode(leaf);
  const int next = std::rand();
  // Two draws, one on entry and one at the texture cut, the same as when the group colour is used.
  EXPECT_EQ(next, drawAfter(21, 2));
  ASSERT_EQ(leaf->switchNode->getNumChildren(), 2);
  for (int i = 0; i < 2; i++) {
    auto* mat = childAs<SoMaterial>(groupAt(leaf, i), 4);
    for (int k = 0; k < 3; k++) {
      SbColor a, d, s, e;
      float sh, tr;
      HandTree::vertexMaterial(3 * i + k, a, d, s, e, sh, tr);
      // With vertexDiffuse each vertex keeps its own diffuse colour instead of the group colour.
      EXPECT_EQ(mat->diffuseColor[k], d);
    }
  }
}

TEST_F(Emit, DetachedGroupsAreBuiltButNotAttached) {
  h.tree.emission().style.attachGroups = false;
  h.addTexture(2, 2, 3);
  h.addTexture(2, 2, 3);
  addTriangles({0, 1});
  std::srand(8);
  h.tree.emitNode(leaf);
  // Groups are built but not put under the switch.
  EXPECT_EQ(leaf->switchNode->getNumChildren(), 0);
  const int next = std::rand();
  EXPECT_EQ(next, drawAfter(8, 2)) << "colours drawn as if the groups were attached";
}

}  // namespace

// A leaf's switch repeats its own traversal once per group; the repeats are
// left out only where they cannot change a pixel: nothing translucent, no
// image with an alpha channel.
TEST_F(Emit, OnlyLeavesWithoutAnythingBlendedAreMarkedOpaque) {
  // One emission setup per row: the image's component count, one transparency for every vertex,
  // and the flag expected.
  struct Case {
    const char* what;
    int components;     // of the leaf's one image
    float transparency; // of every vertex
    bool opaque;
  };
  // Only 1 or 3 components with zero transparency give opaque groups; any alpha channel (2 or 4
  // components) or a translucent material does not.
  for (const Case& c : {Case{"grey image, opaque material", 1, 0.0f, true},
                        Case{"RGB image, opaque material", 3, 0.0f, true},
                        Case{"RGBA image", 4, 0.0f, false},
                        Case{"grey and alpha image", 2, 0.0f, false},
                        Case{"translucent material", 3, 0.25f, false}}) {
    // A fresh tree per case, so textures and triangles from earlier cases do not carry over.
    HandTree t;
    t.addTexture(2, 2, c.components, 3);
    BspNode* root = t.tree.root;
    t.addLeafTriangle(root, 0, SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(0, 1, 0));
    // Set after the triangle is added, so it overwrites the transparency that addLeafTriangle
    // stored for each vertex.
    for (float& v : root->leafMaterials.transparency) v = c.transparency;
    t.tree.emitNode(root);
    EXPECT_EQ(root->switchNode->opaqueGroups, c.opaque) << c.what;
  }
}
