// The overlay of splitting planes: the splitters' corners, the rectangle
// drawn over each, and the overlay's nodes.
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransparencyType.h>

#include <algorithm>
#include <vector>

#include "scene/overlay.h"

#include "bsp/bsp_tree.h"

namespace {
// Inner nodes of a subtree, walked as collectSplitTriangles walks them.
int countInnerNodes(const BspNode* node) {
  // A node counts as inner when it has any child flag, and only flagged children are followed, so
  // the total matches the splitters collectSplitTriangles writes.
  int n = node->childFlags != 0 ? 1 : 0;
  if (node->childFlags & HAS_FRONT) n += countInnerNodes(node->front);
  if (node->childFlags & HAS_BACK) n += countInnerNodes(node->back);
  return n;
}

// Corner `v` of an inner node's splitter.
const SbVec3f& splitterCorner(const BspNode* node, int v) {
  // A tree assembled by hand may name its splitter by position only.
  return node->splitPoints[v] ? *node->splitPoints[v] : *node->triangles[node->splitIndex + v];
}
}  // namespace

// Works from the triangle's axis-aligned bounding box. For a=(0,0,0), b=(1,0,0), c=(0,1,0) the x
// extent is not zero, so the second branch gives corners (0,1,0), (0,0,0), (1,0,0), (1,1,0), and
// triangles 0,1,2 and 3,0,2 cover the unit square in z = 0.
PlaneRectangle splitterRectangle(const SbVec3f& a, const SbVec3f& b, const SbVec3f& c) {
  const float minX = std::min({a[0], b[0], c[0]}), maxX = std::max({a[0], b[0], c[0]});
  const float minY = std::min({a[1], b[1], c[1]}), maxY = std::max({a[1], b[1], c[1]});
  const float minZ = std::min({a[2], b[2], c[2]}), maxZ = std::max({a[2], b[2], c[2]});
  PlaneRectangle r;
  // The comparison is exact: only a triangle whose three x values are equal gets the rectangle in
  // its own x plane, spanning its y and z extent.
  if (maxX == minX) {
    const float x = minX;
    r.corners = {SbVec3f(x, maxY, minZ), SbVec3f(x, minY, minZ), SbVec3f(x, minY, maxZ),
                 SbVec3f(x, maxY, maxZ)};
    // In both branches the two triangles share the diagonal from corner 0 to corner 2; only their
    // vertex order differs.
    r.triangles = {0, 1, 2, 0, 3, 2};
  } else {
    r.corners = {SbVec3f(minX, maxY, maxZ), SbVec3f(minX, minY, minZ), SbVec3f(maxX, minY, minZ),
                 SbVec3f(maxX, maxY, maxZ)};
    r.triangles = {0, 1, 2, 3, 0, 2};
  }
  return r;
}

std::optional<PlaneRectangle> planeRectangle(const BspNode* node) {
  if (node == nullptr || node->childFlags == 0) return std::nullopt;
  return splitterRectangle(splitterCorner(node, 0), splitterCorner(node, 1),
                           splitterCorner(node, 2));
}

void appendTriangles(const PlaneRectangle& rectangle, std::vector<SbVec3f>& points) {
  // Pushes exactly six points, repeating corners as the triangle numbers name them; makeOverlay
  // counts on six per rectangle.
  for (int k : rectangle.triangles) points.push_back(rectangle.corners[k]);
}

// Walks in order: the front subtree, then the node itself, then the back subtree. Each inner node
// writes nine floats (three corners) and advances *count by nine, so out needs room for nine
// floats per inner node.
void BspTree::collectSplitTriangles(BspNode* node, float* out, int* count) {
  if (node->childFlags & HAS_FRONT) collectSplitTriangles(node->front, out, count);
  if (node->childFlags != 0) {
    for (int v = 0; v < 3; v++) {
      const SbVec3f& p = splitterCorner(node, v);
      out[(*count)++] = p[0];
      out[(*count)++] = p[1];
      out[(*count)++] = p[2];
    }
  }
  if (node->childFlags & HAS_BACK) collectSplitTriangles(node->back, out, count);
}

SoSeparator* makeOverlay(BspTree& tree) {
  SoSeparator* planes = new SoSeparator;

  // The material and transparency type come before the coordinates and faces in the separator, so
  // they apply to them.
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
  const int innerBound = std::max(tree.nodeCount, countInnerNodes(tree.root));
  std::vector<float> splitters(9 * static_cast<size_t>(innerBound));
  int count = 0;
  tree.collectSplitTriangles(tree.root, splitters.data(), &count);

  std::vector<SbVec3f> points;
  // Each collected splitter becomes one rectangle of six points: two inner nodes give 18 floats,
  // 12 points and, below, 4 faces.
  points.reserve(6 * static_cast<size_t>(count / 9));
  for (int i = 0; i < count / 9; i++) {
    const float* c = &splitters[9 * static_cast<size_t>(i)];
    appendTriangles(splitterRectangle(SbVec3f(c[0], c[1], c[2]), SbVec3f(c[3], c[4], c[5]),
                                      SbVec3f(c[6], c[7], c[8])),
                    points);
  }

  const int pointCount = static_cast<int>(points.size());
  SoCoordinate3* coords = new SoCoordinate3;
  coords->point.setNum(pointCount);
  // With no inner node the list is empty and setValues is skipped.
  if (pointCount > 0) coords->point.setValues(0, pointCount, points.data());
  planes->addChild(coords);

  const int faceCount = pointCount / 3;
  SoFaceSet* faces = new SoFaceSet;
  faces->numVertices.setNum(faceCount);
  // Every face is a triangle, so each count is 3; the counts are written in place between
  // startEditing and finishEditing.
  int32_t* numVertices = faces->numVertices.startEditing();
  for (int k = 0; k < faceCount; k++) numVertices[k] = 3;
  faces->numVertices.finishEditing();
  planes->addChild(faces);

  return planes;
}
