// The scoring selections written out plainly, as the reference the fast
// ones (select.cpp) are held to: every candidate against every triangle
// through the library's half-space test, no sharing, no pruning, judged by
// the same SplitHeuristic. Tests and benchmarks compare the two.
#pragma once

#include "bsp/bsp_tree.h"
#include "bsp/convex_cell.h"

namespace reference {
int chooseSplitterSampled(BspTree& tree, BspNode* node);
int chooseSplitterExhaustive(BspTree& tree, BspNode* node);
int chooseSplitterAxial(BspTree& tree, BspNode* node);
// In a given cell; `bestCost` receives the winner's cost (infinity without one).
int chooseSplitterSahIn(BspTree& tree, BspNode* node, const CellSpace& space, const ConvexCell& cell,
                        double* bestCost);
}  // namespace reference
