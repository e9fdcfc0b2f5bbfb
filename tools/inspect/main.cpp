// bspmaze-inspect: the viewer's harvest, build and emission without a
// window, with statistics, an Inventor export, an offscreen snapshot and a
// Graphviz picture of the tree.
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "bsp/bsp_tree.h"
#include "eye_view.h"
#include "inspect_run.h"
#include "options.h"
#include "pipeline/progress_line.h"
#include "report.h"
#include "io/scene_export.h"
#include "io/scene_output.h"
#include "compare.h"
#include "cost_picture.h"
#include "plot.h"
#include "tree_dot.h"

#ifndef BSPMAZE_VERSION
#define BSPMAZE_VERSION "unknown"
#endif

namespace {

const char* kProgram = "bspmaze-inspect";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// The cost image's panels on one scale, the largest value of them all.
bool writeCostPicture(const std::vector<CostPanel>& panels, const InspectOptions& options, CostMeasure measure,
                      std::string& error) {
  // The scale starts at 1, so panels whose values are all zero still get a nonzero scale. For
  // example, panel maxima of 3 and 7 draw every panel on a scale of 7.
  int scaleMax = 1;
  for (const CostPanel& p : panels) scaleMax = std::max(scaleMax, p.summary.max);
  const CostPicture picture =
      composeCostPicture(panels, options.width, options.height, scaleMax, costMeasureName(measure));
  std::string png;
  return encodePng(picture.rgb, picture.width, picture.height, png, error) &&
         writeFileAtomically(options.costImageFile, png, error);
}

// --compare and --sweep: the table (a comparison's with its verdict, or as
// JSON) on stdout, the runs as CSV, the plot.
int compareRuns(const InspectOptions& options) {
  Series series;
  std::string error;
  // The progress line is shown only when not quiet and stderr is a terminal.
  if (!runSeries(options, series, error, !options.quiet && isatty(STDERR_FILENO)))
    return fail(error);
  // A scene with no triangles is a warning only: the comparison still runs and the status stays 0.
  if (series.origPoly == 0)
    std::fprintf(stderr, "%s: warning: scene file \"%s\" yields no triangles\n", kProgram,
                 options.scene.c_str());
  if (!options.csvFile.empty() && !writeFileAtomically(options.csvFile, seriesCsv(series), error))
    return fail(error);
  if (!options.plotFile.empty() && !writePlot(series, options.plotFile, error))
    return fail(error);
  if (!options.costImageFile.empty()) {
    std::vector<CostPanel> panels;
    // Each panel points into the images held in series.costs, so series must outlive panels; it
    // does, within this function.
    for (const Series::Cost& c : series.costs)
      panels.push_back({strategyName(c.strategy), &c.image.values(series.costMeasure), c.summary});
    if (!writeCostPicture(panels, options, series.costMeasure, error)) return fail(error);
  }
  std::string text;
  if (options.json) {
    text = series.sweep ? sweepJson(series) : comparisonJson(series);
  } else {
    text = "scene " + series.scene + ", " + std::to_string(series.origPoly) +
           " triangles, configuration " + series.config + "\n\n";
    // For a sweep this writes only the sweep table. For a comparison it writes the comparison
    // table, a blank line, then the verdict.
    text += series.sweep ? sweepTable(series) : comparisonTable(series) + "\n" + verdictText(series);
  }
  std::fputs(text.c_str(), stdout);
  // A failed flush, such as a closed pipe or a full disk, becomes status 1, so a truncated report
  // is not taken for success.
  if (std::fflush(stdout) != 0) return fail("cannot write the report to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit should make a write fail with an error we report,
  // not kill the process with a half-written temporary file.
  std::signal(SIGXFSZ, SIG_IGN);

  // Status 2 is for a refused command line, 1 for a failure after parsing, and 0 for success.
  const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "%s: %s\n%s", kProgram, parsed.error.c_str(),
                 usageHint(kProgram).c_str());
    return 2;
  }
  const InspectOptions& options = parsed.options;
  if (options.help) {
    std::fputs(usageText(kProgram).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", kProgram, BSPMAZE_VERSION);
    return 0;
  }

  // Outputs that cannot be written are found before the work is done.
  std::string error;
  // Every requested output path is checked before any work starts, so a long partition does not
  // end on a file that cannot be written.
  for (const std::string* path : {&options.exportFile, &options.snapshotFile, &options.treeFile,
                                  &options.csvFile, &options.plotFile, &options.costImageFile,
                                  &options.portalsFile, &options.leakFile})
    if (!path->empty() && !checkOutputPath(*path, error)) return fail(error);

  // Many runs take their own path and return here. The parser has already refused combining them
  // with the single-run outputs below.
  if (options.manyRuns()) return compareRuns(options);

  // The same rule as for a comparison: progress appears only when not quiet and stderr is a
  // terminal.
  ProgressLine progress(!options.quiet && isatty(STDERR_FILENO));
  InspectRun run;
  if (!runInspection(options, run, error, &progress)) return fail(error);
  // An empty scene still gets its report and exits with status 0; this is only a warning.
  if (run.tree->origVertexCount == 0)
    std::fprintf(stderr, "%s: warning: scene file \"%s\" yields no triangles\n", kProgram,
                 options.scene.c_str());

  // Taken before the outputs are made: the peak memory is the partition's,
  // not the offscreen renderer's.
  InspectReport report = makeReport(options, run);
  if (!options.costImageFile.empty()) {
    const auto costStart = std::chrono::steady_clock::now();
    // The rays come from the camera placed by runInspection, with the viewport's aspect ratio; for
    // example, 640x480 gives 1.333.
    const CostImage image = costImage(
        *run.tree, run.camera->getViewVolume(float(options.width) / float(options.height)), options.width,
        options.height);
    report.costMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - costStart).count();
    report.costImage = true;
    // Tests is the measure when --cost-measure was not given.
    report.costMeasure = options.costMeasure.value_or(CostMeasure::Tests);
    report.cost = summarizeCost(image.values(report.costMeasure));
    if (!writeCostPicture({{report.strategy, &image.values(report.costMeasure), report.cost}}, options,
                          report.costMeasure, error))
      return fail(error);
  }

  if (!options.treeFile.empty()) {
    std::string notice;
    // A notice, such as a picture cut at a readable depth, is printed as a note and is not a
    // failure.
    if (!writeTree(*run.tree, options.treeFile, options.treeDepth, notice, error))
      return fail(error);
    if (!notice.empty()) std::fprintf(stderr, "%s: note: %s\n", kProgram, notice.c_str());
  }
  // Portal figures exist in the report only when portals were computed, so the portal and leak
  // files are written only then.
  if (report.portals) {
    if (!options.portalsFile.empty() &&
        !writeFileAtomically(options.portalsFile, report.portals->portalFile, error))
      return fail(error);
    if (!options.leakFile.empty()) {
      // No leak, no path: the file is not written, and an old one goes.
      if (report.portals->leak.leaks) {
        if (!writeFileAtomically(options.leakFile, report.portals->pointFile, error)) return fail(error);
      } else {
        // The result of remove is ignored: a leak file that never existed is not an error.
        std::remove(options.leakFile.c_str());
      }
    }
  }
  if (!options.exportFile.empty() &&
      !exportScene(run.root, options.exportFile, error))
    return fail(error);
  if (!options.snapshotFile.empty()) {
    // This runs after the export, so the exported scene has no leaves hidden, and before the
    // snapshot, which draws the root with its switches as culling left them. Without an eye,
    // report.eye stays unset.
    if (options.eye)
      report.eye = options.cullVisible ? cullToVisible(*run.tree, *options.eye) : drawEverything(*run.tree, *options.eye);
    std::string png;
    if (!sceneAsPng(run.root, options.width, options.height, png, error) ||
        !writeFileAtomically(options.snapshotFile, png, error))
      return fail(error);
  }

  // The report is printed last, so it includes the eye and cost figures gathered while the files
  // were written.
  const std::string text = options.json ? formatJson(report) : formatText(report);
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0) return fail("cannot write the report to standard output");
  return 0;
}
