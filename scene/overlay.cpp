// The displayed scene: the emitted switch tree and the overlay of splitting
// planes.
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransparencyType.h>

#include <algorithm>
#include <vector>

#include "bsp/bsp_tree.h"
#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"

namespace {
// Inner nodes of a subtree, walked as collectSplitTriangles walks them.
int countInnerNodes(const BspNode* node) {
  int n = node->childFlags != 0 ? 1 : 0;
  if (node->childFlags & HAS_FRONT) n += countInnerNodes(node->front);
  if (node->childFlags & HAS_BACK) n += countInnerNodes(node->back);
  return n;
}
}  // namespace

void BspTree::collectSplitTriangles(BspNode* node, float* out, int* count) {
  if (node->childFlags & HAS_FRONT) collectSplitTriangles(node->front, out, count);
  if (node->childFlags != 0) {
    for (int v = 0; v < 3; v++) {
      // A tree assembled by hand may name its splitter by position only.
      const SbVec3f& p = node->splitPoints[v] ? *node->splitPoints[v]
                                              : *node->triangles[node->splitIndex + v];
      out[(*count)++] = p[0];
      out[(*count)++] = p[1];
      out[(*count)++] = p[2];
    }
  }
  if (node->childFlags & HAS_BACK) collectSplitTriangles(node->back, out, count);
}

void BspTree::buildScene(SoSeparator* sceneRoot) {
  emitNode(root);
  sceneRoot->addChild(root->switchNode);

  // The overlay stays referenced by the tree, attached or not.
  SoSeparator* planes = new SoSeparator;
  planes->ref();
  SceneEmission& e = emission();
  if (e.overlayNode) e.overlayNode->unref();
  e.overlayNode = planes;

  SoMaterial* material = new SoMaterial;
  material->diffuseColor.setValue(0.0f, 1.0f, 0.0f);
  material->ambientColor.setValue(1.0f, 1.0f, 1.0f);
  material->transparency = 0.5f;
  planes->addChild(material);
  SoTransparencyType* transparencyType = new SoTransparencyType;
  transparencyType->value = SoTransparencyType::DELAYED_ADD;
  planes->addChild(transparencyType);

  // nodeCount bounds the inner nodes of a built tree; the count itself
  // covers trees assembled by other means.
  const int innerBound = std::max(nodeCount, countInnerNodes(root));
  std::vector<float> splitters(9 * static_cast<size_t>(innerBound));
  int count = 0;
  collectSplitTriangles(root, splitters.data(), &count);

  std::vector<float> points;
  points.reserve(18 * static_cast<size_t>(count / 9));
  auto add = [&points](float x, float y, float z) {
    points.push_back(x);
    points.push_back(y);
    points.push_back(z);
  };
  for (int i = 0; i < count / 9; i++) {
    const float* c = &splitters[9 * static_cast<size_t>(i)];
    const float minX = std::min({c[0], c[3], c[6]}), maxX = std::max({c[0], c[3], c[6]});
    const float minY = std::min({c[1], c[4], c[7]}), maxY = std::max({c[1], c[4], c[7]});
    const float minZ = std::min({c[2], c[5], c[8]}), maxZ = std::max({c[2], c[5], c[8]});
    if (maxX == minX) {
      const float x = minX;
      add(x, maxY, minZ);
      add(x, minY, minZ);
      add(x, minY, maxZ);
      add(x, maxY, minZ);
      add(x, maxY, maxZ);
      add(x, minY, maxZ);
    } else {
      add(minX, maxY, maxZ);
      add(minX, minY, minZ);
      add(maxX, minY, minZ);
      add(maxX, maxY, maxZ);
      add(minX, maxY, maxZ);
      add(maxX, minY, minZ);
    }
  }

  const int pointCount = static_cast<int>(points.size() / 3);
  SoCoordinate3* coords = new SoCoordinate3;
  coords->point.setNum(pointCount);
  if (pointCount > 0)
    coords->point.setValues(0, pointCount, reinterpret_cast<const float(*)[3]>(points.data()));
  planes->addChild(coords);

  const int faceCount = static_cast<int>(points.size() / 9);
  SoFaceSet* faces = new SoFaceSet;
  faces->numVertices.setNum(faceCount);
  int32_t* numVertices = faces->numVertices.startEditing();
  for (int k = 0; k < faceCount; k++) numVertices[k] = 3;
  faces->numVertices.finishEditing();
  planes->addChild(faces);

  if ((e.overlay == OverlayMode::Parameter && showPlanes) || e.overlay == OverlayMode::Always)
    sceneRoot->addChild(planes);
}
