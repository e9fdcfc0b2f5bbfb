// The scoring selections written out plainly: every candidate against every
// triangle through the library's half-space test, no sharing, no pruning.
// Tests and benchmarks hold the fast selections to these answers.
#pragma once

#include "bsp/bsp_tree.h"

namespace literal {
int chooseSplitterSampled(BspTree& tree, BspNode* node);
int chooseSplitterExhaustive(BspTree& tree, BspNode* node);
}  // namespace literal
