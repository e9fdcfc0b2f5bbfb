// The ray view: one ray cast from the eye through a point of the picture,
// traced front to back through the tree as the tree's figures trace their
// rays (traceRay). The cells of the leaves it entered are drawn
// translucent, tinted from the first entered (yellow) to the last (blue),
// the ray as a magenta line from the eye to its hit (or to where it leaves
// the tree's box) and the hit triangle outlined in magenta, both over
// everything. The explorer keeps the entered leaves lit and dims the rest.
#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/SbVec2s.h>
#include <Inventor/SbVec3f.h>

#include <string>
#include <vector>

#include "bsp/convex_cell.h"
#include "explore/tree_queries.h"

class SbViewportRegion;
class SoCamera;
class SoCoordinate3;
class SoIndexedFaceSet;
class SoIndexedLineSet;
class SoLineSet;
class SoMaterial;
class SoPointSet;
class SoSeparator;

// A ray in scene coordinates, its direction of unit length.
struct ViewRay {
  SbVec3f origin;
  SbVec3f direction;
  bool valid = false;
};
// The camera's ray through `pixel` (counted from the lower left of
// `viewport`), with the view volume a pick through that pixel uses: from
// the eye of a perspective camera, from the near plane of an orthographic
// one.
ViewRay viewRayThrough(const SoCamera& camera, const SbViewportRegion& viewport, const SbVec2s& pixel);

// What one ray met. The stretch traced is the part of the ray inside the
// tree's box (from the ray's origin when that lies inside): before it no
// leaf's cell is met and after it no triangle.
struct RayTrace {
  SbVec3f origin{0, 0, 0}, direction{0, 0, 0};  // the ray as cast
  bool crossesBox = false;    // some of it lies in the tree's box
  double enter = 0, exit = 0;  // the stretch in the box, as distances from origin
  std::vector<const BspNode*> leaves;  // entered, in order
  const BspNode* hitLeaf = nullptr;    // null: no hit
  int hitTriangle = -1;  // position of the hit triangle's first corner in hitLeaf's draw set
  double distance = 0;   // from origin to the hit
  SbVec3f end;           // the hit, else where the ray leaves the box
  int visits = 0, tests = 0;
  bool hit() const { return hitLeaf != nullptr; }
};
// Traces the ray from `origin` along the unit `direction` through `tree`,
// whose bounds (treeBounds) are `bounds`.
RayTrace traceViewRay(const BspTree& tree, const CellBounds& bounds, const SbVec3f& origin,
                      const SbVec3f& direction);

// The tint of the k-th of n entered leaves' cells: yellow for the first,
// through green and cyan, to blue for the last.
SbColor rayCellColour(int k, int n);
// The ray's and the hit triangle's colour.
SbColor rayMarkColour();

class RayView {
 public:
  explicit RayView(const TreeIndex& index);
  RayView(const RayView&) = delete;
  RayView& operator=(const RayView&) = delete;

  // Casts a ray (it is on show from then on) or forgets it.
  void cast(const SbVec3f& origin, const SbVec3f& direction);
  void clear();
  bool shown() const { return shown_; }
  const RayTrace& trace() const { return trace_; }
  // Whether the ray entered `leaf`.
  bool entered(const BspNode* leaf) const;

  // Adds the view's nodes to the views' separator `layer`.
  void build(SoSeparator* layer);
  // Writes the ray on show (or nothing) into the nodes.
  void update();
  void release();

  // What is drawn, for tests: the entered leaves whose cells have a
  // volume, in the order entered, with the first corner of each cell in
  // the coordinates and the number of its faces.
  struct DrawnCell {
    const BspNode* leaf;
    int firstCorner;
    int faces;
    SbColor colour;
  };
  const std::vector<DrawnCell>& drawnCells() const { return drawn_; }
  const SoCoordinate3* cellCoordinates() const { return cellCoords_; }
  const SoIndexedFaceSet* cellFaces() const { return cellFaces_; }
  const SoMaterial* cellMaterial() const { return cellMaterial_; }
  // The marks: the ray's two ends, then the hit triangle's corners.
  const SoCoordinate3* markCoordinates() const { return markCoords_; }
  const SoLineSet* markLines() const { return markLines_; }

  // The panel's lines and the status line's part for the ray on show.
  void addPanelLines(std::vector<std::string>& lines) const;
  std::string statusPart() const;

 private:
  const TreeIndex& index_;
  bool shown_ = false;
  bool boundsKnown_ = false;
  CellBounds bounds_;  // the tree's, worked out at the first ray
  RayTrace trace_;
  std::vector<DrawnCell> drawn_;
  std::vector<SbVec3f> cellCorners_;
  std::vector<std::vector<int>> cellFaceList_;
  SoCoordinate3* cellCoords_ = nullptr;
  SoMaterial* cellMaterial_ = nullptr;
  SoMaterial* edgeMaterial_ = nullptr;
  SoIndexedFaceSet* cellFaces_ = nullptr;
  SoIndexedLineSet* cellEdges_ = nullptr;
  SoCoordinate3* markCoords_ = nullptr;
  SoLineSet* markLines_ = nullptr;
  SoPointSet* markPoint_ = nullptr;
};
