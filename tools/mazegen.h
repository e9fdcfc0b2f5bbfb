// Maze generator: a perfect maze on a grid of cells, written as a VRML 2.0
// scene with procedurally drawn textures.
//
// The output depends only on the options: the maze is carved with the
// generator's own PRNG, numbers are printed in their shortest exact form,
// and nothing else (time, host, locale) enters the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mazegen {

// splitmix64: a tiny PRNG whose sequence is the same on every platform.
class SplitMix64 {
public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, n), n > 0.
  std::uint32_t below(std::uint32_t n);

private:
  std::uint64_t state_;
};

// Walls of a maze of width x height cells. Cell (i, j) spans grid lines
// x = i .. i+1 and z = j .. j+1. A horizontal wall lies on the line z = j
// (0 <= j <= height) between x = i and i+1; a vertical wall lies on the line
// x = i (0 <= i <= width) between z = j and j+1.
struct MazeGrid {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> hWalls;  // index j * width + i
  std::vector<std::uint8_t> vWalls;  // index i * height + j

  bool hWall(int i, int j) const { return hWalls[std::size_t(j) * width + i] != 0; }
  bool vWall(int i, int j) const { return vWalls[std::size_t(i) * height + j] != 0; }
  int wallCount() const;
};

// Carves a perfect maze (exactly one path between any two cells) with a
// recursive backtracker. With `openings`, the outer wall gets an entrance
// north of cell (0, 0) and an exit south of cell (width-1, height-1).
MazeGrid carveMaze(int width, int height, std::uint64_t seed, bool openings = true);

struct MazeOptions {
  std::uint64_t seed = 1;
  int width = 10;   // cells along x
  int height = 10;  // cells along y of the written scene (z while the walls are built)
  float cellSize = 2.0f;       // distance between neighbouring wall axes
  float wallHeight = 2.0f;
  float wallThickness = 0.25f;
  bool openings = true;
  // A roof over the whole maze at the walls' height, so that the corridors
  // are closed rooms (with no openings, the model is closed); it covers
  // the walls' tops, which are then left out.
  bool roof = false;
  bool textures = true;        // reference (and write) wall and floor images
  int textureSize = 256;       // edge of the square images, in pixels
  std::string texturePrefix;   // prepended to "wall.png" / "floor.png"; relative
                               // to the scene file, may contain directories
};

struct MazeStats {
  long long triangles = 0;   // walls + floor (+ roof)
  long long wallBoxes = 0;   // merged wall pieces
  long long wallFaces = 0;   // quads of the walls
};

// Throws std::invalid_argument when the options cannot produce a maze.
void validate(const MazeOptions& options);

// The scene as VRML 2.0 text. No files are touched.
std::string mazeVrml(const MazeOptions& options, MazeStats* stats = nullptr);

// Statistics of the scene without producing its text.
MazeStats mazeStats(const MazeOptions& options);

// Sets width = height to the square grid whose triangle count is closest
// to `target` for the options' seed and dimensions; returns that count.
long long fitTriangles(MazeOptions& options, long long target);

// "1234567" -> "1,234,567", for summaries.
std::string withThousands(long long v);

// URLs of the two images as written into the scene.
std::string wallTextureUrl(const MazeOptions& options);
std::string floorTextureUrl(const MazeOptions& options);

// Writes the scene to `path` and, when the options ask for textures, the
// images beside it (directories are created as needed). Throws
// std::runtime_error on I/O errors.
void writeMazeFile(const MazeOptions& options, const std::string& path,
                   MazeStats* stats = nullptr);

// Writes the scene and its images into `dir` (created if missing) and
// returns the path of the scene file. An empty `fileName` gives
// "maze-<W>x<H>-s<seed>.wrl".
std::string writeMaze(const MazeOptions& options, const std::string& dir,
                      const std::string& fileName = "");

// --- textures --------------------------------------------------------------

// An 8-bit image, rows from top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<std::uint8_t> pixels;
};

// Seamlessly tiling brick wall, 8 courses of 4 bricks per tile.
Image brickTexture(int size);
// Seamlessly tiling floor of 4 x 4 stone slabs in two alternating tones.
Image floorTexture(int size);

// Writes an RGB or RGBA image as PNG. Throws std::runtime_error on failure.
void writePng(const Image& image, const std::string& path);

}  // namespace mazegen
