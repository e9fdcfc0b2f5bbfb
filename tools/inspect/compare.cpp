#include "compare.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "bsp/bsp_tree.h"
#include "inspect_run.h"

namespace {

int setParameter(BuildOverrides& o, const std::string& name, int value) {
  if (name == "max-depth")
    o.maxDepth = value;
  else if (name == "min-split-vertices")
    o.minSplitVertices = value;
  else if (name == "balance-weight")
    o.balanceWeight = value;
  else if (name == "cut-weight")
    o.cutWeight = value;
  else
    o.candidates = value;
  return value;
}

// The selection a single run would use: the override or the configuration's.
int strategyInEffect(const InspectOptions& o) {
  if (o.strategy) return *o.strategy;
  return buildParameters(*o.config).splitterStrategy;
}

using Figure = std::function<double(const SeriesRun&)>;

struct Column {
  const char* name;
  Figure value;
  const char* format;  // of one value
};

// With measured rays, their figures join the columns.
bool raysCast = false;

const std::vector<Column>& columns() {
  static const std::vector<Column> list = {
      {"triangles after", [](const SeriesRun& r) { return double(r.figures.bspPoly); }, "%.0f"},
      {"growth", [](const SeriesRun& r) { return r.figures.growth; }, "%.4f"},
      {"nodes", [](const SeriesRun& r) { return double(r.figures.nodes); }, "%.0f"},
      {"leaves", [](const SeriesRun& r) { return double(r.figures.leaves); }, "%.0f"},
      {"depth reached", [](const SeriesRun& r) { return double(r.figures.depthReached); },
       "%.0f"},
      {"split fraction", [](const SeriesRun& r) { return r.figures.splitFraction; }, "%.4f"},
      {"triangles per leaf, median",
       [](const SeriesRun& r) { return r.figures.leafTriangles.median; }, "%.1f"},
      {"triangles per leaf, mean", [](const SeriesRun& r) { return r.figures.leafTriangles.mean; },
       "%.2f"},
      {"triangles per leaf, max", [](const SeriesRun& r) { return r.figures.leafTriangles.max; },
       "%.0f"},
      {"mean leaf level", [](const SeriesRun& r) { return r.figures.meanLeafLevel; }, "%.3f"},
      {"ray cost", [](const SeriesRun& r) { return r.figures.worth.rayCost; }, "%.3f"},
      {"point-location depth", [](const SeriesRun& r) { return r.figures.worth.pointDepth; }, "%.3f"},
      {"balance", [](const SeriesRun& r) { return r.figures.worth.balance; }, "%.3f"},
      {"depth merit", [](const SeriesRun& r) { return r.figures.worth.depthMerit; }, "%.3f"},
      {"build ms", [](const SeriesRun& r) { return r.buildMs; }, "%.1f"},
  };
  static const std::vector<Column> withRays = [] {
    std::vector<Column> l = list;
    l.insert(l.end() - 1, {"visits per ray", [](const SeriesRun& r) { return r.figures.rays.visitsMean; }, "%.2f"});
    l.insert(l.end() - 1, {"tests per ray", [](const SeriesRun& r) { return r.figures.rays.testsMean; }, "%.1f"});
    return l;
  }();
  return raysCast ? withRays : list;
}

// "median (min to max)", or the one value when all are equal.
std::string cell(const std::vector<const SeriesRun*>& runs, const Column& c) {
  std::vector<double> values;
  for (const SeriesRun* r : runs) values.push_back(c.value(*r));
  const Spread s = spreadOf(values);
  if (s.min == s.max) return format(c.format, s.median);
  return format(c.format, s.median) + " (" + format(c.format, s.min) + "–" +
         format(c.format, s.max) + ")";
}

std::string markdownRow(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& c : cells) row += " " + c + " |";
  return row + "\n";
}

std::string markdownRule(size_t n) {
  std::string row = "|---|";
  for (size_t k = 1; k < n; k++) row += "---:|";
  return row + "\n";
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::vector<unsigned> seedsFor(int strategy, unsigned first, int runs) {
  if (strategy != STRATEGY_RANDOM && strategy != STRATEGY_SAMPLED) return {first};
  std::vector<unsigned> seeds;
  for (int k = 0; k < runs; k++) seeds.push_back(first + static_cast<unsigned>(k));
  return seeds;
}

bool runSeries(const InspectOptions& o, Series& series, std::string& error, bool showProgress) {
  std::unique_ptr<LoadedScene> scene = loadScene(o.scene, FileCheck::Strict, nullptr, readSettingsFor(o.read, o));
  // A file that reads but holds nothing to partition is reported as such
  // (a warning, status 0), a file that cannot be read is an error.
  if (scene->unreadable()) {
    error = scene->problem;
    return false;
  }
  // Every build reads the same loaded graph; none emits.
  PipelineSettings settings = inspectSettings(o);
  settings.emission = false;
  settings.keepLoaded = true;
  auto build = [&](int strategy, unsigned seed, const std::optional<int>& value) {
    settings.overrides = o;
    settings.overrides.strategy = strategy;
    settings.overrides.seed = seed;
    if (value) setParameter(settings.overrides, o.sweep->parameter, *value);
    return partitionScene(*scene, settings);
  };
  series.scene = o.scene;
  series.config = o.config->name;
  series.selections = o.compare.empty() ? std::vector<int>{strategyInEffect(o)} : o.compare;
  series.sweep = o.sweep;
  series.values.clear();
  if (o.sweep)
    for (int v = o.sweep->from; v <= o.sweep->to; v += o.sweep->step) {
      series.values.push_back(v);
      if (v > o.sweep->to - o.sweep->step) break;  // no overflow past INT_MAX
    }
  const unsigned first = o.seed ? *o.seed : 1;
  const int runs = o.runs ? *o.runs : kDefaultRuns;

  std::vector<std::optional<int>> values;
  if (series.values.empty()) values.push_back(std::nullopt);
  for (int v : series.values) values.push_back(v);
  size_t total = 0;
  for (int s : series.selections) total += values.size() * seedsFor(s, first, runs).size();

  // One build first, not kept: the first build of a process pays for
  // memory the later ones reuse, which would make its time an outlier.
  build(series.selections.front(), first, std::nullopt);
  for (const std::optional<int>& value : values)
    for (int strategy : series.selections)
      for (unsigned seed : seedsFor(strategy, first, runs)) {
        if (showProgress)
          std::fprintf(stderr, "\r\033[Kbuild %zu of %zu: %s, seed %u", series.runs.size() + 1,
                       total, strategyName(strategy), seed);
        const std::unique_ptr<BuiltScene> built = build(strategy, seed, value);
        SeriesRun run;
        run.strategy = strategy;
        run.seed = seed;
        run.value = value;
        run.figures = treeFigures(*built->tree, o.rays.value_or(0), first, o.checkRays);
        raysCast = o.rays.has_value();
        run.harvestMs = built->times.harvestMs;
        run.buildMs = built->times.buildMs;
        series.origPoly = run.figures.origPoly;
        series.runs.push_back(std::move(run));
      }
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  return true;
}

std::vector<const SeriesRun*> runsOf(const Series& series, int strategy,
                                     std::optional<int> value) {
  std::vector<const SeriesRun*> list;
  for (const SeriesRun& r : series.runs)
    if (r.strategy == strategy && r.value == value) list.push_back(&r);
  return list;
}

std::string comparisonTable(const Series& series) {
  std::vector<std::string> head = {"figure (median and range)"};
  for (int s : series.selections) head.push_back(strategyName(s));
  std::string table = markdownRow(head) + markdownRule(head.size());
  std::vector<std::string> count = {"runs (seeds)"};
  for (int s : series.selections) {
    const auto runs = runsOf(series, s);
    count.push_back(runs.size() == 1
                        ? format("1 (%u)", runs.front()->seed)
                        : format("%zu (%u–%u)", runs.size(), runs.front()->seed,
                                 runs.back()->seed));
  }
  table += markdownRow(count);
  for (const Column& c : columns()) {
    std::vector<std::string> row = {c.name};
    for (int s : series.selections) row.push_back(cell(runsOf(series, s), c));
    table += markdownRow(row);
  }
  return table;
}

std::string sweepTable(const Series& series) {
  std::vector<std::string> head = {series.sweep->parameter, "selection", "runs"};
  for (const Column& c : columns()) head.push_back(c.name);
  std::string table = markdownRow(head) + markdownRule(head.size());
  for (int v : series.values)
    for (int s : series.selections) {
      const auto runs = runsOf(series, s, v);
      std::vector<std::string> row = {std::to_string(v), strategyName(s),
                                      std::to_string(runs.size())};
      for (const Column& c : columns()) row.push_back(cell(runs, c));
      table += markdownRow(row);
    }
  return table;
}

std::string seriesCsv(const Series& series) {
  std::string csv =
      "scene,configuration,strategy,seed,depth_limit,min_split_vertices,candidates,"
      "orig_poly,bsp_poly,growth,nodes,inner_nodes,leaves,leaves_no_plane,empty_leaves,"
      "depth_reached,triangles_split,split_fraction,pieces_stored,pieces_degenerate,"
      "improper_dropped,leaf_triangles_min,leaf_triangles_median,leaf_triangles_mean,"
      "leaf_triangles_max,mean_leaf_level,texture_groups,harvest_ms,build_ms,balance_weight,"
      "cut_weight,ray_cost,point_location_depth,balance,depth_merit,ray_visits_mean,ray_tests_mean\n";
  for (const SeriesRun& r : series.runs) {
    const TreeFigures& f = r.figures;
    csv += csvField(series.scene) + "," + csvField(series.config) + "," + f.strategy + "," +
           format("%u,%d,%d,%d,%d,%d,%.6f,%d,%d,%d,%d,%d,%d,%ld,%.6f,%ld,%ld,%ld,"
                  "%g,%g,%.6f,%g,%.6f,%d,%.3f,%.3f",
                  r.seed, f.depthLimit, f.minSplitVertices, f.candidateCount, f.origPoly,
                  f.bspPoly, f.growth, f.nodes, f.innerNodes, f.leaves, f.leavesNoPlane,
                  f.emptyLeaves, f.depthReached, f.trianglesSplit, f.splitFraction,
                  f.piecesStored, f.piecesDegenerate, f.improperDropped, f.leafTriangles.min,
                  f.leafTriangles.median, f.leafTriangles.mean, f.leafTriangles.max,
                  f.meanLeafLevel, f.textureGroups, r.harvestMs, r.buildMs) +
           format(",%d,%d,%.6f,%.6f,%.6f,%.6f,%.4f,%.4f\n", f.balanceWeight, f.cutWeight, f.worth.rayCost,
                  f.worth.pointDepth, f.worth.balance, f.worth.depthMerit, f.rays.visitsMean, f.rays.testsMean);
  }
  return csv;
}
