// The cell view: the convex region of space a leaf stands for (the
// scene's box cut by its ancestors' planes, as the tree's figures compute
// it), drawn as a translucent polyhedron with its edges. The explorer
// says which region: the picked leaf's, else the followed eye's.
#pragma once

#include <string>
#include <vector>

#include "bsp/convex_cell.h"
#include "explore/tree_queries.h"

class SoCoordinate3;
class SoIndexedFaceSet;
class SoIndexedLineSet;
class SoSeparator;

// A cell as a polyhedron for drawing: its corners in scene coordinates
// (corners met again within a split's tolerance are one), its faces as
// corner indices, counter-clockwise seen from outside. Faces that shrink
// below three corners are left out, so a flat cell has none.
struct CellShape {
  std::vector<SbVec3f> corners;
  std::vector<std::vector<int>> faces;
};
CellShape cellShape(const ConvexCell& cell, const CellSpace& space);

class CellView {
 public:
  explicit CellView(const BspTree& tree);
  CellView(const CellView&) = delete;
  CellView& operator=(const CellView&) = delete;

  // The cell key.
  void setShown(bool shown) { shown_ = shown; }
  bool shown() const { return shown_; }

  // Adds the view's nodes to the views' separator `layer`.
  void build(SoSeparator* layer);
  // Draws the cell of the region `chain` reached (root first, as
  // TreeIndex::chain or descend give it); nothing for an empty chain or
  // while the key is off.
  void update(const std::vector<const BspNode*>& chain);
  // Forgets the nodes (the separator goes).
  void release();

  // What is on show, for the panel and tests: the polyhedron's corners in
  // scene coordinates (shared by its faces), its faces as corner indices
  // (counter-clockwise seen from outside), its volume and area.
  const std::vector<SbVec3f>& corners() const { return corners_; }
  const std::vector<std::vector<int>>& faces() const { return faces_; }
  double volume() const { return volume_; }
  double area() const { return area_; }
  // The scene nodes (null before build and after release).
  const SoCoordinate3* coordinateNode() const { return coordNode_; }
  const SoIndexedFaceSet* faceNode() const { return faceNode_; }
  const SoIndexedLineSet* edgeNode() const { return edgeNode_; }
  std::string panelLine() const;

 private:
  const BspTree& tree_;
  bool shown_ = false;
  bool boundsKnown_ = false;
  bool region_ = false;  // a region was given while shown
  CellBounds bounds_;  // the tree's, worked out at the first cell
  std::vector<SbVec3f> corners_;
  std::vector<std::vector<int>> faces_;
  double volume_ = 0, area_ = 0;
  SoCoordinate3* coordNode_ = nullptr;
  SoIndexedFaceSet* faceNode_ = nullptr;
  SoIndexedLineSet* edgeNode_ = nullptr;
};
