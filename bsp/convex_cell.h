// Convex cells of a BSP tree: the region of space a node stands for, the
// scene's box cut by its ancestors' planes. A cell is a convex polyhedron
// kept as its faces, in double precision; splitting it by a plane gives the
// cells of the two children. The surface-area selection weighs candidates
// by the areas of the two parts, and the tree's figures (ray cost,
// point-location depth) by the leaves' areas and volumes.
//
// Cells are kept relative to an origin near the scene (CellSpace), so that
// far from the coordinates' origin they keep the precision of a scene at
// the origin.
#pragma once

#include <Inventor/SbPlane.h>

#include <vector>

#include "bsp/bsp_tree.h"

struct Vec3d {
  double x = 0, y = 0, z = 0;
  Vec3d() = default;
  Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3d cross(const Vec3d& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

// A plane n . p = d; its front is n . p >= d, as the library's half-space
// test (and so the classification of triangles) has it.
struct CellPlane {
  Vec3d n;
  double d = 0;
  double distance(const Vec3d& p) const { return n.dot(p) - d; }
};

// Where cells are kept: coordinates relative to `origin`, and the size of
// the scene, which sets the tolerance of a split.
struct CellSpace {
  Vec3d origin;
  double size = 1;  // the box's diagonal
  // A library plane (float normal and distance) in this space.
  CellPlane plane(const SbPlane& p) const;
  CellPlane plane(float nx, float ny, float nz, float d) const;
  Vec3d local(const SbVec3f& p) const { return Vec3d(p[0], p[1], p[2]) - origin; }
};

class ConvexCell {
 public:
  ConvexCell() = default;  // empty
  // The box [lo, hi] (local coordinates).
  static ConvexCell box(const Vec3d& lo, const Vec3d& hi);

  bool empty() const { return faceStart_.size() < 2; }
  size_t faces() const { return empty() ? 0 : faceStart_.size() - 1; }
  // Face f's corners, counter-clockwise seen from outside.
  const Vec3d* faceBegin(size_t f) const { return &corners_[faceStart_[f]]; }
  size_t faceSize(size_t f) const { return faceStart_[f + 1] - faceStart_[f]; }

  // The parts in front of (n . p >= d) and behind the plane. Corners within
  // `tolerance` of the plane count as on it; a plane that has no corner
  // farther than that on one side leaves the whole cell on the other (and
  // a cell all within the tolerance of the plane goes to the front).
  void split(const CellPlane& plane, double tolerance, ConvexCell& front, ConvexCell& back) const;
  // The areas of those two parts, without keeping them.
  void splitAreas(const CellPlane& plane, double tolerance, double& front, double& back) const;

  double area() const;
  double volume() const;

 private:
  std::vector<Vec3d> corners_;
  std::vector<size_t> faceStart_;  // face f: corners [faceStart_[f], faceStart_[f + 1])
};

// The relative tolerance of splits: corners this close to a plane, times
// the scene's size, are on it.
constexpr double CELL_SPLIT_TOLERANCE = 1e-12;

// The box cells start from: the box of the points, enlarged on every side
// by a thousandth of its diagonal (a flat or empty-sized scene by 1e-3 of
// its largest coordinate, or by 1e-3), in the space centred on it.
struct CellBounds {
  CellSpace space;
  ConvexCell cell;
  bool valid = false;  // there were points
};
CellBounds cellBounds(const std::vector<const SbVec3f*>& points);
// The box of the points itself: enlarged only along an axis on which the
// points are flat (under a thousandth of the diagonal deep), by the margin
// above, so that the box keeps a volume.
CellBounds tightCellBounds(const std::vector<const SbVec3f*>& points);
