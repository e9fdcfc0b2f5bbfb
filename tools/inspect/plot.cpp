#include "plot.h"

#include "compare.h"
#include "external_tool.h"
#include "io/atomic_file.h"

namespace {

// "median min max" of one figure over some runs.
std::string triple(const std::vector<const SeriesRun*>& runs,
                   double (*figure)(const SeriesRun&)) {
  std::vector<double> values;
  for (const SeriesRun* r : runs) values.push_back(figure(*r));
  const Spread s = spreadOf(values);
  return format(" %g %g %g", s.median, s.min, s.max);
}

double growth(const SeriesRun& r) { return r.figures.growth; }
double nodes(const SeriesRun& r) { return r.figures.nodes; }
double buildMs(const SeriesRun& r) { return r.buildMs; }
double leafMean(const SeriesRun& r) { return r.figures.leafTriangles.mean; }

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

}  // namespace

PlotFiles plotFiles(const Series& series, const std::string& dataDir, const std::string& picture) {
  PlotFiles files;
  const bool svg = fileExtension(picture) == ".svg";
  std::string& s = files.script;
  s += svg ? "set terminal svg size 1000,760 dynamic enhanced font 'Helvetica,12' background "
             "'white'\n"
           : "set terminal pngcairo size 1000,760 enhanced font 'Helvetica,10' background "
             "'white'\n";
  s += "set output " + gnuplotString(picture) + "\n";
  s += "set encoding utf8\nset grid ytics lc rgb '#dddddd'\nset key top left\n";
  s += "set style fill solid 0.35 border\n";
  const std::string title = baseName(series.scene) + ", " + std::to_string(series.origPoly) +
                            " triangles, configuration " + series.config;

  if (!series.sweep) {
    // One line per selection: x, name, growth, nodes, build (median min
    // max each), then the leaf sizes of all its runs: min q1 median q3
    // max mean.
    int x = 0;
    for (int strategy : series.selections) {
      const auto runs = runsOf(series, strategy);
      std::vector<int> leaves;
      for (const SeriesRun* r : runs)
        leaves.insert(leaves.end(), r->figures.leafSizes.begin(), r->figures.leafSizes.end());
      const Spread l = spreadOf(leaves);
      files.compareData += format("%d %s", x++, strategyName(strategy)) + triple(runs, growth) +
                           triple(runs, nodes) + triple(runs, buildMs) +
                           format(" %g %g %g %g %g %g %zu\n", l.min, l.lowerQuartile, l.median,
                                  l.upperQuartile, l.max, l.mean, runs.size());
    }
    const std::string data = gnuplotString(dataDir + "/compare.dat");
    s += "set multiplot layout 2,2 title " +
         gnuplotString(title + ": median and range over the seeds of each selection") + "\n";
    s += format("set xrange [-0.6:%zu.6]\nset offsets 0,0,0.05,0.05\nunset key\n",
                series.selections.size() - 1);
    s += "set title 'Growth (triangles after / harvested)'\n";
    s += "plot " + data + " using 1:3:4:5:xticlabels(2) with yerrorbars pt 7 ps 1.2 lw 2\n";
    s += "set title 'Nodes built'\n";
    s += "plot " + data + " using 1:6:7:8:xticlabels(2) with yerrorbars pt 7 ps 1.2 lw 2\n";
    s += "set title 'Triangles per leaf (all leaves of all runs: range, quartiles, median; "
         "x mean)'\n";
    s += "set boxwidth 0.4\nset yrange [0:*]\n";
    s += "plot " + data +
         " using 1:13:12:16:15:xticlabels(2) with candlesticks whiskerbars 0.5 lw 1.5, " + data +
         " using 1:14:14:14:14 with candlesticks lw 2.5 lc rgb 'black', " + data +
         " using 1:17 with points pt 2 ps 1.5 lc rgb 'black'\n";
    s += "set title 'Build time (ms)'\nset yrange [0:*]\n";
    s += "plot " + data + " using 1:9:10:11:xticlabels(2) with yerrorbars pt 7 ps 1.2 lw 2\n";
    s += "unset multiplot\n";
    return files;
  }

  // A sweep: one block per selection, a line per value: value, growth,
  // nodes, mean leaf size, build time (median min max each).
  for (int strategy : series.selections) {
    files.sweepData += "# " + std::string(strategyName(strategy)) + "\n";
    for (int v : series.values) {
      const auto runs = runsOf(series, strategy, v);
      files.sweepData += std::to_string(v) + triple(runs, growth) + triple(runs, nodes) +
                         triple(runs, leafMean) + triple(runs, buildMs) + "\n";
    }
    files.sweepData += "\n\n";
  }
  const std::string data = gnuplotString(dataDir + "/sweep.dat");
  const std::string& p = series.sweep->parameter;
  s += "set multiplot layout 2,2 title " +
       gnuplotString(title + ": " + p + " swept, median and range over the seeds") + "\n";
  s += "set xlabel " + gnuplotString(p) + "\nset offsets 0.5,0.5,0,0\n";
  std::string names = "names = '";
  for (int strategy : series.selections) names += std::string(strategyName(strategy)) + " ";
  names += "'\n";
  s += names;
  const int blocks = static_cast<int>(series.selections.size());
  auto panel = [&](const char* heading, int column, bool logscale) {
    s += std::string("set title '") + heading + "'\n";
    s += logscale ? "set logscale y\n" : "unset logscale y\n";
    s += format("plot for [i=0:%d] ", blocks - 1) + data +
         format(" index i using 1:%d:%d:%d with yerrorlines pt 7 ps 0.8 lw 1.5 "
                "title word(names, i+1)\n",
                column, column + 1, column + 2);
  };
  panel("Growth (triangles after / harvested)", 2, false);
  panel("Nodes built", 5, true);
  panel("Mean triangles per leaf", 8, true);
  panel("Build time (ms)", 11, false);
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
