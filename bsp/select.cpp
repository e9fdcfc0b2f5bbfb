// Splitting-plane selection.
//
// Both scoring selections pick, among the candidates whose plane leaves
// triangles on both sides, the first one (in candidate order) with the
// lowest score 5 * |front - back| + 75 * spanning. The literal way scores
// every candidate against every triangle; here the same answer is found
// with less work:
//  - candidates whose planes are bitwise identical classify every triangle
//    identically, so one counting pass serves them all;
//  - counting runs down a hierarchy of boxes over packed coordinates
//    (side_counts.h), with the library's answers: a box lying clearly on
//    one side is counted without looking at its triangles;
//  - a pass stops as soon as a lower bound of its score can no longer beat
//    the best candidate found so far (ties go to the earlier candidate);
//  - large nodes are scored on several threads.
// The order of scoring never changes the answer: the best is the smallest
// (score, candidate) pair, whichever order the pairs are offered in.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bsp/bsp_tree.h"
#include "bsp/side_counts.h"
#include "bsp/worker_pool.h"

namespace {

constexpr int BALANCE_WEIGHT = 5;
constexpr int CUT_WEIGHT = 75;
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

// Sorts candidates by plane (then identity) and groups equal planes.
Groups groupCandidates(std::vector<Candidate>& cands) {
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.key == b.key) return a.id < b.id;
    return a.key < b.key;
  });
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

// Best (score, id) so far, packed so that a smaller value is better.
class Best {
 public:
  static constexpr uint64_t NONE = ~uint64_t{0};
  void offer(int score, int id) {
    const uint64_t v = pack(score, id);
    uint64_t cur = value_.load(std::memory_order_relaxed);
    while (v < cur && !value_.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
  }
  // Whether a candidate that will score at least `bound` and whose
  // identity is at least `id` can still win.
  bool canWin(int bound, int id) const {
    const uint64_t cur = value_.load(std::memory_order_relaxed);
    return cur == NONE || pack(bound, id) < cur;
  }
  int id() const {
    const uint64_t cur = value_.load();
    return cur == NONE ? -1 : static_cast<int>(cur & 0xffffffffu);
  }

 private:
  static uint64_t pack(int score, int id) {
    return (uint64_t(uint32_t(score)) << 32) | uint32_t(id);
  }
  // On a cache line of its own: every thread reads it all the time, and
  // writes to a neighbour would make each read a miss.
  alignas(64) std::atomic<uint64_t> value_{NONE};
};

int score(const SideCounts& c) {
  return BALANCE_WEIGHT * std::abs(c.front - c.back) + CUT_WEIGHT * c.spanning;
}

// Lowest score any member of a group can reach given partial counts of
// `n` triangles. `slack` 1 when each member's own triangle is left out of
// its count (it may be among those counted).
int lowerBound(const SideCounts& c, int n, int slack) {
  const int remaining = n - c.front - c.back - c.spanning;
  const int imbalance = std::max(0, std::abs(c.front - c.back) - remaining - slack);
  return BALANCE_WEIGHT * imbalance + CUT_WEIGHT * std::max(0, c.spanning - slack);
}

// Counts one group's plane over all triangles, stopping early when no
// member can win any more, then offers every member's score. With
// `excludeSelf` each member's own triangle is left out of its count.
void evaluateGroup(const PackedTriangles& tris, const TriangleList& list, const Groups& groups,
                   size_t g, bool excludeSelf, Best& best) {
  const int n = static_cast<int>(tris.size());
  const int slack = excludeSelf ? 1 : 0;
  const PlaneValues& plane = groups.planes[g];
  const int first = groups.start[g], last = groups.start[g + 1];
  const int firstId = groups.ids[static_cast<size_t>(first)];
  SideCounts all;
  if (!best.canWin(0, firstId)) return;
  const bool complete = tris.countWhile(plane, all, [&](const SideCounts& c) {
    return best.canWin(lowerBound(c, n, slack), firstId);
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
    if (c.front > 0 && c.back > 0) best.offer(score(c), groups.ids[static_cast<size_t>(m)]);
  }
}

// Threads for work of the given size (triangles times planes): one for
// small nodes, where handing work to another thread costs more than it
// saves.
unsigned threadsFor(double work) {
  return work > 1e5 ? WorkerPool::instance().workers() + 1 : 1;
}

// Scores all groups and returns the winning identity, or -1. Groups are
// scored in the order they come in: ordering them by a coarse bound of
// their score first found the winner no sooner on curved, CAD or maze
// scenes, and cost about a sixth of the selection.
int evaluateGroups(const PackedTriangles& tris, const TriangleList& list, const Groups& groups,
                   bool excludeSelf) {
  Best best;
  if (groups.size() == 0 || tris.size() == 0) return -1;
  const unsigned threads = threadsFor(double(tris.size()) * double(groups.size()));
  parallelFor(groups.size(), threads, 8, [&](size_t g) {
    evaluateGroup(tris, list, groups, g, excludeSelf, best);
    return true;
  });
  return best.id();
}

}  // namespace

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
  const int winner = evaluateGroups(packed, node->triangles, groups, /*excludeSelf=*/false);
  if (winner == -1) return -1;
  // Identities are unique here: find the winner's triangle.
  for (size_t k = 0; k < groups.ids.size(); ++k)
    if (groups.ids[k] == winner) return groups.ordinals[k] * 3;
  return -1;
}

int BspTree::chooseSplitterExhaustive(BspNode* node) {
  const TriangleList& tris = node->triangles;
  const int n = static_cast<int>(tris.size() / 3);
  // The packed copy does not depend on the candidates: on large nodes it
  // is made on another thread while the candidates are grouped.
  std::unique_ptr<PackedTriangles> packed;
  WorkerPool::Group packer(WorkerPool::instance());
  if (threadsFor(double(n) * double(n)) > 1)
    packer.run([&] { packed = std::make_unique<PackedTriangles>(tris); });
  else
    packed = std::make_unique<PackedTriangles>(tris);
  std::vector<Candidate> cands;
  cands.reserve(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) {
    const int p = 3 * t;
    if (!node->allProper && !isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    cands.push_back({keyOf(PlaneValues(trianglePlane(tris, p))), t, t});
  }
  const Groups groups = groupCandidates(cands);
  std::vector<Candidate>().swap(cands);
  packer.wait();
  if (groups.size() == 0) return -1;
  const int winner = evaluateGroups(*packed, tris, groups, /*excludeSelf=*/true);
  return winner == -1 ? -1 : winner * 3;
}
