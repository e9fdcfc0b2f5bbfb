// Picking a leaf: the path of the picked shape names the leaf's switch and
// the group; the face detail names the triangle within the group.
#include "explore/pick.h"

#include <Inventor/SoPath.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoFaceDetail.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoGroup.h>

namespace {

// Triangles of one geometry group: its coordinates hold three per triangle.
int trianglesOfGroup(const SoNode* group) {
  if (!group->isOfType(SoGroup::getClassTypeId())) return 0;
  const SoGroup* g = static_cast<const SoGroup*>(group);
  for (int i = 0; i < g->getNumChildren(); i++) {
    const SoNode* child = g->getChild(i);
    if (child->isOfType(SoCoordinate3::getClassTypeId()))
      return static_cast<const SoCoordinate3*>(child)->point.getNum() / 3;
  }
  return 0;
}

}  // namespace

LeafPick leafOfPick(const TreeIndex& index, const SoPickedPoint* picked) {
  LeafPick result;
  if (picked == nullptr) return result;
  result.point = picked->getPoint();
  const SoPath* path = picked->getPath();
  for (int i = path->getLength() - 2; i >= 0; i--) {
    const BspNode* node = index.nodeOfSwitch(path->getNode(i));
    if (node == nullptr) continue;
    if (node->childFlags != 0) break;  // a switch of an inner node: not a leaf's group
    const SoGroup* sw = static_cast<const SoGroup*>(path->getNode(i));
    const int groupPosition = path->getIndex(i + 1);
    int offset = 0;
    for (int g = 0; g < groupPosition && g < sw->getNumChildren(); g++)
      offset += trianglesOfGroup(sw->getChild(g));
    int face = 0;
    const SoDetail* detail = picked->getDetail();
    if (detail != nullptr && detail->isOfType(SoFaceDetail::getClassTypeId()))
      face = static_cast<const SoFaceDetail*>(detail)->getFaceIndex();
    const int triangle = offset + face;
    if (3 * triangle + 2 >= static_cast<int>(node->leafTriangles.size())) break;
    result.leaf = node;
    result.triangle = 3 * triangle;
    result.origin = triangleOrigin(index, node, result.triangle);
    break;
  }
  return result;
}

LeafPick pickLeaf(const TreeIndex& index, SoNode* sceneRoot, const SbViewportRegion& viewport,
                  const SbVec2s& pixel) {
  SoRayPickAction pick(viewport);
  pick.setPoint(pixel);
  pick.setRadius(2);
  pick.setPickAll(TRUE);
  pick.apply(sceneRoot);
  // The nearest hit that belongs to a leaf (planes and panels are skipped).
  const SoPickedPointList& hits = pick.getPickedPointList();
  for (int i = 0; i < hits.getLength(); i++) {
    LeafPick result = leafOfPick(index, hits[i]);
    if (result.leaf != nullptr) return result;
  }
  return LeafPick();
}
