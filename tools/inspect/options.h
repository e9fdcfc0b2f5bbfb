// Command line of bspmaze-inspect.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "explore/cost_image.h"
#include "pipeline/build_config.h"
#include "pipeline/run_options.h"

// The build overrides (strategy, depth limit, ..., seed) are the viewers'.
struct InspectOptions : BuildOverrides {
  std::string scene;
  const BuildConfig* config = &configs::reference;

  // Read in a reader process unless --read-in-process is given.
  ReadSettings read = readerProcess();

  bool json = false;
  std::optional<int> rays;   // rays cast through the tree
  bool checkRays = false;    // each against the brute force
  bool quiet = false;
  bool help = false;
  bool version = false;

  // Portals between the leaves and the flood from the outside (--portals),
  // written as a portal file; the point whose leak is traced, and the
  // leak's point file.
  bool portals = false;
  std::string portalsFile;   // .prt
  std::optional<std::array<float, 3>> inside;
  std::string leakFile;      // .pts
  // The visible sets of the empty leaves (--pvs), by portal flow or, with
  // --pvs=flood, by a flood through the portals.
  bool pvs = false;
  bool pvsFlood = false;

  std::string exportFile;    // .iv
  std::string snapshotFile;  // .png
  std::string treeFile;      // .dot, or a picture: .svg, .png
  std::string costImageFile; // .png: each pixel's ray's work through the tree
  std::optional<CostMeasure> costMeasure;  // what it counts (default: tests)
  int width = 640;           // viewport of view-all and of the snapshot
  int height = 480;
  int treeDepth = 0;         // deepest level drawn; 0: all (pictures: what is readable)
  // Direction in which the camera looks before view-all; unset: the
  // viewer's own start, looking along -z.
  std::optional<std::array<float, 3>> viewDirection;
  // A camera placed in the scene for the snapshot: at `eye`, looking at
  // `look` (unset: the scene's centre); with cullVisible, only the visible
  // set of the eye's leaf is drawn.
  std::optional<std::array<float, 3>> eye;
  std::optional<std::array<float, 3>> look;
  bool cullVisible = false;

  // Many runs instead of one: the selections to compare (empty: no
  // comparison), the seeds per selection, and one parameter swept.
  std::vector<int> compare;
  std::optional<int> runs;   // seeds per selection that draws at random
  struct Sweep {
    std::string parameter;   // "max-depth", "min-split-vertices", "candidates", "balance-weight", "cut-weight"
    int from = 1, to = 1, step = 1;
  };
  std::optional<Sweep> sweep;
  std::string csvFile;       // every run as a row
  std::string plotFile;      // .svg or .png through gnuplot

  bool manyRuns() const { return !compare.empty() || sweep.has_value(); }
};

// Seeds per selection when --runs is not given.
constexpr int kDefaultRuns = 10;

struct ParsedOptions {
  bool ok = false;
  std::string error;  // why the command line was refused
  InspectOptions options;
};

// Parses the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// The lower-case extension of a file name with its dot, "" without one.
std::string fileExtension(const std::string& path);

// The usage text, naming the program as `program`.
std::string usageText(const std::string& program);
