// Splitting-plane selection.
//
// Both scoring selections pick the best candidate under the tree's
// SplitHeuristic (split_heuristic.h): among the candidates whose plane
// leaves triangles on both sides, the first one (in candidate order) with
// the lowest score. The reference selections (reference_selection.cpp)
// score every candidate against every triangle; here the same answer is
// found with less work:
//  - candidates whose planes are bitwise identical classify every triangle
//    identically, so one counting pass serves them all;
//  - counting runs down a hierarchy of boxes over packed coordinates
//    (packed_triangles.h), with the library's answers: a box lying clearly
//    on one side is counted without looking at its triangles;
//  - a pass stops as soon as a lower bound of its score can no longer beat
//    the best candidate found so far (ties go to the earlier candidate);
//  - large nodes are scored on several threads.
// The order of scoring never changes the answer: the best is the smallest
// (score, candidate) pair, whichever order the pairs are offered in.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "bsp/bsp_tree.h"
#include "bsp/packed_triangles.h"
#include "bsp/plane_values.h"
#include "bsp/reference_selection.h"
#include "bsp/worker_pool.h"

namespace {

// Draws of the random selection before it gives up on finding a proper
// triangle.
constexpr int DRAW_LIMIT = 25;

// The plane's four floats as bits: equal keys, identical classifications.
// (The order of keys is arbitrary; it only has to gather equal ones.)
struct PlaneKey {
  uint64_t bits[2];
  bool operator<(const PlaneKey& o) const {
    return bits[0] != o.bits[0] ? bits[0] < o.bits[0] : bits[1] < o.bits[1];
  }
  bool operator==(const PlaneKey& o) const { return bits[0] == o.bits[0] && bits[1] == o.bits[1]; }
  PlaneValues plane() const {
    PlaneValues p;
    float v[4];
    std::memcpy(v, bits, sizeof v);
    p.nx = v[0], p.ny = v[1], p.nz = v[2], p.d = v[3];
    return p;
  }
};
PlaneKey keyOf(const PlaneValues& p) {
  PlaneKey k;
  const float v[4] = {p.nx, p.ny, p.nz, p.d};
  std::memcpy(k.bits, v, sizeof k.bits);
  return k;
}

// The triangle ordinals 0, 1, ..., n - 1 of a node, without storing them.
struct AllOrdinals {
  int32_t n;
  struct iterator {
    int32_t k;
    int32_t operator*() const { return k; }
    iterator& operator++() { return ++k, *this; }
    bool operator!=(const iterator& o) const { return k != o.k; }
  };
  iterator begin() const { return {0}; }
  iterator end() const { return {n}; }
  size_t size() const { return static_cast<size_t>(n); }
};

// Candidates grouped by plane, in flat arrays: group g has members
// [start[g], start[g + 1]) of `ids` (the candidates' identities, whose
// order decides ties, ascending) and `ordinals` (their triangles).
struct Groups {
  std::vector<PlaneValues> planes;
  std::vector<int> start;
  std::vector<int> ids, ordinals;
  size_t size() const { return planes.size(); }
};

struct Candidate {
  PlaneKey key;
  int id, ordinal;
};

bool byPlaneThenId(const Candidate& a, const Candidate& b) {
  if (a.key == b.key) return a.id < b.id;
  return a.key < b.key;
}

// Groups equal planes of candidates sorted by plane, then identity.
Groups groupSorted(const std::vector<Candidate>& cands) {
  Groups g;
  g.ids.reserve(cands.size());
  g.ordinals.reserve(cands.size());
  for (size_t k = 0; k < cands.size(); ++k) {
    if (k == 0 || !(cands[k].key == cands[k - 1].key)) {
      g.planes.push_back(cands[k].key.plane());
      g.start.push_back(static_cast<int>(k));
    }
    g.ids.push_back(cands[k].id);
    g.ordinals.push_back(cands[k].ordinal);
  }
  g.start.push_back(static_cast<int>(cands.size()));
  return g;
}

// Sorts candidates by plane (then identity) and groups equal planes.
Groups groupCandidates(std::vector<Candidate>& cands) {
  std::sort(cands.begin(), cands.end(), byPlaneThenId);
  return groupSorted(cands);
}

// The exhaustive selection's candidates among the given triangles of a
// node: the proper ones, each its own identity. On the building thread,
// `tree` hears that it is busy now and then.
template <class Ordinals>
std::vector<Candidate> triangleCandidates(const BspNode& node, const Ordinals& ordinals,
                                          const BspTree* tree = nullptr) {
  const TriangleList& tris = node.triangles;
  std::vector<Candidate> cands;
  cands.reserve(ordinals.size());
  int untilBusy = BspTree::BUSY_STEP;
  for (const int32_t t : ordinals) {
    if (tree && --untilBusy == 0) {
      tree->busy();
      untilBusy = BspTree::BUSY_STEP;
    }
    const int p = 3 * t;
    if (!node.allProper && !isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    cands.push_back({keyOf(PlaneValues(trianglePlane(tris, p))), t, t});
  }
  return cands;
}

// A child's groups from its parent's. A triangle that went down unchanged
// keeps its plane, and the parent's order by plane and identity still
// holds for them (positions in the child follow those in the parent), so
// only the pieces of cut triangles need planes and sorting before the two
// sorted runs are merged.
Groups inheritGroups(const Groups& parent, const std::vector<int32_t>& ordinalInChild, const BspNode& child,
                     const std::vector<int32_t>& pieces) {
  std::vector<Candidate> kept;
  kept.reserve(child.triangles.size() / 3);
  for (size_t g = 0; g < parent.size(); ++g) {
    const PlaneKey key = keyOf(parent.planes[g]);
    for (int m = parent.start[g]; m < parent.start[g + 1]; ++m) {
      const int32_t t = ordinalInChild[static_cast<size_t>(parent.ordinals[static_cast<size_t>(m)])];
      if (t >= 0) kept.push_back({key, t, t});
    }
  }
  std::vector<Candidate> cut = triangleCandidates(child, pieces);
  std::sort(cut.begin(), cut.end(), byPlaneThenId);
  std::vector<Candidate> all(kept.size() + cut.size());
  std::merge(kept.begin(), kept.end(), cut.begin(), cut.end(), all.begin(), byPlaneThenId);
  return groupSorted(all);
}

// The best (score, id) so far, as its SplitHeuristic::rank, shared by the
// threads that score one node.
class Best {
 public:
  static constexpr uint64_t NONE = ~uint64_t{0};
  void offer(int score, int id) {
    const uint64_t v = SplitHeuristic::rank(score, id);
    uint64_t cur = value_.load(std::memory_order_relaxed);
    while (v < cur && !value_.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
  }
  // Whether a candidate that will score at least `bound` and whose
  // identity is at least `id` can still win.
  bool canWin(int bound, int id) const {
    const uint64_t cur = value_.load(std::memory_order_relaxed);
    return cur == NONE || SplitHeuristic::rank(bound, id) < cur;
  }
  int id() const {
    const uint64_t cur = value_.load();
    return cur == NONE ? -1 : static_cast<int>(cur & 0xffffffffu);
  }

 private:
  // On a cache line of its own: every thread reads it all the time, and
  // writes to a neighbour would make each read a miss.
  alignas(64) std::atomic<uint64_t> value_{NONE};
};

// Counts one group's plane over all triangles, stopping early when no
// member can win any more (the heuristic's lower bound of the partial
// counts), then offers every acceptable member's score. With `excludeSelf`
// each member's own triangle is left out of its count.
void evaluateGroup(const PackedTriangles& tris, const TriangleList& list, const Groups& groups,
                   size_t g, bool excludeSelf, const SplitHeuristic& heuristic, Best& best) {
  const int n = static_cast<int>(tris.size());
  const int slack = excludeSelf ? 1 : 0;
  const PlaneValues& plane = groups.planes[g];
  const int first = groups.start[g], last = groups.start[g + 1];
  const int firstId = groups.ids[static_cast<size_t>(first)];
  SideCounts all;
  if (!best.canWin(0, firstId)) return;
  const bool complete = tris.countWhile(plane, all, [&](const SideCounts& c) {
    return best.canWin(heuristic.lowerBound(c, n, slack), firstId);
  });
  if (!complete) return;
  for (int m = first; m < last; ++m) {
    SideCounts c = all;
    if (excludeSelf) {
      const size_t ordinal = static_cast<size_t>(groups.ordinals[static_cast<size_t>(m)]);
      switch (classifyFast(plane, &list[3 * ordinal])) {
        case FRONT: --c.front; break;
        case BACK: --c.back; break;
        default: --c.spanning; break;
      }
    }
    if (SplitHeuristic::acceptable(c)) best.offer(heuristic.score(c), groups.ids[static_cast<size_t>(m)]);
  }
}

// Threads for work of the given size (triangles times planes): one for
// small nodes, where handing work to another thread costs more than it
// saves.
unsigned threadsFor(double work) {
  return work > 1e5 ? WorkerPool::instance().workers() + 1 : 1;
}

// The scoring of one node's groups, handed out a chunk of groups at a time
// from a shared counter, so that it can be advanced by pool tasks in idle
// time before the node's turn and then finished on every thread. Groups
// are scored in the order they come in: ordering them by a coarse bound of
// their score first found the winner no sooner on curved, CAD or maze
// scenes, and cost about a sixth of the selection.
class Scoring {
 public:
  Scoring(const PackedTriangles& tris, const TriangleList& list, const Groups& groups, bool excludeSelf,
          const SplitHeuristic& heuristic)
      : tris_(tris), list_(list), groups_(groups), excludeSelf_(excludeSelf), heuristic_(heuristic) {}
  // Scores up to `chunks` chunks; false once every chunk has been taken.
  bool advance(int chunks) {
    for (int k = 0; k < chunks; ++k)
      if (!scoreChunk()) return false;
    return true;
  }
  // Scores what is left on `threads` threads; returns the winning
  // identity, or -1. This thread tells `tree`'s observer that it is busy
  // between its chunks; when that throws, the other threads stop after
  // their chunk and the exception goes on once they have.
  int finish(unsigned threads, const BspTree& tree) {
    WorkerPool& pool = WorkerPool::instance();
    {
      WorkerPool::Group helpers(pool);
      for (unsigned t = 1; t < threads && t <= pool.workers(); ++t)
        helpers.run([this] { advance(INT_MAX); });
      try {
        while (advance(1)) tree.busy();
      } catch (...) {
        abandoned_.value = true;
        throw;  // the group waits for its tasks on the way out
      }
      helpers.wait();
    }
    return best_.id();
  }

 private:
  static constexpr size_t CHUNK = 8;
  bool scoreChunk() {
    if (abandoned_.value.load(std::memory_order_relaxed)) return false;
    const size_t begin = next_.value.fetch_add(CHUNK, std::memory_order_relaxed);
    if (begin >= groups_.size()) return false;
    for (size_t g = begin; g < std::min(groups_.size(), begin + CHUNK); ++g)
      evaluateGroup(tris_, list_, groups_, g, excludeSelf_, heuristic_, best_);
    return true;
  }
  const PackedTriangles& tris_;
  const TriangleList& list_;
  const Groups& groups_;
  const bool excludeSelf_;
  const SplitHeuristic heuristic_;
  Best best_;
  // On a cache line of its own: written at every chunk.
  struct alignas(64) {
    std::atomic<size_t> value{0};
  } next_;
  struct alignas(64) {
    std::atomic<bool> value{false};
  } abandoned_;
};

// Scores all groups at once and returns the winning identity, or -1.
int evaluateGroups(const PackedTriangles& tris, const TriangleList& list, const Groups& groups,
                   bool excludeSelf, const SplitHeuristic& heuristic, const BspTree& tree) {
  if (groups.size() == 0 || tris.size() == 0) return -1;
  return Scoring(tris, list, groups, excludeSelf, heuristic)
      .finish(threadsFor(double(tris.size()) * double(groups.size())), tree);
}

// What a child's selection takes from its parent's: the parent's groups,
// and where the parent's triangles went in the child.
struct Inheritance {
  std::shared_ptr<const Groups> parentGroups;
  std::vector<int32_t> ordinalInChild;  // per parent triangle, -1 if not in the child unchanged
  std::vector<int32_t> pieces;          // the child's other triangles
  Inheritance() = default;
  Inheritance(std::shared_ptr<const Groups> groups, ChildPartition&& child)
      : parentGroups(std::move(groups)),
        ordinalInChild(std::move(child.ordinalInChild)),
        pieces(std::move(child.pieces)) {}
  Groups groupsOf(const BspNode& child) const {
    return inheritGroups(*parentGroups, ordinalInChild, child, pieces);
  }
};

}  // namespace

int BspTree::chooseSplitter(BspNode* node) {
  const auto started = std::chrono::steady_clock::now();
  int position;
  switch (splitterStrategy) {
    case STRATEGY_RANDOM: position = pickRandomTriangle(node); break;
    case STRATEGY_SAMPLED:
      position = useReferenceSelection ? reference::chooseSplitterSampled(*this, node)
                                       : chooseSplitterSampled(node);
      break;
    case STRATEGY_AXIAL:
      position = useReferenceSelection ? reference::chooseSplitterAxial(*this, node) : chooseSplitterAxial(node);
      break;
    case STRATEGY_SAH:
      position = chooseSplitterSah(node);  // looks at useReferenceSelection itself
      break;
    default:
      position = useReferenceSelection ? reference::chooseSplitterExhaustive(*this, node)
                                       : chooseSplitterExhaustive(node);
      break;
  }
  stats.selectSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return position;
}

int BspTree::pickRandomTriangle(BspNode* node) {
  const TriangleList& tris = node->triangles;
  const unsigned t = static_cast<unsigned>(tris.size() / 3);
  if (t == 0) return -1;  // nothing to draw from
  for (int draw = 0; draw < DRAW_LIMIT; ++draw) {
    const unsigned r = static_cast<unsigned>(std::rand());
    const int p = static_cast<int>((r % t) * 3);
    if (node->allProper || isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) return p;
  }
  return -1;
}

int BspTree::chooseSplitterSampled(BspNode* node) {
  // Scoring draws no random numbers, so drawing every attempt's candidate
  // first consumes rand() exactly as drawing them one by one would.
  std::vector<Candidate> cands;
  for (unsigned attempt = 0; attempt < static_cast<unsigned>(candidateCount); ++attempt) {
    const int p = pickRandomTriangle(node);
    if (p == -1) continue;
    // Candidates on one plane score alike (each counts itself), so the
    // first of them stands for all: its group's identity is its rank.
    const PlaneValues plane(trianglePlane(node->triangles, p));
    const PlaneKey key = keyOf(plane);
    bool seen = false;
    for (const Candidate& c : cands) seen = seen || c.key == key;
    if (seen) continue;
    cands.push_back({key, static_cast<int>(cands.size()), p / 3});
  }
  if (cands.empty()) return -1;
  const Groups groups = groupCandidates(cands);
  const PackedTriangles packed(node->triangles, PackedTriangles::Layout::StorageOrder);
  busy();
  const int winner = evaluateGroups(packed, node->triangles, groups, /*excludeSelf=*/false, heuristic, *this);
  if (winner == -1) return -1;
  // Identities are unique here: find the winner's triangle.
  for (size_t k = 0; k < groups.ids.size(); ++k)
    if (groups.ids[k] == winner) return groups.ordinals[k] * 3;
  return -1;
}

// What a node's exhaustive selection hands on to its children's: its
// candidate groups, and for each child which triangles went there
// unchanged and which are pieces. The back child, built only after the
// whole front subtree, is also prepared ahead in time the pool would
// otherwise spend idle (while nodes are partitioned on one thread): its
// packing, then its groups, then as much of its scoring as there is time
// for, a few chunks per task.
struct SelectionHandOver {
  // The last selection's node and groups, kept until that node's
  // partition tells where its triangles went.
  const BspNode* madeFor = nullptr;
  std::shared_ptr<const Groups> groups;

  // The selection of a back child, begun ahead on the pool.
  struct BackChildPreparation {
    Inheritance inheritance;
    SplitHeuristic heuristic;
    const BspNode* node = nullptr;
    std::unique_ptr<PackedTriangles> packed;
    std::shared_ptr<const Groups> groups;
    std::unique_ptr<Scoring> scoring;
    std::atomic<bool> stop{false};  // the node's turn has come
    // The tree goes before the node's turn (an abandoned build).
    std::atomic<bool> abandoned{false};
    // Declared last, so that it waits for its tasks before the rest goes.
    WorkerPool::Group tasks{WorkerPool::instance(), WorkerPool::Priority::WhenIdle};
    // No more scoring tasks while `tasks` waits, and no grouping after the
    // packing.
    ~BackChildPreparation() {
      stop = abandoned = true;
      if (packed) packed->abandon();
    }

    void start() {
      // (The last packing task may call back before `packed` is set.)
      packed = std::make_unique<PackedTriangles>(node->triangles, tasks, [this](const PackedTriangles& done) {
        // A tree destroyed meanwhile waits for this task: skip the work.
        if (abandoned) return;
        groups = std::make_shared<const Groups>(inheritance.groupsOf(*node));
        scoring = std::make_unique<Scoring>(done, node->triangles, *groups, /*excludeSelf=*/true, heuristic);
        score();
      });
    }
    // A few chunks per task, so that other work waits little for the worker.
    void score() {
      if (!stop && scoring->advance(4)) tasks.run([this] { score(); });
    }
  };

  // A child waiting for its turn: what it inherits, or the work begun
  // with it ahead.
  struct PendingChild {
    Inheritance inheritance;
    std::unique_ptr<BackChildPreparation> preparation;
  };
  std::unordered_map<const BspNode*, PendingChild> pendingChildren;
};

bool BspTree::selectionAwaitsPartition(const BspNode* node) const {
  return handOver_ && handOver_->madeFor == node;
}

void BspTree::handOverSelection(const BspNode* node, Partition partition) {
  handOverCells(node);
  if (!selectionAwaitsPartition(node)) return;
  SelectionHandOver& handOver = *handOver_;
  if (node->childFlags & HAS_FRONT)
    handOver.pendingChildren[node->front].inheritance = {handOver.groups, std::move(partition.front)};
  if (node->childFlags & HAS_BACK) {
    SelectionHandOver::PendingChild& pending = handOver.pendingChildren[node->back];
    Inheritance inheritance{handOver.groups, std::move(partition.back)};
    // Prepared ahead only for a child that will be split and is large
    // enough to be worked on by several threads anyway.
    const double n = double(node->back->triangles.size() / 3);
    if (!stopsAtLimits(node->back, depth + 1) && threadsFor(n * n) > 1) {
      pending.preparation = std::make_unique<SelectionHandOver::BackChildPreparation>();
      pending.preparation->inheritance = std::move(inheritance);
      pending.preparation->heuristic = heuristic;
      pending.preparation->node = node->back;
      pending.preparation->start();
    } else {
      pending.inheritance = std::move(inheritance);
    }
  }
  handOver.madeFor = nullptr;
  handOver.groups.reset();
}

void BspTree::redirectHandOver(const BspNode* node, int position) {
  redirectCell(node, position);
  if (!selectionAwaitsPartition(node)) return;
  // What was worked out for the children assumed the selection's plane.
  handOver_->madeFor = nullptr;
  handOver_->groups.reset();
}

void BspTree::forgetHandOver(const BspNode* node) {
  forgetCell(node);
  if (!handOver_) return;
  handOver_->pendingChildren.erase(node);
  // A node left a leaf after its selection (the growth guard) is never
  // partitioned: what its selection kept for the children goes.
  if (handOver_->madeFor == node) {
    handOver_->madeFor = nullptr;
    handOver_->groups.reset();
  }
}

int BspTree::chooseSplitterExhaustive(BspNode* node) {
  const TriangleList& tris = node->triangles;
  const int n = static_cast<int>(tris.size() / 3);
  if (!handOver_) handOver_ = std::make_shared<SelectionHandOver>();
  SelectionHandOver::PendingChild pending;
  if (const auto it = handOver_->pendingChildren.find(node); it != handOver_->pendingChildren.end()) {
    pending = std::move(it->second);
    handOver_->pendingChildren.erase(it);
  }
  const unsigned threads = threadsFor(double(n) * double(n));
  std::shared_ptr<const Groups> groups;
  int winner;
  if (pending.preparation) {
    // Prepared ahead: let it stop after the chunks it is scoring, finish
    // whatever preparation is left, and score the rest on every thread.
    SelectionHandOver::BackChildPreparation& prepared = *pending.preparation;
    prepared.stop = true;
    prepared.tasks.wait();
    busy();
    winner = prepared.groups->size() == 0 ? -1 : prepared.scoring->finish(threads, *this);
    groups = std::move(prepared.groups);
    pending = {};
  } else {
    // The packed copy does not depend on the candidates: on large nodes it
    // is made on the pool while the candidates are grouped, and this
    // thread joins in when it is done with them.
    std::unique_ptr<PackedTriangles> packed;
    WorkerPool::Group packer(WorkerPool::instance());
    if (threads > 1)
      packed = std::make_unique<PackedTriangles>(tris, packer);
    else
      packed = std::make_unique<PackedTriangles>(tris);
    try {
      busy();
      if (pending.inheritance.parentGroups) {
        groups = std::make_shared<const Groups>(pending.inheritance.groupsOf(*node));
      } else {
        std::vector<Candidate> cands = triangleCandidates(*node, AllOrdinals{n}, this);
        busy();
        groups = std::make_shared<const Groups>(groupCandidates(cands));
      }
      busy();
    } catch (...) {
      packed->abandon();  // the packer waits for its tasks on the way out
      throw;
    }
    packer.wait();
    pending = {};
    packed->finish();
    busy();
    if (groups->size() == 0) return -1;
    winner = evaluateGroups(*packed, tris, *groups, /*excludeSelf=*/true, heuristic, *this);
  }
  if (winner == -1) return -1;
  handOver_->madeFor = node;
  handOver_->groups = std::move(groups);
  return winner * 3;
}
