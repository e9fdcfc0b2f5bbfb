/*
 * Builds small BSP trees node by node for tests, without running any harvest or splitting. The
 * constructor gives the root a referenced switch, and addChild hangs each new node's switch under
 * its parent's switch while setting the parent's child flag and pointer. addLeafTriangle fills a
 * leaf's parallel draw arrays one vertex at a time, using a running vertex counter so every vertex
 * gets distinct attributes that tests can recompute. addTexture and addSharedTexture append to the
 * harvest state's texture list and keep textureCount in step with it.
 */
#include "support/leaf_fixture.h"

#include <Inventor/SoDB.h>

#include "harvest/texture.h"
#include "scene/bsp_switch.h"

// Registers the root switch as rootSwitchRef after ref(). The root gets no plane and side bits 0,
// and it traverses all children.
HandTree::HandTree() {
  SoDB::init();
  SoBSPSwitch* sw = new SoBSPSwitch;
  sw->ref();
  tree.harvestState().rootSwitchRef = sw;
  sw->whichChild = SO_SWITCH_ALL;
  sw->setPlane(nullptr, 0);
  tree.root->switchNode = sw;
}

// Any flag other than HAS_FRONT is treated as the back side. So the flag decides the switch's side
// bits, the parent's childFlags bit and which child pointer is set, all together. The child's
// switch is not ref'd here; it is kept alive through the parent's switch.
BspNode* HandTree::addChild(BspNode* parent, int flag) {
  BspNode* child = tree.newNode();
  child->switchNode = new SoBSPSwitch;
  child->switchNode->whichChild = SO_SWITCH_ALL;
  child->switchNode->setPlane(nullptr, flag == HAS_FRONT ? SoBSPSwitch::FRONT_SIDE
                                                         : SoBSPSwitch::BACK_SIDE);
  parent->switchNode->addChild(child->switchNode);
  parent->childFlags |= flag;
  (flag == HAS_FRONT ? parent->front : parent->back) = child;
  return child;
}

void HandTree::vertexMaterial(int j, SbColor& ambient, SbColor& diffuse, SbColor& specular,
                              SbColor& emissive, float& shininess, float& transparency) {
  // Every value grows linearly with j. For example, j = 2 gives ambient (0.002, 0.1, 0.2),
  // shininess 0.01 and transparency 0.012.
  const float f = static_cast<float>(j);
  ambient.setValue(0.001f * f, 0.1f, 0.2f);
  diffuse.setValue(0.3f, 0.002f * f, 0.4f);
  specular.setValue(0.5f, 0.6f, 0.003f * f);
  emissive.setValue(0.004f * f, 0.7f, 0.8f);
  shininess = 0.005f * f;
  transparency = 0.006f * f;
}

// For example, j = 10 gives (0.1, 0.9).
SbVec2f HandTree::vertexTexCoord(int j) { return SbVec2f(0.01f * j, 1.0f - 0.01f * j); }

void HandTree::addLeafTriangle(BspNode* leaf, int texture, const SbVec3f& a, const SbVec3f& b,
                               const SbVec3f& c) {
  for (const SbVec3f* p : {&a, &b, &c}) {
    // vertices_ counts across every leaf of this fixture, so j keeps growing from one triangle to
    // the next.
    const int j = vertices_++;
    leaf->leafTriangles.push_back(tree.newPoint(*p));
    SbColor am, d, s, e;
    float sh, tr;
    vertexMaterial(j, am, d, s, e, sh, tr);
    // Each corner appends exactly one entry to every parallel array. This keeps all of them the
    // same length as leafTriangles, which checkPipeline requires.
    MaterialStore& m = leaf->leafMaterials;
    m.ambientColor.push_back(am);
    m.diffuseColor.push_back(d);
    m.specularColor.push_back(s);
    m.emissiveColor.push_back(e);
    m.shininess.push_back(sh);
    m.transparency.push_back(tr);
    leaf->leafTexCoords.push_back(vertexTexCoord(j));
    leaf->leafTextureIndices.push_back(texture);
  }
}

int HandTree::addTexture(int width, int height, int components, unsigned char seed) {
  HarvestState& h = tree.harvestState();
  Texture* t = new Texture;
  // When components is 0 or less, the record keeps its default state: no pixels and no size.
  if (components > 0) {
    auto bytes = std::make_shared<std::vector<unsigned char>>(size_t(width) * height * components);
    // Bytes wrap modulo 256. For example, seed 250 gives 250, 251, …, 255, 0, 1, …
    for (size_t i = 0; i < bytes->size(); i++) (*bytes)[i] = static_cast<unsigned char>(seed + i);
    t->size.setValue(short(width), short(height));
    t->components = components;
    t->pixels = bytes;
    t->image = bytes->data();
  }
  h.textures.push_back(t);
  // Returns the index the record was stored at: the count before the increment.
  return h.textureCount++;
}

int HandTree::addSharedTexture(int index) {
  HarvestState& h = tree.harvestState();
  // Builds a new record by copy-constructing it from record `index`, which must already exist.
  // There is no bounds check.
  Texture* t = new Texture(*h.textures[index]);
  h.textures.push_back(t);
  return h.textureCount++;
}
