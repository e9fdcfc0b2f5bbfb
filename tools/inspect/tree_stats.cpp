/*
 * Classifies built nodes, walks a tree, sums its figures and summarises lists of numbers.
 * collectTreeStats drives walkTree with a visitor that calls outcomeOf and textureRuns on each
 * node: inner nodes add only to the node, inner and depth counts, leaves feed every other figure.
 * spreadOf and quantileOf sort their own copy and interpolate between ranks with the shared
 * quantile helper.
 */
#include "tree_stats.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "bsp/bsp_tree.h"
#include "scene/bsp_switch.h"

NodeOutcome outcomeOf(const BspNode& node) {
  // Any child flag makes a node inner, whatever its switch says.
  if (node.childFlags != 0) return NodeOutcome::Inner;
  // Only a failed selection marks a switch NO_PLANE.
  if (node.switchNode && (node.switchNode->sideFlags & SoBSPSwitch::NO_PLANE))
    return NodeOutcome::NoPlaneLeaf;
  return NodeOutcome::PlainLeaf;
}

int textureRuns(const BspNode& node) {
  if (node.childFlags != 0) return 0;
  int runs = 0;
  int current = -1;
  for (int t : node.leafTextureIndices) {
    // A run starts at the first index and at each change: indices {3,3,5,3} give 3 runs, an empty
    // list 0.
    if (runs == 0 || t != current) ++runs;
    current = t;
  }
  return runs;
}

void walkTree(const BspTree& tree, const std::function<void(const BspNode&, int)>& visit) {
  // An explicit stack: trees may be deeper than is comfortable to recurse.
  std::vector<std::pair<const BspNode*, int>> stack{{tree.root, 1}};
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    visit(*node, level);
    // Back is pushed before front, so front pops first: the front-subtree-first, parent-first
    // order that leafSizes records.
    if (node->childFlags & HAS_BACK) stack.emplace_back(node->back, level + 1);
    if (node->childFlags & HAS_FRONT) stack.emplace_back(node->front, level + 1);
  }
}

TreeStats collectTreeStats(const BspTree& tree) {
  TreeStats s;
  walkTree(tree, [&s](const BspNode& node, int level) {
    ++s.nodes;
    s.maxDepth = std::max(s.maxDepth, level);
    switch (outcomeOf(node)) {
      // Inner nodes return here, so only leaves reach the leaf counters below.
      case NodeOutcome::Inner: ++s.innerNodes; return;
      case NodeOutcome::NoPlaneLeaf: ++s.leavesNoPlane; break;
      case NodeOutcome::PlainLeaf: break;
    }
    ++s.leaves;
    if (node.leafTriangles.empty()) ++s.emptyLeaves;
    s.textureGroups += textureRuns(node);
    const int drawn = static_cast<int>(node.leafTriangles.size() / 3);
    s.drawTriangles += drawn;
    s.leafSizes.push_back(drawn);
    if (static_cast<int>(s.leavesPerLevel.size()) < level) s.leavesPerLevel.resize(level, 0);
    ++s.leavesPerLevel[level - 1];
    // Empty leaves add nothing to this sum.
    s.weightedLevelSum += static_cast<double>(level) * drawn;
  });
  return s;
}

namespace {
// Linear interpolation between the closest ranks of a sorted list.
double quantile(const std::vector<double>& sorted, double q) {
  // Needs a non-empty list; both callers return early on empty. Example: four values, q 0.5 gives
  // at 1.5, halfway between sorted[1] and sorted[2].
  const double at = q * static_cast<double>(sorted.size() - 1);
  const size_t low = static_cast<size_t>(at);
  // Clamped so q 1 reads the last value instead of one past it.
  const size_t high = std::min(low + 1, sorted.size() - 1);
  return sorted[low] + (at - static_cast<double>(low)) * (sorted[high] - sorted[low]);
}
}  // namespace

Spread spreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  s.median = quantile(values, 0.5);
  s.lowerQuartile = quantile(values, 0.25);
  s.upperQuartile = quantile(values, 0.75);
  return s;
}

Spread spreadOf(const std::vector<int>& values) {
  return spreadOf(std::vector<double>(values.begin(), values.end()));
}

// Takes a copy, so the caller's list is not reordered by the sort.
double quantileOf(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return quantile(values, q);
}
