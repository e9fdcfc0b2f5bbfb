// The BSP tree: records, classification, splitter selection, building and
// splitting, plus the entry points of harvest and scene emission, which are
// member operations of the one BspTree object. Those are defined in the
// rooms that own them: harvest/harvest.cpp and scene/emit.cpp,
// scene/scene_emission.cpp (buildScene).
#pragma once

#include <Inventor/SbColor.h>
#include <Inventor/SbPlane.h>
#include <Inventor/SbVec2f.h>
#include <Inventor/SbVec3f.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "bsp/split_heuristic.h"

class SoBSPSwitch;
class SoCallbackAction;
class SoNode;
class SoPrimitiveVertex;
class SoSeparator;
class SoTexture2;
struct HarvestState;
struct HarvestedScene;
struct SceneEmission;
struct SelectionHandOver;
struct CellHandOver;
class ConvexCell;
struct CellSpace;
struct Texture;

// childFlags bits of a BspNode.
enum { HAS_FRONT = 1, HAS_BACK = 2 };

// Classification codes.
enum { FRONT = 1, BACK = 2, SPANNING = 8 };

// splitterStrategy values.
enum {
  STRATEGY_RANDOM = 0,
  STRATEGY_SAMPLED = 1,
  STRATEGY_EXHAUSTIVE = 2,
  STRATEGY_AXIAL = 3,  // fewest cuts, then axis planes, then the children's smallest boxes
  STRATEGY_SAH = 4,    // the surface area heuristic on the nodes' convex cells
};

// Shortest edge (and smallest difference of unit edge directions) that a
// proper triangle may have, in single precision.
constexpr float PROPER_TOLERANCE = 0.0001f;

// How many times the input's triangles a build may grow to by cutting,
// whatever the selection. A node whose split could take the tree past it
// is not split: it becomes a leaf with what it was given, and the build's
// statistics count it (BuildStats::growthStopped) so that the programs say
// so. Ordinary trees stay far below (the maze grows about 2.3 times at
// depth 10, the surface-area selection about 3.6 times); coincident copies
// cut over and over are what reaches it.
constexpr int MAX_TRIANGLE_GROWTH = 16;

// Six parallel per-vertex material lists, the value types of SoMaterial's
// fields. Kept as plain arrays: they are never placed in a scene graph.
struct MaterialStore {
  std::vector<SbColor> ambientColor;
  std::vector<SbColor> diffuseColor;
  std::vector<SbColor> specularColor;
  std::vector<SbColor> emissiveColor;
  std::vector<float> shininess;
  std::vector<float> transparency;

  // Appends entries [from, from + count) of every list of `src`.
  void appendFrom(const MaterialStore& src, size_t from, size_t count);
  void reserve(size_t n);
  void swap(MaterialStore& other);
};

using TexCoordStore = std::vector<SbVec2f>;
using TriangleList = std::vector<const SbVec3f*>;

struct BspNode {
  int childFlags = 0;
  BspNode* front = nullptr;
  BspNode* back = nullptr;

  // Work set: three point pointers per triangle, with its parallel stores.
  TriangleList triangles;
  // Draw set: the proper triangles of a leaf, with its parallel stores.
  TriangleList leafTriangles;
  MaterialStore materials;
  MaterialStore leafMaterials;
  TexCoordStore texCoords;
  TexCoordStore leafTexCoords;

  int splitIndex = 0;               // triangle position of the splitter, -1 if none
  // The splitter's three corners, kept when an inner node's work set is
  // released after the build (the overlay draws them).
  const SbVec3f* splitPoints[3] = {nullptr, nullptr, nullptr};
  // Triangles the work set held when the node was built (it may be
  // released since).
  int receivedTriangles = 0;
  SoBSPSwitch* switchNode = nullptr;  // not owned: held by the parent switch or the scene
  std::vector<int> textureIndices;
  std::vector<int> leafTextureIndices;

  // Every triangle of the work set is known to be proper. True for every
  // child: the partition passes on only proper triangles and pieces, so
  // the test need not be repeated below the root.
  bool allProper = false;

  // Empty-leaf builds only (BspTree::emptyLeaves): per triangle of the work
  // set, whether it lies in the plane of an ancestor's splitter, that is on
  // the boundary of the node's cell. Empty in every other build.
  std::vector<unsigned char> onBoundary;
};

// What the partition of a node made of one child: the child, and for the
// selection that hands its work on to the child's, where the node's
// triangles went there (filled only when such a hand-over waits for the
// partition, see BspTree::partitionNode).
struct ChildPartition {
  BspNode* node = nullptr;
  // Per triangle of the node: its ordinal in the child if it went there
  // whole, else -1.
  std::vector<int32_t> ordinalInChild;
  // Ordinals in the child of the pieces of the node's cut triangles.
  std::vector<int32_t> pieces;
};
struct Partition {
  ChildPartition front, back;
};

// Work counters of a build, for statistics; they never steer the build.
struct BuildStats {
  long trianglesSplit = 0;    // spanning triangles handed to splitTriangle
  long piecesStored = 0;      // pieces appended by splitTriangle
  long improperDropped = 0;   // improper triangles dropped by the partition
  int maxDepth = 0;           // deepest level built
  // Nodes left leaves because their split could have taken the tree's
  // triangles past MAX_TRIANGLE_GROWTH times the input.
  int growthStopped = 0;
  double selectSeconds = 0;   // time the building thread spent choosing splitters
  // Empty-leaf builds: leaves made at the depth ceiling while some of their
  // triangles still lay inside their cells.
  int leavesWithInsideTriangles = 0;
};

class BspTree {
 public:
  BspTree();
  ~BspTree();
  BspTree(const BspTree&) = delete;
  BspTree& operator=(const BspTree&) = delete;

  // Counters.
  int depth = 0;
  int bspVertexCount = 0;
  int origVertexCount = 0;
  int nodeCount = 0;

  BspNode* root = nullptr;

  // Build parameters.
  int maxBuildDepth = 10;
  int minSplitVertices = 20;
  int splitterStrategy = STRATEGY_SAMPLED;
  int candidateCount = 50;
  bool showPlanes = false;
  // How the scoring selections judge candidate planes.
  SplitHeuristic heuristic;
  // How the surface-area selection judges them.
  SahCosts sah;

  BuildStats stats;

  // Keep every node's work set after the build. By default an inner
  // node's work set is released once its children hold the triangles, and
  // a leaf whose triangles are all proper hands its work set over as its
  // draw set; tests that inspect the partition keep them.
  bool keepWorkSets = false;

  // Score candidates the plain way (see reference_selection.h); for tests
  // and benchmarks that hold the fast selections to the same answers.
  bool useReferenceSelection = false;

  // Build until every leaf's triangles lie on the boundary of its cell, so
  // that each leaf is either empty space or solid. The vertex limit is not
  // heeded and maxBuildDepth is only a safety ceiling (see
  // stats.leavesWithInsideTriangles); a selection's choice of a plane that
  // already bounds the node, or no choice at all, is replaced by the
  // nearest triangle in the work set that lies inside the cell. Cut pieces
  // too thin to be proper are kept (a wall must not crack) but never
  // split on: they count as settled, and may be drawn by a leaf that they
  // do not quite bound.
  bool emptyLeaves = false;
  // Empty-leaf builds: how far a corner may lie from a splitter's plane and
  // still count as on it; set from the root's triangles when the build
  // starts (a millionth of the scene's size, plus 16 single-precision units
  // in the last place of its largest coordinate).
  double boundaryTolerance = 0;

  void setParameters(int maxBuildDepth, int minSplitVertices, int splitterStrategy,
                     int candidateCount, bool showPlanes);

  // Harvest: collects the triangles below `node`, fills the root and builds.
  // With `keep`, what was collected is copied there before the build
  // consumes it.
  void harvest(SoNode* node, HarvestedScene* keep = nullptr);
  // The same from what an earlier harvest kept: fills the root as that
  // harvest did, and builds.
  void harvestFrom(const HarvestedScene& kept);
  // The two halves of harvest apart: harvestTraversal collects into the
  // harvest's state; buildHarvested fills the root from that state (and
  // `keep`, if given), sets the counters and builds. A harvest made
  // elsewhere (the reader process) is handed over with adoptHarvest and
  // then built by buildHarvested.
  void harvestTraversal(SoNode* node);
  void buildHarvested(HarvestedScene* keep = nullptr);
  void adoptHarvest(std::shared_ptr<HarvestState> state);
  // The per-vertex capture of the harvest.
  void harvestVertex(const SoPrimitiveVertex* vertex, SoCallbackAction* action);

  // Classification.
  int classifyPoint(const SbPlane& plane, const SbVec3f* point) const;
  int classifyTriangle(const SbPlane& plane, const SbVec3f* const vertices[3]) const;

  // Splitting-plane selection: a triangle position of node->triangles, or -1.
  // chooseSplitter asks the selection splitterStrategy names (and
  // useReferenceSelection) and adds its time to stats.selectSeconds.
  int chooseSplitter(BspNode* node);
  int pickRandomTriangle(BspNode* node);
  int chooseSplitterSampled(BspNode* node);
  int chooseSplitterExhaustive(BspNode* node);
  // Fewest cuts, then a plane whose normal is a coordinate axis, then the
  // smallest boxes of the children (select_axial_sah.cpp).
  int chooseSplitterAxial(BspNode* node);
  // The surface area heuristic: the node's cell is the one the build
  // handed down, for the root the box of its triangles (cellBounds).
  int chooseSplitterSah(BspNode* node);
  // The same in a given cell, which also receives the cost of the winner
  // (infinity when there is none).
  int chooseSplitterSahIn(BspNode* node, const CellSpace& space, const ConvexCell& cell,
                          double* bestCost = nullptr);

  // Building: buildNode builds the subtree of `node`, partitionNode hands
  // the triangles of a node whose splitter is chosen to two new children.
  void buildNode(BspNode* node);
  Partition partitionNode(BspNode* node);

  // Splitting.
  void splitTriangle(BspNode* node, const SbVec3f* const points[3], int index, BspNode* front,
                     BspNode* back);
  SbVec3f intersectLine(const SbVec3f* a, const SbVec3f* b, const SbPlane& plane) const;

  // Emission.
  void emitNode(BspNode* node);
  void buildScene(SoSeparator* sceneRoot);
  void collectSplitTriangles(BspNode* node, float* out, int* count);

  // The harvest's state and texture records (harvest/), made by the
  // first harvest.
  HarvestState& harvestState();
  const std::vector<Texture*>& textures() const;
  // What emission follows and keeps for this tree (scene/scene_emission.h):
  // its style, the shared texture nodes and the overlay.
  SceneEmission& emission();

  // Allocation of tree-owned objects.
  BspNode* newNode();
  const SbVec3f* newPoint(const SbVec3f& p);
  const SbPlane* newPlane(const SbPlane& p);

  // Optional observer, called after every node is built (progress reports).
  void (*onNodeBuilt)(const BspTree& tree, void* user) = nullptr;
  void* onNodeBuiltUser = nullptr;
  // Optional observer of long work between those reports: filling the
  // root, a large node's selection and partition, a leaf, emission. Called
  // on the building thread every BUSY_STEP triangles or so, never from
  // inside a library traversal; it may throw to abandon the build, which
  // leaves the tree fit only to be destroyed.
  void (*onBusy)(const BspTree& tree, void* user) = nullptr;
  void* onBusyUser = nullptr;
  static constexpr int BUSY_STEP = 16384;
  void busy() const {
    if (onBusy) onBusy(*this, onBusyUser);
  }

  // The overlay separator made by the last buildScene (attached or not).
  SoSeparator* overlayNode() const;

 private:
  // The end of a harvest: the root takes the collected triangles over.
  void enableSwitchNotification();
  // The steps of buildNode (build.cpp).
  bool stopsAtLimits(const BspNode* node, int nodeDepth) const;
  // Splitting `node` by its chosen splitter could take the tree past
  // MAX_TRIANGLE_GROWTH times the input's triangles.
  bool wouldGrowTooFar(const BspNode* node) const;
  // Empty-leaf builds: the root's boundary flags and tolerance, the
  // splitter that replaces an unfit choice, and the flags of the
  // children's triangles.
  void startEmptyLeaves(BspNode* root);
  int insideSplitter(BspNode* node, int chosen);
  bool liesOn(const SbPlane& plane, const SbVec3f* const corners[3]) const;
  // A selection's work waiting for the partition of `node` is dropped, and
  // the cell handed down is cut by the splitter at `position` instead.
  void redirectHandOver(const BspNode* node, int position);
  void makeLeaf(BspNode* node);
  void setPlanes(BspNode* node);
  void buildChildren(BspNode* node);
  // Handing a node's exhaustive selection work on to its children's (see
  // select.cpp): whether the last selection was made for `node` and waits
  // for its partition; passing what the partition made on to the
  // children; forgetting what waits for a node that turns out to be a leaf.
  bool selectionAwaitsPartition(const BspNode* node) const;
  void handOverSelection(const BspNode* node, Partition partition);
  void forgetHandOver(const BspNode* node);
  // The same for the cells the surface-area selection hands down.
  void handOverCells(const BspNode* node);
  void forgetCell(const BspNode* node);
  void redirectCell(const BspNode* node, int position);
  static void releaseWorkSet(BspNode* node);
  SoTexture2* textureNodeFor(int textureIndex);

  // The harvest's and the emission's records belong to their rooms; the
  // tree only keeps them alive (a shared pointer destroys what it was
  // made with, without this header knowing the type). Emission goes
  // before the harvest: its texture nodes are made from the records.
  std::shared_ptr<HarvestState> harvest_;
  std::deque<BspNode> nodes_;
  std::deque<SbVec3f> points_;
  std::deque<SbPlane> planes_;
  std::shared_ptr<SceneEmission> emission_;
  std::shared_ptr<SelectionHandOver> handOver_;
  std::shared_ptr<CellHandOver> cells_;
};

// A triangle whose corners are usable, distinct and not on one line.
bool isProperTriangle(const SbVec3f* a, const SbVec3f* b, const SbVec3f* c);
// A triangle with usable corners and any area at all, in double precision:
// the slivers that isProperTriangle refuses are among them.
bool hasArea(const SbVec3f* a, const SbVec3f* b, const SbVec3f* c);

// Largest coordinate magnitude of a usable corner. The library's view-all
// squares coordinates in single precision, which overflows near 1.8e19:
// one corner beyond this bound would make the camera non-finite and the
// whole view blank, just like a NaN corner.
constexpr float MAX_COORDINATE = 1e18f;
// Every coordinate finite and within MAX_COORDINATE.
bool isUsablePoint(const SbVec3f& p);

// The plane through a triangle's three corners, in stored order.
inline SbPlane trianglePlane(const TriangleList& list, int position) {
  return SbPlane(*list[position], *list[position + 1], *list[position + 2]);
}
