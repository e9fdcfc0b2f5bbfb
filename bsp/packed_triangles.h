// A node's triangles packed for counting where they lie relative to
// candidate planes. Every count equals what classifyTriangle would give:
// boxes and corners are judged in single precision only where a margin
// covers all rounding of the library's half-space test, and otherwise with
// that test's arithmetic, operation for operation.
//
// packed_triangles.cpp makes the packing; count_portable.cpp and
// count_avx512.cpp count over it, both through the walk down the hierarchy
// in count_traversal.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bsp/bsp_tree.h"
#include "bsp/plane_values.h"
#include "bsp/side_counts.h"
#include "bsp/worker_pool.h"

// A node's triangles packed for counting, under a bounding-volume
// hierarchy: the triangles are split in halves, again and again, down to
// blocks of at most BLOCK triangles that lie close together. Each node of
// the hierarchy holds the boxes of up to WIDTH children, one array per
// quantity, so that one plane is tested against all of them in a few
// vector instructions. A plane counts a whole subtree whose box lies
// clearly on one side with one test, so a count visits only the boxes the
// plane passes through, and compact blocks keep those few.
//
// Counting goes down the hierarchy level by level and asks a caller's
// check every few nodes and blocks whether to go on: the triangles not yet
// placed shrink quickly from the top, so a candidate that cannot win shows
// it after a few boxes.
class PackedTriangles {
 public:
  static constexpr size_t BLOCK = 32;  // triangles per block, at most
  static constexpr int WIDTH = 8;      // children per node, at most

  // Compact: blocks of nearby triangles, which keeps the boxes a plane
  // passes through few; worth its sorting when many planes are counted.
  // StorageOrder: blocks of consecutive triangles (scenes store neighbours
  // together), cheap to make, for a few planes.
  enum class Layout { Compact, StorageOrder };
  explicit PackedTriangles(const TriangleList& list, Layout layout = Layout::Compact);
  // Packs (Compact) on the threads of `helpers`: the work starts as one of
  // its tasks and spreads to more. Counting may begin once helpers.wait()
  // has returned and finish() has been called, or once `whenPacked` (if
  // given) is called with the packing, from the last task (possibly before
  // this constructor has returned); `list` must stay until then.
  PackedTriangles(const TriangleList& list, WorkerPool::Group& helpers,
                  std::function<void(const PackedTriangles&)> whenPacked = {});
  void finish();
  // Lets the helpers' tasks of a packing no one will use end soon: they
  // skip the rest of their work and `whenPacked` is not called. The
  // packing is unusable then; helpers.wait() must still be awaited.
  void abandon() { abandoned_ = true; }
  ~PackedTriangles();
  size_t size() const { return count_; }

  // Counts every triangle.
  SideCounts count(const PlaneValues& plane) const {
    SideCounts c;
    countWhile(plane, c, [](const SideCounts&) { return true; });
    return c;
  }

  // Counts into `counts` while `goOn(counts)` holds; returns whether the
  // count is complete. Placed triangles are front + back + spanning.
  template <class GoOn>
  bool countWhile(const PlaneValues& plane, SideCounts& counts, GoOn goOn) const {
    return countWhile(plane, counts, Check{[](const SideCounts& c, const void* f) {
                                             return (*static_cast<const GoOn*>(f))(c);
                                           },
                                           &goOn});
  }

  // The blocks a plane may pass through: every triangle outside them lies
  // whole on one side of it under the exact test (the boxes' test of
  // countWhile). Their triangles are read with blockSize and corner.
  void nearBlocks(const PlaneValues& plane, std::vector<int32_t>& blocks) const;
  size_t blockSize(int32_t block) const { return static_cast<size_t>(blockSize_[static_cast<size_t>(block)]); }
  // Corner k (0 to 2) of triangle i of a block, as x, y, z.
  void corner(int32_t block, size_t i, int k, float xyz[3]) const {
    const float* c = coords_.get() + static_cast<size_t>(block) * BLOCK_FLOATS + 3 * size_t(k) * BLOCK + i;
    xyz[0] = c[0], xyz[1] = c[BLOCK], xyz[2] = c[2 * BLOCK];
  }

  // Counting runs hand-written AVX-512 code where the processor has it and
  // portable code elsewhere; both give the same counts. Tests switch to the
  // portable code with true, and back with false.
  static void usePortableCode(bool portable);

  // The caller's check behind countWhile, as a plain function and its data.
  struct Check {
    bool (*goOn)(const SideCounts& counts, const void* data);
    const void* data;
    bool operator()(const SideCounts& counts) const { return goOn(counts, data); }
  };
  bool countWhile(const PlaneValues& plane, SideCounts& counts, Check check) const;

 private:
  // The children's boxes: centre, half extents (rounded up, so the box
  // holds every point of its triangles) and the largest coordinate
  // magnitude per axis, for the rounding margin. Missing children have
  // NaN boxes and no triangles.
  struct alignas(64) Node {
    float centre[3][WIDTH];
    float half[3][WIDTH];
    float reach[3][WIDTH];
    int32_t child[WIDTH];      // >= 0: node; < 0: block -1 - child
    int32_t triangles[WIDTH];  // in the child's subtree
    int32_t children;
    uint32_t nodeChildren;     // a bit for each child that is a node
  };
  // The plane with the magnitudes the box test needs.
  struct BoxPlane {
    float n[3], d, absN[3], absD;
    explicit BoxPlane(const PlaneValues& p);
  };
  // Where a node's children lie: the triangles of the children whose boxes
  // are certainly in front / behind under the exact test, and a bit for
  // each child whose box may straddle, is too close to call, or holds NaN
  // or infinity. tolerance[k] is the margin that decides single points of
  // child k's box.
  struct ChildSides {
    int front, back;
    uint32_t straddling;
    float tolerance[WIDTH];
  };
  static void childSidesPortable(const Node& node, const BoxPlane& plane, ChildSides& out);
  static void childSidesAvx512(const Node& node, const BoxPlane& plane, ChildSides& out);
  static size_t enqueueAvx512(const Node& node, uint32_t which, int32_t* queue);
  // Construction: blocks first (from the items sorted into them), then
  // the hierarchy over the blocks.
  struct Item;
  struct Packing;
  void start(const TriangleList& list, bool sort, WorkerPool::Group* helpers);
  void taskDone();
  void makeBlocks(size_t begin, size_t end, WorkerPool::Group* helpers);
  void packBlock(size_t begin, size_t end);
  int buildNode(size_t begin, size_t end, float lo[3], float hi[3]);
  // The traversal behind countWhile, built once for each vector unit.
  template <bool Avx512>
  bool countWhileOn(const PlaneValues& plane, SideCounts& counts, Check check) const;
  bool countWhilePortable(const PlaneValues& plane, SideCounts& counts, Check check) const;
  bool countWhileAvx512(const PlaneValues& plane, SideCounts& counts, Check check) const;
  // Counts the first `triangles` triangles of a block; `tolerance` is the
  // margin of childSides for the block's box.
  template <bool Avx512>
  void countTriangles(const PlaneValues& plane, size_t block, size_t triangles, float tolerance,
                      SideCounts& counts) const;
  // The single-precision judgement of countTriangles over one block's
  // coordinates: front and back counts of its first `triangles`, and
  // whether every one of them was decided.
  // `near`: those with no corner decided (every corner within the margin).
  static bool judgeBlockPortable(const PlaneValues& plane, const float* block, size_t triangles,
                                 float tolerance, int& front, int& back, int& near);
  // The library's exact count of a block's first `triangles`.
  static void countExactPortable(const PlaneValues& plane, const float* block, size_t triangles, int& front,
                                 int& back);
  static void countExactAvx512(const PlaneValues& plane, const float* block, size_t triangles, int& front,
                               int& back);
  static bool judgeBlockAvx512(const PlaneValues& plane, const float* block, size_t triangles,
                               float tolerance, int& front, int& back, int& near);

  size_t count_;
  // Coordinates block by block, each block one array per component (x0 y0
  // z0 x1 y1 z1 x2 y2 z2, BLOCK floats each), so a block is one stretch of
  // memory.
  static constexpr size_t BLOCK_FLOATS = 9 * BLOCK;
  std::unique_ptr<float[]> coords_;
  std::vector<Node> nodes_;  // nodes_[0] is the root
  // Per block, its number of triangles and bounds (lo, hi).
  std::vector<int32_t> blockSize_;
  std::vector<float> bounds_;
  std::unique_ptr<Packing> packing_;  // until finish()
  std::atomic<bool> abandoned_{false};
};
