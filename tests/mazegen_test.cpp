// The maze generator: maze structure, wall geometry, determinism, and the
// written scene as Coin reads it (triangles, textures, extent).
#include "maze_geometry.h"
#include "mazegen.h"
#include "support/files.h"

#include <Inventor/SbBox.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace mazegen;

namespace {

// What Coin makes of a scene file.
struct CoinView {
  bool read = false;
  long long triangles = 0;
  long long texturedTriangles = 0;  // a real image (larger than the 2x2 placeholder)
  std::set<std::pair<int, int>> imageSizes;
  std::set<int> imageComponents;
  SbVec3f min, max;
};

void onTriangle(void* data, SoCallbackAction* action,
                                      const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                                      const SoPrimitiveVertex*) {
  auto* view = static_cast<CoinView*>(data);
  ++view->triangles;
  SbVec2s size;
  int components = 0;
  const unsigned char* image = action->getTextureImage(size, components);
  if (image && size[0] > 2 && size[1] > 2) {
    ++view->texturedTriangles;
    view->imageSizes.insert({size[0], size[1]});
    view->imageComponents.insert(components);
  }
}

CoinView readWithCoin(const fs::path& file) {
  SoDB::init();
  SoVRMLImageTexture::setDelayFetchURL(FALSE);
  CoinView view;
  SoInput in;
  if (!in.openFile(file.c_str())) return view;
  SoSeparator* root = SoDB::readAll(&in);
  if (!root) return view;
  root->ref();
  view.read = true;

  SoCallbackAction cb;
  cb.addTriangleCallback(SoNode::getClassTypeId(), onTriangle, &view);
  cb.apply(root);

  SoGetBoundingBoxAction bbox(SbViewportRegion(640, 480));
  bbox.apply(root);
  bbox.getBoundingBox().getBounds(view.min, view.max);
  root->unref();
  return view;
}

MazeOptions small(std::uint64_t seed, int w, int h) {
  MazeOptions o;
  o.seed = seed;
  o.width = w;
  o.height = h;
  return o;
}

}  // namespace

// Every cell is reachable, the open walls form a tree (so exactly one path
// joins any two cells), and the outer wall is closed except for the two
// openings.
TEST(MazeGrid, IsAPerfectMazeWithTwoOpenings) {
  const struct { int w, h; std::uint64_t seed; } cases[] = {
      {1, 1, 1}, {1, 6, 2}, {6, 1, 3}, {2, 2, 4}, {7, 5, 5}, {31, 17, 6}, {64, 64, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const MazeGrid g = carveMaze(c.w, c.h, c.seed);
    ASSERT_EQ(g.hWalls.size(), std::size_t(c.w) * (c.h + 1));
    ASSERT_EQ(g.vWalls.size(), std::size_t(c.w + 1) * c.h);

    int outerOpen = 0;
    for (int i = 0; i < c.w; ++i) outerOpen += !g.hWall(i, 0) + !g.hWall(i, c.h);
    for (int j = 0; j < c.h; ++j) outerOpen += !g.vWall(0, j) + !g.vWall(c.w, j);
    EXPECT_EQ(outerOpen, 2);
    EXPECT_FALSE(g.hWall(0, 0));
    EXPECT_FALSE(g.hWall(c.w - 1, c.h));

    long long passages = 0;
    for (int j = 1; j < c.h; ++j)
      for (int i = 0; i < c.w; ++i) passages += !g.hWall(i, j);
    for (int i = 1; i < c.w; ++i)
      for (int j = 0; j < c.h; ++j) passages += !g.vWall(i, j);
    EXPECT_EQ(passages, (long long)c.w * c.h - 1);

    std::vector<char> seen(std::size_t(c.w) * c.h, 0);
    std::queue<int> todo;
    todo.push(0);
    seen[0] = 1;
    int reached = 0;
    while (!todo.empty()) {
      const int cell = todo.front();
      todo.pop();
      ++reached;
      const int i = cell % c.w, j = cell / c.w;
      auto go = [&](bool open, int next) {
        if (open && !seen[next]) { seen[next] = 1; todo.push(next); }
      };
      if (j > 0) go(!g.hWall(i, j), cell - c.w);
      if (j + 1 < c.h) go(!g.hWall(i, j + 1), cell + c.w);
      if (i > 0) go(!g.vWall(i, j), cell - 1);
      if (i + 1 < c.w) go(!g.vWall(i + 1, j), cell + 1);
    }
    EXPECT_EQ(reached, c.w * c.h);
  }
}

TEST(MazeGrid, DependsOnlyOnSeedAndSize) {
  const MazeGrid a = carveMaze(20, 15, 42), b = carveMaze(20, 15, 42), c = carveMaze(20, 15, 43);
  EXPECT_EQ(a.hWalls, b.hWalls);
  EXPECT_EQ(a.vWalls, b.vWalls);
  EXPECT_TRUE(a.hWalls != c.hWalls || a.vWalls != c.vWalls);
  // Pin the generator's sequence so that a change of the PRNG or of the carving
  // order, which would change every committed scene, does not go unnoticed.
  SplitMix64 rng(0);
  EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFull);
}

// The wall quads are the grid's walls: their top faces cover the midpoint of
// every wall segment and of no open one; no two coplanar quads overlap (that
// would flicker); every quad is a proper rectangle wound counter-clockwise
// around its outward normal.
TEST(MazeGeometry, WallsMatchTheGridWithoutOverlaps) {
  MazeOptions o = small(9, 9, 7);
  const MazeGrid g = carveMaze(o.width, o.height, o.seed);
  std::vector<Quad> quads;
  const long long boxes = forEachWallQuad(g, o, [&](const Quad& q) { quads.push_back(q); });
  EXPECT_GT(boxes, 0);

  struct Rect { int axis; float level; float lo[2], hi[2]; int normalSign; };
  std::vector<Rect> rects;
  for (const Quad& q : quads) {
    // Normal from the winding: (p1 - p0) x (p2 - p0).
    float e1[3], e2[3], n[3];
    for (int a = 0; a < 3; ++a) { e1[a] = q.p[1][a] - q.p[0][a]; e2[a] = q.p[2][a] - q.p[0][a]; }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    int axis = -1, nonzero = 0;
    for (int a = 0; a < 3; ++a) if (n[a] != 0) { axis = a; ++nonzero; }
    ASSERT_EQ(nonzero, 1) << "quad not axis-aligned";
    Rect r{axis, q.p[0][axis], {1e9f, 1e9f}, {-1e9f, -1e9f}, n[axis] > 0 ? 1 : -1};
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(q.p[k][axis], r.level);
      for (int d = 0, a = 0; a < 3; ++a) {
        if (a == axis) continue;
        r.lo[d] = std::min(r.lo[d], q.p[k][a]);
        r.hi[d] = std::max(r.hi[d], q.p[k][a]);
        ++d;
      }
    }
    ASSERT_LT(r.lo[0], r.hi[0]);
    ASSERT_LT(r.lo[1], r.hi[1]);
    if (axis == 1) {
      EXPECT_EQ(r.normalSign, 1);  // no bottoms: tops face up
    }
    rects.push_back(r);
  }

  for (std::size_t a = 0; a < rects.size(); ++a)
    for (std::size_t b = a + 1; b < rects.size(); ++b) {
      const Rect &p = rects[a], &q = rects[b];
      if (p.axis != q.axis || p.level != q.level) continue;
      const bool overlap = p.lo[0] < q.hi[0] && q.lo[0] < p.hi[0] &&
                           p.lo[1] < q.hi[1] && q.lo[1] < p.hi[1];
      EXPECT_FALSE(overlap) << "coplanar faces " << a << " and " << b << " overlap";
    }

  // Top faces lie at the wall height; their (x, z) rectangles against the grid.
  auto coveredByTop = [&](float x, float z) {
    for (const Rect& r : rects)
      if (r.axis == 1 && r.lo[0] < x && x < r.hi[0] && r.lo[1] < z && z < r.hi[1]) return true;
    return false;
  };
  const float c = o.cellSize;
  auto X = [&](float i) { return i * c - o.width * c / 2; };
  auto Z = [&](float j) { return j * c - o.height * c / 2; };
  for (int j = 0; j <= o.height; ++j)
    for (int i = 0; i < o.width; ++i)
      EXPECT_EQ(coveredByTop(X(i + 0.5f), Z(j)), g.hWall(i, j)) << "h " << i << "," << j;
  for (int i = 0; i <= o.width; ++i)
    for (int j = 0; j < o.height; ++j)
      EXPECT_EQ(coveredByTop(X(i), Z(j + 0.5f)), g.vWall(i, j)) << "v " << i << "," << j;
  for (const Rect& r : rects) {
    if (r.axis == 1) {
      EXPECT_EQ(r.level, o.wallHeight);
    }
  }

  // Side faces face outward: just behind a face's centre is wall.
  for (const Rect& r : rects) {
    if (r.axis == 1) continue;
    const float behind = r.level - r.normalSign * 0.01f, along = r.axis == 0 ? (r.lo[1] + r.hi[1]) / 2   // z
                                                       : (r.lo[0] + r.hi[0]) / 2;  // x
    const float x = r.axis == 0 ? behind : along, z = r.axis == 2 ? behind : along;
    EXPECT_TRUE(coveredByTop(x, z)) << "face at " << r.level << " on axis " << r.axis;
  }
}

TEST(MazeVrml, IsDeterministicAndSeedDependent) {
  TempDir dir;
  const MazeOptions o = small(11, 12, 9);
  MazeStats stats;
  const std::string text = mazeVrml(o, &stats);
  EXPECT_EQ(text, mazeVrml(o));
  EXPECT_NE(text, mazeVrml(small(12, 12, 9)));
  EXPECT_EQ(text.rfind("#VRML V2.0 utf8\n", 0), 0u);
  EXPECT_EQ(stats.triangles, mazeStats(o).triangles);

  const fs::path first = writeMaze(o, dir / "a", "m.wrl");
  const fs::path second = writeMaze(o, dir / "b", "m.wrl");
  EXPECT_EQ(readFile(first), text);
  EXPECT_EQ(readFile(second), text);
  EXPECT_EQ(readFile(dir / "a/wall.png"), readFile(dir / "b/wall.png"));
  EXPECT_EQ(readFile(dir / "a/floor.png"), readFile(dir / "b/floor.png"));
}

// The scene as Coin reads it: every triangle counted by the generator is
// there, all of them carry a real image of the requested size, and the
// extent is the maze's.
TEST(MazeVrml, CoinReadsTrianglesTexturesAndExtent) {
  TempDir dir;
  MazeOptions o = small(5, 8, 6);
  o.textureSize = 64;
  o.texturePrefix = "tex/maze-";
  const fs::path file = writeMaze(o, dir.path());
  EXPECT_EQ(file.filename(), "maze-8x6-s5.wrl");
  ASSERT_TRUE(fs::exists(dir / "tex/maze-wall.png"));
  ASSERT_TRUE(fs::exists(dir / "tex/maze-floor.png"));

  const MazeStats stats = mazeStats(o);
  const CoinView view = readWithCoin(file);
  ASSERT_TRUE(view.read);
  EXPECT_EQ(view.triangles, stats.triangles);
  EXPECT_EQ(view.texturedTriangles, stats.triangles);
  EXPECT_EQ(view.imageSizes, (std::set<std::pair<int, int>>{{64, 64}}));
  EXPECT_EQ(view.imageComponents, std::set<int>{3});

  const float halfX = o.width * o.cellSize / 2 + o.wallThickness / 2;
  const float halfZ = o.height * o.cellSize / 2 + o.wallThickness / 2;
  // Written with z up: the grid spans x and y, the walls rise along +z.
  EXPECT_FLOAT_EQ(view.min[0], -halfX);
  EXPECT_FLOAT_EQ(view.max[0], halfX);
  EXPECT_FLOAT_EQ(view.min[1], -halfZ);
  EXPECT_FLOAT_EQ(view.max[1], halfZ);
  EXPECT_FLOAT_EQ(view.min[2], 0);
  EXPECT_FLOAT_EQ(view.max[2], o.wallHeight);
}

TEST(MazeVrml, UntexturedSceneReferencesNoImages) {
  TempDir dir;
  MazeOptions o = small(3, 4, 4);
  o.textures = false;
  const std::string text = mazeVrml(o);
  EXPECT_EQ(text.find("ImageTexture"), std::string::npos);
  const fs::path file = writeMaze(o, dir.path(), "plain.wrl");
  EXPECT_FALSE(fs::exists(dir / "wall.png"));
  const CoinView view = readWithCoin(file);
  ASSERT_TRUE(view.read);
  EXPECT_EQ(view.triangles, mazeStats(o).triangles);
  EXPECT_EQ(view.texturedTriangles, 0);
}

// A roof: one more quad at the walls' height over the whole maze, and the
// walls' tops, which it covers, left out.
TEST(MazeVrml, RoofCoversTheMazeAndReplacesTheWallTops) {
  TempDir dir;
  MazeOptions o = small(3, 4, 4);
  o.textures = false;
  const MazeStats open = mazeStats(o);
  o.roof = true;
  const MazeStats roofed = mazeStats(o);
  EXPECT_EQ(roofed.wallBoxes, open.wallBoxes);
  EXPECT_EQ(roofed.wallFaces, open.wallFaces - open.wallBoxes);  // one top per box
  EXPECT_EQ(roofed.triangles, 2 * roofed.wallFaces + 4);
  const fs::path file = writeMaze(o, dir.path(), "roofed.wrl");
  const CoinView view = readWithCoin(file);
  ASSERT_TRUE(view.read);
  EXPECT_EQ(view.triangles, roofed.triangles);
  EXPECT_FLOAT_EQ(view.max[2], o.wallHeight);
  EXPECT_NE(mazeVrml(o).find("DEF Roof Shape"), std::string::npos);
}

TEST(MazeOptionsCheck, RejectsOptionsThatMakeNoMaze) {
  auto with = [](auto change) {
    MazeOptions o;
    change(o);
    return o;
  };
  const MazeOptions bad[] = {
      with([](MazeOptions& o) { o.width = 0; }),
      with([](MazeOptions& o) { o.height = -3; }),
      with([](MazeOptions& o) { o.width = o.height = 6000; }),
      with([](MazeOptions& o) { o.wallThickness = 2; }),  // as wide as a cell
      with([](MazeOptions& o) { o.wallHeight = 0; }),
      with([](MazeOptions& o) { o.cellSize = -1; }),
      with([](MazeOptions& o) { o.textureSize = 2; }),
      with([](MazeOptions& o) { o.texturePrefix = "a\"b"; }),
      with([](MazeOptions& o) { o.texturePrefix = "/abs/"; }),
  };
  for (const MazeOptions& o : bad) EXPECT_THROW(mazeVrml(o), std::invalid_argument);
  EXPECT_THROW(writeMaze(MazeOptions{}, "/proc/no-such-dir/x"), std::runtime_error);
}

// --triangles: the chosen square grid gives the count closest to the target.
TEST(MazeFit, PicksTheClosestSquareGrid) {
  for (long long target : {1000LL, 20000LL, 100000LL, 1000000LL}) {
    SCOPED_TRACE(target);
    MazeOptions o;
    const long long got = fitTriangles(o, target);
    EXPECT_EQ(o.width, o.height);
    EXPECT_EQ(got, mazeStats(o).triangles);
    for (int n : {o.width - 1, o.width + 1}) {
      MazeOptions other = o;
      other.width = other.height = n;
      EXPECT_LE(std::llabs(got - target), std::llabs(mazeStats(other).triangles - target));
    }
    EXPECT_LT(std::llabs(got - target), target / 50);
  }
  MazeOptions o;
  EXPECT_EQ(fitTriangles(o, 1), mazeStats(small(1, 1, 1)).triangles);
  EXPECT_EQ(o.width, 1);
}

TEST(MazeTextures, AreColouredPatterns) {
  for (const Image& img : {brickTexture(128), floorTexture(128)}) {
    ASSERT_EQ(img.width, 128);
    ASSERT_EQ(img.height, 128);
    ASSERT_EQ(img.components, 3);
    std::set<std::uint32_t> colours;
    bool coloured = false;
    for (std::size_t k = 0; k < img.pixels.size(); k += 3) {
      const auto* p = &img.pixels[k];
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      coloured |= std::abs(p[0] - p[2]) > 40;
    }
    EXPECT_GT(colours.size(), 100u);
    EXPECT_TRUE(coloured);
  }
}

// The command line maps onto the same options as the library.
TEST(MazeCommandLine, WritesWhatTheLibraryWrites) {
  const fs::path bin = fs::path(BSPMAZE_BIN_DIR) / "mazegen";
  if (!fs::exists(bin)) GTEST_SKIP() << "mazegen not built";
  TempDir dir;
  const fs::path out = dir / "cli.wrl";
  const std::string cmd = bin.string() + " --quiet --seed 77 --size 6x4 --wall-height 3" +
                          " --texture-size=32 --texture-prefix t/ --out " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  MazeOptions o = small(77, 6, 4);
  o.wallHeight = 3;
  o.textureSize = 32;
  o.texturePrefix = "t/";
  EXPECT_EQ(readFile(out), mazeVrml(o));
  EXPECT_TRUE(fs::exists(dir / "t/wall.png"));

  const std::string bad = bin.string() + " --size 0x4 --dry-run 2>/dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
  const std::string unknown = bin.string() + " --colour red 2>/dev/null";
  EXPECT_NE(std::system(unknown.c_str()), 0);
}

// Without options the generator writes nothing (it would put bludiste.wrl
// over the bundled maze when run in scenes/) and prints its help, which
// names the axes of the written scene.
TEST(MazeCommandLine, WithoutOptionsPrintsHelpAndWritesNothing) {
  const fs::path bin = fs::path(BSPMAZE_BIN_DIR) / "mazegen";
  if (!fs::exists(bin)) GTEST_SKIP() << "mazegen not built";
  TempDir dir;
  const fs::path err = fs::path(dir.path()) / "../" / (fs::path(dir.path()).filename().string() + ".err");
  const std::string cmd = "cd " + dir.path() + " && " + bin.string() + " 2>" +
                          err.string() + " >/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  const std::string help = readFile(err.string());
  fs::remove(err);
  EXPECT_NE(help.find("Usage: mazegen"), std::string::npos) << help;
  EXPECT_NE(help.find("W cells along x, H along y"), std::string::npos) << help;
  EXPECT_NE(help.find("lies in the xy plane"), std::string::npos) << help;
  EXPECT_NE(help.find("along +z"), std::string::npos) << help;
}

// The bundled scene is what tools/make-scenes.sh writes, and it is a textured
// maze of a few thousand triangles.
TEST(BundledScene, IsTheGeneratedMaze) {
  const fs::path scene = fs::path(BSPMAZE_SOURCE_DIR) / "scenes/bludiste.wrl";
  ASSERT_TRUE(fs::exists(scene));
  MazeOptions o;  // the options of tools/make-scenes.sh
  o.seed = 2024;
  o.width = o.height = 24;
  EXPECT_EQ(readFile(scene), mazeVrml(o)) << "regenerate with tools/make-scenes.sh";

  const CoinView view = readWithCoin(scene);
  ASSERT_TRUE(view.read);
  EXPECT_GE(view.triangles, 2000);
  EXPECT_LE(view.triangles, 5000);
  EXPECT_EQ(view.texturedTriangles, view.triangles);
  EXPECT_EQ(view.imageSizes, (std::set<std::pair<int, int>>{{256, 256}}));
}
