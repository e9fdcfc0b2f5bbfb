// bspbench: times the phases of the program (harvest, build with each
// selection, emission) on generated mazes and the shared scenes, compares
// the fast selections with the literal ones, and reports memory.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "bsp/bsp_tree.h"
#include "measure.h"
#include "options.h"
#include "picture_time.h"
#include "report.h"
#include "run_case.h"
#include "scene_files.h"

namespace {

// The 1-minute load average, to show how busy the machine was.
std::string loadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "unknown";
  char buf[64] = "";
  const bool ok = std::fscanf(f, "%63s", buf) == 1;
  std::fclose(f);
  return ok ? buf : "unknown";
}

const int kSelections[] = {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE};

void progress(const std::string& scene, const char* what, const CaseResult& r) {
  std::fprintf(stderr, "  %-28s %-24s %s  build %.3f s\n", scene.c_str(), what,
               r.ok ? "ok    " : "FAILED", r.buildSeconds);
}

// Every scene with every selection, one child process per case.
std::vector<PhaseRow> measurePhases(const std::vector<BenchScene>& scenes) {
  std::vector<PhaseRow> rows;
  for (const BenchScene& scene : scenes)
    for (int strategy : kSelections) {
      CaseJob job;
      job.file = scene.file;
      job.strategy = strategy;
      rows.push_back({scene.label, selectionName(strategy), measureInChild(job)});
      progress(scene.label, selectionName(strategy), rows.back().result);
    }
  return rows;
}

// Build times of cases run in turns (the exhaustive build uses every core
// and feels the machine's swings most): the median run of each.
std::vector<CaseResult> medianBuildsInTurn(const std::vector<std::pair<std::string, CaseJob>>& cases,
                                           int times) {
  std::vector<CaseJob> jobs;
  for (const auto& c : cases) jobs.push_back(c.second);
  return mediansInTurn(jobs, times, &CaseResult::buildSeconds, [&](size_t j, const CaseResult& r) {
    progress(cases[j].first, selectionName(cases[j].second.strategy), r);
  });
}

CaseJob buildJob(const BenchScene& scene, int strategy, bool emit) {
  CaseJob job;
  job.file = scene.file;
  job.strategy = strategy;
  job.emit = emit;
  return job;
}

constexpr int CURVED_RUNS = 5, GROWTH_RUNS = 3;

// Literal and fast selection on one scene, same seed. The fast side is
// short and noisy, so it is run three times and its median taken.
// With `rootOnly` both build only the root's selection (depth limit 2):
// the plain exhaustive selection would take hours on a whole large tree.
RatioRow compareSelections(const BenchScene& scene, int strategy, double target,
                           bool rootOnly = false) {
  CaseJob job;
  job.file = scene.file;
  job.strategy = strategy;
  job.emit = false;
  if (rootOnly) job.maxDepth = 2;
  RatioRow row;
  row.what = std::string(selectionName(strategy)) + ", " + scene.label + (rootOnly ? ", root node" : "");
  row.target = target;
  row.fast = medianOf(job, 3);
  progress(scene.label, (std::string(selectionName(strategy)) + " fast").c_str(), row.fast);
  job.literal = true;
  row.literal = measureInChild(job);
  progress(scene.label, (std::string(selectionName(strategy)) + " literal").c_str(), row.literal);
  return row;
}

const CaseResult* findRow(const std::vector<PhaseRow>& rows, const std::string& scene,
                          const char* selection) {
  for (const PhaseRow& r : rows)
    if (r.scene == scene && r.selection == selection) return &r.result;
  return nullptr;
}

// The program `name` beside this one.
std::string besideSelf(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + name;
}

// The time to the picture on the 1M maze, and the rebuild from the kept
// harvest against the first load. The viewer's first frame may take at
// most 1.3 times the sum of the inspector's phases.
int runPicture(const BenchOptions& o) {
  const std::string loadBefore = loadAverage();
  std::fprintf(stderr, "bspbench: generating the 1M maze in %s\n", o.workDir.c_str());
  const BenchScene maze = generateMaze(o.workDir, 1000000);
  // The machine's pace swings from minute to minute: the inspector and
  // the viewer run in turns, and each figure is the median of its runs.
  constexpr int kTurns = 3;
  std::vector<PictureTime> turns;
  for (int k = 0; k < kTurns; ++k) {
    std::fprintf(stderr, "bspbench: time to the picture, turn %d of %d\n", k + 1, kTurns);
    turns.push_back(measurePictureTime(besideSelf("bspmaze"), besideSelf("bspmaze-inspect"), maze.file));
    if (!turns.back().ok) break;
  }
  PictureTime p = turns.back();
  if (p.ok) {
    auto median = [&](double PictureTime::*field) {
      std::vector<double> v;
      for (const PictureTime& t : turns) v.push_back(t.*field);
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    for (double PictureTime::*f : {&PictureTime::readS, &PictureTime::harvestS, &PictureTime::buildS,
                                   &PictureTime::emitS, &PictureTime::firstFrameS})
      p.*f = median(f);
  }
  std::fprintf(stderr, "bspbench: rebuild from the kept harvest\n");
  const RebuildTime r = measureRebuild(maze.file);
  std::printf("Load average (1 min) %s at the start, %s at the end, on %u cores.\n\n",
              loadBefore.c_str(), loadAverage().c_str(), std::thread::hardware_concurrency());
  std::printf("## Time to the picture, %s (%lld triangles)\n\nMedians of %zu runs each, in turns.\n\n",
              maze.label.c_str(), maze.triangles, turns.size());
  bool met = false;
  if (p.ok) {
    met = p.ratio() <= 1.3;
    std::printf("| read s | harvest s | build s | emit s | sum s | viewer's first frame s | ratio |\n"
                "|--:|--:|--:|--:|--:|--:|--:|\n"
                "| %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f x (target <= 1.3 x)%s |\n\n",
                p.readS, p.harvestS, p.buildS, p.emitS, p.phasesS(), p.firstFrameS, p.ratio(),
                met ? "" : "  MISSED");
  } else {
    std::printf("Not measured: %s.\n\n", p.error.c_str());
  }
  if (r.ok) {
    std::printf("## Rebuild from the kept harvest (the viewer's r)\n\n"
                "First load (read, harvest, build, emission, harvest kept) %.2f s; rebuild from the "
                "kept harvest (build and emission, another seed) %.2f s: %.2f of the first load. "
                "The kept harvest holds %.1f bytes per triangle (%d triangles).\n\n",
                r.firstLoadS, r.rebuildS, r.rebuildS / r.firstLoadS, r.keptBytesPerTriangle, r.triangles);
  }
  // Timing targets are reported, not enforced; a case that did not run is.
  return p.ok && r.ok ? 0 : 1;
}

int runDriver(const BenchOptions& o) {
  if (o.picture) return runPicture(o);
  const std::string loadBefore = loadAverage();
  std::fprintf(stderr, "bspbench: generating mazes in %s\n", o.workDir.c_str());
  std::vector<BenchScene> mazes;
  for (long long n : {1000LL, 20000LL, 100000LL, 1000000LL}) {
    if (o.quick && n > 1000) break;
    if (n == 1000000 && !o.withMillion) break;
    mazes.push_back(generateMaze(o.workDir, n));
  }
  std::fprintf(stderr, "bspbench: generating sphere scenes\n");
  std::vector<BenchScene> spheres;
  for (int n : o.quick ? std::vector<int>{2} : std::vector<int>{40, 100, 200, 1000}) {
    if (n == 1000 && !o.withMillion) break;
    spheres.push_back(generateSpheres(o.workDir, n));
  }
  std::vector<BenchScene> scenes = mazes;
  scenes.insert(scenes.end(), spheres.begin(), spheres.end());
  const BenchScene* connector = nullptr;
  std::vector<BenchScene> shared;
  if (o.shared && !o.quick) shared = sharedScenes(o.scenesDir);
  for (const BenchScene& s : shared) {
    scenes.push_back(s);
    if (s.file.find("DSUB") != std::string::npos) connector = &s;
  }

  std::fprintf(stderr, "bspbench: phases\n");
  const std::vector<PhaseRow> phases = measurePhases(scenes);

  // Literal selections only on small mazes: at 100k they would take hours.
  // The targets are set for the 20k maze; the smoke run only compares.
  const bool full = mazes.size() > 1;
  const BenchScene& ratioScene = full ? mazes[1] : mazes[0];
  std::fprintf(stderr, "bspbench: literal against fast selections\n");
  std::vector<RatioRow> ratios = {
      compareSelections(ratioScene, STRATEGY_EXHAUSTIVE, full ? 100 : 0),
      compareSelections(ratioScene, STRATEGY_SAMPLED, full ? 5 : 0)};
  // Curved geometry: the whole tree of the smoke run's spheres; on the
  // 100-sphere scene and the connector, the root's selection.
  if (!full) {
    ratios.push_back(compareSelections(spheres[0], STRATEGY_EXHAUSTIVE, 0));
  } else {
    ratios.push_back(compareSelections(spheres[1], STRATEGY_EXHAUSTIVE, 500, true));
    if (connector) ratios.push_back(compareSelections(*connector, STRATEGY_EXHAUSTIVE, 500, true));
  }

  std::vector<MemoryRow> memory;
  if (o.textureMemory && !o.quick) {
    std::fprintf(stderr, "bspbench: texture memory\n");
    for (int size : {256, 2048}) {
      const BenchScene scene = generateMaze(o.workDir, 20000, size);
      CaseJob job;
      job.file = scene.file;
      memory.push_back({scene.label + (size == 256 ? ", 256 px textures" : ""),
                        measureInChild(job)});
      progress(memory.back().scene, "exhaustive", memory.back().result);
    }
  }

  std::printf("Load average (1 min) %s at the start, %s at the end, on %u cores.\n\n",
              loadBefore.c_str(), loadAverage().c_str(), std::thread::hardware_concurrency());
  std::printf("## Phases\n\nOne child process per case; peak RSS is the whole case's "
              "(reading, harvest, build, emission).\n\n");
  printPhaseTable(phases);
  std::printf("## Literal against fast selections (selection time, same seed)\n\n");
  const bool ratiosMet = printRatioTable(ratios);

  bool growthMet = true;
  if (mazes.size() > 2) {
    const BenchScene& big = mazes.back();
    const CaseResult* a = findRow(phases, mazes[1].label, "exhaustive");
    const CaseResult* b = findRow(phases, big.label, "exhaustive");
    if (a && b) {
      std::printf("## Growth of the reference build\n\n");
      growthMet = printGrowth({mazes[1].label, big.label, *a, *b, 1.3});
    }
  }
  // Curved geometry: exhaustive against sampled on the 200-sphere scene,
  // growth from 40 spheres to 1000, memory per triangle at a million.
  bool curvedMet = true;
  if (spheres.size() > 2) {
    const BenchScene& mid = spheres[2];
    std::printf("## Curved geometry\n\n");
    const std::vector<CaseResult> pair = medianBuildsInTurn(
        {{mid.label, buildJob(mid, STRATEGY_EXHAUSTIVE, false)}, {mid.label, buildJob(mid, STRATEGY_SAMPLED, false)}},
        CURVED_RUNS);
    const CaseResult &ex = pair[0], &sa = pair[1];
    if (ex.ok && sa.ok && sa.buildSeconds > 0) {
      const double r = ex.buildSeconds / sa.buildSeconds;
      const bool met = r <= 3;
      curvedMet = curvedMet && met;
      std::printf("Exhaustive build %.3f s against sampled %.3f s on %s (medians of %d runs each, in "
                  "turns): %.1f x (target <= 3 x)%s\n\n",
                  ex.buildSeconds, sa.buildSeconds, mid.label.c_str(), CURVED_RUNS, r, met ? "" : "  MISSED");
    }
    if (spheres.size() > 3) {
      const BenchScene &small = spheres[0], &large = spheres.back();
      const std::vector<CaseResult> ends = medianBuildsInTurn(
          {{small.label, buildJob(small, STRATEGY_EXHAUSTIVE, true)},
           {large.label, buildJob(large, STRATEGY_EXHAUSTIVE, true)}},
          GROWTH_RUNS);
      std::printf("Medians of %d runs each, in turns:\n\n", GROWTH_RUNS);
      curvedMet = printGrowth({small.label, large.label, ends[0], ends[1], 1.2}) && curvedMet;
    }
  }
  std::vector<MemoryRow> perTriangle;
  if (o.withMillion && !o.quick) {
    for (const BenchScene* s : {&mazes.back(), &spheres.back()}) {
      const CaseResult* r = findRow(phases, s->label, "exhaustive");
      if (r) perTriangle.push_back({s->label, *r});
    }
    std::printf("## Peak memory per input triangle (reference build, whole case)\n\n");
    curvedMet = printPerTriangleMemory(perTriangle, 1200) && curvedMet;
  }
  if (!memory.empty()) {
    std::printf("## Texture memory (reference configuration)\n\n");
    printMemoryTable(memory);
  }

  bool allOk = true;
  for (const PhaseRow& r : phases) allOk = allOk && r.result.ok;
  std::printf("Targets: ratios %s, growth %s, curved and memory %s; cases %s.\n",
              ratiosMet ? "met" : "MISSED", growthMet ? "met" : "MISSED",
              curvedMet ? "met" : "MISSED", allOk ? "all ran" : "SOME FAILED");
  // Timing targets are reported, not enforced: a loaded machine must not
  // fail the run. Failed cases and different trees do.
  bool sameTrees = true;
  for (const RatioRow& r : ratios) sameTrees = sameTrees && r.literal.signature == r.fast.signature;
  return allOk && sameTrees ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  BenchOptions options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "bspbench: %s\nTry 'bspbench --help' for more information.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kBenchUsage, stdout);
    return 0;
  }
  try {
    if (options.runCase) {
      const CaseResult r = runCase(options.job);
      std::printf("%s\n", formatResult(r).c_str());
      return r.ok ? 0 : 1;
    }
    return runDriver(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bspbench: %s\n", e.what());
    return 1;
  }
}
