// The built tree as a Graphviz graph.
#pragma once

#include <string>

class BspTree;

// One box per built node, labelled with its level, its triangle count, its
// outcome and, for an inner node, its splitting plane; edges from each node
// to its front and back child. With `maxLevel` above 0 only the nodes down
// to that level get boxes, and each subtree cut off below them is one
// ellipse saying how many nodes it holds.
std::string treeToDot(const BspTree& tree, int maxLevel = 0);
