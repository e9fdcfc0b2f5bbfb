// The overlay of splitting planes: the rectangle it draws for an inner
// node, for the overlay's own emission (BspTree::buildScene) and for views
// that draw some of the same planes.
#pragma once

#include <Inventor/SbVec3f.h>

#include <array>
#include <optional>
#include <vector>

class BspTree;
struct BspNode;
class SoSeparator;

// The rectangle drawn for a splitter triangle over its bounding box: in the
// plane x = const when the triangle lies in one, else the box's diagonal
// rectangle from its edge along x at (min y, min z) to the one at
// (max y, max z).
struct PlaneRectangle {
  std::array<SbVec3f, 4> corners;  // in order around the rectangle
  // The two triangles the overlay draws, as corner numbers in its vertex
  // order (which differs between the two kinds of rectangle).
  std::array<int, 6> triangles;
};

// The rectangle over the triangle a, b, c (the splitter's corners in
// stored order).
PlaneRectangle splitterRectangle(const SbVec3f& a, const SbVec3f& b, const SbVec3f& c);

// The rectangle the overlay draws for `node`'s splitting plane; none for a
// leaf.
std::optional<PlaneRectangle> planeRectangle(const BspNode* node);

// Appends the rectangle's two triangles: six points, as the overlay lists
// them.
void appendTriangles(const PlaneRectangle& rectangle, std::vector<SbVec3f>& points);

// A new overlay separator, unreferenced: a half-transparent green material,
// then two triangles over the rectangle of every inner node's splitter, in
// the order collectSplitTriangles walks them (front subtree first).
SoSeparator* makeOverlay(BspTree& tree);
