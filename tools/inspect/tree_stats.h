// Counting what a built tree consists of.
#pragma once

#include <functional>
#include <vector>

class BspTree;
struct BspNode;

// What the build made of a node.
enum class NodeOutcome {
  Inner,        // partitioned: has children
  PlainLeaf,    // leaf at the depth limit or below the vertex-reference limit
  NoPlaneLeaf,  // leaf because no splitting plane was found
};

NodeOutcome outcomeOf(const BspNode& node);

// Runs of equal texture index along a leaf's draw set: the texture groups
// that emission makes of it (0 for an inner node or an empty draw set).
int textureRuns(const BspNode& node);

struct TreeStats {
  int nodes = 0;          // built nodes reached from the root
  int innerNodes = 0;
  int leaves = 0;         // every built leaf
  int leavesNoPlane = 0;
  int emptyLeaves = 0;    // leaves whose draw set is empty
  int maxDepth = 0;       // the root is at level 1
  int textureGroups = 0;  // groups emission makes, attached or not
  long drawTriangles = 0; // triangles of all draw sets

  // Triangles of each leaf's draw set, in the order the leaves are walked
  // (front subtree first); empty leaves count with 0.
  std::vector<int> leafSizes;
  // leavesPerLevel[k]: leaves built at level k + 1.
  std::vector<int> leavesPerLevel;
  // Sum over the leaves of level x drawn triangles.
  double weightedLevelSum = 0;
};

// Calls `visit` for every built node, front subtree before back subtree,
// each node before its children, with the node's level (root: 1).
void walkTree(const BspTree& tree, const std::function<void(const BspNode&, int)>& visit);

TreeStats collectTreeStats(const BspTree& tree);

// The spread of a list of numbers. The median of an even count is the mean
// of the two middle values; all zero for an empty list.
struct Spread {
  double min = 0, median = 0, mean = 0, max = 0;
  double lowerQuartile = 0, upperQuartile = 0;
};
Spread spreadOf(std::vector<double> values);
Spread spreadOf(const std::vector<int>& values);
// The q-quantile (0 to 1) of a list, interpolated between the closest
// ranks as the quartiles are; 0 for an empty list.
double quantileOf(std::vector<double> values, double q);
