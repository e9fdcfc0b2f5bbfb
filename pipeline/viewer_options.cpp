/*
 * Turns the viewer's arguments into ViewerOptions. Each argument goes first to CommandLine's
 * shared build-option and read-option parsers, then is matched against the viewer's own flags, and
 * the rules that tie --eye and --look together run after the loop. Any error recorded in the
 * CommandLine is returned with ok left false. The other functions build the usage, version and
 * ignored-operand texts and choose the start and save directories.
 */
#include "pipeline/viewer_options.h"

#include <sys/stat.h>

#ifndef BSPMAZE_VERSION
// The fallback used when the build defines no version; viewerVersion then reports "PROGRAM
// unknown".
#define BSPMAZE_VERSION "unknown"
#endif

ParsedViewerOptions parseViewerOptions(const std::vector<std::string>& args) {
  ParsedViewerOptions result;
  ViewerOptions& o = result.options;
  // Set before the loop, so the default name stands when no operand is given, and sceneGiven stays
  // false.
  o.scene = "bludiste.wrl";

  CommandLine line(args);
  while (line.next()) {
    if (!line.isOption()) {
      // Only the first operand becomes the scene; each later one is collected for
      // ignoredOperandsWarning instead of replacing it.
      if (o.sceneGiven) {
        o.ignored.push_back(line.arg());
        continue;
      }
      o.scene = line.arg();
      o.sceneGiven = true;
      continue;
    }
    // Shared options are tried before the viewer's own. Once buildOption or readOption has taken
    // the argument, or has recorded a failure, nothing more is matched against it.
    if (line.buildOption(o.overrides) || line.failed()) continue;
    if (line.readOption(o.read) || line.failed()) continue;
    if (line.is("--help") || line.is("-h")) {
      line.flag(o.help);
    } else if (line.is("--version")) {
      line.flag(o.version);
    } else if (line.is("--bundled-maze")) {
      line.flag(o.bundledMaze);
    } else if (line.is("--eye") || line.is("--look")) {
      // Both flags share one path; eye decides where the parsed point goes and which option name
      // the error message carries.
      const bool eye = line.is("--eye");
      std::string text;
      std::array<float, 3> p{};
      // When value yields no text, nothing is stored here; a text that parsePoint refuses becomes
      // an error that quotes it.
      if (line.value(text)) {
        if (parsePoint(text, p))
          (eye ? o.eye : o.look) = p;
        else
          line.fail(std::string("option ") + (eye ? "--eye" : "--look") + " needs X,Y,Z, not \"" +
                    text + "\"");
      }
    } else {
      line.unknown();
    }
  }
  // These cross-option checks run only when no earlier error was recorded, so the first error is
  // the one reported. "--look 1,2,3" alone fails the first check. "--eye 0,0,0 --look 0,0,0" fails
  // the second, because a camera looking at its own position has no direction.
  if (!line.failed()) {
    if (o.look && !o.eye)
      line.fail("option --look needs --eye X,Y,Z");
    else if (o.eye && o.look && *o.eye == *o.look)
      line.fail("--look must name a point other than the eye");
  }
  if (line.failed()) {
    result.error = line.error();
    return result;
  }
  result.ok = true;
  return result;
}

// The shared build and read option texts come between the introduction and the viewer's own
// options, so all the viewers list them the same way.
std::string viewerUsage(const std::string& program) {
  return "usage: " + program + " [options] [--] [SCENE]\n"
         "Partitions SCENE (default: bludiste.wrl in the current directory) with a BSP\n"
         "tree and shows it; the title gives the triangle counts before and after.\n"
         "\n" +
         buildOptionsUsage() + readOptionsUsage() +
         "  --bundled-maze             without SCENE, the maze that comes with the program\n"
         "  --eye X,Y,Z                start with the camera here (perspective, looking\n"
         "                             at --look, else at the scene's centre)\n"
         "  --look X,Y,Z               the point the eye looks at (needs --eye)\n"
         "  --version                  the program's version\n"
         "  --help                     this text\n"
         "Options not given keep this program's own settings. \"--\" ends the options\n"
         "(a scene file whose name begins with \"-\"); files after SCENE are ignored.\n"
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
         "  ] / [       level view one level deeper / shallower\n"
         "  \\           back to the normal view\n"
         "  p           show or hide the splitting planes\n"
         "  e           the eye's leaf and the walls of its cell\n"
         "  c           the cell of the picked leaf, else of the eye's leaf (e), translucent\n"
         "  o / n       play / step the painting order\n"
         "  v           the eye leaf's visible set alone (with --empty-leaves), its\n"
         "              portals outlined, a leak to the eye in red; again: the rest\n"
         "              dimmed; a third time: off\n"
         "  w           walk: Up/Down a step forward/back, Left/Right turn, a/d a\n"
         "              step aside, at eye height; w again: the examiner\n"
         "  Esc, click  pick mode; a click selects the leaf of a triangle\n"
         "  Shift+click in pick mode: a ray through the tree, the cells it enters in order\n"
         "  h           the panel;  ?, F1  the key list\n"
         "While a view is on, a status line at the bottom says which.\n"
         "The right-button menu opens the settings too.\n";
}

std::string ignoredOperandsWarning(const ViewerOptions& options) {
  // The empty string means there is nothing to warn about, so callers can test it with empty().
  if (options.ignored.empty()) return std::string();
  std::string names;
  // Each name is quoted, with ", " before every name after the first: ignored {"a.wrl", "b.wrl"}
  // gives the text "a.wrl", "b.wrl" with each name in double quotes.
  for (const std::string& name : options.ignored) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  return "only the first scene file is read; ignored: " + names;
}

std::string startDirectory(const char* startEnv, const std::string& cwd) {
  struct stat info;
  // All four tests must pass: the variable is set, it is not empty, stat succeeds, and the path is
  // a directory. An unset variable, or one naming a plain file, falls back to cwd.
  if (startEnv && *startEnv && stat(startEnv, &info) == 0 && S_ISDIR(info.st_mode))
    return startEnv;
  return cwd;
}

std::string proposedSaveDirectory(const std::string& lastUsed, const std::string& startDir) {
  // An empty lastUsed means nothing has been saved yet in this run.
  return lastUsed.empty() ? startDir : lastUsed;
}

// The space and the version are adjacent string literals, joined at compile time before being
// appended to program.
std::string viewerVersion(const std::string& program) { return program + " " BSPMAZE_VERSION; }
