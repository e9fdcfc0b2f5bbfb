/*
 * Turns a built BSP tree into Graphviz text and, for other extensions, into a picture by running
 * Graphviz's dot in a scratch folder. treeToDot recurses from the root, numbering shapes in the
 * order they are written, and replaces every subtree below `maxLevel` with one dashed ellipse
 * holding its node count. readableDepth picks a cut from per-level node counts gathered with
 * walkTree. writeTree uses that cut when a picture is asked for without a depth, and then puts a
 * note in the graph's label and a notice for the caller.
 */
#include "tree_dot.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bsp/bsp_tree.h"
#include "external_tool.h"
#include "options.h"
#include "io/atomic_file.h"
#include "scene/bsp_switch.h"
#include "tree_stats.h"

namespace {

// Totals of one subtree, summed by subtreeOf.
struct Subtree {
  int nodes = 0;
  long drawn = 0;  // triangles of the leaves' draw sets
};

// Recurses into each present child; each node adds 1 node and a third of its leafTriangles entries
// as triangles, so a subtree's total is its own plus its children's.
Subtree subtreeOf(const BspNode& node) {
  Subtree s{1, static_cast<long>(node.leafTriangles.size() / 3)};
  for (int side : {HAS_FRONT, HAS_BACK}) {
    if (!(node.childFlags & side)) continue;
    const Subtree c = subtreeOf(side == HAS_FRONT ? *node.front : *node.back);
    s.nodes += c.nodes;
    s.drawn += c.drawn;
  }
  return s;
}

// Only what survives the build is read: the draw sets, the child links and
// the switch with its plane (inner nodes may have let their work sets go).
std::string label(const BspNode& node, int level) {
  // The "\\n" puts a backslash-n into the DOT text, Graphviz's line break inside a label; the
  // label goes into a quoted attribute without passing through quoted().
  std::string text = "level " + std::to_string(level) + "\\n";
  switch (outcomeOf(node)) {
    case NodeOutcome::Inner: {
      text += "inner\\n" + std::to_string(subtreeOf(node).drawn) + " triangles below\\n";
      // A missing switch or plane ends the label early with "no plane" instead of the plane's
      // figures.
      const SbPlane* plane = node.switchNode ? node.switchNode->plane : nullptr;
      if (!plane) return text + "no plane";
      const SbVec3f& n = plane->getNormal();
      char buf[128];
      // Adding zero turns -0 into 0.
      std::snprintf(buf, sizeof buf, "n = (%.3g, %.3g, %.3g)\\nd = %.4g", n[0] + 0.0, n[1] + 0.0,
                    n[2] + 0.0, plane->getDistanceFromOrigin() + 0.0);
      return text + buf;
    }
    // Leaf cases fall through to the common tail, which adds emptiness and the triangle count.
    case NodeOutcome::PlainLeaf: text += "plain leaf"; break;
    case NodeOutcome::NoPlaneLeaf: text += "leaf without a plane"; break;
  }
  if (node.leafTriangles.empty()) text += ", empty";
  return text + "\\n" + std::to_string(node.leafTriangles.size() / 3) + " triangles";
}

// One fill per outcome, with plain leaves split into empty and non-empty ones.
const char* fill(const BspNode& node) {
  switch (outcomeOf(node)) {
    case NodeOutcome::Inner: return "#cfe2f3";
    case NodeOutcome::NoPlaneLeaf: return "#f9cb9c";
    case NodeOutcome::PlainLeaf: break;
  }
  return node.leafTriangles.empty() ? "#eeeeee" : "#d9ead3";
}

// Escapes quotes and backslashes for a DOT quoted string; only the note goes through it.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string treeToDot(const BspTree& tree, int maxLevel, const std::string& note) {
  std::string dot =
      "digraph bsp {\n"
      "  node [shape=box, style=filled, fontname=\"Helvetica\", fontsize=10];\n"
      "  edge [fontname=\"Helvetica\", fontsize=9];\n";
  if (!note.empty())
    dot += "  graph [labelloc=t, fontname=\"Helvetica\", fontsize=12, label=" + quoted(note) +
           "];\n";
  // `next` is shared by emit and child, so boxes and ellipses draw ids from one counter and never
  // collide; a node takes its id before its children, so the root is n0.
  int next = 0;
  // A std::function so the lambda can call itself.
  std::function<int(const BspNode&, int)> emit = [&](const BspNode& node, int level) {
    const int id = next++;
    dot += "  n" + std::to_string(id) + " [label=\"" + label(node, level) + "\", fillcolor=\"" +
           fill(node) + "\"];\n";
    auto child = [&](const BspNode& c, const char* side) {
      std::string target;
      // A node at maxLevel still gets its box, but each child becomes an ellipse; with maxLevel 2
      // the root and its children are boxes and every grandchild is an ellipse.
      if (maxLevel > 0 && level >= maxLevel) {
        target = "n" + std::to_string(next++);
        dot += "  " + target + " [shape=ellipse, style=dashed, label=\"" +
               std::to_string(subtreeOf(c).nodes) + " nodes\"];\n";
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

namespace {
// Built nodes per level (index 0: the root's level).
std::vector<int> nodesPerLevel(const BspTree& tree) {
  std::vector<int> counts;
  walkTree(tree, [&](const BspNode&, int level) {
    // Grows the list as deeper levels appear, so counts.size() ends as the deepest level.
    if (static_cast<int>(counts.size()) < level) counts.resize(level, 0);
    ++counts[level - 1];
  });
  return counts;
}

// A cut at level L draws the nodes down to L and one ellipse for each
// child of a node at L: as many shapes as there are nodes down to L + 1.
std::vector<int> shownLevels(const std::vector<int>& counts, int maxLevel) {
  // No cut when maxLevel is 0 or reaches the last level. Example: counts {1,2,4,8}, maxLevel 2
  // keeps {1,2,4}: two levels of boxes plus four ellipses.
  if (maxLevel <= 0 || maxLevel + 1 >= static_cast<int>(counts.size())) return counts;
  return std::vector<int>(counts.begin(), counts.begin() + maxLevel + 1);
}

bool readable(const std::vector<int>& shown) {
  int total = 0, widest = 0;
  for (int n : shown) {
    total += n;
    widest = std::max(widest, n);
  }
  // Both the total number of shapes and the widest level must stay within the limits.
  return total <= kReadableNodes && widest <= kReadableWidth;
}
}  // namespace

int drawnNodes(const BspTree& tree, int maxLevel) {
  int total = 0;
  for (int n : shownLevels(nodesPerLevel(tree), maxLevel)) total += n;
  return total;
}

// Starts at 1 and deepens while the next cut still fits and still cuts something, so depth 1 is
// returned even when its own picture is too large. Example: counts {1,2,4,8,16,32,64} total 127
// but are 64 wide; cuts 2 to 5 fit (cut 5 holds 63 shapes, 32 wide), and cut 6 would no longer
// cut, so 5 is returned.
int readableDepth(const BspTree& tree) {
  const std::vector<int> counts = nodesPerLevel(tree);
  if (readable(counts)) return 0;
  int depth = 1;
  while (depth + 1 < static_cast<int>(counts.size()) && readable(shownLevels(counts, depth + 1)))
    ++depth;
  return depth;
}

bool writeTree(const BspTree& tree, const std::string& path, int maxLevel, std::string& notice,
               std::string& error) {
  const std::string ext = fileExtension(path);
  // Text output takes maxLevel as given, with no automatic cut and no note.
  if (ext == ".dot") return writeFileAtomically(path, treeToDot(tree, maxLevel), error);

  std::string note;
  // 0 asks for an automatic cut; when readableDepth gives 0 the whole tree is drawn, with no note
  // and no notice.
  if (maxLevel == 0) {
    maxLevel = readableDepth(tree);
    if (maxLevel > 0) {
      // Cut 0 counts every node of the tree.
      const int all = drawnNodes(tree, 0);
      note = "The tree has " + std::to_string(all) + " nodes; levels 1 to " +
             std::to_string(maxLevel) +
             " are drawn, each dashed ellipse stands for a subtree below. "
             "--tree-depth N draws levels 1 to N.";
      notice = "the tree has " + std::to_string(all) + " nodes, more than a readable picture "
               "holds (about " + std::to_string(kReadableNodes) + " boxes, " +
               std::to_string(kReadableWidth) + " side by side): \"" + path +
               "\" shows levels 1 to " + std::to_string(maxLevel) +
               ", with each subtree below as one dashed ellipse; draw more with --tree-depth N, "
               "or write all of it with --tree FILE.dot";
    }
  }
  // The dot text and the picture live in the scratch folder; `path` is written only after dot has
  // produced a non-empty picture.
  ScratchDir scratch;
  if (!scratch.ok()) {
    error = "cannot make a scratch folder for Graphviz";
    return false;
  }
  const std::string dotFile = scratch / "tree.dot", picture = scratch / ("tree" + ext);
  if (!writeFileAtomically(dotFile, treeToDot(tree, maxLevel, note), error)) return false;
  // Any extension other than .svg is drawn as PNG.
  if (!runTool({"dot", ext == ".svg" ? "-Tsvg" : "-Tpng", "-o", picture, dotFile}, "graphviz",
               "drawing the tree as " + ext.substr(1), error))
    return false;
  std::string bytes;
  if (!readWholeFile(picture, bytes) || bytes.empty()) {
    error = "Graphviz's dot wrote no picture of the tree";
    return false;
  }
  return writeFileAtomically(path, bytes, error);
}
