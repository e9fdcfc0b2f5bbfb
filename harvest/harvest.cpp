// The harvest: every triangle below a node, in that node's coordinates, with
// its per-vertex material, texture coordinate and texture record; then the
// root is filled and the tree is built.
#include <Inventor/SbMatrix.h>
#include <Inventor/SbVec4f.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoNode.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

#include "bsp/bsp_tree.h"
#include "harvest/harvested.h"
#include "harvest/shape_guard.h"
#include "harvest/texture.h"
#include "scene/bsp_switch.h"

namespace {

// A new SoMaterial's defaults, which the material accumulator starts with
// in the three lists that are not emptied.
const SbColor kDefaultAmbient(0.2f, 0.2f, 0.2f);
const float kDefaultShininess = 0.2f;
const float kDefaultTransparency = 0.0f;

// The triangle callback. The tree comes in as user data, so that every tree
// has its own harvest state.
void triangleCallback(void* userData, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                      const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3) {
  BspTree* tree = static_cast<BspTree*>(userData);
  HarvestState& h = tree->harvestState();

  const SbVec3f vtx[3] = {v1->getPoint(), v2->getPoint(), v3->getPoint()};
  const SbMatrix mm = action->getModelMatrix();
  SbVec3f vx[3];
  for (int i = 0; i < 3; i++) mm.multVecMatrix(vtx[i], vx[i]);

  // Append three positions to harvestCoords->point. The field grows
  // geometrically and is written in place, so that a million triangles do
  // not cost a million field notifications; the length is trimmed after the
  // traversal.
  SoMFVec3f& point = h.harvestCoords->point;
  if (h.coordCount + 3 > point.getNum()) {
    point.setNum(std::max(h.coordCount + 3, std::max(1024, point.getNum() * 2)));
    h.coordWrite = point.startEditing();
  }
  h.coordWrite[h.coordCount] = vx[0];
  h.coordWrite[h.coordCount + 1] = vx[1];
  h.coordWrite[h.coordCount + 2] = vx[2];
  h.coordCount += 3;

  tree->harvestVertex(v1, action);
  tree->harvestVertex(v2, action);
  tree->harvestVertex(v3, action);
}

// set1Value semantics on a plain list: write entry k, lengthening as needed.
template <typename T>
void setEntry(std::vector<T>& list, size_t k, const T& value) {
  if (k == list.size()) {
    list.push_back(value);
    return;
  }
  if (list.size() < k) list.resize(k + 1);
  list[k] = value;
}

// The vertex's material index. The library reads the diffuse colour at
// that index without a bounds check, and a material index list (or a
// per-vertex binding) can name more colours than the file gives: such an
// index reads the last colour, as the library itself does for transparency.
int materialIndexOf(const SoPrimitiveVertex* vertex, SoCallbackAction* action) {
  const int index = vertex->getMaterialIndex();
  const int colours = SoLazyElement::getInstance(action->getState())->getNumDiffuse();
  if (index >= colours) return colours > 0 ? colours - 1 : 0;
  return index < 0 ? 0 : index;
}

// A vertex's material as one key: the six values, compared bit for bit.
struct MaterialKey {
  float values[14];
  bool operator==(const MaterialKey& o) const {
    return std::memcmp(values, o.values, sizeof values) == 0;
  }
};
struct MaterialKeyHash {
  size_t operator()(const MaterialKey& k) const {
    uint64_t h = 1469598103934665603ull;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(k.values);
    for (size_t i = 0; i < sizeof k.values; i++) h = (h ^ b[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

MaterialKey keyOf(const MaterialStore& m, size_t k) {
  MaterialKey key;
  int at = 0;
  for (const SbColor* c : {&m.ambientColor[k], &m.diffuseColor[k], &m.specularColor[k],
                           &m.emissiveColor[k]})
    for (int i = 0; i < 3; i++) key.values[at++] = (*c)[i];
  key.values[at++] = m.shininess[k];
  key.values[at++] = m.transparency[k];
  return key;
}

// The root's work set, as the harvest left it, copied into `keep`.
void keepHarvest(const BspTree& tree, const BspNode& root, const HarvestState& h,
                 HarvestedScene& keep) {
  keep = HarvestedScene();
  const size_t n = root.triangles.size();
  keep.points.reserve(n);
  for (const SbVec3f* p : root.triangles) keep.points.push_back(*p);
  tree.busy();
  keep.texCoords = root.texCoords;
  keep.textureIndices = root.textureIndices;
  for (const Texture* t : h.textures) keep.textures.push_back(*t);
  const MaterialStore& m = root.materials;
  const bool perVertex = m.ambientColor.size() == n && m.diffuseColor.size() == n &&
                         m.specularColor.size() == n && m.emissiveColor.size() == n &&
                         m.shininess.size() == n && m.transparency.size() == n;
  if (!perVertex) {
    keep.materialsVerbatim = true;
    keep.materials = m;
    return;
  }
  std::unordered_map<MaterialKey, uint32_t, MaterialKeyHash> seen;
  keep.materialIndex.reserve(n);
  // Neighbouring vertices mostly share their material (a shape's, a
  // face's): those skip the table.
  MaterialKey previous;
  uint32_t previousIndex = 0;
  for (size_t k = 0; k < n; k++) {
    if (k % (3 * BspTree::BUSY_STEP) == 0) tree.busy();
    const MaterialKey key = keyOf(m, k);
    if (k == 0 || !(key == previous)) {
      auto [it, added] = seen.emplace(key, static_cast<uint32_t>(seen.size()));
      if (added) keep.materials.appendFrom(m, k, 1);
      previous = key;
      previousIndex = it->second;
    }
    keep.materialIndex.push_back(previousIndex);
  }
}

// The per-vertex material lists a kept harvest stands for.
MaterialStore keptMaterials(const HarvestedScene& kept, const BspTree& tree) {
  if (kept.materialsVerbatim) return kept.materials;
  const size_t n = kept.materialIndex.size();
  const MaterialStore& from = kept.materials;
  MaterialStore m;
  m.ambientColor.resize(n);
  m.diffuseColor.resize(n);
  m.specularColor.resize(n);
  m.emissiveColor.resize(n);
  m.shininess.resize(n);
  m.transparency.resize(n);
  for (size_t k = 0; k < n; k++) {
    if (k % (3 * BspTree::BUSY_STEP) == 0) tree.busy();
    const uint32_t e = kept.materialIndex[k];
    m.ambientColor[k] = from.ambientColor[e];
    m.diffuseColor[k] = from.diffuseColor[e];
    m.specularColor[k] = from.specularColor[e];
    m.emissiveColor[k] = from.emissiveColor[e];
    m.shininess[k] = from.shininess[e];
    m.transparency[k] = from.transparency[e];
  }
  return m;
}

}  // namespace

size_t HarvestedScene::bytes() const {
  size_t b = sizeof(*this) + points.capacity() * sizeof(SbVec3f) +
             texCoords.capacity() * sizeof(SbVec2f) + textureIndices.capacity() * sizeof(int) +
             materialIndex.capacity() * sizeof(uint32_t) + textures.capacity() * sizeof(Texture);
  const size_t entries = materials.diffuseColor.capacity();
  b += entries * (4 * sizeof(SbColor) + 2 * sizeof(float));
  return b;
}

size_t HarvestedScene::imageBytes() const {
  size_t b = 0;
  std::set<const void*> images;
  for (const Texture& t : textures)
    if (t.pixels && images.insert(t.pixels.get()).second) b += t.pixels->size();
  return b;
}

HarvestState& BspTree::harvestState() {
  if (!harvest_) harvest_ = std::make_shared<HarvestState>();
  return *harvest_;
}

const std::vector<Texture*>& BspTree::textures() const {
  static const std::vector<Texture*> none;
  return harvest_ ? harvest_->textures : none;
}

void BspTree::harvestVertex(const SoPrimitiveVertex* vertex, SoCallbackAction* action) {
  HarvestState& h = *harvest_;

  // Texture coordinate: x and y only, not divided by w.
  const SbVec4f& tc = vertex->getTextureCoords();
  h.harvestTexCoords.emplace_back(tc[0], tc[1]);

  // Texture record: one per run of triangles from one shape node.
  const SoNode* shape = action->getCurPathTail();
  if (shape != h.lastShape) {
    Texture* t = new Texture;
    SbVec2s size(0, 0);
    int components = 0;
    const unsigned char* image = action->getTextureImage(size, components);
    t->size = size;
    t->components = components;
    const uint64_t n = t->byteCount();
    if (!image || n == 0) {
      // No image in effect, or a size that describes no bytes.
      t->size.setValue(0, 0);
      t->components = 0;
    } else {
      // Records that show the same library image share one copy of it.
      const ImageKey key(image, size[0], size[1], components);
      auto& shared = h.imageCache[key];
      if (!shared) shared = std::make_shared<const std::vector<unsigned char>>(image, image + n);
      t->pixels = shared;
      t->image = shared->data();
    }
    h.textures.push_back(t);
    h.textureCount++;
    h.lastShape = shape;
  }

  // Texture index: the newest record; never negative.
  h.harvestTextureIndices.push_back(h.textureCount - 1);

  // Material at the vertex's own material index, written at the current
  // length of the diffuse list.
  SbColor a, d, s, e;
  float shininess = 0.0f, transparency = 0.0f;
  action->getMaterial(a, d, s, e, shininess, transparency, materialIndexOf(vertex, action));
  MaterialStore& m = h.harvestMaterial;
  const size_t k = m.diffuseColor.size();
  setEntry(m.ambientColor, k, a);
  setEntry(m.diffuseColor, k, d);
  setEntry(m.specularColor, k, s);
  setEntry(m.emissiveColor, k, e);
  setEntry(m.shininess, k, shininess);
  setEntry(m.transparency, k, transparency);
}

void startHarvest(HarvestState& h) {
  // The coordinate store, referenced for as long as the tree lives: the
  // root's triangles point into its field.
  h.harvestCoords = new SoCoordinate3;
  h.harvestCoords->ref();
  h.harvestCoords->point.setNum(0);
  h.coordCount = 0;
  h.coordWrite = nullptr;

  // The material accumulator as a new SoMaterial would leave it after
  // emptying diffuse, specular and emissive: ambient, shininess and
  // transparency keep their one default entry, which the first vertex
  // overwrites.
  h.harvestMaterial = MaterialStore();
  h.harvestMaterial.ambientColor.push_back(kDefaultAmbient);
  h.harvestMaterial.shininess.push_back(kDefaultShininess);
  h.harvestMaterial.transparency.push_back(kDefaultTransparency);

  // Texture coordinates.
  h.harvestTexCoords.clear();
}

void BspTree::harvest(SoNode* node, HarvestedScene* keep) {
  harvestTraversal(node);
  buildHarvested(keep);
}

void BspTree::harvestTraversal(SoNode* node) {
  HarvestState& h = harvestState();
  startHarvest(h);

  // Traverse; every node type's triangles arrive.
  {
    SoCallbackAction ca;
    ca.addTriangleCallback(SoNode::getClassTypeId(), triangleCallback, this);
    skipBrokenShapes(ca);  // shapes the library would crash on
    ca.apply(node);
  }
  // Library image addresses mean nothing once the traversal is over.
  h.imageCache.clear();

  SoMFVec3f& point = h.harvestCoords->point;
  point.setNum(h.coordCount);
  point.startEditing();
  point.finishEditing();
  h.coordWrite = nullptr;
}

void BspTree::adoptHarvest(std::shared_ptr<HarvestState> state) { harvest_ = std::move(state); }

void BspTree::buildHarvested(HarvestedScene* keep) {
  HarvestState& h = harvestState();
  SoMFVec3f& point = h.harvestCoords->point;

  // Pointers into the field, taken now that it no longer grows.
  const int n = point.getNum();
  root->triangles.clear();
  root->triangles.reserve(n);
  const SbVec3f* values = point.getValues(0);
  for (int i = 0; i < n; i++) {
    if (i % (3 * BUSY_STEP) == 0) busy();
    root->triangles.push_back(values + i);
  }

  // Texture indices. The accumulators are not written again after the
  // traversal, so the root takes them over instead of copying them: on a
  // million triangles a copy would cost a quarter of a gigabyte.
  root->textureIndices = std::move(h.harvestTextureIndices);
  h.harvestTextureIndices.clear();

  // The root's switch. The tree keeps one reference until it dies; the
  // scene that buildScene builds holds another.
  SoBSPSwitch* sw = new SoBSPSwitch;
  sw->ref();
  h.rootSwitchRef = sw;
  root->switchNode = sw;
  sw->whichChild = SO_SWITCH_ALL;
  sw->setPlane(nullptr, 0);

  // The root's stores: the work set holds the accumulators' lists,
  // each with its own length; the draw set starts empty.
  root->materials = std::move(h.harvestMaterial);
  h.harvestMaterial = MaterialStore();
  root->leafMaterials = MaterialStore();
  root->texCoords = std::move(h.harvestTexCoords);
  h.harvestTexCoords.clear();
  root->leafTexCoords.clear();

  // Counters.
  depth = 0;
  origVertexCount = static_cast<int>(root->triangles.size());
  bspVertexCount = origVertexCount;
  nodeCount = 0;

  if (keep) keepHarvest(*this, *root, h, *keep);

  // Build.
  buildNode(root);
}

namespace {

// `to` becomes a copy of `from`, with the tree's observer heard between
// steps.
template <class T>
void copyInStepsOf(const BspTree& tree, const std::vector<T>& from, std::vector<T>& to) {
  to.clear();
  to.reserve(from.size());
  for (size_t begin = 0; begin < from.size(); begin += 3 * BspTree::BUSY_STEP) {
    tree.busy();
    to.insert(to.end(), from.begin() + begin,
              from.begin() + std::min(from.size(), begin + 3 * BspTree::BUSY_STEP));
  }
}

}  // namespace

void BspTree::harvestFrom(const HarvestedScene& kept) {
  const auto copyInSteps = [this](const auto& from, auto& to) { copyInStepsOf(*this, from, to); };
  HarvestState& h = harvestState();
  h.harvestCoords = new SoCoordinate3;
  h.harvestCoords->ref();
  // Copied a step at a time: on a large scene each copy takes long enough
  // for the observer to want a word in between.
  const int n = static_cast<int>(kept.points.size());
  SoMFVec3f& point = h.harvestCoords->point;
  point.setNum(n);
  SbVec3f* to = point.startEditing();
  for (int begin = 0; begin < n; begin += 3 * BUSY_STEP) {
    busy();
    std::copy(kept.points.begin() + begin, kept.points.begin() + std::min(n, begin + 3 * BUSY_STEP),
              to + begin);
  }
  point.finishEditing();
  h.coordCount = n;
  h.coordWrite = nullptr;
  for (const Texture& t : kept.textures) h.textures.push_back(new Texture(t));
  h.textureCount = static_cast<int>(h.textures.size());
  copyInSteps(kept.texCoords, h.harvestTexCoords);
  copyInSteps(kept.textureIndices, h.harvestTextureIndices);
  h.harvestMaterial = keptMaterials(kept, *this);
  buildHarvested();
}
