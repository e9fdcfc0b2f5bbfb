// Command line of the five viewers: the shared build options, a scene file,
// --help and --version. No Qt here: it is parsed before the window system
// is touched, so that --help and usage errors work without a display.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/run_options.h"

struct ViewerOptions {
  BuildOverrides overrides;
  // Read in a reader process unless --read-in-process is given.
  ReadSettings read = readerProcess();
  std::string scene;        // the file named, or "bludiste.wrl"
  bool sceneGiven = false;  // false: the default name was taken
  // Operands after the scene file: not read, named in one warning line.
  std::vector<std::string> ignored;
  bool help = false;
  bool version = false;
  // --bundled-maze: without a scene file, the maze that comes with the
  // program instead of bludiste.wrl of the current directory.
  bool bundledMaze = false;
  // --eye X,Y,Z and --look X,Y,Z: the camera starts at `eye` (perspective),
  // looking at `look` or else at the centre of the scene.
  std::optional<std::array<float, 3>> eye;
  std::optional<std::array<float, 3>> look;
};

struct ParsedViewerOptions {
  bool ok = false;
  std::string error;  // why the command line was refused
  ViewerOptions options;
};

// Parses the arguments after the program name. "--" ends the options, so
// that a file whose name begins with "-" can be given.
ParsedViewerOptions parseViewerOptions(const std::vector<std::string>& args);

// The usage text of `program`, with the keys of the window.
std::string viewerUsage(const std::string& program);

// The warning about operands after the scene file ("" when there are none).
std::string ignoredOperandsWarning(const ViewerOptions& options);

// The directory the user started the program from: `startEnv` (the value
// of BSPMAZE_START_DIR, which run.sh sets before it enters scenes/) when
// it names a directory, else `cwd`, the working directory at start.
std::string startDirectory(const char* startEnv, const std::string& cwd);

// Where a save dialog starts: the directory last saved to, else the one
// the program was started from.
std::string proposedSaveDirectory(const std::string& lastUsed, const std::string& startDir);

// "PROGRAM VERSION".
std::string viewerVersion(const std::string& program);
