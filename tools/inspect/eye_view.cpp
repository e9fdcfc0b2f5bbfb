/*
 * Places the camera at the eye given in the options and works out what a tree draws from that eye.
 * drawEverything only counts triangles and leaves. cullToVisible also hides every leaf the eye's
 * leaf cannot see, by turning off that leaf's switch node in the scene. Both find the tree's
 * portals afresh and locate the leaf holding the eye.
 */
#include "eye_view.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSwitch.h>

#include <chrono>

#include "bsp/bsp_tree.h"
#include "explore/portals.h"
#include "pipeline/eye_camera.h"
#include "scene/bsp_switch.h"

void placeEye(SoPerspectiveCamera* camera, SoNode* scene, const InspectOptions& options) {
  // Without an eye the camera is left as it is.
  if (!options.eye) return;
  placeEye(camera, scene, SbViewportRegion(short(options.width), short(options.height)), *options.eye,
           options.look);
}

namespace {

long leafTriangles(const PortalSet& set, int leaf) {
  const BspNode* node = set.leafNodes[leaf];
  // Leaf triangles are stored three entries per triangle; a missing node counts as none.
  return node ? long(node->leafTriangles.size() / 3) : 0;
}

}  // namespace

EyeDrawing drawEverything(const BspTree& tree, const std::array<float, 3>& eye) {
  EyeDrawing d;
  const PortalSet set = findPortals(tree);
  d.leaf = set.leafAt(SbVec3f(eye[0], eye[1], eye[2]));
  for (size_t l = 0; l < set.leafNodes.size(); ++l) d.totalTriangles += leafTriangles(set, int(l));
  d.drawnTriangles = d.totalTriangles;
  d.visibleLeaves = static_cast<int>(set.leafNodes.size());
  return d;
}

EyeDrawing cullToVisible(BspTree& tree, const std::array<float, 3>& eye) {
  const auto started = std::chrono::steady_clock::now();
  EyeDrawing d;
  const PortalSet set = findPortals(tree);
  const int n = static_cast<int>(set.leafNodes.size());
  d.leaf = set.leafAt(SbVec3f(eye[0], eye[1], eye[2]));
  for (int l = 0; l < n; ++l) d.totalTriangles += leafTriangles(set, l);
  // An eye outside every leaf culls nothing: culled stays false and ms is not set.
  if (d.leaf < 0) {
    d.drawnTriangles = d.totalTriangles;
    d.visibleLeaves = n;
    return d;
  }
  // Marking only the eye's leaf asks for visible sets from that one leaf.
  std::vector<unsigned char> from(n, 0);
  from[d.leaf] = 1;
  const VisibleSets v = visibleSets(set, true, true, &from);
  const std::vector<unsigned char>& sees = v.sees[d.leaf];
  d.culled = true;
  for (int l = 0; l < n; ++l) {
    const BspNode* node = set.leafNodes[l];
    if (sees[l]) {
      ++d.visibleLeaves;
      d.drawnTriangles += leafTriangles(set, l);
    } else if (node && node->switchNode) {
      // Only hidden leaves have their switch changed; visible leaves' switches are not touched.
      node->switchNode->whichChild = SO_SWITCH_NONE;
    }
  }
  // The time covers finding portals, the visible sets and the switching.
  d.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return d;
}
