/*
 * Turns the arguments into InspectOptions in three stages. First, each argument is matched: the
 * positional scene, then the shared build and read options, then the inspect options, each of
 * which stores its value or fails the CommandLine. Next, output file extensions are checked. Last,
 * options that contradict or need each other are tested in a fixed order, and only the first
 * problem is reported. Some options switch others on: --write-portals, --inside and --pvs all set
 * portals. The helpers return false and leave the message to the caller, except parseSweep, which
 * writes its own reason.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "pipeline/build_config.h"
#include "pipeline/run_options.h"
#include "bsp/bsp_tree.h"
#include "io/scene_export.h"

namespace {

bool parseSize(const std::string& text, int& width, int& height) {
  // "800x600" splits at the first x into 800 and 600; text with no x is refused, and each side
  // must be 1 to 16384.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long long w = 0, h = 0;
  // The pbuffer and the viewport region take 16-bit sizes.
  if (!parseWholeNumber(text.substr(0, x), 1, 16384, w) || !parseWholeNumber(text.substr(x + 1), 1, 16384, h))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// The same, not all zero.
bool parseDirection(const std::string& text, std::array<float, 3>& out) {
  // A zero vector has no direction to look along, so 0,0,0 is refused even though it parses as a
  // point.
  return parsePoint(text, out) && (out[0] != 0 || out[1] != 0 || out[2] != 0);
}

// "random,sampled" -> the strategies; false for an empty list, an unknown
// name or a repeated one.
bool parseSelections(const std::string& text, std::vector<int>& out) {
  // The list is built locally, so out keeps its old value when any name fails. "random,random"
  // fails at the second name.
  std::vector<int> list;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // Without a further comma the length is npos, which takes the rest of the text as the last
    // name.
    const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start);
    const std::optional<int> s = strategyByName(name);
    if (!s || std::find(list.begin(), list.end(), *s) != list.end()) return false;
    list.push_back(*s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out = list;
  return true;
}

// PARAM=A..B or PARAM=A..B:STEP.
bool parseSweep(const std::string& text, InspectOptions::Sweep& out, std::string& why) {
  // why is filled with the general message first, so every early false carries it; later checks
  // overwrite it with a sharper reason.
  const size_t eq = text.find('=');
  const size_t dots = text.find("..");
  why = "option --sweep needs PARAM=A..B or PARAM=A..B:STEP, with PARAM max-depth, "
        "min-split-vertices, candidates, balance-weight or cut-weight, not \"" + text + "\"";
  // An equals sign after the dots, as in "1..3=max-depth", is refused.
  if (eq == std::string::npos || dots == std::string::npos || dots < eq) return false;
  std::string name = text.substr(0, eq);
  // depth-limit is accepted as another name for max-depth.
  if (name == "depth-limit") name = "max-depth";
  const bool weight = name == "balance-weight" || name == "cut-weight";
  if (name != "max-depth" && name != "min-split-vertices" && name != "candidates" && !weight) return false;
  const std::string to = text.substr(dots + 2);
  const size_t colon = to.find(':');
  long long a = 0, b = 0, step = 1;
  // Weights start at 0 and stop at the largest the options take.
  const long long low = weight ? 0 : 1, high = weight ? SplitHeuristic::MAX_WEIGHT : INT_MAX;
  // "max-depth=2..8:3" reads a from "2", b from "8" and step from "3". With no colon, to.substr(0,
  // npos) takes all of "8" and step stays 1.
  if (!parseWholeNumber(text.substr(eq + 1, dots - eq - 1), low, high, a) ||
      !parseWholeNumber(to.substr(0, colon), low, high, b) ||
      (colon != std::string::npos && !parseWholeNumber(to.substr(colon + 1), 1, INT_MAX, step)))
    return false;
  // This check only matters for max-depth; the other parameters are bounded by high alone.
  if (name == "max-depth" && b > kMaxBuildDepthLimit) {
    why = "option --sweep goes up to a depth of " + std::to_string(kMaxBuildDepthLimit) +
          " (deeper trees are not built), not \"" + text + "\"";
    return false;
  }
  if (a > b) {
    why = "option --sweep needs A no larger than B, not \"" + text + "\"";
    return false;
  }
  // (b - a) / step + 1 values are made. For example, 1..1000 gives 999 and 1000 values, which
  // passes, while 1..1001 gives 1000 and is refused.
  if ((b - a) / step >= 1000) {
    why = "option --sweep makes at most 1000 values, not \"" + text + "\"";
    return false;
  }
  out.parameter = name;
  // The casts cannot overflow because every bound used above is at most INT_MAX.
  out.from = static_cast<int>(a);
  out.to = static_cast<int>(b);
  out.step = static_cast<int>(step);
  return true;
}

// The lower-case extension of a file name, with its dot ("" without one).
std::string extensionOf(std::string path) {
  // "x.dot/" names a directory: checking the output says so better.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "out.d/tree" has no extension. The
  // extension is lower-cased, so "A.PNG" gives ".png".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Checks the extension of an output file against the formats written.
bool checkExtension(CommandLine& line, const char* option, const std::string& path,
                    const std::vector<std::string>& allowed, const char* what) {
  // An empty path means the option was not given, so there is nothing to check.
  if (path.empty()) return true;
  const std::string ext = extensionOf(path);
  if (std::find(allowed.begin(), allowed.end(), ext) != allowed.end()) return true;
  line.fail(std::string("option ") + option + " writes " + what + ": \"" + path +
            "\" must end in " + [&] {
              std::string list;
              for (size_t k = 0; k < allowed.size(); k++)
                list += (k ? (k + 1 == allowed.size() ? " or " : ", ") : "") + allowed[k];
              return list;
            }());
  return false;
}

}  // namespace

std::string fileExtension(const std::string& path) { return extensionOf(path); }

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  InspectOptions& o = result.options;
  // The reference configuration applies unless --config names another.
  o.config = &configs::reference;
  bool sceneGiven = false;
  bool compareListGiven = false;
  // Kept aside until after the loop, because its meaning depends on whether --compare appears
  // anywhere on the line.
  std::optional<std::vector<int>> strategies;  // --strategies

  CommandLine line(args);
  while (line.next()) {
    if (!line.isOption()) {
      // A second positional argument fails the line and stops the loop.
      if (sceneGiven) {
        line.fail("only one scene file can be given (\"" + line.arg() + "\" is extra)");
        break;
      }
      o.scene = line.arg();
      sceneGiven = true;
      continue;
    }
    // The shared build and read options are tried first. A failure there also skips the rest of
    // the matching, so the argument is not reported again as unknown.
    if (line.buildOption(o) || line.failed()) continue;
    if (line.readOption(o.read) || line.failed()) continue;

    std::string text;
    if (line.is("--help") || line.is("-h")) {
      line.flag(o.help);
    } else if (line.is("--version")) {
      line.flag(o.version);
    } else if (line.is("--json")) {
      line.flag(o.json);
    } else if (line.is("--rays")) {
      std::optional<int> rays;
      // The minimum of 1 is passed to number; the upper limit of 100000000 is checked here.
      if (line.number(rays, 1)) {
        if (*rays > 100000000)
          line.fail("option --rays casts at most 100000000 rays");
        else
          o.rays = rays;
      }
    } else if (line.is("--check-rays")) {
      line.flag(o.checkRays);
    } else if (line.is("--quiet") || line.is("-q")) {
      line.flag(o.quiet);
    } else if (line.is("--config")) {
      if (line.value(text)) {
        o.config = findConfig(text.c_str());
        if (!o.config) line.fail("unknown configuration \"" + text + "\"");
      }
    } else if (line.is("--tree-depth")) {
      std::optional<int> depth;
      if (line.number(depth, 1)) o.treeDepth = *depth;
    } else if (line.is("--size")) {
      if (line.value(text) && !parseSize(text, o.width, o.height))
        line.fail("option --size needs WIDTHxHEIGHT (1 to 16384 each), not \"" + text + "\"");
    } else if (line.is("--view-direction")) {
      std::array<float, 3> d{};
      if (line.value(text)) {
        if (parseDirection(text, d))
          o.viewDirection = d;
        else
          line.fail("option --view-direction needs X,Y,Z (not all zero), not \"" + text + "\"");
      }
    } else if (line.is("--portals")) {
      line.flag(o.portals);
    } else if (line.is("--write-portals")) {
      // A portal file can only be written when portals are computed, so this switches them on.
      if (line.fileName(o.portalsFile)) o.portals = true;
    } else if (line.is("--inside")) {
      std::array<float, 3> p{};
      if (line.value(text)) {
        if (parsePoint(text, p)) {
          o.inside = p;
          // Whether the outside reaches this point is found through the portals, so they are
          // switched on.
          o.portals = true;
        } else {
          line.fail("option --inside needs X,Y,Z, not \"" + text + "\"");
        }
      }
    } else if (line.is("--eye") || line.is("--look")) {
      // --eye and --look share their parsing; the option's name picks the field that receives the
      // point.
      const bool eye = line.is("--eye");
      std::array<float, 3> p{};
      if (line.value(text)) {
        if (parsePoint(text, p))
          (eye ? o.eye : o.look) = p;
        else
          line.fail(std::string("option ") + (eye ? "--eye" : "--look") + " needs X,Y,Z, not \"" + text + "\"");
      }
    } else if (line.is("--cull-visible")) {
      line.flag(o.cullVisible);
    } else if (line.is("--pvs")) {
      // --pvs, or --pvs=flow|flood.
      if (line.hasInlineValue()) {
        // Only an inline value is read: a separate next argument is never taken, so "--pvs
        // scene.iv" keeps scene.iv as the scene. Flow, or a value that could not be read, leaves
        // text other than "flood" and so pvsFlood false.
        if (line.value(text) && text != "flow" && text != "flood")
          line.fail("option --pvs takes flow or flood, not \"" + text + "\"");
        o.pvsFlood = text == "flood";
      }
      // Visible sets are computed from the portals, so --pvs needs them too.
      o.pvs = o.portals = true;
    } else if (line.is("--write-leak")) {
      line.fileName(o.leakFile);
    } else if (line.is("--export")) {
      // The export format is checked by isExportable here, not by checkExtension after the loop.
      if (line.fileName(o.exportFile) && !isExportable(o.exportFile))
        line.fail("option --export writes " + exportExtensionList() + ", not \"" + o.exportFile +
                  "\"");
    } else if (line.is("--snapshot")) {
      line.fileName(o.snapshotFile);
    } else if (line.is("--tree")) {
      line.fileName(o.treeFile);
    } else if (line.is("--cost-image")) {
      line.fileName(o.costImageFile);
    } else if (line.is("--cost-measure")) {
      if (line.value(text)) {
        if (text == "tests")
          o.costMeasure = CostMeasure::Tests;
        else if (text == "visits")
          o.costMeasure = CostMeasure::Visits;
        else
          line.fail("option --cost-measure needs tests or visits, not \"" + text + "\"");
      }
    } else if (line.is("--compare")) {
      // The list is optional: --compare=LIST, or a next argument that is
      // nothing but selection names.
      std::vector<int> list = {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE};
      std::string given;
      // The inline form always consumes its value; a list that does not parse fails the line.
      if (line.hasInlineValue()) {
        line.value(given);
        compareListGiven = true;
        if (!parseSelections(given, list))
          line.fail("option --compare takes selections from " + strategyList("and") +
                    ", separated by commas, not \"" + given + "\"");
      } else if (line.peek(given) && parseSelections(given, list)) {
        // A following argument is taken only when it parses as a selection list. In "--compare
        // random,sampled scene.iv" the list is taken, while in "--compare scene.iv" scene.iv stays
        // the scene.
        line.value(given);
        compareListGiven = true;
      }
      // Without a list, or when a peeked argument did not parse, all three default selections are
      // compared.
      o.compare = list;
    } else if (line.is("--strategies")) {
      std::vector<int> list;
      if (line.value(text)) {
        if (parseSelections(text, list))
          strategies = list;
        else
          line.fail("option --strategies takes selections from " + strategyList("and") +
                    ", separated by commas, not \"" + text + "\"");
      }
    } else if (line.is("--runs")) {
      std::optional<int> runs;
      // The minimum of 1 is passed to number; the upper limit of 10000 is checked here.
      if (line.number(runs, 1)) {
        if (*runs > 10000)
          line.fail("option --runs takes at most 10000 runs");
        else
          o.runs = runs;
      }
    } else if (line.is("--sweep")) {
      InspectOptions::Sweep sweep;
      std::string why;
      if (line.value(text)) {
        if (parseSweep(text, sweep, why))
          o.sweep = sweep;
        else
          line.fail(why);
      }
    } else if (line.is("--csv")) {
      line.fileName(o.csvFile);
    } else if (line.is("--plot")) {
      line.fileName(o.plotFile);
    } else {
      line.unknown();
    }
  }
  if (!line.failed()) {
    // Extensions are checked only after a clean parse, so the earlier error is the one reported.
    checkExtension(line, "--snapshot", o.snapshotFile, {".png"}, "PNG images");
    checkExtension(line, "--tree", o.treeFile, {".dot", ".svg", ".png"},
                   "Graphviz text or a picture");
    checkExtension(line, "--plot", o.plotFile, {".svg", ".png"}, "SVG or PNG pictures");
    checkExtension(line, "--cost-image", o.costImageFile, {".png"}, "PNG images");
    checkExtension(line, "--write-portals", o.portalsFile, {".prt"}, "portal files");
    checkExtension(line, "--write-leak", o.leakFile, {".pts", ".lin"}, "point files");
  }
  if (!line.failed() && strategies) {
    // --strategies replaces the compare list, so with --sweep it makes compare non-empty as well.
    if (!o.manyRuns())
      line.fail("option --strategies needs --compare or --sweep");
    else if (compareListGiven)
      line.fail("--compare LIST and --strategies both name the selections: give one of them");
    else
      o.compare = *strategies;
  }
  if (!line.failed()) {
    // Only the first failing rule in this chain is reported. Among them: an eye equal to the look
    // point is refused because it gives no direction, and seed plus runs minus one is computed as
    // long long so it cannot wrap. For example, seed 4294967290 with 10 runs reaches 4294967299,
    // which is past UINT_MAX and refused.
    if (o.treeDepth > 0 && o.treeFile.empty())
      line.fail("option --tree-depth needs --tree FILE");
    else if (o.look && !o.eye)
      line.fail("option --look needs --eye X,Y,Z");
    else if (o.eye && o.viewDirection)
      line.fail("--eye and --view-direction both place the camera: give one of them");
    else if (o.cullVisible && (!o.eye || o.snapshotFile.empty()))
      line.fail("option --cull-visible needs --eye X,Y,Z and --snapshot FILE.png");
    else if (o.eye && o.look && (*o.eye)[0] == (*o.look)[0] && (*o.eye)[1] == (*o.look)[1] &&
             (*o.eye)[2] == (*o.look)[2])
      line.fail("--look must name a point other than the eye");
    else if (!o.leakFile.empty() && !o.inside)
      line.fail("option --write-leak needs --inside X,Y,Z");
    else if (o.manyRuns() && (!o.portalsFile.empty() || !o.leakFile.empty()))
      line.fail("--compare and --sweep report many runs: --write-portals and --write-leak write the "
                "files of one run and cannot be combined with them");
    else if (o.sweep && o.portals)
      line.fail("--sweep cannot be combined with --portals, --inside or --pvs: compare the selections "
                "with --compare instead");
    else if (o.checkRays && !o.rays)
      line.fail("option --check-rays needs --rays N");
    else if (o.costMeasure && o.costImageFile.empty())
      line.fail("option --cost-measure needs --cost-image FILE.png");
    else if (o.sweep && !o.costImageFile.empty())
      line.fail("--cost-image draws one run or a comparison, not a sweep");
    else if (!o.manyRuns() && (o.runs || !o.csvFile.empty() || !o.plotFile.empty()))
      line.fail(std::string("option ") +
                (o.runs ? "--runs" : !o.csvFile.empty() ? "--csv" : "--plot") +
                " needs --compare or --sweep");
    else if (o.manyRuns() && (!o.exportFile.empty() || !o.snapshotFile.empty() ||
                              !o.treeFile.empty() || o.eye))
      line.fail("--compare and --sweep report many runs: --export, --snapshot and --tree "
                "describe one run and cannot be combined with them (--csv writes every run)");
    else if (!o.compare.empty() && o.strategy)
      line.fail("--strategy and --compare both choose the selection: give the selections to "
                "--compare (--compare=" + std::string(strategyName(*o.strategy)) + ")");
    else if (o.runs && o.seed && static_cast<long long>(*o.seed) + *o.runs - 1 > UINT_MAX)
      line.fail("option --runs from --seed goes past the largest seed, " +
                std::to_string(UINT_MAX));
  }
  // Errors from the loop, the extension checks and the combination rules all end here.
  if (line.failed()) {
    result.error = line.error();
    return result;
  }
  // A scene is required except when the user only asks for help or the version.
  if (!sceneGiven && !o.help && !o.version) {
    result.error = "no scene file given";
    return result;
  }
  result.ok = true;
  return result;
}

// The help text lists the shared build and read options through buildOptionsUsage and
// readOptionsUsage, so their help lines come from the same place as their parsing.
std::string usageText(const std::string& program) {
  return "usage: " + program + " [options] SCENE\n"
         "Partitions SCENE as the viewer does, without a window, and reports on the tree.\n"
         "\n"
         "  --config NAME              reference (default), untextured, unpartitioned,\n"
         "                             planes-only or fixed-parameter\n"
         + buildOptionsUsage() + readOptionsUsage() +
         "  --json                     one JSON object instead of the report\n"
         "  --rays N                   cast N random rays (from --seed, default 1)\n"
         "                             through the tree and report visits and tests\n"
         "  --check-rays               check every ray's hit against all triangles\n"
         "  --export FILE              write the displayed scene; by the extension:\n"
         "                             .iv, .wrl, .obj, .ply, .stl, .glb or .gltf\n"
         "  --snapshot FILE.png        render the displayed scene offscreen\n"
         "  --size WxH                 viewport of view-all and the snapshot (640x480)\n"
         "  --view-direction X,Y,Z     look along this direction before view-all\n"
         "                             (default 0,0,-1, the viewer's start)\n"
         "  --eye X,Y,Z                put the camera here instead (perspective, the\n"
         "                             viewer's field of view), +z up\n"
         "  --look X,Y,Z               the point the eye looks at (default: the\n"
         "                             scene's centre)\n"
         "  --cull-visible             draw in the snapshot only the visible set of\n"
         "                             the eye's leaf (portal flow); the report gives\n"
         "                             the triangles drawn\n"
         "  --tree FILE.dot|.svg|.png  write the tree as a Graphviz graph, or draw it\n"
         "                             (pictures of large trees stop at the depth\n"
         "                             that stays readable)\n"
         "  --tree-depth N             draw only the first N levels of the tree\n"
         "  --cost-image FILE.png      each pixel coloured by the work of its camera ray\n"
         "                             through the tree (the --snapshot camera), with a\n"
         "                             legend; with --compare a panel per selection\n"
         "  --cost-measure tests|visits  triangles tested (default) or nodes visited\n"
         "\n"
         "Portals and leaks (best with --empty-leaves):\n"
         "  --portals                  the openings between neighbouring leaves, and the\n"
         "                             leaves the outside reaches through them\n"
         "  --write-portals FILE.prt   write them as a portal file (PRT1)\n"
         "  --inside X,Y,Z             whether the outside reaches this point, and the\n"
         "                             shortest chain of portals that does\n"
         "  --write-leak FILE.pts      write that chain as a point file\n"
         "  --pvs[=flow|flood]         the visible sets of the empty leaves: by portal\n"
         "                             flow (default), or a flood through the portals\n"
         "\n"
         "Comparing (many builds of the scene, no files of one run):\n"
         "  --compare[=LIST]           the selections random,sampled,exhaustive (default\n"
         "                             all three), one table of medians and ranges\n"
         "                             and a verdict: which has the fewest pieces, nodes,\n"
         "                             shallowest leaves, fastest build, lowest ray cost;\n"
         "                             with --portals or --pvs (and --inside) also their\n"
         "                             figures, and which gives the smallest visible sets\n"
         "  --runs N                   seeds per selection that draws at random, 1..N or\n"
         "                             from --seed on (default 10); exhaustive runs once\n"
         "  --strategies LIST          the selections to compare or sweep, from random,\n"
         "                             sampled, exhaustive, axial and sah\n"
         "  --sweep PARAM=A..B[:STEP]  repeat for each value of max-depth,\n"
         "                             min-split-vertices, candidates, balance-weight\n"
         "                             or cut-weight (weights from 0)\n"
         "  --json                     the figures per selection and the verdict as one\n"
         "                             JSON object (with --sweep: one per value)\n"
         "  --csv FILE                 every run as a row\n"
         "  --plot FILE.svg|.png       draw the comparison or the sweep with gnuplot\n"
         "\n"
         "  --quiet                    no progress line\n"
         "  --version                  the program's version\n"
         "  --help                     this text\n";
}
