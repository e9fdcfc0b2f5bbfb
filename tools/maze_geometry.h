// Wall geometry of a carved maze: axis-aligned boxes on the grid lines,
// collinear walls merged into one box, emitted as quads.
#pragma once

#include "mazegen.h"

#include <functional>

namespace mazegen {

// One axis-aligned quad, corners counter-clockwise seen from the front:
// bottom-left, bottom-right, top-right, top-left. `right` and `up` name the
// world axes (0 x, 1 y, 2 z) running along the quad, with their signs; they
// give texture coordinates that continue across neighbouring quads.
struct Quad {
  float p[4][3];
  int rightAxis, rightSign;
  int upAxis, upSign;
};

// Calls `emit` for every wall face; returns the number of wall boxes.
//
// Horizontal walls (along x) are merged into maximal runs that reach half a
// thickness past their end points, so they own every junction they touch.
// Vertical walls are cut where a horizontal wall touches their line and stop
// flush against it without an end face there; only their free ends get caps.
// No faces overlap, so nothing flickers, and faces that meet lie exactly in
// common planes. Bottom faces are left out: they rest on the floor; so are
// the top faces under a roof.
long long forEachWallQuad(const MazeGrid& grid, const MazeOptions& options,
                          const std::function<void(const Quad&)>& emit);

// The floor under the whole maze, facing up.
Quad floorQuad(const MazeOptions& options);
// The roof over it at the walls' height, facing down.
Quad roofQuad(const MazeOptions& options);

}  // namespace mazegen
