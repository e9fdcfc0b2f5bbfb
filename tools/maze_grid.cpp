// Carving of the maze: recursive backtracker on a grid of cells.
#include "mazegen.h"

#include <stdexcept>

namespace mazegen {

// Each call advances the state by a fixed increment and returns a mixed copy of it, so the whole
// sequence depends only on the seed.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint32_t SplitMix64::below(std::uint32_t n) {
  // Rejection keeps the choice exactly uniform.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  std::uint64_t r;
  do {
    r = next();
  } while (r >= limit);
  return std::uint32_t(r % n);
}

// Each entry is 0 or 1, as carveMaze writes them, so the sum is the number of standing walls.
int MazeGrid::wallCount() const {
  int n = 0;
  for (auto w : hWalls) n += w;
  for (auto w : vWalls) n += w;
  return n;
}

MazeGrid carveMaze(int width, int height, std::uint64_t seed, bool openings) {
  if (width < 1 || height < 1) throw std::invalid_argument("maze needs at least one cell");

  MazeGrid g;
  g.width = width;
  g.height = height;
  // There is one row per grid line, borders included. For example, a 2x3 maze gets 2*4 = 8
  // horizontal and 3*3 = 9 vertical walls, all standing at first.
  g.hWalls.assign(std::size_t(width) * (height + 1), 1);
  g.vWalls.assign(std::size_t(width + 1) * height, 1);

  const std::size_t cells = std::size_t(width) * height;
  std::vector<std::uint8_t> visited(cells, 0);
  std::vector<std::uint32_t> stack;
  stack.reserve(cells);

  SplitMix64 rng(seed);
  const std::uint32_t start = rng.below(std::uint32_t(cells));
  visited[start] = 1;
  stack.push_back(start);

  while (!stack.empty()) {
    const std::uint32_t c = stack.back();
    // c is row-major. With width 5, c = 12 gives column i = 2 and row j = 2.
    const int i = int(c % width), j = int(c / width);
    // Unvisited neighbours in the fixed order north, east, south, west.
    int dirs[4];
    int n = 0;
    if (j > 0 && !visited[c - width]) dirs[n++] = 0;
    if (i + 1 < width && !visited[c + 1]) dirs[n++] = 1;
    if (j + 1 < height && !visited[c + width]) dirs[n++] = 2;
    if (i > 0 && !visited[c - 1]) dirs[n++] = 3;
    // At a dead end, backtrack to the previous cell on the path.
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    std::uint32_t next = c;
    // The neighbour is chosen uniformly. The removed wall follows MazeGrid's layout: the east wall
    // of (i, j) lies on vertical line i+1, and the south wall lies on horizontal line j+1.
    switch (dirs[rng.below(std::uint32_t(n))]) {
      case 0: g.hWalls[std::size_t(j) * width + i] = 0; next = c - width; break;
      case 1: g.vWalls[std::size_t(i + 1) * height + j] = 0; next = c + 1; break;
      case 2: g.hWalls[std::size_t(j + 1) * width + i] = 0; next = c + width; break;
      case 3: g.vWalls[std::size_t(i) * height + j] = 0; next = c - 1; break;
    }
    // A cell is marked when pushed, so each cell is pushed exactly once and the stack never
    // outgrows its reserve.
    visited[next] = 1;
    stack.push_back(next);
  }

  if (openings) {
    g.hWalls[0] = 0;                                              // north of (0, 0)
    // Index height*width is the first entry of the bottom border line z = height.
    g.hWalls[std::size_t(height) * width + (width - 1)] = 0;      // south of last cell
  }
  return g;
}

}  // namespace mazegen
