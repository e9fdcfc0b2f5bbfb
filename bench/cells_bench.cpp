// bspbench-cells: the memory of walking a tree's cells on a chain of
// single-child levels, the shape where every cell has as many faces as
// there are levels above it.
//
//   bspbench-cells [--levels SHORT,LONG] [--limit RATIO]
//
// Each chain is walked in a child process of its own (a fresh heap and a
// peak of its own): the figures of the tree (treeWorth) and a walk of every
// node's cell (walkCells). The chain's planes touch a sphere at points
// spread over it, each tilted its own way, and the triangles lie on the
// sphere's inner side of every plane, so each split leaves one child.
// Prints each chain's peak resident memory, the part of it the walk
// added, and the time, then the ratios of the long chain to the short one.
// Exits 1 when the peak ratio is above RATIO (default 2 for 1000 against
// 250 levels): memory linear in the depth adds a few hundred kilobytes at
// 1000 levels, where keeping every level's cells costs about a hundred
// megabytes.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bsp/bsp_tree.h"
#include "child_process.h"
#include "explore/tree_worth.h"
#include "peak_memory.h"

namespace {

// A chain of `levels` levels: levels - 1 inner nodes, each split by the
// plane of a triangle touching the sphere of radius 100 with its normal
// towards the centre, and a leaf at the end that holds every triangle.
void buildChain(BspTree& tree, int levels) {
  const int n = std::max(1, levels - 1);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  const double radius = 100.0, size = 0.02;
  std::vector<const SbVec3f*> corners;
  for (int k = 0; k < n; ++k) {
    // Points spread evenly over the sphere (a Fibonacci lattice).
    const double z = 1.0 - 2.0 * (k + 0.5) / n, r = std::sqrt(1.0 - z * z), phi = golden * k;
    const double nx = r * std::cos(phi), ny = r * std::sin(phi), nz = z;
    // Two directions in the tangent plane.
    const double ax = std::fabs(nx) < 0.6 ? 1 : 0, ay = ax ? 0 : 1;
    double ux = ny * 0 - nz * ay, uy = nz * ax - nx * 0, uz = nx * ay - ny * ax;
    const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= ul, uy /= ul, uz /= ul;
    const double vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
    const double cx = radius * nx, cy = radius * ny, cz = radius * nz;
    // Counter-clockwise seen from the centre: the normal points inwards,
    // and the other triangles lie in front of the plane.
    const SbVec3f a{float(cx), float(cy), float(cz)};
    const SbVec3f b{float(cx + size * vx), float(cy + size * vy), float(cz + size * vz)};
    const SbVec3f c{float(cx + size * ux), float(cy + size * uy), float(cz + size * uz)};
    corners.push_back(tree.newPoint(a));
    corners.push_back(tree.newPoint(b));
    corners.push_back(tree.newPoint(c));
  }
  BspNode* node = tree.root;
  tree.nodeCount = 1;
  for (int k = 0; k + 1 < levels; ++k) {
    for (int j = 0; j < 3; ++j) node->splitPoints[j] = corners[size_t(3 * k + j)];
    node->childFlags = HAS_FRONT;
    node->front = tree.newNode();
    node = node->front;
    ++tree.nodeCount;
  }
  node->leafTriangles.assign(corners.begin(), corners.end());
}

int walkOne(int levels) {
  BspTree tree;
  buildChain(tree, levels);
  const long before = residentKiB();
  const auto start = std::chrono::steady_clock::now();
  const TreeWorth w = treeWorth(tree, tree.sah);
  size_t cells = 0, faces = 0;
  walkCells(tree, [&](const BspNode&, int, const ConvexCell& cell) {
    ++cells;
    faces = std::max(faces, cell.faces());
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = peakResidentKiB();
  std::printf("levels=%d peak_kib=%ld walk_kib=%ld seconds=%.3f cells=%zu most_faces=%zu volume_error=%.3g "
              "cells_hold=%d\n",
              levels, peak, std::max(0L, peak - before), seconds, cells, faces, w.leafVolumeError,
              w.trianglesInCells ? 1 : 0);
  return w.valid && w.leafVolumeError < 1e-6 ? 0 : 1;
}

struct Figures {
  long peak = 0, walk = 0;
  double seconds = 0;
  bool ok = false;
};

Figures runChild(int levels) {
  const ChildOutput out = runSelf({"--one", std::to_string(levels)});
  std::fputs(out.stdoutText.c_str(), stdout);
  Figures f;
  const char* s = out.stdoutText.c_str();
  f.ok = out.status == 0 && std::sscanf(std::strstr(s, "peak_kib=") ? std::strstr(s, "peak_kib=") : "",
                                        "peak_kib=%ld walk_kib=%ld seconds=%lf", &f.peak, &f.walk,
                                        &f.seconds) == 3;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int shortLevels = 250, longLevels = 1000;
  double limit = 2.0;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--one") && i + 1 < argc) return walkOne(std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--levels") && i + 1 < argc &&
        std::sscanf(argv[++i], "%d,%d", &shortLevels, &longLevels) == 2 && shortLevels > 0 && longLevels > 0)
      continue;
    if (!std::strcmp(argv[i], "--limit") && i + 1 < argc && (limit = std::atof(argv[++i])) > 0) continue;
    std::fprintf(stderr, "usage: bspbench-cells [--levels SHORT,LONG] [--limit RATIO]\n");
    return 2;
  }
  const Figures a = runChild(shortLevels), b = runChild(longLevels);
  if (!a.ok || !b.ok) {
    std::fprintf(stderr, "bspbench-cells: a walk failed\n");
    return 1;
  }
  const double ratio = double(b.peak) / double(std::max(1L, a.peak));
  std::printf("RESULT peak_ratio=%.3f walk_growth_kib=%ld,%ld time_ratio=%.2f limit=%.2f\n", ratio, a.walk,
              b.walk, a.seconds > 0 ? b.seconds / a.seconds : 0.0, limit);
  return ratio <= limit ? 0 : 1;
}
