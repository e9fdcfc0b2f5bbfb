// The built tree as a Graphviz graph, and as a picture drawn by Graphviz.
#pragma once

#include <string>

class BspTree;

// One box per built node, labelled with its level, its outcome, the
// triangles it draws (a leaf) or that its leaves draw (an inner node) and,
// for an inner node, its splitting plane; edges from each node to its
// front and back child. With `maxLevel` above 0 only the nodes down to that
// level get boxes, and each subtree cut off below them is one ellipse
// saying how many nodes it holds. A non-empty `note` is the graph's label.
std::string treeToDot(const BspTree& tree, int maxLevel = 0, const std::string& note = "");

// Boxes and ellipses a picture cut at `maxLevel` holds (0: the whole tree).
int drawnNodes(const BspTree& tree, int maxLevel);

// More boxes than this, or more side by side on one level, make a picture
// too large or too wide to read.
constexpr int kReadableNodes = 150;
constexpr int kReadableWidth = 40;

// The deepest cut whose picture stays within kReadableNodes and
// kReadableWidth, at least 1;
// 0 when the whole tree fits.
int readableDepth(const BspTree& tree);

// Writes the tree to `path`: Graphviz text for .dot, a picture drawn by
// Graphviz's dot program for .svg and .png. `maxLevel` as for treeToDot;
// 0 for a picture of a large tree means the readable depth, and `notice`
// then says what was left out and how to draw more. False with a message
// when the file cannot be made.
bool writeTree(const BspTree& tree, const std::string& path, int maxLevel, std::string& notice,
               std::string& error);
