// Packing a node's triangles for counting: blocks of nearby triangles
// (sorted on helper threads for large nodes), then the hierarchy of boxes
// over the blocks.
#include "bsp/packed_triangles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

// The packing sorts items: the triangles, by their centres.
struct PackedTriangles::Item {
  float centre[3];  // non-finite as 0 (the split only has to be good)
  uint32_t index;   // triangle position in the list
};

// What the packing works on until it is finished.
struct PackedTriangles::Packing {
  Packing(const TriangleList& l, bool s) : list(l), sort(s) {}
  const TriangleList& list;
  std::vector<Item> items;  // block order once packed
  bool sort;                // split at the median (else keep storage order)
  // With helpers: tasks not yet done, and what the last one calls once the
  // packing is finished.
  std::atomic<int> tasks{0};
  std::function<void(const PackedTriangles&)> whenPacked;
};

namespace {

// Splits items[begin, end) at a multiple of BLOCK near its middle, so that
// every block but the last of a range is full; returns the split point.
// With `sort` the items are first put in order at that point along the
// axis where their centres spread widest (a median split).
template <class Item>
size_t splitRange(std::vector<Item>& items, size_t begin, size_t end, size_t block, bool sort) {
  const size_t blocks = (end - begin + block - 1) / block;
  const size_t mid = begin + (blocks + 1) / 2 * block;
  if (!sort) return mid;
  // The spread of a few hundred centres spaced evenly through the range
  // (in no particular order there) picks the axis as well as all of them.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  const size_t step = std::max<size_t>(1, (end - begin) / 256);
  for (size_t k = begin; k < end; k += step)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], items[k].centre[a]);
      hi[a] = std::max(hi[a], items[k].centre[a]);
    }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
  std::nth_element(items.begin() + static_cast<long>(begin), items.begin() + static_cast<long>(mid),
                   items.begin() + static_cast<long>(end), [axis](const Item& x, const Item& y) {
                     return x.centre[axis] < y.centre[axis] ||
                            (x.centre[axis] == y.centre[axis] && x.index < y.index);
                   });
  return mid;
}

// Grows lo/hi by another box; NaN anywhere makes the axis NaN.
void mergeBox(float lo[3], float hi[3], const float l[3], const float h[3]) {
  for (int a = 0; a < 3; ++a) {
    if (std::isnan(lo[a]) || std::isnan(l[a])) {
      lo[a] = hi[a] = NAN;
    } else {
      lo[a] = std::min(lo[a], l[a]);
      hi[a] = std::max(hi[a], h[a]);
    }
  }
}

// The smallest float at least x.
float roundUp(double x) {
  const float f = static_cast<float>(x);
  return double(f) < x ? std::nextafter(f, INFINITY) : f;
}

// Ranges of more triangles than this are split on a task of their own
// when the packing has helpers.
constexpr size_t TASK_TRIANGLES = 1024;

}  // namespace

PackedTriangles::PackedTriangles(const TriangleList& list, Layout layout) : count_(list.size() / 3) {
  start(list, layout == Layout::Compact, nullptr);
  finish();
}

PackedTriangles::PackedTriangles(const TriangleList& list, WorkerPool::Group& helpers,
                                 std::function<void(const PackedTriangles&)> whenPacked)
    : count_(list.size() / 3) {
  packing_ = std::make_unique<Packing>(list, true);
  packing_->whenPacked = std::move(whenPacked);
  packing_->tasks = 1;
  helpers.run([this, &helpers] {
    start(packing_->list, /*sort=*/true, &helpers);
    taskDone();
  });
}

// Ends a helper task; the last one finishes the packing and calls the
// caller's `whenPacked`, if any.
void PackedTriangles::taskDone() {
  if (packing_->tasks.fetch_sub(1) != 1 || !packing_->whenPacked || abandoned_) return;
  const std::function<void(const PackedTriangles&)> whenPacked = std::move(packing_->whenPacked);
  finish();
  whenPacked(*this);
}

PackedTriangles::~PackedTriangles() = default;

// Makes the items and storage, then packs the blocks, on the helpers'
// threads if there are any.
void PackedTriangles::start(const TriangleList& list, bool sort, WorkerPool::Group* helpers) {
  if (!packing_) packing_ = std::make_unique<Packing>(list, sort);
  packing_->items.resize(count_);
  for (size_t t = 0; t < count_; ++t) {
    if (t % 16384 == 0 && abandoned_) return;
    Item& item = packing_->items[t];
    item.index = static_cast<uint32_t>(t);
    for (int a = 0; a < 3 && sort; ++a) {
      const float c = ((*list[3 * t])[a] + (*list[3 * t + 1])[a] + (*list[3 * t + 2])[a]) / 3.0f;
      item.centre[a] = std::isfinite(c) ? c : 0.0f;
    }
  }
  // Blocks start at multiples of BLOCK in the items, so each range knows
  // where its blocks go before any other range is packed.
  const size_t blocks = (count_ + BLOCK - 1) / BLOCK;
  // Left uninitialised: each block writes all its slots.
  coords_.reset(new float[blocks * BLOCK_FLOATS]);
  blockSize_.resize(blocks);
  bounds_.resize(6 * blocks);
  makeBlocks(0, count_, helpers);
}

// Packs items[begin, end) into blocks of at most BLOCK nearby triangles
// (or consecutive ones, without sorting), by halving the range again and
// again; with helpers, large halves become tasks of their own.
void PackedTriangles::makeBlocks(size_t begin, size_t end, WorkerPool::Group* helpers) {
  while (end - begin > BLOCK) {
    if (abandoned_) return;
    const size_t mid = splitRange(packing_->items, begin, end, BLOCK, packing_->sort);
    if (helpers && mid - begin > TASK_TRIANGLES) {
      ++packing_->tasks;
      helpers->run([this, begin, mid, helpers] {
        makeBlocks(begin, mid, helpers);
        taskDone();
      });
    } else {
      makeBlocks(begin, mid, nullptr);
    }
    begin = mid;
  }
  if (end > begin) packBlock(begin, end);
}

// Stores the coordinates of triangles items[begin, end) (at most BLOCK)
// as block begin / BLOCK, with its bounds. NaN fails every comparison and
// would vanish from a box, so a box that holds one is made NaN (and then
// never decides anything).
void PackedTriangles::packBlock(size_t begin, size_t end) {
  const size_t block = begin / BLOCK;
  float* const base = coords_.get() + block * BLOCK_FLOATS;
  float* const lo = &bounds_[6 * block];
  float* const hi = lo + 3;
  bool nan[3] = {false, false, false};
  for (int a = 0; a < 3; ++a) lo[a] = INFINITY, hi[a] = -INFINITY;
  for (size_t k = begin; k < end; ++k) {
    const size_t t = packing_->items[k].index;
    for (int v = 0; v < 3; ++v) {
      const SbVec3f& p = *packing_->list[3 * t + v];
      for (int a = 0; a < 3; ++a) {
        base[static_cast<size_t>(3 * v + a) * BLOCK + (k - begin)] = p[a];
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
        nan[a] |= p[a] != p[a];
      }
    }
  }
  // Slots past the block's end hold zeros: counting reads the whole block
  // and masks them out, and they must not be NaN or signalling garbage.
  for (size_t q = 0; q < 9; ++q)
    std::fill(base + q * BLOCK + (end - begin), base + (q + 1) * BLOCK, 0.0f);
  for (int a = 0; a < 3; ++a)
    if (nan[a]) lo[a] = hi[a] = NAN;
  blockSize_[block] = static_cast<int32_t>(end - begin);
}

// Builds the hierarchy over the blocks. They lie in the order of the
// splits that made them, so halving their sequence again and again gives
// the hierarchy of those splits.
void PackedTriangles::finish() {
  if (!packing_) return;  // finished already
  packing_.reset();
  if (count_ == 0) return;
  nodes_.reserve(blockSize_.size() / (WIDTH - 2) + 1);
  float lo[3], hi[3];
  buildNode(0, blockSize_.size(), lo, hi);
}

// Makes the node over blocks [begin, end) (more than one, or all of them)
// and its subtree; returns its index and the bounds of all its triangles
// in lo/hi. The range is split in halves, the largest part first, until
// there are WIDTH parts or every part is one block; parts of more than one
// block become nodes of their own.
int PackedTriangles::buildNode(size_t begin, size_t end, float lo[3], float hi[3]) {
  std::vector<std::pair<size_t, size_t>> parts{{begin, end}};
  while (parts.size() < static_cast<size_t>(WIDTH)) {
    auto largest = std::max_element(parts.begin(), parts.end(), [](const auto& x, const auto& y) {
      return x.second - x.first < y.second - y.first;
    });
    if (largest->second - largest->first <= 1) break;
    const size_t mid = largest->first + (largest->second - largest->first + 1) / 2;
    const size_t partEnd = largest->second;
    largest->second = mid;
    parts.emplace_back(mid, partEnd);
  }
  std::sort(parts.begin(), parts.end());

  const int index = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  Node node;
  for (int a = 0; a < 3; ++a) {
    lo[a] = INFINITY, hi[a] = -INFINITY;
    for (int k = 0; k < WIDTH; ++k) node.centre[a][k] = node.half[a][k] = node.reach[a][k] = NAN;
  }
  for (int k = 0; k < WIDTH; ++k) node.child[k] = -1, node.triangles[k] = 0;
  node.children = static_cast<int32_t>(parts.size());
  node.nodeChildren = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const auto [b, e] = parts[k];
    float l[3], h[3];
    if (e - b == 1) {
      node.child[k] = -1 - static_cast<int32_t>(b);
      node.triangles[k] = blockSize_[b];
      std::copy(&bounds_[6 * b], &bounds_[6 * b + 3], l);
      std::copy(&bounds_[6 * b + 3], &bounds_[6 * b + 6], h);
    } else {
      node.child[k] = buildNode(b, e, l, h);
      node.nodeChildren |= 1u << k;
      const Node& made = nodes_[static_cast<size_t>(node.child[k])];
      for (int c = 0; c < made.children; ++c) node.triangles[k] += made.triangles[c];
    }
    for (int a = 0; a < 3; ++a) {
      const double centre = (double(l[a]) + double(h[a])) / 2;
      node.centre[a][k] = static_cast<float>(centre);
      const double c = node.centre[a][k];
      node.half[a][k] = roundUp(std::max(double(h[a]) - c, c - double(l[a])));
      node.reach[a][k] = std::max(std::fabs(l[a]), std::fabs(h[a]));
    }
    mergeBox(lo, hi, l, h);
  }
  nodes_[static_cast<size_t>(index)] = node;
  return index;
}
