// What one benchmark case measures, and its one-line text form, in which a
// child process hands it back to the driver.
#pragma once

#include <string>

struct CaseJob {
  std::string file;        // scene file, read as the viewer reads it
  int strategy = 2;        // splitterStrategy (STRATEGY_*)
  bool literal = false;    // the plain reference selections
  unsigned seed = 1;       // srand before the harvest (random draws, colours)
  bool emit = true;        // also emit the scene
  int maxDepth = 0;        // build depth limit; 0: the configuration's (2: the root's selection only)
};

struct CaseResult {
  bool ok = false;
  double triangles = 0;      // harvested (origVertexCount / 3)
  double bspTriangles = 0;   // after partitioning (bspVertexCount / 3)
  double nodes = 0;
  double readSeconds = 0;     // SoFile reading the scene
  double harvestSeconds = 0;  // the harvest's traversal
  double buildSeconds = 0;    // the rest of harvest(): filling the root and buildNode
  double selectSeconds = 0;   // part of the build spent choosing splitters
  double emitSeconds = 0;     // buildScene
  double groups = 0;          // texture groups emitted
  double textureNodes = 0;    // distinct SoTexture2 nodes among them
  double kibAfterRead = 0;    // peak resident set after each phase (VmHWM)
  double kibAfterHarvest = 0;
  double kibAfterBuild = 0;
  double kibAfterEmit = 0;
  std::string signature;      // hash of the tree's shape, to compare builds
};

// "RESULT key=value ..." and back; parse gives ok = false on a missing line.
std::string formatResult(const CaseResult& r);
CaseResult parseResult(const std::string& output);
