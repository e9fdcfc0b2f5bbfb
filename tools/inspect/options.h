// Command line of bspmaze-inspect.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/build_config.h"
#include "app/run_options.h"

// The build overrides (strategy, depth limit, ..., seed) are the viewers'.
struct InspectOptions : BuildOverrides {
  std::string scene;
  const BuildConfig* config = &configs::reference;

  bool json = false;
  bool quiet = false;
  bool help = false;

  std::string exportFile;    // .iv
  std::string snapshotFile;  // .png
  std::string treeFile;      // .dot
  int width = 640;           // viewport of view-all and of the snapshot
  int height = 480;
  int treeDepth = 0;         // deepest level drawn in the DOT file; 0: all
  // Direction in which the camera looks before view-all; unset: the
  // viewer's own start, looking along -z.
  std::optional<std::array<float, 3>> viewDirection;
};

struct ParsedOptions {
  bool ok = false;
  std::string error;  // why the command line was refused
  InspectOptions options;
};

// Parses the arguments after the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// The usage text, naming the program as `program`.
std::string usageText(const std::string& program);
