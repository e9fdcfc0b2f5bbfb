#include "tree_dot.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "bsp/bsp_tree.h"
#include "tree_stats.h"

namespace {

int subtreeSize(const BspNode& node) {
  int n = 1;
  if (node.childFlags & HAS_FRONT) n += subtreeSize(*node.front);
  if (node.childFlags & HAS_BACK) n += subtreeSize(*node.back);
  return n;
}

std::string label(const BspNode& node, int level) {
  // The work set is released after the build: its size and the splitter
  // are kept on the node.
  const size_t triangles = static_cast<size_t>(node.receivedTriangles);
  std::string text = "level " + std::to_string(level) + "\\n";
  switch (outcomeOf(node)) {
    case NodeOutcome::Inner: {
      text += "inner\\n" + std::to_string(triangles) + " triangles\\n";
      const SbPlane plane(*node.splitPoints[0], *node.splitPoints[1], *node.splitPoints[2]);
      const SbVec3f& n = plane.getNormal();
      char buf[128];
      // Adding zero turns -0 into 0.
      std::snprintf(buf, sizeof buf, "n = (%.3g, %.3g, %.3g)\\nd = %.4g", n[0] + 0.0, n[1] + 0.0,
                    n[2] + 0.0, plane.getDistanceFromOrigin() + 0.0);
      return text + buf;
    }
    case NodeOutcome::PlainLeaf: text += "plain leaf"; break;
    case NodeOutcome::NoPlaneLeaf: text += "leaf without a plane"; break;
  }
  if (node.leafTriangles.empty()) text += ", empty";
  text += "\\n" + std::to_string(triangles) + " triangles";
  if (node.leafTriangles.size() / 3 != triangles)
    text += ", " + std::to_string(node.leafTriangles.size() / 3) + " drawn";
  return text;
}

const char* fill(const BspNode& node) {
  switch (outcomeOf(node)) {
    case NodeOutcome::Inner: return "#cfe2f3";
    case NodeOutcome::NoPlaneLeaf: return "#f9cb9c";
    case NodeOutcome::PlainLeaf: break;
  }
  return node.leafTriangles.empty() ? "#eeeeee" : "#d9ead3";
}

}  // namespace

std::string treeToDot(const BspTree& tree, int maxLevel) {
  std::string dot =
      "digraph bsp {\n"
      "  node [shape=box, style=filled, fontname=\"Helvetica\", fontsize=10];\n"
      "  edge [fontname=\"Helvetica\", fontsize=9];\n";
  int next = 0;
  std::function<int(const BspNode&, int)> emit = [&](const BspNode& node, int level) {
    const int id = next++;
    dot += "  n" + std::to_string(id) + " [label=\"" + label(node, level) + "\", fillcolor=\"" +
           fill(node) + "\"];\n";
    auto child = [&](const BspNode& c, const char* side) {
      std::string target;
      if (maxLevel > 0 && level >= maxLevel) {
        target = "n" + std::to_string(next++);
        dot += "  " + target + " [shape=ellipse, style=dashed, label=\"" +
               std::to_string(subtreeSize(c)) + " nodes\"];\n";
      } else {
        target = "n" + std::to_string(emit(c, level + 1));
      }
      dot += "  n" + std::to_string(id) + " -> " + target + " [label=\"" + side + "\"];\n";
    };
    if (node.childFlags & HAS_FRONT) child(*node.front, "front");
    if (node.childFlags & HAS_BACK) child(*node.back, "back");
    return id;
  };
  emit(*tree.root, 1);
  return dot + "}\n";
}
