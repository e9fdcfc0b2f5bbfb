#include "plot.h"

#include <algorithm>
#include <cmath>

#include "compare.h"
#include "external_tool.h"
#include "io/atomic_file.h"

namespace {

using Figure = double (*)(const SeriesRun&);

double growth(const SeriesRun& r) { return r.figures.growth; }
double nodes(const SeriesRun& r) { return r.figures.nodes; }
double buildMs(const SeriesRun& r) { return r.buildMs; }
double leafMean(const SeriesRun& r) { return r.figures.leafTriangles.mean; }
double rayCost(const SeriesRun& r) { return r.figures.worth.rayCost; }
double pointDepth(const SeriesRun& r) { return r.figures.worth.pointDepth; }
double testsPerRay(const SeriesRun& r) { return r.figures.rays.testsMean; }

// "median min max" of one figure over some runs.
std::string triple(const std::vector<const SeriesRun*>& runs, Figure figure) {
  std::vector<double> values;
  for (const SeriesRun* r : runs) values.push_back(figure(*r));
  const Spread s = spreadOf(values);
  return format(" %g %g %g", s.median, s.min, s.max);
}

// Values that span more than a factor of 10 (all above 0) are read on a
// log axis: on a linear one the smaller ones would sit in one line.
bool spansDecades(const Series& series, Figure figure) {
  double low = 0, high = 0;
  for (const SeriesRun& r : series.runs) {
    const double v = figure(r);
    if (v <= 0) return false;
    low = low == 0 ? v : std::min(low, v);
    high = std::max(high, v);
  }
  return high > 10 * low;
}

// Tics at 1, 2 and 5 times the powers of ten from below the smallest value
// of a figure to above its largest: a log axis over less than two decades
// would otherwise be labelled at one or two powers of ten only.
std::string logTics(const Series& series, Figure figure, char axis) {
  double low = 0, high = 0;
  for (const SeriesRun& r : series.runs) {
    const double v = figure(r);
    low = low == 0 ? v : std::min(low, v);
    high = std::max(high, v);
  }
  std::string list;
  for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high; decade *= 10)
    for (double step : {1.0, 2.0, 5.0})
      list += (list.empty() ? "" : ", ") + format("%g", step * decade);
  return format("set %ctics (", axis) + list + ")\n";
}

std::string gnuplotString(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The scene's name without its folders, for titles.
std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether every tree has cells, so that ray cost and point-location depth
// mean something.
bool haveCells(const Series& series) {
  if (series.runs.empty()) return false;
  for (const SeriesRun& r : series.runs)
    if (!r.figures.worth.valid) return false;
  return true;
}

}  // namespace

const std::array<const char*, 5> kLineColours = {"#0072b2", "#d55e00", "#009e73", "#7b3294", "#8c510a"};

namespace {

// The terminal and the multiplot for `panels` panels, three to a row.
std::string canvas(const std::string& picture, int panels, const std::string& title) {
  const int rows = (panels + 2) / 3;
  const int height = 60 + 320 * rows;
  const bool svg = fileExtension(picture) == ".svg";
  std::string s = svg ? format("set terminal svg size 1200,%d dynamic enhanced font 'Helvetica,12' "
                               "background 'white'\n",
                               height)
                      : format("set terminal pngcairo size 1200,%d enhanced font 'Helvetica,10' "
                               "background 'white'\n",
                               height);
  s += "set output " + gnuplotString(picture) + "\n";
  s += "set encoding utf8\nset grid ytics lc rgb '#dddddd'\n";
  // The selections' colours, each dark enough to read on white (gnuplot's
  // fifth is a faint yellow): blue, vermilion, green, purple, brown.
  for (size_t k = 0; k < kLineColours.size(); k++)
    s += format("set linetype %zu lc rgb '%s'\n", k + 1, kLineColours[k]);
  s += "set style fill solid 0.35 border\n";
  s += format("set multiplot layout %d,3 title ", rows) + gnuplotString(title) + "\n";
  return s;
}

// Room around the data on every side, in graph units (which log axes
// take too; given before the log scale is set).
const char* kDataPadding = "set offsets graph 0.05, graph 0.05, graph 0.08, graph 0.08\n";

// What a panel leaves behind that the next one must not inherit.
const char* kPanelReset =
    "unset logscale\nunset label\nunset xlabel\nunset ylabel\nset autoscale\n"
    "set xtics autofreq font ''\nset ytics autofreq\nset offsets graph 0, graph 0, graph 0, graph 0\n";

}  // namespace

PlotFiles plotFiles(const Series& series, const std::string& dataDir, const std::string& picture) {
  PlotFiles files;
  const bool cells = haveCells(series);
  const bool rays = series.rays > 0 && cells;
  const std::string title = baseName(series.scene) + ", " + std::to_string(series.origPoly) +
                            " triangles, configuration " + series.config;
  std::string names = "names = '";
  for (int strategy : series.selections) names += std::string(strategyName(strategy)) + " ";
  names += "'\n";
  const int blocks = static_cast<int>(series.selections.size());
  std::string& s = files.script;

  if (!series.sweep) {
    // One line per selection: x, name, growth, nodes, build (median min
    // max each), the leaf sizes of all its runs (min q1 median q3 max
    // mean), the number of runs, then ray cost, point-location depth and
    // tests per ray (median min max each).
    int x = 0;
    std::vector<double> allLeaves;  // of every selection
    double highestBox = 0;          // the largest upper quartile
    std::vector<double> maxima;
    for (int strategy : series.selections) {
      const auto runs = runsOf(series, strategy);
      std::vector<double> leaves;
      for (const SeriesRun* r : runs)
        leaves.insert(leaves.end(), r->figures.leafSizes.begin(), r->figures.leafSizes.end());
      const Spread l = spreadOf(leaves);
      allLeaves.insert(allLeaves.end(), leaves.begin(), leaves.end());
      highestBox = std::max(highestBox, l.upperQuartile);
      maxima.push_back(l.max);
      files.compareData += format("%d %s", x++, strategyName(strategy)) + triple(runs, growth) +
                           triple(runs, nodes) + triple(runs, buildMs) +
                           format(" %g %g %g %g %g %g %zu", l.min, l.lowerQuartile, l.median,
                                  l.upperQuartile, l.max, l.mean, runs.size()) +
                           triple(runs, rayCost) + triple(runs, pointDepth) +
                           triple(runs, testsPerRay) + "\n";
      files.runsData += "# " + std::string(strategyName(strategy)) + "\n";
      for (const SeriesRun* r : runs) files.runsData += format("%g %g\n", leafMean(*r), growth(*r));
      files.runsData += "\n\n";
    }
    // The leaf axis is clipped at the 95th percentile of all leaves (or
    // higher, so that every box shows whole), when the largest leaf would
    // otherwise take more than half the axis from everything else.
    const double clipAt = std::max(quantileOf(allLeaves, 0.95), highestBox);
    const bool clipped = clipAt > 0 && *std::max_element(maxima.begin(), maxima.end()) > 2 * clipAt;

    const std::string data = gnuplotString(dataDir + "/compare.dat");
    const std::string perRun = gnuplotString(dataDir + "/runs.dat");
    const int panels = 5 + (cells ? 2 : 0) + (rays ? 1 : 0);
    s += canvas(picture, panels, title + ": median and range over the seeds of each selection");
    s += names;
    const std::string selectionAxis =
        format("set xrange [-0.6:%zu.6]\nset offsets 0, 0, graph 0.08, graph 0.08\nunset key\n"
               "set xtics font ',9'\n",
               series.selections.size() - 1);
    auto spreadPanel = [&](const std::string& heading, const std::string& ylabel, int column,
                           bool fromZero, Figure figure) {
      const bool logscale = figure && spansDecades(series, figure);
      s += kPanelReset + selectionAxis;
      s += "set title " + gnuplotString(heading) + "\n";
      s += "set ylabel " + gnuplotString(ylabel + (logscale ? " (log scale)" : "")) + "\n";
      // A log axis spans the data, not the decades around it.
      if (logscale) s += "set logscale y\nset autoscale yfix\n" + logTics(series, figure, 'y');
      if (fromZero && !logscale) s += "set yrange [0:*]\n";
      s += "plot " + data +
           format(" using 1:%d:%d:%d:xticlabels(2) with yerrorbars pt 7 ps 1.2 lw 2\n", column,
                  column + 1, column + 2);
    };
    spreadPanel("Growth (triangles after / harvested)", "growth", 3, false, nullptr);
    spreadPanel("Nodes built", "nodes", 6, false, nodes);
    spreadPanel("Build time (ms)", "ms", 9, true, buildMs);

    // Leaves: whiskers minimum and maximum, box quartiles, bar median,
    // cross mean; clipped where one selection's largest leaves would
    // squash the others' boxes, with those maxima written at the top.
    s += kPanelReset + selectionAxis;
    s += "set title 'Triangles per leaf (all leaves of all runs: range, quartiles, median; "
         "x mean)'\n";
    s += "set boxwidth 0.4\n";
    if (clipped) {
      const double top = clipAt * 1.08;
      s += format("set yrange [0:%g]\n", top);
      s += "set ylabel 'triangles per leaf (clipped at the 95th percentile)'\n";
      // Neighbours' labels at two heights, so that they do not run together.
      for (size_t k = 0; k < maxima.size(); k++)
        if (maxima[k] > top)
          s += format("set label %zu 'max %g ↑' at %zu, graph %s center font ',9' front\n", k + 1,
                      maxima[k], k, k % 2 ? "0.87" : "0.95");
    } else {
      s += "set yrange [0:*]\nset ylabel 'triangles per leaf'\n";
    }
    s += "plot " + data +
         " using 1:13:12:16:15:xticlabels(2) with candlesticks whiskerbars 0.5 lw 1.5, " + data +
         " using 1:14:14:14:14 with candlesticks lw 2.5 lc rgb 'black', " + data +
         " using 1:17 with points pt 2 ps 1.5 lc rgb 'black'\n";

    // Growth against leaf size, one point per run: selections compared
    // where their leaves are equally full.
    s += kPanelReset;
    s += "set title 'Growth against mean triangles per leaf (one point per run)'\n";
    const bool logLeaves = spansDecades(series, leafMean);
    s += std::string("set xlabel 'mean triangles per leaf") + (logLeaves ? " (log scale)" : "") +
         "'\nset ylabel 'growth'\nset key top right box opaque\n";
    // Offsets on a log axis must be in graph units, given before it is.
    s += kDataPadding;
    if (logLeaves) s += "set logscale x\nset autoscale xfix\n" + logTics(series, leafMean, 'x');
    s += format("plot for [i=0:%d] ", blocks - 1) + perRun +
         " index i using 1:2 with points pt 7 ps 1 title word(names, i+1)\n";

    if (cells) {
      spreadPanel("Point-location depth (expected level of a point's leaf)", "level", 22, false,
                  nullptr);
      spreadPanel("Ray cost (surface-area estimate)", "ray cost", 19, true, rayCost);
    }
    if (rays)
      spreadPanel(format("Triangle tests per ray (%d rays measured)", series.rays), "tests per ray",
                  25, true, testsPerRay);
    s += "unset multiplot\n";
    return files;
  }

  // A sweep: one block per selection, a line per value: value, growth,
  // nodes, mean leaf size, build time, ray cost, point-location depth,
  // tests per ray (median min max each).
  for (int strategy : series.selections) {
    files.sweepData += "# " + std::string(strategyName(strategy)) + "\n";
    for (int v : series.values) {
      const auto runs = runsOf(series, strategy, v);
      files.sweepData += std::to_string(v) + triple(runs, growth) + triple(runs, nodes) +
                         triple(runs, leafMean) + triple(runs, buildMs) + triple(runs, rayCost) +
                         triple(runs, pointDepth) + triple(runs, testsPerRay) + "\n";
    }
    files.sweepData += "\n\n";
  }
  const std::string data = gnuplotString(dataDir + "/sweep.dat");
  const std::string& p = series.sweep->parameter;
  const int panels = 5 + (cells ? 2 : 0) + (rays ? 1 : 0);
  s += canvas(picture, panels, title + ": " + p + " swept, median and range over the seeds");
  s += names;
  // The selections' colours are told in the first panel and in growth
  // against leaf size, where their lines leave a corner free; elsewhere a
  // key would lie on the lines.
  auto panel = [&](const std::string& heading, const std::string& ylabel, int column,
                   Figure figure, bool key) {
    const bool logscale = figure && spansDecades(series, figure);
    s += kPanelReset;
    s += "set title " + gnuplotString(heading) + "\n";
    // Room around the data, so that no point sits on the frame.
    s += "set xlabel " + gnuplotString(p) + "\n" + kDataPadding;
    s += key ? "set key top left\n" : "unset key\n";
    s += "set ylabel " + gnuplotString(ylabel + (logscale ? " (log scale)" : "")) + "\n";
    if (logscale) s += "set logscale y\nset autoscale yfix\n" + logTics(series, figure, 'y');
    s += format("plot for [i=0:%d] ", blocks - 1) + data +
         format(" index i using 1:%d:%d:%d with yerrorlines pt 7 ps 0.8 lw 1.5 "
                "title word(names, i+1)\n",
                column, column + 1, column + 2);
  };
  panel("Growth (triangles after / harvested)", "growth", 2, nullptr, true);
  panel("Nodes built", "nodes", 5, nodes, false);
  panel("Build time (ms)", "ms", 11, buildMs, false);
  panel("Mean triangles per leaf", "triangles per leaf", 8, leafMean, false);

  // Growth against leaf size: the medians of each value joined per
  // selection, so that selections are compared where their leaves are
  // equally full, whatever value got them there.
  const bool logLeaves = spansDecades(series, leafMean);
  s += kPanelReset;
  s += "set title 'Growth against mean triangles per leaf (medians of each value)'\n";
  s += std::string("set xlabel 'mean triangles per leaf") + (logLeaves ? " (log scale)" : "") +
       "'\nset ylabel 'growth'\nset key top right\n";
  s += kDataPadding;
  if (logLeaves) s += "set logscale x\nset autoscale xfix\n" + logTics(series, leafMean, 'x');
  s += format("plot for [i=0:%d] ", blocks - 1) + data +
       " index i using 8:2 with linespoints pt 7 ps 0.8 lw 1.5 title word(names, i+1)\n";

  if (cells) {
    panel("Point-location depth (expected level of a point's leaf)", "level", 17, nullptr, false);
    panel("Ray cost (surface-area estimate)", "ray cost", 14, rayCost, false);
  }
  if (rays)
    panel(format("Triangle tests per ray (%d rays measured)", series.rays), "tests per ray", 20,
          testsPerRay, false);
  s += "unset multiplot\n";
  return files;
}

bool writePlot(const Series& series, const std::string& path, std::string& error) {
  ScratchDir scratch;
  if (!scratch.ok()) {
    error = "cannot make a scratch folder for gnuplot";
    return false;
  }
  const std::string picture = scratch / ("plot" + fileExtension(path));
  const PlotFiles files = plotFiles(series, scratch / "", picture);
  if (!writeFileAtomically(scratch / "compare.dat", files.compareData, error) ||
      !writeFileAtomically(scratch / "runs.dat", files.runsData, error) ||
      !writeFileAtomically(scratch / "sweep.dat", files.sweepData, error) ||
      !writeFileAtomically(scratch / "plot.gp", files.script, error))
    return false;
  if (!runTool({"gnuplot", scratch / "plot.gp"}, "gnuplot-nox", "drawing the plot", error))
    return false;
  std::string bytes;
  if (!readWholeFile(picture, bytes) || bytes.empty()) {
    error = "gnuplot wrote no picture";
    return false;
  }
  return writeFileAtomically(path, bytes, error);
}
