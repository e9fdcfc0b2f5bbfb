// The statistics of one inspection, as text or as one JSON object.
#pragma once

#include "eye_view.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/run_options.h"  // strategyName
#include "explore/cost_image.h"
#include "explore/portals.h"
#include "explore/tree_worth.h"
#include "tree_stats.h"

class BspTree;
struct InspectOptions;
struct InspectRun;

// What one build of a tree gives, whatever the run around it.
struct TreeFigures {
  std::string strategy;
  int depthLimit = 0;
  int minSplitVertices = 0;
  int candidateCount = 0;

  int origPoly = 0;
  int bspPoly = 0;
  double growth = 0;       // bspPoly / origPoly, 0 without triangles
  int nodes = 0;
  int innerNodes = 0;
  int leaves = 0;
  int leavesNoPlane = 0;
  int emptyLeaves = 0;
  int depthReached = 0;    // deepest level built; the root is level 1
  long trianglesSplit = 0; // splits made, a piece split again counts again
  double splitFraction = 0;  // trianglesSplit / origPoly
  long piecesStored = 0;
  long piecesDegenerate = 0;  // pieces a split did not make: they had no area
  long improperDropped = 0;
  Spread leafTriangles;    // triangles drawn per leaf
  std::vector<int> leafSizes;
  std::vector<int> leavesPerLevel;
  double meanLeafLevel = 0;  // weighted by the triangles each leaf draws
  int textureGroups = 0;

  int balanceWeight = 5;
  int cutWeight = 75;
  // What the tree is worth (explore/tree_worth.h), with the tree's costs.
  double sahTraversalCost = 1, sahIntersectionCost = 1.5;
  TreeWorth worth;
  // Measured rays, when asked for (rays.rays > 0).
  RayStats rays;
};

// `rays` rays cast from `raySeed` (none with 0), checked against the
// brute force with `checkRays`.
TreeFigures treeFigures(const BspTree& tree, int rays = 0, unsigned raySeed = 1, bool checkRays = false);

// The portals of a tree and the flood from the outside (--portals), with
// the leak of the point named (--inside).
struct PortalFigures {
  int leaves = 0;
  int portals = 0;         // between two leaves
  double area = 0;         // theirs
  int outsidePortals = 0;  // between a leaf and the outside
  double ms = 0;           // finding the portals and flooding
  LeafKinds kinds;
  std::optional<std::array<float, 3>> inside;
  Leak leak;
  std::string portalFile;  // PRT1 text
  std::string pointFile;   // the leak's path
  // The visible sets of the empty leaves, when asked for.
  bool pvs = false;
  bool pvsFlood = false;
  VisibleSets visible;
};
// Without `files`, the portal and point files' texts are left empty.
PortalFigures portalFigures(const BspTree& tree, const std::optional<std::array<float, 3>>& inside,
                            bool pvs = false, bool pvsFlood = false, bool files = true);

struct InspectReport : TreeFigures {
  std::string title;
  std::string scene;
  std::string config;
  int textureRecords = 0;
  int overlayFaces = 0;   // faces of the overlay in the scene; 0 when not attached
  bool overlayAttached = false;
  unsigned seed = 0;
  double loadMs = 0;
  double harvestMs = 0;
  double buildMs = 0;
  double emitMs = 0;
  double peakRssMb = 0;
  // With --cost-image: what its pixels count and their figures.
  bool costImage = false;
  CostMeasure costMeasure = CostMeasure::Tests;
  CostSummary cost;
  double costMs = 0;  // casting the image's rays (the tree's packing included)
  // A tree built with empty leaves, and its leaves left at the depth
  // ceiling with triangles inside.
  bool emptyLeafBuild = false;
  int leavesWithInsideTriangles = 0;
  std::optional<PortalFigures> portals;
  // The snapshot from --eye: its leaf and the triangles drawn.
  std::optional<EyeDrawing> eye;
};

InspectReport makeReport(const InspectOptions& options, const InspectRun& run);

std::string formatText(const InspectReport& report);
std::string formatJson(const InspectReport& report);

// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A JSON string literal.
std::string jsonString(const std::string& s);

// The process's peak resident set size so far, in MiB.
double peakRssMb();
