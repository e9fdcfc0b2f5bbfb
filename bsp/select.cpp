// Splitting-plane selection.
//
// Both scoring selections pick, among the candidates whose plane leaves
// triangles on both sides, the first one (in candidate order) with the
// lowest score 5 * |front - back| + 75 * spanning. The literal way scores
// every candidate against every triangle; here the same answer is found
// with less work:
//  - candidates whose planes are bitwise identical classify every triangle
//    identically, so one counting pass serves them all;
//  - counting runs over packed coordinates with the library's arithmetic,
//    and a block of neighbouring triangles whose box lies clearly on one
//    side is counted without looking at its triangles;
//  - a pass stops as soon as a lower bound of its score can no longer beat
//    the best candidate found so far (ties go to the earlier candidate);
//  - large nodes are scored on several threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "bsp/bsp_tree.h"
#include "bsp/side_counts.h"

namespace {

constexpr int BALANCE_WEIGHT = 5;
constexpr int CUT_WEIGHT = 75;
constexpr int DRAW_LIMIT = 25;
// Spans counted between two pruning checks: few at first, so that a
// hopeless pass stops early, more later, when checks rarely succeed.
constexpr size_t FIRST_VISITS = 1;
constexpr size_t MAX_VISITS = 16;

struct PlaneKey {
  uint32_t bits[4];
  bool operator==(const PlaneKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
struct PlaneKeyHash {
  size_t operator()(const PlaneKey& k) const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
PlaneKey keyOf(const PlaneValues& p) {
  PlaneKey k;
  const float v[4] = {p.nx, p.ny, p.nz, p.d};
  std::memcpy(k.bits, v, sizeof k.bits);
  return k;
}

// Candidates sharing one plane. `ids` are the candidates' identities in
// candidate order (their order decides ties); `ordinals` their triangles.
struct Group {
  PlaneValues plane;
  std::vector<int> ids;
  std::vector<int> ordinals;
};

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
  std::atomic<uint64_t> value_{NONE};
};

int score(const SideCounts& c) {
  return BALANCE_WEIGHT * std::abs(c.front - c.back) + CUT_WEIGHT * c.spanning;
}

// Counts one group's plane over all triangles, stopping early when no
// member can win any more, then offers every member's score. With
// `excludeSelf` each member's own triangle is left out of its count.
void evaluateGroup(const PackedTriangles& tris, const TriangleList& list, const Group& g,
                   bool excludeSelf, Best& best) {
  const int n = static_cast<int>(tris.size());
  const size_t blocks = tris.visitCount();
  const int slack = excludeSelf ? 1 : 0;  // a member's own triangle may be counted still
  SideCounts all;
  for (size_t first = 0, visits = FIRST_VISITS; first < blocks;
       first += visits, visits = std::min(2 * visits, MAX_VISITS)) {
    tris.countVisits(g.plane, first, std::min(blocks, first + visits), all);
    const int remaining = n - all.front - all.back - all.spanning;
    const int imbalance = std::max(0, std::abs(all.front - all.back) - remaining - slack);
    const int bound = BALANCE_WEIGHT * imbalance + CUT_WEIGHT * std::max(0, all.spanning - slack);
    if (!best.canWin(bound, g.ids.front())) return;
  }
  for (size_t m = 0; m < g.ids.size(); ++m) {
    SideCounts c = all;
    if (excludeSelf) {
      switch (classifyFast(g.plane, &list[3 * static_cast<size_t>(g.ordinals[m])])) {
        case FRONT: --c.front; break;
        case BACK: --c.back; break;
        default: --c.spanning; break;
      }
    }
    if (c.front > 0 && c.back > 0) best.offer(score(c), g.ids[m]);
  }
}

// Scores all groups and returns the winning identity, or -1.
int evaluateGroups(const PackedTriangles& tris, const TriangleList& list,
                   const std::vector<Group>& groups, bool excludeSelf) {
  Best best;
  if (groups.empty() || tris.size() == 0) return -1;

  // A few passes spread over the candidates give a useful bound early.
  std::vector<char> done(groups.size(), 0);
  const size_t warm = std::min<size_t>(groups.size(), 16);
  for (size_t k = 0; k < warm; ++k) {
    const size_t g = k * groups.size() / warm;
    evaluateGroup(tris, list, groups[g], excludeSelf, best);
    done[g] = 1;
  }

  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t g; (g = next.fetch_add(1)) < groups.size();)
      if (!done[g]) evaluateGroup(tris, list, groups[g], excludeSelf, best);
  };
  const double work = double(tris.size()) * double(groups.size());
  const unsigned hw = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const unsigned threads = work > 2e6 ? hw : 1;
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  return best.id();
}

// Adds candidate `id` (triangle `ordinal`, plane `plane`) to its group.
void addCandidate(std::vector<Group>& groups, std::unordered_map<PlaneKey, size_t, PlaneKeyHash>& byKey,
                  const PlaneValues& plane, int id, int ordinal) {
  auto [it, isNew] = byKey.emplace(keyOf(plane), groups.size());
  if (isNew) groups.push_back(Group{plane, {}, {}});
  groups[it->second].ids.push_back(id);
  groups[it->second].ordinals.push_back(ordinal);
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
  std::vector<Group> groups;
  std::unordered_map<PlaneKey, size_t, PlaneKeyHash> byKey;
  for (unsigned attempt = 0; attempt < static_cast<unsigned>(candidateCount); ++attempt) {
    const int p = pickRandomTriangle(node);
    if (p == -1) continue;
    // Candidates on one plane score alike (each counts itself), so the
    // first of them stands for all: its group's identity is its rank.
    const PlaneValues plane(trianglePlane(node->triangles, p));
    if (byKey.count(keyOf(plane))) continue;
    addCandidate(groups, byKey, plane, static_cast<int>(groups.size()), p / 3);
  }
  if (groups.empty()) return -1;
  const PackedTriangles packed(node->triangles);
  const int winner = evaluateGroups(packed, node->triangles, groups, /*excludeSelf=*/false);
  return winner == -1 ? -1 : groups[winner].ordinals.front() * 3;
}

int BspTree::chooseSplitterExhaustive(BspNode* node) {
  const TriangleList& tris = node->triangles;
  const int n = static_cast<int>(tris.size() / 3);
  std::vector<Group> groups;
  std::unordered_map<PlaneKey, size_t, PlaneKeyHash> byKey;
  for (int t = 0; t < n; ++t) {
    const int p = 3 * t;
    if (!node->allProper && !isProperTriangle(tris[p], tris[p + 1], tris[p + 2])) continue;
    addCandidate(groups, byKey, PlaneValues(trianglePlane(tris, p)), t, t);
  }
  if (groups.empty()) return -1;
  const PackedTriangles packed(tris);
  const int winner = evaluateGroups(packed, tris, groups, /*excludeSelf=*/true);
  return winner == -1 ? -1 : winner * 3;
}
