// How a candidate splitting plane is judged from where it puts a node's
// triangles: its score, a lower bound of the score from partial counts
// (for stopping a count early), which planes may split at all, and which
// of two candidates wins. Every scoring selection, the fast ones and the
// plain reference ones alike, judges through this one value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bsp/side_counts.h"

struct SplitHeuristic {
  // Both weights are never negative (the options refuse negative ones, and
  // lowerBound is a bound only for non-negative weights).
  int balanceWeight = 5;  // per triangle of difference between the sides
  int cutWeight = 75;     // per spanning triangle, which the split cuts
  // The largest weight the options take.
  static constexpr int MAX_WEIGHT = 1000000;

  // Lower is better. Worked out in 64 bits and held at INT_MAX, so that
  // large weights on large nodes cannot wrap round; below INT_MAX (always
  // with the default weights on nodes of fewer than 28 million triangles)
  // it is the plain weighted sum.
  int score(const SideCounts& c) const {
    return saturated(int64_t(balanceWeight) * std::abs(c.front - c.back) + int64_t(cutWeight) * c.spanning);
  }

  // The lowest score a plane can still reach when `partial` holds the
  // counts of some of the node's `triangles` triangles, whatever side the
  // rest turn out on. With `slack` 1 the plane's own triangle is to be
  // left out of the final counts and may be among those counted.
  int lowerBound(const SideCounts& partial, int triangles, int slack) const {
    const int remaining = triangles - partial.front - partial.back - partial.spanning;
    const int imbalance = std::max(0, std::abs(partial.front - partial.back) - remaining - slack);
    // Each term bounds its part of the final score from below when the
    // weights are not negative: the imbalance can shrink by at most the
    // triangles still to place (and the own triangle), the cuts by at most
    // the own triangle. Saturation keeps the order, so the bound stays one.
    return saturated(int64_t(balanceWeight) * imbalance +
                     int64_t(cutWeight) * std::max(0, partial.spanning - slack));
  }
  static int saturated(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

  // Only a plane with triangles on both sides splits the node.
  static bool acceptable(const SideCounts& c) { return c.front > 0 && c.back > 0; }

  // Candidates are ranked by score, then by their order among the
  // candidates (`id`): a strictly lower score wins, and of equal scores
  // the earlier candidate. rank() is that order as one number (smaller is
  // better; scores and ids are never negative), which lets threads keep
  // the best so far in one atomic word.
  static uint64_t rank(int score, int id) { return (uint64_t(uint32_t(score)) << 32) | uint32_t(id); }
  static bool better(int score, int id, int bestScore, int bestId) {
    return rank(score, id) < rank(bestScore, bestId);
  }
};

// The costs of the surface area heuristic (the "sah" selection): a ray
// query's cost of visiting an inner node and of testing one triangle.
// With `stop`, a node whose best split costs no less than testing all its
// triangles (intersection * N) is left a leaf.
struct SahCosts {
  double traversal = 1.0;
  double intersection = 1.5;
  bool stop = false;
};
