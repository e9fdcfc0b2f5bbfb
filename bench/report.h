// The benchmark's tables, in Markdown.
#pragma once

#include <string>
#include <vector>

#include "case_result.h"

struct PhaseRow {
  std::string scene;
  std::string selection;
  CaseResult result;
};

struct RatioRow {
  std::string what;       // e.g. "exhaustive selection, maze 20k"
  CaseResult literal;
  CaseResult fast;
  double target = 0;      // minimum literal/fast ratio of the selection time; 0: none
};

struct GrowthRow {
  std::string from, to;   // scene labels
  CaseResult small, large;
  double maxExponent = 0;
};

struct MemoryRow {
  std::string scene;
  CaseResult result;
};

void printPhaseTable(const std::vector<PhaseRow>& rows);
// Returns whether every ratio meets its target and every pair built the
// same tree.
bool printRatioTable(const std::vector<RatioRow>& rows);
// Returns whether the exponent stays within the bound.
bool printGrowth(const GrowthRow& row);
void printMemoryTable(const std::vector<MemoryRow>& rows);
// Peak resident bytes per harvested triangle; returns whether every row
// stays within `maxBytes`.
bool printPerTriangleMemory(const std::vector<MemoryRow>& rows, double maxBytes);
