// mazegen: writes a perfect maze as a VRML 2.0 scene with PNG textures.
#include "mazegen.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#ifndef BSPMAZE_VERSION
// This is what --version prints when no version is defined at compile time.
#define BSPMAZE_VERSION "unknown"
#endif

namespace {

// This text goes to stderr with status 2 for a bare run, and to stdout with status 0 for --help.
const char* const kUsage =
    "Usage: mazegen [OPTION]...\n"
    "Write a perfect maze (one path between any two cells) as a VRML 2.0 scene:\n"
    "walls are boxes on the grid lines, collinear walls merged, on a floor.\n"
    "The maze lies in the xy plane, centred on the origin, and its walls rise\n"
    "from z = 0 along +z, so a camera looking down -z sees it from above.\n"
    "The output depends only on the options. Without any option mazegen prints\n"
    "this help and writes nothing.\n"
    "\n"
    "Maze:\n"
    "  --seed N             seed of the maze carver (default 1)\n"
    "  --size WxH           W cells along x, H along y; N alone means NxN\n"
    "                       (default 10x10)\n"
    "  --triangles N        square maze whose triangle count is closest to N,\n"
    "                       for the given seed (replaces --size)\n"
    "  --cell-size S        distance between wall axes (default 2)\n"
    "  --wall-height H      (default 2)\n"
    "  --wall-thickness T   (default 0.25)\n"
    "  --no-openings        no entrance and exit in the outer wall\n"
    "  --roof               a roof over the maze at the walls' height: the\n"
    "                       corridors become closed rooms (with --no-openings,\n"
    "                       the whole model is closed)\n"
    "\n"
    "Output:\n"
    "  --out FILE           scene file (default bludiste.wrl); \"-\" writes the\n"
    "                       scene to standard output and no images\n"
    "  --texture-size N     edge of the square PNG images in pixels, 4..8192\n"
    "                       (default 256)\n"
    "  --texture-prefix P   prefix of the image names, relative to the scene file,\n"
    "                       may contain directories (default none: wall.png and\n"
    "                       floor.png beside the scene)\n"
    "  --no-textures        plain coloured materials, no images\n"
    "  --dry-run            only print the summary\n"
    "  --quiet              print no summary\n"
    "  --help               show this help\n"
    "  --version            show the version\n"
    "\n"
    "The summary goes to standard error. A maze has about 4.8 triangles per\n"
    "cell; with the defaults (seed 1) --triangles picks:\n"
    "  --triangles 1000      14x14 cells,       990 triangles\n"
    "  --triangles 20000     65x65 cells,    19,910 triangles\n"
    "  --triangles 100000   146x146 cells,  100,822 triangles\n"
    "  --triangles 1000000  460x460 cells, 1,001,310 triangles (84 MB of VRML)\n";

// main adds the --help hint only when commandLine is true. Either way it exits with 2, while other
// exceptions exit with 1.
struct Failure {
  std::string message;
  bool commandLine = true;  // the command line is at fault: point to --help
};

template <typename T>
T parseNumber(const std::string& option, const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, value);
  if (res.ec != std::errc() || res.ptr != end || text.empty())
    throw Failure{"invalid value for " + option + ": '" + text + "'"};
  return value;
}

// The text is split at the first 'x' or 'X': "30x20" gives 30 by 20, and "15" gives 15 by 15. "x5"
// has an empty left part and throws. Ranges are left to validate.
void parseSize(const std::string& text, int& w, int& h) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) {
    w = h = parseNumber<int>("--size", text);
  } else {
    w = parseNumber<int>("--size", text.substr(0, x));
    h = parseNumber<int>("--size", text.substr(x + 1));
  }
}

int run(int argc, char** argv) {
  mazegen::MazeOptions o;
  std::string out = "bludiste.wrl";
  long long triangles = 0;
  bool dryRun = false, quiet = false;

  // A bare run would write bludiste.wrl over whatever is in the current
  // folder (the bundled maze, when run in scenes/): ask what is wanted.
  if (argc <= 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  for (int k = 1; k < argc; ++k) {
    // Only "--" options split at '='. "--seed=7" becomes "--seed" with "7", while "-o=x" stays
    // whole and is reported as an unknown option.
    std::string arg = argv[k], value;
    const auto eq = arg.find('=');
    const bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Without an inline value, the next argument is consumed and k is advanced past it. "--out
    // --quiet" therefore names a file "--quiet".
    auto takesValue = [&]() -> const std::string& {
      if (!inlineValue) {
        if (k + 1 >= argc) throw Failure{arg + " needs a value"};
        value = argv[++k];
      }
      return value;
    };
    // This rejects a value on a switch, such as "--roof=1".
    auto flag = [&] {
      if (inlineValue) throw Failure{arg + " takes no value"};
    };

    // Help exits at once, so arguments after it are never checked. Earlier bad arguments have
    // already thrown.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      flag();
      std::printf("mazegen %s\n", BSPMAZE_VERSION);
      return 0;
    } else if (arg == "--seed") {
      o.seed = parseNumber<std::uint64_t>(arg, takesValue());
    } else if (arg == "--size") {
      // A later --size replaces an earlier one, and --triangles overrides both after the loop.
      parseSize(takesValue(), o.width, o.height);
    } else if (arg == "--triangles") {
      triangles = parseNumber<long long>(arg, takesValue());
      // Zero stays reserved for "not given", which the test before fitTriangles relies on.
      if (triangles < 1) throw Failure{"--triangles must be positive"};
    } else if (arg == "--cell-size") {
      o.cellSize = parseNumber<float>(arg, takesValue());
    } else if (arg == "--wall-height") {
      o.wallHeight = parseNumber<float>(arg, takesValue());
    } else if (arg == "--wall-thickness") {
      o.wallThickness = parseNumber<float>(arg, takesValue());
    } else if (arg == "--no-openings") {
      flag();
      o.openings = false;
    } else if (arg == "--roof") {
      flag();
      o.roof = true;
    } else if (arg == "--out" || arg == "-o") {
      out = takesValue();
    } else if (arg == "--texture-size") {
      o.textureSize = parseNumber<int>(arg, takesValue());
    } else if (arg == "--texture-prefix") {
      o.texturePrefix = takesValue();
    } else if (arg == "--no-textures") {
      flag();
      o.textures = false;
    } else if (arg == "--dry-run") {
      flag();
      dryRun = true;
    } else if (arg == "--quiet" || arg == "-q") {
      flag();
      quiet = true;
    } else {
      throw Failure{"unknown option '" + arg + "'"};
    }
  }
  // "--out=" leaves an empty name.
  if (out.empty()) throw Failure{"--out needs a file name"};

  const auto t0 = std::chrono::steady_clock::now();
  // The options are checked once before fitting. fitTriangles changes only the size, and each
  // candidate it tries is validated again through mazeStats.
  mazegen::validate(o);
  // This overwrites o.width and o.height. The returned count is not needed because stats are
  // computed below for the chosen size.
  if (triangles > 0) mazegen::fitTriangles(o, triangles);

  mazegen::MazeStats stats;
  // A dry run counts without building text. For "-", the whole scene is built in memory first.
  // fflush is checked so that buffered write errors surface, and they are reported without the
  // help hint.
  if (dryRun) {
    stats = mazegen::mazeStats(o);
  } else if (out == "-") {
    const std::string text = mazegen::mazeVrml(o, &stats);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout))
      throw Failure{"cannot write to standard output", false};
  } else {
    mazegen::writeMazeFile(o, out, &stats);
  }
  // The timing covers fitting and generation, not argument parsing.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  if (!quiet) {
    std::string textures = "no textures";
    if (o.textures)
      textures = std::to_string(o.textureSize) + "x" + std::to_string(o.textureSize) + " " +
                 mazegen::wallTextureUrl(o) + ", " + mazegen::floorTextureUrl(o);
    // The summary goes to stderr, so a scene written to stdout stays unmixed.
    std::fprintf(stderr, "%s%s: %d x %d cells, seed %llu, %s triangles (%s wall boxes), %s, %.2f s\n",
                 dryRun ? "would write " : "", out == "-" ? "stdout" : out.c_str(), o.width,
                 o.height, (unsigned long long)o.seed, mazegen::withThousands(stats.triangles).c_str(),
                 mazegen::withThousands(stats.wallBoxes).c_str(), textures.c_str(), seconds);
  }
  return 0;
}

}  // namespace

// Status 0 means success, 2 a Failure, and 1 any other exception, such as a write error from
// writeMazeFile.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::fprintf(stderr, "mazegen: %s\n%s", f.message.c_str(),
                 f.commandLine ? "Try 'mazegen --help' for more information.\n" : "");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mazegen: %s\n", e.what());
    return 1;
  }
}
