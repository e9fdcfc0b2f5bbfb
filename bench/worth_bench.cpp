// bspbench-worth: how long the figures of a built tree take on a large
// scene, apart from the build.
//
//   bspbench-worth FILE [--strategy NAME] [--seed K] [--rays N] [--portable]
//
// Builds FILE as the inspector does (no emission), then times treeWorth
// (every leaf's cell, the containment of its triangles, ray cost,
// point-location depth, shape) and castRays (N seeded rays, front to back
// on the worker pool, with the packing of the leaves for the quick ray
// test; also in processor seconds, and the packing's size). Prints one
// line of key=value pairs. --portable casts the rays with the portable
// code of the quick ray test instead of the AVX-512 code.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "bsp/bsp_tree.h"
#include "explore/ray_triangles.h"
#include "explore/tree_worth.h"
#include "pipeline/pipeline.h"
#include "pipeline/run_options.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor seconds spent by the whole process, on every thread: on a
// shared machine, less swayed by others' load than the wall clock.
double processorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, strategy = "exhaustive";
  unsigned seed = 1;
  int rays = 0;
  bool portable = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--strategy") && i + 1 < argc) strategy = argv[++i];
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = static_cast<unsigned>(std::atol(argv[++i]));
    else if (!std::strcmp(argv[i], "--rays") && i + 1 < argc) rays = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--portable")) portable = true;
    else if (argv[i][0] != '-' && file.empty()) file = argv[i];
    else file.clear(), i = argc;
  }
  const std::optional<int> chosen = strategyByName(strategy);
  if (file.empty() || !chosen) {
    std::fprintf(stderr, "usage: bspbench-worth FILE [--strategy NAME] [--seed K] [--rays N] [--portable]\n");
    return 2;
  }
  initSceneLibrary();
  PipelineSettings settings;
  settings.overrides.strategy = *chosen;
  settings.overrides.seed = seed;
  settings.emission = false;
  const std::unique_ptr<BuiltScene> built = runPipeline(file, settings);
  if (!built || !built->tree) {
    std::fprintf(stderr, "bspbench-worth: %s: nothing built\n", file.c_str());
    return 1;
  }
  const BspTree& tree = *built->tree;
  double start = now();
  const TreeWorth worth = treeWorth(tree, tree.sah);
  const double worthMs = 1000 * (now() - start);
  std::printf("RESULT strategy=%s triangles=%d nodes=%d build_ms=%.1f worth_ms=%.1f ray_cost=%.4f "
              "point_depth=%.4f volume_error=%.3g cells_hold=%d",
              strategy.c_str(), tree.bspVertexCount / 3, tree.nodeCount, built->times.buildMs, worthMs,
              worth.rayCost, worth.pointDepth, worth.leafVolumeError, worth.trianglesInCells ? 1 : 0);
  if (rays > 0) {
    RayTriangles::usePortableCode(portable);
    start = now();
    const double cpuStart = processorSeconds();
    const RayStats r = castRays(tree, rays, seed, false);
    const double raysMs = 1000 * (now() - start), raysCpu = processorSeconds() - cpuStart;
    std::printf(
        " code=%s rays=%d rays_ms=%.1f rays_cpu_s=%.2f rays_per_second=%.0f visits_mean=%.2f tests_mean=%.2f packed_mb=%.1f",
        portable ? "portable" : "best", r.rays, raysMs, raysCpu, r.raysPerSecond, r.visitsMean, r.testsMean, double(r.packedBytes) / 1e6);
  }
  std::printf("\n");
  return 0;
}
