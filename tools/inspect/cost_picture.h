// The cost image as a picture: a panel per tree side by side on one colour
// scale, each titled, and a legend bar below with the scale's numbers.
#pragma once

#include <string>
#include <vector>

#include "explore/cost_image.h"

struct CostPanel {
  std::string title;               // "sah"
  const std::vector<int>* values;  // width x height, rows from the top down
  CostSummary summary;
};

struct CostPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top down
};

// Where the panels lie in the picture: panel k's pixel (x, y) is the
// picture's (panelLeft(k, width) + x, kCostTitleHeight + y).
constexpr int kCostMargin = 8;
constexpr int kCostTitleHeight = 40;  // two lines: the tree and its mean; p95 and max
constexpr int kCostLegendHeight = 56;
inline int panelLeft(int k, int width) { return kCostMargin + k * (width + kCostMargin); }

// `scaleMax` is the value drawn in the scale's last colour (at least 1);
// `measure` names what is counted ("triangles tested per ray").
CostPicture composeCostPicture(const std::vector<CostPanel>& panels, int width, int height, int scaleMax,
                               const std::string& measure);

// The colour of a value on a scale from 0 to scaleMax.
void costValueColour(int value, int scaleMax, unsigned char rgb[3]);

