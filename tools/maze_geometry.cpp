/*
 * Builds the quads of a maze's walls, floor and roof in world space, centred on the origin. Frame
 * maps grid line indices to x and z. forEachWallQuad scans horizontal wall lines into maximal
 * runs, then vertical lines into pieces cut at junctions, and emitBox turns each box into up to
 * five quads handed to the caller's callback. floorQuad and roofQuad span the grid plus half a
 * wall thickness on each side, reaching the outer faces of the border walls.
 */
#include "maze_geometry.h"

namespace mazegen {
namespace {

// Bit flags combined into emitBox's `faces` mask.
enum Face { TOP = 1, NORTH = 2, SOUTH = 4, WEST = 8, EAST = 16 };

struct Frame {
  const MazeOptions& o;
  int width, height;

  // Grid line positions; the maze is centred on the origin.
  float x(int i) const { return float(double(i) * o.cellSize - double(width) * o.cellSize / 2); }
  float z(int j) const { return float(double(j) * o.cellSize - double(height) * o.cellSize / 2); }
};

void setCorners(Quad& q, const float (&c)[4][3]) {
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) q.p[k][a] = c[k][a];
}

// A box x0..x1, 0..h, z0..z1 with the faces named in `faces`.
void emitBox(float x0, float x1, float z0, float z1, float h, int faces,
             const std::function<void(const Quad&)>& emit) {
  // One Quad is reused; each face sets every field before emit, so nothing carries over from the
  // previous face.
  Quad q;
  if (faces & NORTH) {  // normal -z, right -x
    setCorners(q, {{x1, 0, z0}, {x0, 0, z0}, {x0, h, z0}, {x1, h, z0}});
    q.rightAxis = 0; q.rightSign = -1; q.upAxis = 1; q.upSign = 1;
    emit(q);
  }
  if (faces & SOUTH) {  // normal +z, right +x
    setCorners(q, {{x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1}});
    q.rightAxis = 0; q.rightSign = 1; q.upAxis = 1; q.upSign = 1;
    emit(q);
  }
  if (faces & WEST) {  // normal -x, right +z
    setCorners(q, {{x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0}});
    q.rightAxis = 2; q.rightSign = 1; q.upAxis = 1; q.upSign = 1;
    emit(q);
  }
  if (faces & EAST) {  // normal +x, right -z
    setCorners(q, {{x1, 0, z1}, {x1, 0, z0}, {x1, h, z0}, {x1, h, z1}});
    q.rightAxis = 2; q.rightSign = -1; q.upAxis = 1; q.upSign = 1;
    emit(q);
  }
  if (faces & TOP) {  // normal +y, right +x, up -z
    setCorners(q, {{x0, h, z1}, {x1, h, z1}, {x1, h, z0}, {x0, h, z0}});
    q.rightAxis = 0; q.rightSign = 1; q.upAxis = 2; q.upSign = -1;
    emit(q);
  }
}

}  // namespace

long long forEachWallQuad(const MazeGrid& g, const MazeOptions& o,
                          const std::function<void(const Quad&)>& emit) {
  const Frame f{o, g.width, g.height};
  const float half = o.wallThickness / 2;
  const float h = o.wallHeight;
  // The top flag is 0 under a roof, so OR-ing it in adds nothing.
  const int top = o.roof ? 0 : TOP;  // under a roof the tops are covered
  long long boxes = 0;

  // Horizontal runs, line by line.
  for (int j = 0; j <= g.height; ++j) {
    int i = 0;
    while (i < g.width) {
      if (!g.hWall(i, j)) { ++i; continue; }
      const int i0 = i;
      while (i < g.width && g.hWall(i, j)) ++i;
      // The run covers lines i0 to i and reaches half a thickness past both ends: walls at i 1 and
      // 2 give x(1) - half to x(3) + half, covering both junction squares.
      emitBox(f.x(i0) - half, f.x(i) + half, f.z(j) - half, f.z(j) + half, h,
              top | NORTH | SOUTH | WEST | EAST, emit);
      ++boxes;
    }
  }

  // Vertical pieces between the points where horizontal walls touch.
  auto touched = [&](int i, int j) {
    // Grid point (i, j) is a junction when a horizontal wall on line j ends or starts there; the
    // bounds checks keep the grid's edges from reading outside it.
    return (i > 0 && g.hWall(i - 1, j)) || (i < g.width && g.hWall(i, j));
  };
  for (int i = 0; i <= g.width; ++i) {
    int j = 0;
    while (j < g.height) {
      if (!g.vWall(i, j)) { ++j; continue; }
      const int j0 = j;
      // The first cell is always taken; the piece then grows only up to the next junction, so it
      // never runs through a horizontal wall.
      ++j;
      while (j < g.height && g.vWall(i, j) && !touched(i, j)) ++j;
      // A junction end stops flush with the horizontal wall's face (half a thickness inside the
      // point) and gets no cap; a free end reaches half a thickness past the point and is capped.
      // Example: cells 0 and 1 with a junction only at j 0 give z(0) + half to z(2) + half with a
      // SOUTH cap alone.
      const bool capStart = !touched(i, j0);
      const bool capEnd = !touched(i, j);
      int faces = top | WEST | EAST;
      if (capStart) faces |= NORTH;
      if (capEnd) faces |= SOUTH;
      emitBox(f.x(i) - half, f.x(i) + half,
              capStart ? f.z(j0) - half : f.z(j0) + half,
              capEnd ? f.z(j) + half : f.z(j) - half, h, faces, emit);
      ++boxes;
    }
  }
  return boxes;
}

Quad floorQuad(const MazeOptions& o) {
  const Frame f{o, o.width, o.height};
  const float half = o.wallThickness / 2;
  const float x0 = f.x(0) - half, x1 = f.x(o.width) + half;
  const float z0 = f.z(0) - half, z1 = f.z(o.height) + half;
  Quad q;
  setCorners(q, {{x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {x0, 0, z0}});
  q.rightAxis = 0; q.rightSign = 1; q.upAxis = 2; q.upSign = -1;
  return q;
}

Quad roofQuad(const MazeOptions& o) {
  const Frame f{o, o.width, o.height};
  const float half = o.wallThickness / 2;
  const float x0 = f.x(0) - half, x1 = f.x(o.width) + half;
  const float z0 = f.z(0) - half, z1 = f.z(o.height) + half;
  const float h = o.wallHeight;
  Quad q;
  // Corners in the opposite order to the floor's, with upSign +1, so the roof faces down.
  setCorners(q, {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}});
  q.rightAxis = 0; q.rightSign = 1; q.upAxis = 2; q.upSign = 1;
  return q;
}

}  // namespace mazegen
