// Many builds of one scene: the selections compared over seeds, or one
// build parameter swept, with a table, a CSV file and a plot of the runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// What a comparison comes to: for each figure, the selection with the best
// median, or the selections that tie for it (equal as the table prints
// them). Times are compared like the rest: a tie there is rare.
struct VerdictLine {
  std::string key;         // JSON name of the claim: "fewest_pieces", ...
  std::string claim;       // "fewest pieces"
  std::string figure;      // CSV and JSON name of the figure compared: "bsp_poly"
  std::string value;       // the best median as the table prints it
  std::string unit;        // what the value is: "triangles after", ...
  std::vector<int> best;   // the selections with that median, in the order given
};
// Fewest pieces (triangles after), fewest nodes, shallowest leaves (mean
// leaf level), fastest build (build time), lowest ray cost (when the trees
// have cells), fewest tests per ray (when rays were cast). Empty with fewer
// than two selections, and for a sweep.
std::vector<VerdictLine> comparisonVerdict(const Series& series);
// The verdict as lines of text after the table; one short line when only
// one selection was built.
std::string verdictText(const Series& series);
// A comparison as one JSON object: the scene, each selection's figures
// (median, min, max) and the verdict (null with one selection).
std::string comparisonJson(const Series& series);
