// Pictures of a comparison or a sweep, drawn by gnuplot.
#pragma once

#include <array>
#include <string>

struct Series;

// The gnuplot script and its data for `series`, drawing into `picture`
// (.svg or .png); the data files are named inside `dataDir`.
//
// Panels of a comparison: growth, nodes, build time, triangles per leaf,
// growth against mean triangles per leaf (one point per run, so that the
// selections are compared at equal leaf size), and, when the trees have
// cells, point-location depth and ray cost, with measured rays also tests
// per ray. A sweep draws the same figures against the swept value, growth
// against leaf size as one line per selection. Figures that one selection
// would stretch out of reading are drawn clipped or on a log axis, and the
// axis label says so.
struct PlotFiles {
  std::string script;
  std::string compareData;  // one line per selection
  std::string runsData;     // one block per selection, one line per run
  std::string sweepData;    // one block per selection, one line per value
};
// The colours of the selections' lines and points, in their order.
extern const std::array<const char*, 5> kLineColours;
PlotFiles plotFiles(const Series& series, const std::string& dataDir, const std::string& picture);

// Runs gnuplot on them and writes the picture to `path`. False with a
// message when gnuplot is missing or fails, or the file cannot be written.
bool writePlot(const Series& series, const std::string& path, std::string& error);
