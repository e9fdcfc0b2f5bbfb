// Command line of the five viewers: the shared build options, a scene file,
// --help and --version. No Qt here: it is parsed before the window system
// is touched, so that --help and usage errors work without a display.
#pragma once

#include <string>
#include <vector>

#include "pipeline/run_options.h"

struct ViewerOptions {
  BuildOverrides overrides;
  // Read in a reader process unless --read-in-process is given.
  ReadSettings read = readerProcess();
  std::string scene;        // the file named, or "bludiste.wrl"
  bool sceneGiven = false;  // false: the default name was taken
  bool help = false;
  bool version = false;
};

struct ParsedViewerOptions {
  bool ok = false;
  std::string error;  // why the command line was refused
  ViewerOptions options;
};

// Parses the arguments after the program name.
ParsedViewerOptions parseViewerOptions(const std::vector<std::string>& args);

// The usage text of `program`, with the keys of the window.
std::string viewerUsage(const std::string& program);

// "PROGRAM VERSION".
std::string viewerVersion(const std::string& program);
