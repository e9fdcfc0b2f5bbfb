// Command line of bspbench.
#pragma once

#include <string>

#include "case_result.h"

struct BenchOptions {
  bool help = false;
  bool quick = false;       // smoke run: the smallest maze only, in seconds
  bool withMillion = false; // add the 1M-triangle maze
  bool shared = true;       // the shared scene set
  bool textureMemory = true;
  bool picture = false;     // only the time to the picture and the rebuild, 1M maze
  std::string workDir;      // where the mazes are written
  std::string scenesDir;    // the shared scene set

  // Internal: measure one case in this process and print its result line.
  bool runCase = false;
  CaseJob job;
};

// Parses argv; returns false (with a message in `error`) on a bad option.
bool parseOptions(int argc, char** argv, BenchOptions& options, std::string& error);

extern const char* const kBenchUsage;

// Option words for a strategy, and back (-1 if unknown).
const char* selectionName(int strategy);
int selectionByName(const std::string& name);
