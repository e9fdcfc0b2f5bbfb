// Pictures of a comparison or a sweep, drawn by gnuplot.
#pragma once

#include <string>

struct Series;

// The gnuplot script and its data for `series`, drawing into `picture`
// (.svg or .png); the data files are named inside `dataDir`.
struct PlotFiles {
  std::string script;
  std::string compareData;  // one line per selection
  std::string sweepData;    // one block per selection, one line per value
};
PlotFiles plotFiles(const Series& series, const std::string& dataDir, const std::string& picture);

// Runs gnuplot on them and writes the picture to `path`. False with a
// message when gnuplot is missing or fails, or the file cannot be written.
bool writePlot(const Series& series, const std::string& path, std::string& error);
