/*
 * Builds BSP trees from one loaded scene for each selection, seed and sweep value, then reports
 * the runs as Markdown tables, CSV, a verdict and JSON. runSeries fills a Series, and every report
 * function reads it afterwards. A Column pairs a figure with its name, key and format. runsOf
 * picks a selection's runs at one value, spreadOver reduces them to a median and range, and
 * verdictAt picks the lowest median per claim, counting near values as ties. sweepTable and
 * sweepJson read series.sweep, so they need a series built with a sweep.
 */
#include "compare.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include <Inventor/SbBox3f.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include "bsp/bsp_tree.h"
#include "inspect_run.h"
#include "tree_stats.h"

namespace {

// Maps a sweep parameter's name to its override field, and any name not listed sets the candidate
// count. Returns the value it stored.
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
  // The command-line strategy wins; otherwise the configuration decides, so o.config must be set.
  if (o.strategy) return *o.strategy;
  return buildParameters(*o.config).splitterStrategy;
}

using Figure = std::function<double(const SeriesRun&)>;

// One figure of the reports: its row or column title, its key, how to read it from a run, and the
// printf format used for each value.
struct Column {
  const char* name;
  const char* key;  // as in the CSV file and the JSON object
  Figure value;
  const char* format;  // of one value
};

// A share from 0 to 1 as a percentage with one decimal, e.g. 0.4567 gives "45.7%".
std::string percent(double share) { return format("%.1f%%", 100 * share); }

// The share of the triangles the leaves draw that a run's largest leaf
// draws.
double largestLeafShare(const SeriesRun& r) {
  // Sums the leaf sizes as the total, e.g. leaves of 10, 30 and 60 triangles with a maximum of 60
  // give 0.6. With no triangles at all it returns 0 rather than divide by zero.
  double all = 0;
  for (int n : r.figures.leafSizes) all += n;
  return all > 0 ? r.figures.leafTriangles.max / all : 0.0;
}

// The figures of the tables; with measured rays, theirs join them, and
// with checked rays the count that differ from the brute force.
std::vector<Column> columns(bool rays, bool checked, bool portals, bool pvs) {
  // Built once and then copied on each call, so the insertions below never change the shared list.
  // "build ms" stays last among these figures.
  static const std::vector<Column> list = {
      {"triangles after", "bsp_poly", [](const SeriesRun& r) { return double(r.figures.bspPoly); }, "%.0f"},
      {"growth", "growth", [](const SeriesRun& r) { return r.figures.growth; }, "%.4f"},
      {"nodes", "nodes", [](const SeriesRun& r) { return double(r.figures.nodes); }, "%.0f"},
      {"leaves", "leaves", [](const SeriesRun& r) { return double(r.figures.leaves); }, "%.0f"},
      {"depth reached", "depth_reached", [](const SeriesRun& r) { return double(r.figures.depthReached); },
       "%.0f"},
      {"split fraction", "split_fraction", [](const SeriesRun& r) { return r.figures.splitFraction; }, "%.4f"},
      {"triangles per leaf, median", "leaf_triangles_median",
       [](const SeriesRun& r) { return r.figures.leafTriangles.median; }, "%.1f"},
      {"triangles per leaf, mean", "leaf_triangles_mean",
       [](const SeriesRun& r) { return r.figures.leafTriangles.mean; }, "%.2f"},
      {"triangles per leaf, max", "leaf_triangles_max",
       [](const SeriesRun& r) { return r.figures.leafTriangles.max; }, "%.0f"},
      {"largest leaf's share of the triangles", "largest_leaf_share", largestLeafShare, "%.3f"},
      {"mean leaf level", "mean_leaf_level", [](const SeriesRun& r) { return r.figures.meanLeafLevel; }, "%.3f"},
      {"ray cost", "ray_cost", [](const SeriesRun& r) { return r.figures.worth.rayCost; }, "%.3f"},
      {"point-location depth", "point_location_depth",
       [](const SeriesRun& r) { return r.figures.worth.pointDepth; }, "%.3f"},
      {"balance", "balance", [](const SeriesRun& r) { return r.figures.worth.balance; }, "%.3f"},
      {"depth merit", "depth_merit", [](const SeriesRun& r) { return r.figures.worth.depthMerit; }, "%.3f"},
      {"build ms", "build_ms", [](const SeriesRun& r) { return r.buildMs; }, "%.1f"},
  };
  // Inserting at end() - 1 keeps build ms after the ray figures, while the portal and visible-set
  // figures below are appended after build ms.
  std::vector<Column> l = list;
  if (rays) {
    l.insert(l.end() - 1, {"visits per ray", "ray_visits_mean",
                           [](const SeriesRun& r) { return r.figures.rays.visitsMean; }, "%.2f"});
    l.insert(l.end() - 1, {"tests per ray", "ray_tests_mean",
                           [](const SeriesRun& r) { return r.figures.rays.testsMean; }, "%.1f"});
  }
  // The mismatch count exists only when rays were both cast and checked against the brute force.
  if (rays && checked)
    l.insert(l.end() - 1, {"rays unlike the brute force", "ray_mismatches",
                           [](const SeriesRun& r) { return double(r.figures.rays.mismatches); }, "%.0f"});
  // The portals and visible sets of each tree, after the build time.
  if (portals)
    l.push_back({"portals", "portals", [](const SeriesRun& r) { return double(r.portals ? r.portals->portals : 0); },
                 "%.0f"});
  // The portal time sits next to the portal count, and both read 0 for a run without portal
  // figures.
  if (portals)
    l.push_back({"portals ms", "portals_ms", [](const SeriesRun& r) { return r.portals ? r.portals->ms : 0.0; },
                 "%.1f"});
  if (pvs) {
    // Returns a reference to a static, default-constructed VisibleSets when the run has no
    // portals, so each column reads that empty object's values instead of dereferencing a null.
    auto visible = [](const SeriesRun& r) -> const VisibleSets& {
      static const VisibleSets none;
      return r.portals ? r.portals->visible : none;
    };
    // visible captures nothing, so copying it into each lambda is enough to keep it alive after
    // this function returns.
    l.push_back({"visible sets ms", "pvs_ms", [visible](const SeriesRun& r) { return visible(r).ms; }, "%.1f"});
    l.push_back({"visible leaves, mean", "pvs_mean_leaves",
                 [visible](const SeriesRun& r) { return visible(r).meanLeaves; }, "%.2f"});
    l.push_back({"visible leaves, max", "pvs_max_leaves",
                 [visible](const SeriesRun& r) { return double(visible(r).maxLeaves); }, "%.0f"});
    l.push_back({"share of the triangles drawn", "pvs_triangle_fraction",
                 [visible](const SeriesRun& r) { return visible(r).triangleFraction; }, "%.5f"});
  }
  return l;
}

// The columns this series can fill, derived from its own flags, so every report of one series
// shows the same figures.
std::vector<Column> columns(const Series& series) {
  return columns(series.rays > 0, series.checkRays, series.portals, series.pvs);
}

// Throws logic_error when the key is missing, e.g. "ray_tests_mean" in a series without rays. A
// caller must therefore ask only for figures that the series' flags enable.
Column column(const Series& series, const std::string& key) {
  for (const Column& c : columns(series))
    if (key == c.key) return c;
  throw std::logic_error("no figure " + key);
}

// Reads the column's figure from each run in order and reduces the values with spreadOf.
Spread spreadOver(const std::vector<const SeriesRun*>& runs, const Column& c) {
  std::vector<double> values;
  for (const SeriesRun* r : runs) values.push_back(c.value(*r));
  return spreadOf(values);
}

// "median (min to max)", or the one value when all are equal.
std::string cell(const std::vector<const SeriesRun*>& runs, const Column& c) {
  // Compares the raw doubles, not the printed text. With "%.0f", a median of 12 and a range of 10
  // to 15 gives "12 (10–15)".
  const Spread s = spreadOver(runs, c);
  if (s.min == s.max) return format(c.format, s.median);
  return format(c.format, s.median) + " (" + format(c.format, s.min) + "–" +
         format(c.format, s.max) + ")";
}

// {"a", "b"} gives "| a | b |\n".
std::string markdownRow(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& c : cells) row += " " + c + " |";
  return row + "\n";
}

// The first column is left-aligned and the rest right-aligned, e.g. n = 3 gives
// "|---|---:|---:|\n". Any n below 2 still yields the one left-aligned column.
std::string markdownRule(size_t n) {
  std::string row = "|---|";
  for (size_t k = 1; k < n; k++) row += "---:|";
  return row + "\n";
}

// Quotes a field only when it holds a comma, quote, newline or carriage return, and doubles its
// quotes: a"b becomes "a""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// Only the random and sampled strategies depend on their seed. Every other strategy is built once
// with the first seed, while those two get seeds first, first + 1, and so on, e.g. first 5 and 3
// runs give 5, 6, 7.
std::vector<unsigned> seedsFor(int strategy, unsigned first, int runs) {
  if (strategy != STRATEGY_RANDOM && strategy != STRATEGY_SAMPLED) return {first};
  std::vector<unsigned> seeds;
  for (int k = 0; k < runs; k++) seeds.push_back(first + static_cast<unsigned>(k));
  return seeds;
}

// Returns false with the scene's problem in error only when the file cannot be read. Otherwise it
// fills series and returns true.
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
  // Resets the overrides from the options on each call, so a sweep value set for one build does
  // not carry over to the next. It changes the shared settings captured by reference.
  auto build = [&](int strategy, unsigned seed, const std::optional<int>& value) {
    settings.overrides = o;
    settings.overrides.strategy = strategy;
    settings.overrides.seed = seed;
    if (value) setParameter(settings.overrides, o.sweep->parameter, *value);
    return partitionScene(*scene, settings);
  };
  series.scene = o.scene;
  series.config = o.config->name;
  // Without a comparison list, the series holds the single selection a plain run would use.
  series.selections = o.compare.empty() ? std::vector<int>{strategyInEffect(o)} : o.compare;
  series.sweep = o.sweep;
  series.rays = o.rays.value_or(0);
  // Checking rays means nothing when none are cast, so the flag is kept only with rays.
  series.checkRays = o.checkRays && series.rays > 0;
  series.portals = o.portals;
  series.pvs = o.pvs;
  series.values.clear();
  // Stops once the next step would pass `to`. With from 2, to 9 and step 3, the values are 2, 5
  // and 8, and it breaks at 8 because 8 > 9 - 3.
  if (o.sweep)
    for (int v = o.sweep->from; v <= o.sweep->to; v += o.sweep->step) {
      series.values.push_back(v);
      if (v > o.sweep->to - o.sweep->step) break;  // no overflow past INT_MAX
    }
  // Defaults: first seed 1, and kDefaultRuns runs per seeded selection.
  const unsigned first = o.seed ? *o.seed : 1;
  const int runs = o.runs ? *o.runs : kDefaultRuns;

  // With no sweep, one empty value makes the loops below run once and tags every run with nullopt,
  // as runsOf's callers expect.
  std::vector<std::optional<int>> values;
  if (series.values.empty()) values.push_back(std::nullopt);
  for (int v : series.values) values.push_back(v);
  size_t total = 0;
  // Only for the progress line: e.g. random with 5 seeds and one other selection at one value give
  // 5 + 1 = 6 builds.
  for (int s : series.selections) total += values.size() * seedsFor(s, first, runs).size();

  series.costMeasure = o.costMeasure.value_or(CostMeasure::Tests);
  series.costs.clear();
  // The cost images' camera: the loaded scene's, aimed as a single run
  // aims it, framing the first tree's triangles.
  SoPerspectiveCamera* camera = nullptr;
  // Creates the camera once, from the first tree that asks for a cost image, and frames that
  // tree's leaf triangles. Every later image reuses this view. An empty box leaves the camera as
  // aimCamera set it.
  auto addCost = [&](int strategy, const BspTree& tree) {
    if (!camera) {
      camera = static_cast<SoPerspectiveCamera*>(scene->camera->copy());
      camera->ref();
      aimCamera(camera, o);
      SbBox3f box;
      walkTree(tree, [&](const BspNode& node, int) {
        for (const SbVec3f* corner : node.leafTriangles) box.extendBy(*corner);
      });
      if (!box.isEmpty()) camera->viewBoundingBox(box, float(o.width) / float(o.height), 1.0f);
    }
    Series::Cost cost;
    cost.strategy = strategy;
    // Uses the same width / height aspect as the framing above, so the image matches the view
    // volume.
    cost.image = costImage(tree, camera->getViewVolume(float(o.width) / float(o.height)), o.width, o.height);
    cost.summary = summarizeCost(cost.image.values(series.costMeasure));
    series.costs.push_back(std::move(cost));
  };
  // Releases the copied camera on every way out of runSeries, exceptions included. It holds a
  // reference to the pointer because addCost sets the camera only later.
  struct Unref {
    SoPerspectiveCamera*& camera;
    ~Unref() {
      if (camera) camera->unref();
    }
  } unref{camera};

  // One build first, not kept: the first build of a process pays for
  // memory the later ones reuse, which would make its time an outlier.
  build(series.selections.front(), first, std::nullopt);
  // Runs are stored by value, then selection, then ascending seed. runsOf keeps this order, so
  // comparisonTable can read a selection's first and last seeds from its list.
  for (const std::optional<int>& value : values)
    for (int strategy : series.selections)
      for (unsigned seed : seedsFor(strategy, first, runs)) {
        // "\r\033[K" returns to the start of the line and erases it, so each build overwrites the
        // previous line of progress.
        if (showProgress)
          std::fprintf(stderr, "\r\033[Kbuild %zu of %zu: %s, seed %u", series.runs.size() + 1,
                       total, strategyName(strategy), seed);
        const std::unique_ptr<BuiltScene> built = build(strategy, seed, value);
        SeriesRun run;
        run.strategy = strategy;
        run.seed = seed;
        run.value = value;
        run.figures = treeFigures(*built->tree, series.rays, first, o.checkRays);
        run.harvestMs = built->times.harvestMs;
        run.buildMs = built->times.buildMs;
        if (o.portals) run.portals = portalFigures(*built->tree, o.inside, o.pvs, o.pvsFlood, false);
        // Every build reads the same scene, so the last run's count of original triangles stands
        // for all of them.
        series.origPoly = run.figures.origPoly;
        // At most one cost image per selection: from its first seed, and only when there is no
        // sweep value.
        if (!o.costImageFile.empty() && !value && seed == first) addCost(strategy, *built->tree);
        series.runs.push_back(std::move(run));
      }
  // Erases the progress line before anything else is printed.
  if (showProgress) std::fprintf(stderr, "\r\033[K");
  return true;
}

// Matches the optional value exactly, so nullopt finds the runs of a comparison without a sweep.
// The pointers stay valid only while series.runs is not changed.
std::vector<const SeriesRun*> runsOf(const Series& series, int strategy,
                                     std::optional<int> value) {
  std::vector<const SeriesRun*> list;
  for (const SeriesRun& r : series.runs)
    if (r.strategy == strategy && r.value == value) list.push_back(&r);
  return list;
}

// Rows: a header, the run count with its seed range (e.g. 5 runs of seeds 1 to 5 give "5 (1–5)"),
// a warning row when any selection barely partitions, then one row per column.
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
  // A tree that leaves most of the scene in one leaf, said before its
  // small figures are read as good ones.
  std::vector<std::string> warning = {"warning"};
  bool warned = false;
  for (int s : series.selections) {
    const bool barely = barelyPartitions(series, s);
    warning.push_back(barely ? "barely partitions: its largest leaf holds " +
                                   percent(largestLeafShareOf(series, s)) + " of the triangles"
                             : "");
    warned = warned || barely;
  }
  // The warning row is added only when at least one cell in it is not empty.
  if (warned) table += markdownRow(warning);
  for (const Column& c : columns(series)) {
    std::vector<std::string> row = {c.name};
    for (int s : series.selections) row.push_back(cell(runsOf(series, s), c));
    table += markdownRow(row);
  }
  return table;
}

// One row per sweep value and selection, with the run count and then every column's cell for those
// runs.
std::string sweepTable(const Series& series) {
  std::vector<std::string> head = {series.sweep->parameter, "selection", "runs"};
  for (const Column& c : columns(series)) head.push_back(c.name);
  std::string table = markdownRow(head) + markdownRule(head.size());
  for (int v : series.values)
    for (int s : series.selections) {
      const auto runs = runsOf(series, s, v);
      std::vector<std::string> row = {std::to_string(v), strategyName(s),
                                      std::to_string(runs.size())};
      for (const Column& c : columns(series)) row.push_back(cell(runs, c));
      table += markdownRow(row);
    }
  return table;
}

// The header always has the fixed fields, and the portal and visible-set fields are added only
// when the series measured them.
std::string seriesCsv(const Series& series) {
  std::string csv =
      "scene,configuration,strategy,seed,depth_limit,min_split_vertices,candidates,"
      "orig_poly,bsp_poly,growth,nodes,inner_nodes,leaves,leaves_no_plane,empty_leaves,"
      "depth_reached,triangles_split,split_fraction,pieces_stored,pieces_degenerate,"
      "improper_dropped,leaf_triangles_min,leaf_triangles_median,leaf_triangles_mean,"
      "leaf_triangles_max,mean_leaf_level,texture_groups,harvest_ms,build_ms,balance_weight,"
      "cut_weight,ray_cost,point_location_depth,balance,depth_merit,ray_visits_mean,ray_tests_mean,"
      "ray_mismatches,largest_leaf_share";
  if (series.portals) csv += ",portals,portals_ms";
  if (series.pvs) csv += ",pvs_ms,pvs_mean_leaves,pvs_max_leaves,pvs_triangle_fraction";
  csv += "\n";
  // Each row is formatted with its final newline, and the fields after it are inserted just before
  // that newline at csv.size() - 1.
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
    // Rays not checked leave the count empty: unknown, not none.
    csv.insert(csv.size() - 1, "," + (f.rays.checked ? std::to_string(f.rays.mismatches) : "") +
                                   format(",%.6f", largestLeafShare(r)));
    // Portal and visible-set fields are written only for runs that carry portal figures.
    if (r.portals && series.portals) csv.insert(csv.size() - 1, format(",%d,%.3f", r.portals->portals, r.portals->ms));
    if (r.portals && series.pvs) {
      const VisibleSets& v = r.portals->visible;
      csv.insert(csv.size() - 1, format(",%.3f,%.3f,%d,%.6f", v.ms, v.meanLeaves, v.maxLeaves, v.triangleFraction));
    }
  }
  return csv;
}

namespace {

// A verdict claim: its key and wording, the column it judges, the unit printed after the value,
// and whether the claim is about the tree's size.
struct Claim {
  const char* key;
  const char* claim;
  const char* figure;  // a column's key
  const char* unit;
  bool size;           // a size of the tree: not won by a tree that barely partitions
  double tolerance;    // relative, for a selection whose runs all agree
};

// How far apart two single runs must lie to be told apart: the trees'
// figures 1 %, times 20 % (two runs of one build differ by that much on a
// busy machine).
constexpr double kFigureTolerance = 0.01;
constexpr double kTimeTolerance = 0.20;

// A closed interval of values.
struct Range {
  double low, high;
};

// The values a selection's median could as well have been: its runs'
// range, or the tolerance around a value all its runs agree on.
Range tieRange(const Spread& s, double tolerance) {
  // A selection with differing runs ties across its whole range, e.g. runs 10 to 14 give [10, 14].
  // A single agreed value of 100 with a tolerance of 0.01 gives [99, 101], and fabs keeps the
  // slack positive for negative medians.
  if (s.min < s.max) return {s.min, s.max};
  const double slack = std::fabs(s.median) * tolerance;
  return {s.median - slack, s.median + slack};
}

// Closed intervals, so ranges that only touch at an end count as overlapping.
bool overlap(const Range& a, const Range& b) { return a.low <= b.high && b.low <= a.high; }

// The selections' names: "sah", "sampled and exhaustive", "a, b and c".
std::string nameList(const std::vector<int>& selections) {
  // Joins with commas and puts "and" before the last name. One name stands alone, and an empty
  // list gives "".
  std::string list;
  for (size_t k = 0; k < selections.size(); k++)
    list += (k == 0 ? "" : k + 1 == selections.size() ? " and " : ", ") +
            std::string(strategyName(selections[k]));
  return list;
}

}  // namespace

// The median over the runs of each run's largest-leaf share.
double largestLeafShareOf(const Series& series, int strategy, std::optional<int> value) {
  std::vector<double> shares;
  for (const SeriesRun* r : runsOf(series, strategy, value)) shares.push_back(largestLeafShare(*r));
  return spreadOf(shares).median;
}

// Compares the median share with the threshold kBarelyPartitionsShare.
bool barelyPartitions(const Series& series, int strategy, std::optional<int> value) {
  return largestLeafShareOf(series, strategy, value) > kBarelyPartitionsShare;
}

// Fewer than two selections give no verdict lines. Each claim is judged on the runs at the given
// value, lower being better.
std::vector<VerdictLine> verdictAt(const Series& series, std::optional<int> value) {
  std::vector<VerdictLine> lines;
  if (series.selections.size() < 2) return lines;
  const bool rays = series.rays > 0;
  // The ray cost means something only for trees with cells (with points).
  bool cells = !series.runs.empty();
  // Cells are true only when there are runs and every run's figures are valid.
  for (const SeriesRun& r : series.runs) cells = cells && r.figures.worth.valid;
  std::vector<Claim> claims = {
      {"fewest_pieces", "fewest pieces", "bsp_poly", "triangles after", true, kFigureTolerance},
      {"fewest_nodes", "fewest nodes", "nodes", "nodes", true, kFigureTolerance},
      {"shallowest_leaves", "shallowest leaves", "mean_leaf_level",
       "mean leaf level (weighted by the triangles each leaf draws)", true, kFigureTolerance},
      {"fastest_build", "fastest build", "build_ms", "ms median build time", false, kTimeTolerance},
  };
  if (cells)
    claims.push_back({"lowest_ray_cost", "lowest ray cost", "ray_cost", "ray cost (surface-area estimate)",
                      false, kFigureTolerance});
  if (rays)
    claims.push_back({"fewest_ray_tests", "fewest tests per ray", "ray_tests_mean",
                      "triangle tests per ray (measured)", false, kFigureTolerance});
  if (series.pvs)
    claims.push_back({"smallest_visible_sets", "smallest visible sets", "pvs_triangle_fraction",
                      "mean share of the triangles drawn from an empty leaf", false, kFigureTolerance});
  // A tree that leaves most of the scene in one leaf is small because it
  // hardly partitions: it does not win a size, unless every tree is so.
  std::vector<int> barely, partitioning;
  // Splits the selections by whether they barely partition at this value.
  for (int s : series.selections) (barelyPartitions(series, s, value) ? barely : partitioning).push_back(s);
  for (const Claim& claim : claims) {
    const Column c = column(series, claim.figure);
    // Selections are left out only for size claims, and only when the two groups are mixed. If
    // every tree barely partitions, all of them compete.
    const bool leaveOut = claim.size && !barely.empty() && !partitioning.empty();
    const std::vector<int>& candidates = leaveOut ? partitioning : series.selections;
    std::vector<Spread> spreads;
    for (int s : candidates) spreads.push_back(spreadOver(runsOf(series, s, value), c));
    // The lowest median wins. On equal medians, the earlier selection stays best because the
    // comparison is strict.
    size_t best = 0;
    for (size_t k = 1; k < spreads.size(); k++)
      if (spreads[k].median < spreads[best].median) best = k;
    VerdictLine line{claim.key, claim.claim, claim.figure, format(c.format, spreads[best].median), claim.unit,
                     {}, leaveOut ? barely : std::vector<int>{}};
    // Equal as printed, or within the best one's spread: a tie.
    const Range bestRange = tieRange(spreads[best], claim.tolerance);
    // The best selection always lists itself. Another joins it when its printed median is
    // identical, or when its range meets the best one's, e.g. 11 to 15 against 10 to 12. Each is
    // compared only with the best, not with the others.
    for (size_t k = 0; k < spreads.size(); k++)
      if (format(c.format, spreads[k].median) == line.value ||
          overlap(tieRange(spreads[k], claim.tolerance), bestRange))
        line.best.push_back(candidates[k]);
    lines.push_back(std::move(line));
  }
  return lines;
}

// A sweep gives no overall verdict, since its runs differ by value.
std::vector<VerdictLine> comparisonVerdict(const Series& series) {
  if (series.sweep) return {};
  return verdictAt(series, std::nullopt);
}

// One warning line per barely-partitioning selection at this value, each with the given indent. It
// returns "" when there are none.
std::string partitionWarnings(const Series& series, std::optional<int> value, const std::string& indent) {
  std::string text;
  for (int s : series.selections)
    if (barelyPartitions(series, s, value))
      text += indent + "warning: " + strategyName(s) + " barely partitions the scene: its largest leaf holds " +
              percent(largestLeafShareOf(series, s, value)) + " of the triangles\n";
  return text;
}

// Sweeps print no verdict, and a lone selection gets a line saying so.
std::string verdictText(const Series& series) {
  if (series.sweep) return "";
  if (series.selections.size() < 2)
    return std::string("Verdict: only ") + strategyName(series.selections.front()) +
           " was built; nothing to compare.\n";
  // The header prints the tolerances as whole percentages, 1 % and 20 %.
  std::string text = format("Verdict (the medians above; a tie where the runs' ranges overlap, or single "
                            "runs lie within %.0f%%, build times %.0f%%):\n",
                            100 * kFigureTolerance, 100 * kTimeTolerance);
  std::vector<std::string> leftOut;
  for (const VerdictLine& line : comparisonVerdict(series)) {
    const std::string who =
        line.best.size() == 1 ? nameList(line.best) : "tie between " + nameList(line.best);
    text += format("  %-21s %s: %s %s\n", line.claim.c_str(), who.c_str(), line.value.c_str(),
                   line.unit.c_str());
    // Notes the claims that left some selections out, for the remark after the warnings.
    if (!line.leftOut.empty()) leftOut.push_back(line.claim);
  }
  const std::string warnings = partitionWarnings(series, std::nullopt, "  ");
  if (!warnings.empty()) {
    text += warnings;
    if (!leftOut.empty()) {
      std::string claims;
      for (size_t k = 0; k < leftOut.size(); k++)
        claims += (k == 0 ? "" : k + 1 == leftOut.size() ? " and " : ", ") + leftOut[k];
      text += "  (left out of " + claims + ": a tree that barely partitions wins no size)\n";
    }
  }
  return text;
}

namespace {

// Up to ten significant digits, in the shortest of fixed or exponent form.
std::string jsonNumber(double v) { return format("%.10g", v); }

// The selections' figures and the verdict at one value of a sweep (or of
// a comparison), as members of an object indented by `indent`.
std::string selectionsJson(const Series& series, std::optional<int> value, const std::string& indent) {
  std::string s = indent + "\"selections\": [";
  for (size_t k = 0; k < series.selections.size(); k++) {
    const int strategy = series.selections[k];
    const auto runs = runsOf(series, strategy, value);
    std::string seeds;
    for (const SeriesRun* r : runs) seeds += (seeds.empty() ? "" : ", ") + format("%u", r->seed);
    const std::string in = indent + "    ";
    s += std::string(k ? "," : "") + "\n" + indent + "  {\n" + in +
         "\"strategy\": " + jsonString(strategyName(strategy)) +
         format(",\n%s\"runs\": %zu,\n%s\"seeds\": [", in.c_str(), runs.size(), in.c_str()) + seeds + "],\n" +
         in + "\"barely_partitions\": " + (barelyPartitions(series, strategy, value) ? "true" : "false");
    // Cost figures appear only outside a sweep value, and only for a selection that has a cost
    // image.
    if (const Series::Cost* cost = value ? nullptr : series.costOf(strategy))
      s += ",\n" + in + format("\"cost_mean\": %s, \"cost_p95\": %s, \"cost_max\": %d", jsonNumber(cost->summary.mean).c_str(),
                               jsonNumber(cost->summary.p95).c_str(), cost->summary.max);
    for (const Column& c : columns(series)) {
      const Spread v = spreadOver(runs, c);
      s += ",\n" + in + "\"" + c.key + "\": {\"median\": " + jsonNumber(v.median) +
           ", \"min\": " + jsonNumber(v.min) + ", \"max\": " + jsonNumber(v.max) + "}";
    }
    s += "\n" + indent + "  }";
  }
  s += "\n" + indent + "],\n" + indent + "\"verdict\": ";
  if (series.selections.size() < 2) return s + "null";
  s += "{";
  bool first = true;
  auto names = [](const std::vector<int>& list) {
    std::string text;
    for (int b : list) text += (text.empty() ? "" : ", ") + jsonString(strategyName(b));
    return "[" + text + "]";
  };
  // line.value is already formatted by the column's format, so it is written unquoted as a JSON
  // number.
  for (const VerdictLine& line : verdictAt(series, value)) {
    s += std::string(first ? "" : ",") + "\n" + indent + "  \"" + line.key + "\": {\"figure\": \"" +
         line.figure + "\", \"selections\": " + names(line.best) +
         ", \"tie\": " + (line.best.size() > 1 ? "true" : "false") + ", \"value\": " + line.value +
         (line.leftOut.empty() ? "" : ", \"left_out\": " + names(line.leftOut)) + "}";
    first = false;
  }
  return s + "\n" + indent + "}";
}

// Opens the top-level object and ends with ",\n", so the caller appends further members and closes
// it.
std::string seriesHeadJson(const Series& series) {
  return "{\n  \"scene\": " + jsonString(series.scene) + ",\n  \"configuration\": " +
         jsonString(series.config) + ",\n" +
         format("  \"orig_poly\": %d,\n  \"rays\": %d,\n  \"rays_checked\": %s,\n", series.origPoly,
                series.rays, series.checkRays ? "true" : "false");
}

}  // namespace

// The comparison's members follow the head at two spaces of indent, and the top-level object is
// closed here.
std::string comparisonJson(const Series& series) {
  return seriesHeadJson(series) + selectionsJson(series, std::nullopt, "  ") + "\n}\n";
}

// Writes one object per sweep value, each with its value and that value's selections and verdict,
// in the order of series.values.
std::string sweepJson(const Series& series) {
  std::string s = seriesHeadJson(series) +
                  format("  \"sweep\": {\"parameter\": %s, \"from\": %d, \"to\": %d, \"step\": %d},\n",
                         jsonString(series.sweep->parameter).c_str(), series.sweep->from,
                         series.sweep->to, series.sweep->step) +
                  "  \"values\": [";
  for (size_t k = 0; k < series.values.size(); k++)
    s += std::string(k ? "," : "") + "\n    {\n      \"value\": " + std::to_string(series.values[k]) +
         ",\n" + selectionsJson(series, series.values[k], "      ") + "\n    }";
  return s + "\n  ]\n}\n";
}
