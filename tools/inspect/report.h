// The statistics of one inspection, as text or as one JSON object.
#pragma once

#include <string>

#include "app/run_options.h"  // strategyName

struct InspectOptions;
struct InspectRun;

struct InspectReport {
  std::string title;
  std::string scene;
  std::string config;
  int origPoly = 0;
  int bspPoly = 0;
  int nodes = 0;
  int innerNodes = 0;
  int leaves = 0;
  int leavesNoPlane = 0;
  int emptyLeaves = 0;
  int maxDepth = 0;
  long trianglesSplit = 0;
  long piecesStored = 0;
  long piecesDropped = 0;
  long improperDropped = 0;
  int textureRecords = 0;
  int textureGroups = 0;
  int overlayFaces = 0;   // faces of the overlay in the scene; 0 when not attached
  bool overlayAttached = false;
  double growth = 0;
  unsigned seed = 0;
  std::string strategy;
  int maxBuildDepth = 0;
  int minSplitVertices = 0;
  int candidateCount = 0;
  double loadMs = 0;
  double harvestMs = 0;
  double buildMs = 0;
  double emitMs = 0;
  double peakRssMb = 0;
};

InspectReport makeReport(const InspectOptions& options, const InspectRun& run);

std::string formatText(const InspectReport& report);
std::string formatJson(const InspectReport& report);

// The process's peak resident set size so far, in MiB.
double peakRssMb();
