// BspTree construction, parameters, and the objects the tree owns.
#include <ctime>
#include <cstdlib>

#include "bsp/bsp_tree.h"

BspTree::BspTree() {
  root = newNode();
  root->front = nullptr;
  root->back = nullptr;
  root->splitIndex = 0;
  root->childFlags = 0;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// The members go in reverse order: the selection's hand-over first (its
// tasks point into nodes), then emission's nodes, then the harvest's
// records and coordinate store.
BspTree::~BspTree() = default;

void BspTree::setParameters(int maxDepth, int minVertices, int strategy, int candidates,
                            bool planes) {
  maxBuildDepth = maxDepth;
  minSplitVertices = minVertices;
  splitterStrategy = strategy;
  candidateCount = candidates;
  showPlanes = planes;
}

BspNode* BspTree::newNode() {
  nodes_.emplace_back();
  return &nodes_.back();
}

// A deque never moves its elements, so pointers to points and planes stay
// valid while the tree grows.
const SbVec3f* BspTree::newPoint(const SbVec3f& p) {
  points_.push_back(p);
  return &points_.back();
}

const SbPlane* BspTree::newPlane(const SbPlane& p) {
  planes_.push_back(p);
  return &planes_.back();
}

void MaterialStore::appendFrom(const MaterialStore& src, size_t from, size_t count) {
  auto copy = [&](auto& dst, const auto& s) {
    for (size_t i = from; i < from + count; ++i) dst.push_back(s[i]);
  };
  copy(ambientColor, src.ambientColor);
  copy(diffuseColor, src.diffuseColor);
  copy(specularColor, src.specularColor);
  copy(emissiveColor, src.emissiveColor);
  copy(shininess, src.shininess);
  copy(transparency, src.transparency);
}

void MaterialStore::reserve(size_t n) {
  ambientColor.reserve(n);
  diffuseColor.reserve(n);
  specularColor.reserve(n);
  emissiveColor.reserve(n);
  shininess.reserve(n);
  transparency.reserve(n);
}

void MaterialStore::swap(MaterialStore& o) {
  ambientColor.swap(o.ambientColor);
  diffuseColor.swap(o.diffuseColor);
  specularColor.swap(o.specularColor);
  emissiveColor.swap(o.emissiveColor);
  shininess.swap(o.shininess);
  transparency.swap(o.transparency);
}
