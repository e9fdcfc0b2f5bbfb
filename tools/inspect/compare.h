// Many builds of one scene: the selections compared over seeds, or one
// build parameter swept, with a table, a CSV file and a plot of the runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "explore/cost_image.h"
#include "options.h"
#include "report.h"

class ProgressLine;

struct SeriesRun {
  int strategy = 0;
  unsigned seed = 0;
  std::optional<int> value;  // the swept parameter's value
  TreeFigures figures;
  double harvestMs = 0;
  double buildMs = 0;
  // With --portals (--pvs, --inside): the tree's portals and visible sets.
  std::optional<PortalFigures> portals;
};

struct Series {
  std::string scene;
  std::string config;
  std::vector<int> selections;
  std::optional<InspectOptions::Sweep> sweep;
  std::vector<int> values;  // of the swept parameter; empty without a sweep
  std::vector<SeriesRun> runs;
  int origPoly = 0;
  int rays = 0;  // rays cast through each tree (--rays); 0: none
  bool checkRays = false;  // and each checked against the brute force
  bool portals = false;    // each tree's portals found (--portals)
  bool pvs = false;        // and its visible sets (--pvs)
  // With --cost-image: each selection's cost image, of its first seed's
  // tree, all from one camera (the first tree's view-all).
  struct Cost {
    int strategy = 0;
    CostImage image;
    CostSummary summary;
  };
  std::vector<Cost> costs;
  CostMeasure costMeasure = CostMeasure::Tests;
  const Cost* costOf(int strategy) const {
    for (const Cost& c : costs)
      if (c.strategy == strategy) return &c;
    return nullptr;
  }
};

// The seeds one selection is run with: exhaustive needs one, since it
// draws no random numbers; the others `runs` seeds from `first` on.
std::vector<unsigned> seedsFor(int strategy, unsigned first, int runs);

// Loads the scene once and builds it for every value, selection and seed.
// Each build starts from a fresh tree and the same seeding as a single
// run, so a run here gives the tree that `--seed S` alone gives.
bool runSeries(const InspectOptions& options, Series& series, std::string& error,
               bool showProgress);

// The figures of the runs of one selection (at one value of a sweep).
std::vector<const SeriesRun*> runsOf(const Series& series, int strategy,
                                     std::optional<int> value = {});

// A Markdown table: the figures per selection, each as median and range.
std::string comparisonTable(const Series& series);
// A Markdown table: one row per value and selection.
std::string sweepTable(const Series& series);
// Every run as a row, with a header.
std::string seriesCsv(const Series& series);

// A tree barely partitions the scene when its largest leaf holds more than
// this share of the triangles its leaves draw (the median over a
// selection's runs).
constexpr double kBarelyPartitionsShare = 0.5;
double largestLeafShareOf(const Series& series, int strategy, std::optional<int> value = {});
bool barelyPartitions(const Series& series, int strategy, std::optional<int> value = {});

// What a comparison comes to: for each figure, the selection with the best
// median, or the selections that tie with it: equal as the table prints
// them, or not told apart by the runs (their ranges overlap; a selection
// whose runs all agree counts as the tolerance around its value: 1 % for
// the trees' figures, 20 % for times). A selection that barely partitions
// does not win a size (pieces, nodes, leaf level) unless all do.
struct VerdictLine {
  std::string key;         // JSON name of the claim: "fewest_pieces", ...
  std::string claim;       // "fewest pieces"
  std::string figure;      // CSV and JSON name of the figure compared: "bsp_poly"
  std::string value;       // the best median as the table prints it
  std::string unit;        // what the value is: "triangles after", ...
  std::vector<int> best;   // the selections with that median, in the order given
  std::vector<int> leftOut;  // not considered: they barely partition
};
// Fewest pieces (triangles after), fewest nodes, shallowest leaves (mean
// leaf level), fastest build (build time), lowest ray cost (when the trees
// have cells), fewest tests per ray (when rays were cast), smallest visible
// sets (the lowest mean share of the triangles drawn from an empty leaf,
// with --pvs). Empty with fewer
// than two selections, and for a sweep.
std::vector<VerdictLine> comparisonVerdict(const Series& series);
// The same among the runs at one value of a sweep (none: a comparison's).
std::vector<VerdictLine> verdictAt(const Series& series, std::optional<int> value);
// The verdict as lines of text after the table; one short line when only
// one selection was built.
std::string verdictText(const Series& series);
// A comparison as one JSON object: the scene, each selection's figures
// (median, min, max) and the verdict (null with one selection).
std::string comparisonJson(const Series& series);
// A sweep as one JSON object: an object per value, each with what a
// comparison's object holds.
std::string sweepJson(const Series& series);
