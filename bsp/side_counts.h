// Where a node's triangles lie relative to one plane: the counts every
// scoring selection works from.
#pragma once

struct SideCounts {
  int front = 0;
  int back = 0;
  int spanning = 0;
};
