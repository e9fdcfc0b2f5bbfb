/*
 * Parses the bspbench-render command line into a RenderOptions and holds the usage text printed
 * with it. Arguments are read left to right in one pass. An option that takes a value consumes the
 * next argument, any other word starting with two dashes fails, and every remaining word is taken
 * as a scene file. The default configurations are filled in only after the loop, so any --config
 * replaces the default pair rather than adding to it.
 */
#include "render_options.h"

#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pipeline/build_config.h"

const char* const kRenderUsage =
    "Usage: bspbench-render [OPTION]... FILE...\n"
    "Renders each scene file as the viewer shows it, offscreen with Mesa's\n"
    "software OpenGL, with each configuration, for N frames around a full\n"
    "turn of the camera (after 3 warm-up frames), and prints a Markdown table\n"
    "of the time per frame.\n"
    "\n"
    "  --config NAME     build configuration (repeatable; default reference\n"
    "                    and unpartitioned)\n"
    "  --size WxH        image size (default 640x480, about the viewer's)\n"
    "  --frames N        frames per turn (default 60)\n"
    "  --shot PREFIX     write each case's last frame to PREFIX-N.ppm\n"
    "  --walk            instead of the turn: N frames along the longest straight\n"
    "                    corridor (along x, at half the scene's height) of a\n"
    "                    tree built with empty leaves, drawn whole and with\n"
    "                    only the eye leaf's visible set in the view (v)\n"
    "  --cell S          the maze's cell size for --walk (default 2)\n"
    "For comparisons (the picture stays the same unless noted):\n"
    "  --flat            the emitted groups once each under one separator,\n"
    "                    without the switch tree\n"
    "  --copy-textures   every group a texture node with its own copy of the\n"
    "                    image, as before texture nodes were shared\n"
    "  --no-faces        the groups' face sets removed: the traversal alone\n"
    "                    (draws nothing)\n"
    "  --root-caching on|off|auto  render caching of the separators above\n"
    "                    the switch tree\n";

bool parseRenderOptions(int argc, char** argv, RenderOptions& o) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // An option that needs a value but comes last fails this test, falls through to the
    // unknown-option branch below and ends the parse with false.
    const bool hasValue = k + 1 < argc;
    if (a == "--size" && hasValue) {
      // Both numbers must parse: "640x480" works, while "640" alone fails the whole command line.
      if (std::sscanf(argv[++k], "%dx%d", &o.width, &o.height) != 2) return false;
    } else if (a == "--frames" && hasValue) {
      // Clamped so at least one frame is drawn: "0", a negative number or text (atoi gives 0) all
      // become 1.
      o.frames = std::max(1, std::atoi(argv[++k]));
    } else if (a == "--config" && hasValue) {
      const BuildConfig* c = findConfig(argv[++k]);
      // An unknown configuration name fails the parse rather than being skipped.
      if (!c) return false;
      o.configs.push_back(c);
    } else if (a == "--shot" && hasValue) {
      o.shot = argv[++k];
    } else if (a == "--walk") {
      o.walk = true;
    } else if (a == "--cell" && hasValue) {
      o.cell = float(std::atof(argv[++k]));
      // Written as a negated comparison so that 0, negative values, text (atof gives 0) and a NaN
      // all fail.
      if (!(o.cell > 0)) return false;
    } else if (a == "--flat") {
      o.flat = true;
    } else if (a == "--copy-textures") {
      o.copyTextures = true;
    } else if (a == "--no-faces") {
      o.noFaces = true;
    } else if (a == "--root-caching" && hasValue) {
      const std::string v = argv[++k];
      // Any value other than on or off selects AUTO.
      o.rootCaching = v == "on" ? SoSeparator::ON : v == "off" ? SoSeparator::OFF : SoSeparator::AUTO;
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  // The default pair applies only when no --config was given.
  if (o.configs.empty()) o.configs = {&configs::reference, &configs::unpartitioned};
  // At least one scene file is required; options alone give false.
  return !o.files.empty();
}
