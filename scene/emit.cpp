// Emission of the leaves' draw sets as texture groups under their switches.
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/nodes/SoTextureCoordinate2.h>
#include <Inventor/nodes/SoTextureCoordinateBinding.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bsp/bsp_tree.h"
#include "harvest/texture.h"
#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"

namespace {

// Three draws: blue first, then green, then red, each on the 0.01 grid.
SbColor drawGroupColour() {
  const float b = static_cast<float>(std::rand() % 100) / 100.0f;
  const float g = static_cast<float>(std::rand() % 100) / 100.0f;
  const float r = static_cast<float>(std::rand() % 100) / 100.0f;
  return SbColor(r, g, b);
}

// Sets a multiple-value field to `count` values copied from `values`.
template <typename Field, typename Value>
void setList(Field& field, const Value* values, int count) {
  field.setNum(count);
  Value* dst = field.startEditing();
  for (int i = 0; i < count; i++) dst[i] = values[i];
  field.finishEditing();
}

// Sets a multiple-value field to `count` copies of `value`.
template <typename Field, typename Value>
void fillList(Field& field, const Value& value, int count) {
  field.setNum(count);
  Value* dst = field.startEditing();
  for (int i = 0; i < count; i++) dst[i] = value;
  field.finishEditing();
}

// True when nothing of the leaf's draw set is blended: no transparency in
// its material and, when its groups are textured, no image with an alpha
// channel (the library blends such textures too).
bool leafIsOpaque(const BspNode& node, const std::vector<Texture*>* textures) {
  const std::vector<float>& t = node.leafMaterials.transparency;
  if (!std::all_of(t.begin(), t.end(), [](float v) { return v == 0.0f; })) return false;
  if (textures == nullptr) return true;
  int checked = -1;
  for (int index : node.leafTextureIndices) {
    if (index == checked) continue;
    checked = index;
    if (index < 0 || index >= static_cast<int>(textures->size())) continue;
    const int components = (*textures)[index]->components;
    if (components == 2 || components == 4) return false;
  }
  return true;
}

}  // namespace

// Texture nodes are shared: every record whose bytes are the same storage
// (records of shapes that showed the same library image share it) gets the
// same SoTexture2, and all groups of those records use it. Each table entry
// holds one reference.
SoTexture2* BspTree::textureNodeFor(int textureIndex) {
  const std::vector<Texture*>& records = textures();
  SceneEmission& e = emission();
  if (e.textureNodes.size() < records.size()) e.textureNodes.resize(records.size(), nullptr);
  SoTexture2*& slot = e.textureNodes[textureIndex];
  if (slot) return slot;

  const Texture& t = *records[textureIndex];
  const ImageKey key(t.image, t.size[0], t.size[1], t.components);
  SoTexture2*& shared = e.textureNodeByImage[key];
  if (!shared) {
    shared = new SoTexture2;
    if (t.byteCount() > 0)
      shared->image.setValue(t.size, t.components, t.image, SoSFImage::COPY);
    else
      shared->image.setValue(SbVec2s(0, 0), 0, nullptr, SoSFImage::COPY);
    shared->model = SoTexture2::MODULATE;
  }
  slot = shared;
  slot->ref();
  return slot;
}

void BspTree::emitNode(BspNode* node) {
  const EmissionStyle& style = emission().style;
  SbColor colour = drawGroupColour();

  if (node->childFlags & HAS_FRONT) emitNode(node->front);

  if (node->childFlags == 0 && !node->leafTriangles.empty()) {
    // Between leaves the emission may be abandoned: the groups made so
    // far hang under their switches and go with the tree.
    busy();
    const int total = static_cast<int>(node->leafTriangles.size());
    const MaterialStore& lm = node->leafMaterials;
    node->switchNode->opaqueGroups = leafIsOpaque(*node, style.texturedGroups ? &textures() : nullptr);

    // Working arrays for the whole draw set.
    std::vector<SbVec3f> positions(total);
    for (int j = 0; j < total; j++) positions[j] = *node->leafTriangles[j];
    std::vector<int32_t> coordIndex(4 * (total / 3 + 1));
    for (size_t k = 0; k < coordIndex.size(); k++)
      coordIndex[k] = (k % 4 == 3) ? -1 : static_cast<int32_t>(k - k / 4);

    // Closes the run of vertices [start, end) with texture `texture`.
    auto closeGroup = [&](int start, int end, int texture) {
      const int count = end - start;
      SoSeparator* group = new SoSeparator;
      group->ref();

      if (style.texturedGroups) {
        SoTextureCoordinate2* tc = new SoTextureCoordinate2;
        setList(tc->point, &node->leafTexCoords[start], count);
        SoTextureCoordinateBinding* tcb = new SoTextureCoordinateBinding;
        tcb->value = SoTextureCoordinateBinding::PER_VERTEX_INDEXED;
        group->addChild(tc);
        group->addChild(tcb);
        group->addChild(textureNodeFor(texture));
      }

      SoMaterialBinding* mb = new SoMaterialBinding;
      mb->value = SoMaterialBinding::PER_VERTEX_INDEXED;

      SoMaterial* mat = new SoMaterial;
      setList(mat->ambientColor, &lm.ambientColor[start], count);
      if (style.vertexDiffuse)
        setList(mat->diffuseColor, &lm.diffuseColor[start], count);
      else
        fillList(mat->diffuseColor, colour, count);
      setList(mat->specularColor, &lm.specularColor[start], count);
      setList(mat->emissiveColor, &lm.emissiveColor[start], count);
      setList(mat->shininess, &lm.shininess[start], count);
      setList(mat->transparency, &lm.transparency[start], count);

      SoCoordinate3* coords = new SoCoordinate3;
      setList(coords->point, &positions[start], count);

      SoIndexedFaceSet* faces = new SoIndexedFaceSet;
      faces->coordIndex.setValues(0, 4 * (count / 3), coordIndex.data());
      faces->coordIndex.setNum(4 * (count / 3));

      group->addChild(mb);
      group->addChild(mat);
      group->addChild(coords);
      group->addChild(faces);

      if (style.attachGroups) node->switchNode->addChild(group);
      group->unref();
    };

    int current = -1;
    int start = 0;
    for (int j = 0; j < total; j++) {
      const int t = node->leafTextureIndices[j];
      if (t != current) {
        if (current != -1) {
          closeGroup(start, j, current);
          start = j;
          colour = drawGroupColour();
        }
        current = t;
      }
    }
    closeGroup(start, total, current);
  }

  if (node->childFlags & HAS_BACK) emitNode(node->back);
}
