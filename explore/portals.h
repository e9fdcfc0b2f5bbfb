// Portals and leaks: the openings between the tree's leaves, and whether
// the space outside the scene reaches a point through them.
//
// A leaf's cell is the scene's box cut by its ancestors' planes. Two leaves
// whose cells share a piece of boundary are neighbours; the part of that
// piece which no scene triangle lying on it covers is open, and is kept as
// convex polygons, the portals. They are made from the tree itself, as
// level compilers make them: each inner node's plane, clipped to the
// node's cell, is a portal between its two children, and every portal of a
// node is cut by the node's plane and handed to the child on its side,
// until each lies between two leaves (or a leaf and the outside, for the
// pieces of the box's faces). The triangles lying on a portal are then cut
// out of it.
//
// Tolerances, relative to the scene's size s (the box's diagonal) and to
// its largest coordinate c:
// - on a plane: a point within t = 1e-6 s + 16 FLT_EPSILON (|origin| + s)
//   of a plane is on it (containmentTolerance), for cutting portals and
//   for a triangle lying on a portal;
// - too thin: a piece narrower than 10 t (twice its area over its longest
//   edge) is dropped, so that rounding leaves no slivers along the seams
//   of the triangles that cover a portal.
//
// A leaf whose triangles do not all lie on planes of its cell (a tree not
// built with empty leaves) has portals all the same; its space is taken as
// open, and the figures there are approximate.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bsp/convex_cell.h"

class BspTree;
struct BspNode;

// The outside of the scene's box, as the other side of a portal.
constexpr int OUTSIDE_LEAF = -1;

struct Portal {
  // Convex, in the space of PortalSet::space; counter-clockwise seen from
  // the front of `plane`, where leaves[0] lies.
  std::vector<Vec3d> points;
  CellPlane plane;
  int leaves[2] = {OUTSIDE_LEAF, OUTSIDE_LEAF};
  double area = 0;
  bool toOutside() const { return leaves[0] == OUTSIDE_LEAF || leaves[1] == OUTSIDE_LEAF; }
};

struct PortalSet {
  bool valid = false;  // the tree has points
  bool cancelled = false;  // the progress callback stopped the search (nothing found)
  CellSpace space;
  double planeTolerance = 0;
  double thinTolerance = 0;
  // The leaves, numbered as a walk front first meets them: a built leaf's
  // node, or null for the empty side of an inner node that has one child.
  std::vector<const BspNode*> leafNodes;
  // Per leaf: triangles that lie inside its cell, not on a plane of it.
  std::vector<unsigned char> trianglesInside;
  // Per leaf: its cell has no volume (its boundary lies in one plane).
  std::vector<unsigned char> flat;
  std::vector<Portal> portals;  // open pieces, between leaves or to the outside
  // The leaf numbers of a leaf node ([0]), or of the missing children of an
  // inner node ([0] front, [1] back; -1 where there is a child).
  std::unordered_map<const BspNode*, std::array<int, 2>> leafOf;
  const BspNode* root = nullptr;
  Vec3d boxLo, boxHi;  // the box the cells start from

  int leafPortals() const;       // between two leaves
  double leafPortalArea() const;
  int outsidePortals() const;    // between a leaf and the outside
  int leavesWithTrianglesInside() const;
  // The leaf whose cell holds `point` (scene coordinates), -1 outside the
  // box or without points.
  int leafAt(const SbVec3f& point) const;
  Vec3d world(const Vec3d& local) const { return local + space.origin; }
};

// Called now and then with the work done and the whole; returning false
// stops the work.
using VisibleSetsProgress = std::function<bool(size_t done, size_t total)>;

// `progress` as for visibleSets: stopped, the set is empty and `cancelled`.
PortalSet findPortals(const BspTree& tree, const VisibleSetsProgress& progress = {});

// A flood through the portals from the outside: per leaf, the fewest
// portals crossed to reach it (-1: not reached), and the portal it was
// entered through.
struct Flood {
  std::vector<int> steps;
  std::vector<int> cameThrough;
  int reached() const;
};
Flood floodFromOutside(const PortalSet& portals);
// The leaves reached from `leaf` through the portals, itself included
// (the outside stops the flood).
std::vector<unsigned char> floodFromLeaf(const PortalSet& portals, int leaf);

// Whether the outside reaches a point, and the shortest chain of portals
// (fewest portals) from the outside to it.
struct Leak {
  int leaf = -1;           // the point's leaf; -1 outside the box
  bool leaks = false;
  std::vector<int> chain;  // portal indices, outside first
  // From a point just outside the box through each portal's centre to the
  // point, in scene coordinates.
  std::vector<Vec3d> path;
};
Leak findLeak(const PortalSet& portals, const Flood& flood, const SbVec3f& point);

// Leaves empty (reached from the outside or from the point named), solid
// (reached from neither), flat (no volume: neither of those) and still
// holding triangles inside.
struct LeafKinds {
  int empty = 0, solid = 0, flat = 0, trianglesInside = 0;
  int reachedFromOutside = 0;  // of the leaves that are not flat
};
LeafKinds leafKinds(const PortalSet& portals, const Flood& flood, int insideLeaf = -1);

// The portal file level editors read: "PRT1", the leaf count, the portal
// count, then one line per portal between two leaves: its point count, its
// two leaves and its points as "(x y z)".
std::string portalFileText(const PortalSet& portals);
// The point file of a leak: one "x y z" line per point of its path.
std::string pointFileText(const Leak& leak);

// The centre of a convex polygon (the mean of its corners).
Vec3d polygonCentre(const std::vector<Vec3d>& points);
double polygonArea(const std::vector<Vec3d>& points);

// The potentially visible set of each leaf: the leaves that a straight
// sightline from somewhere in it reaches through a chain of portals. With
// `flow`, each further portal is clipped by the planes that separate the
// chain's first portal from its latest (the level compilers' portal flow);
// without, every leaf the portals chain to counts (a flood, for comparison).
// Conservative: within the on-plane tolerance, clipping keeps what lies on
// a plane. The sets are found for the leaves `from` marks (null: every
// leaf) that have a portal to another leaf, and kept only when asked
// (a large tree's would not fit in memory).
struct VisibleSets {
  std::vector<std::vector<unsigned char>> sees;  // per leaf, per leaf (kept)
  double ms = 0;
  double meanLeaves = 0;   // over the leaves that have portals
  int maxLeaves = 0;
  // The mean, over those leaves, of the share of the scene's triangles
  // (the leaves' draw sets) in their visible sets.
  double triangleFraction = 0;
  int sources = 0;  // leaves whose sets were found
  bool cancelled = false;  // the progress callback stopped the work (figures then partial)
};
// `progress`, when given, is called now and then with the work done and the
// whole (portals weighed, then leaves flowed); returning false stops the
// work: the result is then `cancelled`, with no sets and no figures (an
// unfinished set would leave out what its flow had not reached yet).
VisibleSets visibleSets(const PortalSet& portals, bool flow = true, bool keep = false,
                        const std::vector<unsigned char>* from = nullptr,
                        const VisibleSetsProgress& progress = {});

// The visible set of one leaf at a time, as visibleSets finds it with only
// that leaf in `from`, with the per-tree part prepared once: both ways
// through every portal, by leaf. A query then touches only the portals its
// flow reaches (a few milliseconds on a tree of 300,000 portals, where the
// set-up alone takes tens). Not for use from two threads at once.
class VisibleSetFlow {
 public:
  explicit VisibleSetFlow(const PortalSet& portals);  // kept by reference
  ~VisibleSetFlow();
  VisibleSetFlow(const VisibleSetFlow&) = delete;
  VisibleSetFlow& operator=(const VisibleSetFlow&) = delete;
  // The sorted leaves seen from `leaf`, itself included.
  std::vector<int> from(int leaf);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
