// Where a node's triangles lie relative to one plane: the counts every
// scoring selection works from.
#pragma once

struct SideCounts {
  int front = 0;
  int back = 0;
  int spanning = 0;
  // Of all these, the triangles whose three corners lie within the
  // counting's rounding margin of the plane, whatever side they were
  // found on: every triangle lying in the plane is among them (the
  // surface-area selection's bound needs that; the scores ignore it).
  int near = 0;
};
