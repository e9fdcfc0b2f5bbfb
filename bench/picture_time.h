// The time a user waits for the picture: the real viewer started on a
// scene in a virtual display of its own, to its first frame drawn, against
// the phase times bspmaze-inspect measures on the same file; and the
// rebuild from the kept harvest (the viewer's r) against the first load.
#pragma once

#include <string>

struct PictureTime {
  bool ok = false;
  std::string error;  // why the case did not run
  // bspmaze-inspect's phases, seconds.
  double readS = 0, harvestS = 0, buildS = 0, emitS = 0;
  double phasesS() const { return readS + harvestS + buildS + emitS; }
  // From starting the viewer to its first drawn frame, seconds.
  double firstFrameS = 0;
  double ratio() const { return phasesS() > 0 ? firstFrameS / phasesS() : 0; }
};

// Runs the viewer named `viewer` (a path) on `file` with seed 1 under
// Xvfb and openbox, and `inspector` on the same file. Needs Xvfb and
// openbox on the PATH.
PictureTime measurePictureTime(const std::string& viewer, const std::string& inspector,
                               const std::string& file);

struct RebuildTime {
  bool ok = false;
  double firstLoadS = 0;   // read, harvest, build, emission, keeping the harvest
  double rebuildS = 0;     // build and emission from the kept harvest
  double keptBytesPerTriangle = 0;
  int triangles = 0;
};

// The pipeline's first load of `file` (reader process, reference
// configuration, seed 1) with the harvest kept, then a rebuild from it
// with seed 2, in this process.
RebuildTime measureRebuild(const std::string& file);
