#include "pipeline/viewer_options.h"

#ifndef BSPMAZE_VERSION
#define BSPMAZE_VERSION "unknown"
#endif

ParsedViewerOptions parseViewerOptions(const std::vector<std::string>& args) {
  ParsedViewerOptions result;
  ViewerOptions& o = result.options;
  o.scene = "bludiste.wrl";

  CommandLine line(args);
  while (line.next()) {
    if (!line.isOption()) {
      if (o.sceneGiven) {
        line.fail("only one scene file can be given (\"" + line.arg() + "\" is extra)");
        break;
      }
      o.scene = line.arg();
      o.sceneGiven = true;
      continue;
    }
    if (line.buildOption(o.overrides) || line.failed()) continue;
    if (line.readOption(o.read) || line.failed()) continue;
    if (line.is("--help") || line.is("-h")) {
      line.flag(o.help);
    } else if (line.is("--version")) {
      line.flag(o.version);
    } else {
      line.unknown();
    }
  }
  if (line.failed()) {
    result.error = line.error();
    return result;
  }
  result.ok = true;
  return result;
}

std::string viewerUsage(const std::string& program) {
  return "usage: " + program + " [options] [SCENE]\n"
         "Partitions SCENE (default: bludiste.wrl in the current directory) with a BSP\n"
         "tree and shows it; the title gives the triangle counts before and after.\n"
         "\n" +
         buildOptionsUsage() + readOptionsUsage() +
         "  --version                  the program's version\n"
         "  --help                     this text\n"
         "Options not given keep this program's own settings.\n"
         "\n"
         "Keys in the window:\n"
         "  q, Ctrl+Q   close\n"
         "  r           rebuild with a new seed\n"
         "  F2          settings (strategy, limits, seed) and rebuild\n"
         "  Esc         cancel a rebuild while it runs\n"
         "  Ctrl+O      open a scene file (or drop one onto the window)\n"
         "  F5          read the scene file again and rebuild\n"
         "  Ctrl+S      save the view as a PNG picture\n"
         "  Ctrl+E      export the displayed scene\n"
         "The right-button menu opens the settings too.\n";
}

std::string viewerVersion(const std::string& program) { return program + " " BSPMAZE_VERSION; }
