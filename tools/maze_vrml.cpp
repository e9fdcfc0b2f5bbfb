// The maze as VRML 2.0 text: one shape for the walls, one for the floor.
#include "maze_geometry.h"
#include "mazegen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace mazegen {
namespace {

constexpr int kMaxCells = 20000;                 // per side
constexpr long long kMaxCellCount = 25000000;    // keeps the text below a few GB
constexpr int kMaxTextureSize = 8192;

// Shortest text that reads back as the same float; "-0" is printed as "0".
void appendFloat(std::string& out, float v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v + 0.0f);
  out.append(buf, res.ptr);
}

void appendInt(std::string& out, long long v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Collects the three arrays of one indexed face set, one quad per line.
struct FaceSetText {
  std::string points, texCoords, indices;
  long long quads = 0;
  float repeat = 1;  // world length of one texture tile

  // The maze is built with y up and written with z up, a quarter turn
  // about x: (x, y, z) -> (x, -z, y). A viewer's default camera looks down
  // -z, so it sees the maze from above rather than edge-on. Negating and
  // swapping coordinates is exact, so coplanar walls stay exactly coplanar.
  void add(const Quad& q) {
    for (int k = 0; k < 4; ++k) {
      const float written[3] = {q.p[k][0], -q.p[k][2], q.p[k][1]};
      for (int a = 0; a < 3; ++a) {
        appendFloat(points, written[a]);
        points += a < 2 ? ' ' : ',';
      }
      points += k < 3 ? ' ' : '\n';

      appendFloat(texCoords, q.rightSign * q.p[k][q.rightAxis] / repeat);
      texCoords += ' ';
      appendFloat(texCoords, q.upSign * q.p[k][q.upAxis] / repeat);
      texCoords += k < 3 ? ", " : ",\n";
    }
    const long long base = quads * 4;
    for (int k = 0; k < 4; ++k) {
      appendInt(indices, base + k);
      indices += ' ';
    }
    indices += "-1,\n";
    ++quads;
  }
};

void appendShape(std::string& out, const char* name, const FaceSetText& set, bool solid,
                 const std::string& textureUrl, const char* untexturedColour) {
  out += "DEF ";
  out += name;
  out += " Shape {\n"
         "  appearance Appearance {\n";
  if (textureUrl.empty()) {
    out += "    material Material { diffuseColor ";
    out += untexturedColour;
    out += " }\n";
  } else {
    out += "    material Material { diffuseColor 1 1 1 }\n"
           "    texture ImageTexture { url \"";
    out += textureUrl;
    out += "\" }\n";
  }
  out += "  }\n"
         "  geometry IndexedFaceSet {\n"
         "    solid ";
  out += solid ? "TRUE" : "FALSE";
  out += "\n    coord Coordinate { point [\n";
  out += set.points;
  out += "    ] }\n"
         "    texCoord TextureCoordinate { point [\n";
  out += set.texCoords;
  out += "    ] }\n"
         "    coordIndex [\n";
  out += set.indices;
  out += "    ]\n"
         "  }\n"
         "}\n";
}

bool finitePositive(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

std::string withThousands(long long v) {
  std::string digits = std::to_string(v), out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

void validate(const MazeOptions& o) {
  if (o.width < 1 || o.height < 1 || o.width > kMaxCells || o.height > kMaxCells ||
      (long long)o.width * o.height > kMaxCellCount)
    throw std::invalid_argument("maze size must be between 1x1 and " +
                                std::to_string(kMaxCells) + " cells per side, at most " +
                                withThousands(kMaxCellCount) + " cells");
  if (!finitePositive(o.cellSize) || !finitePositive(o.wallHeight) ||
      !finitePositive(o.wallThickness))
    throw std::invalid_argument("cell size, wall height and wall thickness must be positive");
  if (!(o.wallThickness < o.cellSize))
    throw std::invalid_argument("walls must be thinner than a cell");
  if (o.textureSize < 4 || o.textureSize > kMaxTextureSize)
    throw std::invalid_argument("texture size must be between 4 and " +
                                std::to_string(kMaxTextureSize));
  for (char c : o.texturePrefix)
    if (c == '"' || c == '\\' || (unsigned char)c < 0x20)
      throw std::invalid_argument("texture prefix must not contain quotes, backslashes "
                                  "or control characters");
  if (!o.texturePrefix.empty() && o.texturePrefix[0] == '/')
    throw std::invalid_argument("texture prefix must be relative to the scene file");
}

std::string wallTextureUrl(const MazeOptions& o) { return o.texturePrefix + "wall.png"; }
std::string floorTextureUrl(const MazeOptions& o) { return o.texturePrefix + "floor.png"; }

MazeStats mazeStats(const MazeOptions& o) {
  validate(o);
  const MazeGrid grid = carveMaze(o.width, o.height, o.seed, o.openings);
  MazeStats s;
  s.wallBoxes = forEachWallQuad(grid, o, [&](const Quad&) { ++s.wallFaces; });
  s.triangles = 2 * s.wallFaces + (o.roof ? 4 : 2);
  return s;
}

std::string mazeVrml(const MazeOptions& o, MazeStats* stats) {
  validate(o);
  const MazeGrid grid = carveMaze(o.width, o.height, o.seed, o.openings);

  FaceSetText walls, floor;
  walls.repeat = floor.repeat = o.cellSize;
  const long long boxes = forEachWallQuad(grid, o, [&](const Quad& q) { walls.add(q); });
  floor.add(floorQuad(o));
  FaceSetText roof;
  roof.repeat = o.cellSize;
  if (o.roof) roof.add(roofQuad(o));

  MazeStats s;
  s.wallBoxes = boxes;
  s.wallFaces = walls.quads;
  s.triangles = 2 * (walls.quads + floor.quads + roof.quads);
  if (stats) *stats = s;

  const std::string size = std::to_string(o.width) + " x " + std::to_string(o.height);
  std::string out;
  out.reserve(walls.points.size() + walls.texCoords.size() + walls.indices.size() + 2048);
  out += "#VRML V2.0 utf8\n"
         "# Perfect maze of " + size + " cells, seed " + std::to_string(o.seed) +
         ", written by mazegen.\n"
         "# " + withThousands(s.triangles) + " triangles: " + withThousands(s.wallFaces) +
         " wall faces in " + withThousands(s.wallBoxes) + " wall boxes, and the floor" +
         (o.roof ? " and the roof" : "") + ".\n"
         "\n"
         "WorldInfo { title \"Maze " + size + ", seed " + std::to_string(o.seed) + "\" }\n"
         "\n";
  appendShape(out, "Walls", walls, true, o.textures ? wallTextureUrl(o) : "", "0.7 0.35 0.25");
  out += "\n";
  appendShape(out, "Floor", floor, false, o.textures ? floorTextureUrl(o) : "", "0.55 0.55 0.5");
  if (o.roof) {
    out += "\n";
    appendShape(out, "Roof", roof, false, o.textures ? floorTextureUrl(o) : "", "0.55 0.55 0.5");
  }
  return out;
}

long long fitTriangles(MazeOptions& o, long long target) {
  auto count = [&](int n) {
    MazeOptions t = o;
    t.width = t.height = n;
    return mazeStats(t).triangles;
  };
  auto choose = [&](int n, long long c) {
    o.width = o.height = n;
    return c;
  };
  const int maxSide = int(std::sqrt(double(kMaxCellCount)));

  // Double until the target is reached, then bisect: the largest grid ever
  // carved is at most twice the answer per side. Invariant after the first
  // loop: count(hi) >= target, and lo == 0 or count(lo) < target.
  int lo = 0, hi = 1;
  long long hiCount = count(hi);
  while (hiCount < target) {
    if (hi == maxSide) return choose(hi, hiCount);
    lo = hi;
    hi = std::min(2 * hi, maxSide);
    hiCount = count(hi);
  }
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    const long long c = count(mid);
    if (c >= target) {
      hi = mid;
      hiCount = c;
    } else {
      lo = mid;
    }
  }
  if (lo >= 1) {
    const long long loCount = count(lo);
    if (target - loCount < hiCount - target) return choose(lo, loCount);
  }
  return choose(hi, hiCount);
}

}  // namespace mazegen
