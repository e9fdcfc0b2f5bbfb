#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/build_config.h"
#include "app/run_options.h"
#include "bsp/bsp_tree.h"
#include "scene/scene_export.h"

namespace {

bool parseSize(const std::string& text, int& width, int& height) {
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

// Three finite numbers separated by commas, not all zero.
bool parseDirection(const std::string& text, std::array<float, 3>& out) {
  size_t start = 0;
  for (int k = 0; k < 3; k++) {
    const size_t comma = text.find(',', start);
    if ((k < 2) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(start, k < 2 ? comma - start : std::string::npos);
    if (part.empty() || std::isspace(static_cast<unsigned char>(part[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(part.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out[k] = v;
    start = comma + 1;
  }
  return out[0] != 0 || out[1] != 0 || out[2] != 0;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  InspectOptions& o = result.options;
  o.config = &configs::reference;
  bool sceneGiven = false;

  CommandLine line(args);
  while (line.next()) {
    if (!line.isOption()) {
      if (sceneGiven) {
        line.fail("only one scene file can be given (\"" + line.arg() + "\" is extra)");
        break;
      }
      o.scene = line.arg();
      sceneGiven = true;
      continue;
    }
    if (line.buildOption(o) || line.failed()) continue;

    std::string text;
    if (line.is("--help") || line.is("-h")) {
      line.flag(o.help);
    } else if (line.is("--json")) {
      line.flag(o.json);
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
    } else if (line.is("--export")) {
      if (line.fileName(o.exportFile) && !isExportable(o.exportFile))
        line.fail("option --export writes " + exportExtensionList() + ", not \"" + o.exportFile +
                  "\"");
    } else if (line.is("--snapshot")) {
      line.fileName(o.snapshotFile);
    } else if (line.is("--tree")) {
      line.fileName(o.treeFile);
    } else {
      line.unknown();
    }
  }
  if (line.failed()) {
    result.error = line.error();
    return result;
  }
  if (!sceneGiven && !o.help) {
    result.error = "no scene file given";
    return result;
  }
  result.ok = true;
  return result;
}

std::string usageText(const std::string& program) {
  return "usage: " + program + " [options] SCENE\n"
         "Partitions SCENE as the viewer does, without a window, and reports on the tree.\n"
         "\n"
         "  --config NAME              reference (default), untextured, unpartitioned,\n"
         "                             planes-only or fixed-parameter\n"
         + buildOptionsUsage() +
         "  --json                     one JSON object instead of the report\n"
         "  --export FILE              write the displayed scene; by the extension:\n"
         "                             .iv, .wrl, .obj, .ply, .stl, .glb or .gltf\n"
         "  --snapshot FILE.png        render the displayed scene offscreen\n"
         "  --size WxH                 viewport of view-all and the snapshot (640x480)\n"
         "  --view-direction X,Y,Z     look along this direction before view-all\n"
         "                             (default 0,0,-1, the viewer's start)\n"
         "  --tree FILE.dot            write the tree as a Graphviz graph\n"
         "  --tree-depth N             draw only the first N levels in FILE.dot\n"
         "  --quiet                    no progress line\n"
         "  --help                     this text\n";
}
