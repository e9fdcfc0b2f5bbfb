// bspbench-import: how long reading a model through Assimp takes, against
// Coin reading the same triangles as an Inventor file, in the same run.
//   bspbench-import [TRIANGLES] [--work DIR] [--repeat N]
// A grid of TRIANGLES triangles (default 1,000,000; two per cell, shared
// vertices) is written as an ASCII Inventor file (Coordinate3 and
// IndexedFaceSet), an OBJ file and a binary PLY file; each is loaded as the
// programs load a scene (loadSceneFile) N times (default 3) and the best
// time is kept. The report gives the times and each model's ratio to the
// Inventor file. Reading a model is meant to take at most twice as long.
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "io/scene_file.h"
#include "pipeline/scene_assembly.h"

namespace {

struct Grid {
  int columns, rows;  // cells
  int vertexCount() const { return (columns + 1) * (rows + 1); }
  int triangleCount() const { return 2 * columns * rows; }
  float x(int v) const { return float(v % (columns + 1)); }
  float y(int v) const { return float(v / (columns + 1)); }
  float z(int v) const { return 0.01f * float((v * 7919) % 101); }
  template <typename F>
  void triangles(F f) const {
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < columns; c++) {
        const int a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
        f(a, b, e);
        f(a, e, d);
      }
  }
};

void writeInventor(const Grid& g, const std::string& path) {
  std::ofstream out(path);
  out << "#Inventor V2.1 ascii\n\nSeparator {\n  Coordinate3 { point [\n";
  char buf[96];
  for (int v = 0; v < g.vertexCount(); v++) {
    std::snprintf(buf, sizeof buf, "    %g %g %g,\n", g.x(v), g.y(v), g.z(v));
    out << buf;
  }
  out << "  ] }\n  IndexedFaceSet { coordIndex [\n";
  g.triangles([&](int a, int b, int c) { out << "    " << a << ", " << b << ", " << c << ", -1,\n"; });
  out << "  ] }\n}\n";
}

void writeObj(const Grid& g, const std::string& path) {
  std::ofstream out(path);
  char buf[96];
  for (int v = 0; v < g.vertexCount(); v++) {
    std::snprintf(buf, sizeof buf, "v %g %g %g\n", g.x(v), g.y(v), g.z(v));
    out << buf;
  }
  g.triangles([&](int a, int b, int c) { out << "f " << a + 1 << ' ' << b + 1 << ' ' << c + 1 << '\n'; });
}

void writePly(const Grid& g, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << g.vertexCount()
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
      << g.triangleCount() << "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int v = 0; v < g.vertexCount(); v++) {
    const float p[3] = {g.x(v), g.y(v), g.z(v)};
    out.write(reinterpret_cast<const char*>(p), sizeof p);
  }
  g.triangles([&](int a, int b, int c) {
    const unsigned char n = 3;
    const int32_t i[3] = {a, b, c};
    out.put(char(n));
    out.write(reinterpret_cast<const char*>(i), sizeof i);
  });
}

long countTriangles(SoNode* node) {
  long n = 0;
  SoCallbackAction ca;
  ca.addTriangleCallback(
      SoShape::getClassTypeId(),
      [](void* d, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
         const SoPrimitiveVertex*) { ++*static_cast<long*>(d); },
      &n);
  ca.apply(node);
  return n;
}

// Best time of `repeat` loads, in seconds; the triangles of the last.
double timeLoad(const std::string& path, int repeat, long& triangles) {
  double best = 1e30;
  for (int i = 0; i < repeat; i++) {
    const auto start = std::chrono::steady_clock::now();
    std::string problem;
    SoSeparator* loaded = loadSceneFile(path, &problem);
    loaded->ref();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    if (!problem.empty()) std::fprintf(stderr, "bspbench-import: %s\n", problem.c_str());
    if (i == repeat - 1) triangles = countTriangles(loaded);
    loaded->unref();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long wanted = 1000000;
  int repeat = 3;
  std::string work;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--work") && i + 1 < argc)
      work = argv[++i];
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::atol(argv[i]) > 0)
      wanted = std::atol(argv[i]);
    else {
      std::fprintf(stderr, "usage: bspbench-import [TRIANGLES] [--work DIR] [--repeat N]\n");
      return 2;
    }
  }
  bool own = false;
  if (work.empty()) {
    char name[] = "/tmp/bspbench-import-XXXXXX";
    if (!mkdtemp(name)) return 1;
    work = name;
    own = true;
  }
  SoDB::init();
  const int columns = 500;
  const Grid grid{columns, int((wanted / 2 + columns - 1) / columns)};
  const std::string iv = work + "/grid.iv", obj = work + "/grid.obj", ply = work + "/grid.ply";
  writeInventor(grid, iv);
  writeObj(grid, obj);
  writePly(grid, ply);

  long tIv = 0, tObj = 0, tPly = 0;
  const double sIv = timeLoad(iv, repeat, tIv);
  const double sObj = timeLoad(obj, repeat, tObj);
  const double sPly = timeLoad(ply, repeat, tPly);
  std::printf("triangles %d, best of %d loads\n", grid.triangleCount(), repeat);
  std::printf("  %-18s %8.3f s  %ld triangles\n", "Inventor (Coin)", sIv, tIv);
  std::printf("  %-18s %8.3f s  %ld triangles  ratio %.2f\n", "OBJ (Assimp)", sObj, tObj, sObj / sIv);
  std::printf("  %-18s %8.3f s  %ld triangles  ratio %.2f\n", "binary PLY (Assimp)", sPly, tPly,
              sPly / sIv);
  if (own) {
    for (const std::string& f : {iv, obj, ply}) unlink(f.c_str());
    rmdir(work.c_str());
  }
  const bool counts = tIv == grid.triangleCount() && tObj == tIv && tPly == tIv;
  if (!counts) std::fprintf(stderr, "bspbench-import: the three files gave different counts\n");
  return counts ? 0 : 1;
}
