#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "app/build_config.h"
#include "bsp/bsp_tree.h"

namespace {

// A whole decimal number within [low, high], nothing else.
bool parseNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool parseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long long w = 0, h = 0;
  // The pbuffer and the viewport region take 16-bit sizes.
  if (!parseNumber(text.substr(0, x), 1, 16384, w) || !parseNumber(text.substr(x + 1), 1, 16384, h))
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
  bool optionsEnded = false;

  auto fail = [&result](const std::string& message) {
    result.ok = false;
    result.error = message;
    return result;
  };

  for (size_t i = 0; i < args.size(); i++) {
    std::string arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (sceneGiven) return fail("only one scene file can be given (\"" + arg + "\" is extra)");
      o.scene = arg;
      sceneGiven = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" is the same as "--name value".
    std::optional<std::string> inlineValue;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto flag = [&](bool& out) {
      if (inlineValue) return false;
      out = true;
      return true;
    };
    auto number = [&](std::optional<int>& out, long long low) {
      std::string text;
      if (!value(text)) return std::string("option " + arg + " needs a value");
      long long n = 0;
      if (!parseNumber(text, low, INT_MAX, n))
        return "option " + arg + " needs a whole number of at least " + std::to_string(low) +
               ", not \"" + text + "\"";
      out = static_cast<int>(n);
      return std::string();
    };

    std::string text;
    if (arg == "--help" || arg == "-h") {
      if (!flag(o.help)) return fail("option " + arg + " takes no value");
    } else if (arg == "--json") {
      if (!flag(o.json)) return fail("option " + arg + " takes no value");
    } else if (arg == "--quiet" || arg == "-q") {
      if (!flag(o.quiet)) return fail("option " + arg + " takes no value");
    } else if (arg == "--config") {
      if (!value(text)) return fail("option --config needs a value");
      o.config = findConfig(text.c_str());
      if (!o.config) return fail("unknown configuration \"" + text + "\"");
    } else if (arg == "--strategy") {
      if (!value(text)) return fail("option --strategy needs a value");
      if (text == "random")
        o.strategy = STRATEGY_RANDOM;
      else if (text == "sampled")
        o.strategy = STRATEGY_SAMPLED;
      else if (text == "exhaustive")
        o.strategy = STRATEGY_EXHAUSTIVE;
      else
        return fail("unknown strategy \"" + text + "\" (random, sampled or exhaustive)");
    } else if (arg == "--max-depth") {
      const std::string e = number(o.maxDepth, 1);
      if (!e.empty()) return fail(e);
    } else if (arg == "--min-split-vertices") {
      const std::string e = number(o.minSplitVertices, 1);
      if (!e.empty()) return fail(e);
    } else if (arg == "--candidates") {
      const std::string e = number(o.candidates, 1);
      if (!e.empty()) return fail(e);
    } else if (arg == "--tree-depth") {
      std::optional<int> depth;
      const std::string e = number(depth, 1);
      if (!e.empty()) return fail(e);
      o.treeDepth = *depth;
    } else if (arg == "--seed") {
      if (!value(text)) return fail("option --seed needs a value");
      long long n = 0;
      if (!parseNumber(text, 0, UINT_MAX, n))
        return fail("option --seed needs a whole number from 0 to " + std::to_string(UINT_MAX) +
                    ", not \"" + text + "\"");
      o.seed = static_cast<unsigned>(n);
    } else if (arg == "--size") {
      if (!value(text)) return fail("option --size needs a value");
      if (!parseSize(text, o.width, o.height))
        return fail("option --size needs WIDTHxHEIGHT (1 to 16384 each), not \"" + text + "\"");
    } else if (arg == "--view-direction") {
      if (!value(text)) return fail("option --view-direction needs a value");
      std::array<float, 3> d{};
      if (!parseDirection(text, d))
        return fail("option --view-direction needs X,Y,Z (not all zero), not \"" + text + "\"");
      o.viewDirection = d;
    } else if (arg == "--export" || arg == "--snapshot" || arg == "--tree") {
      if (!value(text)) return fail("option " + arg + " needs a file name");
      if (text.empty()) return fail("option " + arg + " needs a file name");
      (arg == "--export" ? o.exportFile : arg == "--snapshot" ? o.snapshotFile : o.treeFile) = text;
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (!sceneGiven && !o.help) return fail("no scene file given");
  result.ok = true;
  return result;
}

std::string usageText(const std::string& program) {
  return "usage: " + program + " [options] SCENE\n"
         "Partitions SCENE as the viewer does, without a window, and reports on the tree.\n"
         "\n"
         "  --config NAME              reference (default), untextured, unpartitioned,\n"
         "                             planes-only or fixed-parameter\n"
         "  --strategy NAME            random, sampled or exhaustive\n"
         "  --max-depth N              depth limit (at least 1)\n"
         "  --min-split-vertices N     vertex-reference limit (at least 1)\n"
         "  --candidates N             attempts of the sampled selection (at least 1)\n"
         "  --seed N                   seed of the random generator (default: the time)\n"
         "  --json                     one JSON object instead of the report\n"
         "  --export FILE.iv           write the displayed scene as an Inventor file\n"
         "  --snapshot FILE.png        render the displayed scene offscreen\n"
         "  --size WxH                 viewport of view-all and the snapshot (640x480)\n"
         "  --view-direction X,Y,Z     look along this direction before view-all\n"
         "                             (default 0,0,-1, the viewer's start)\n"
         "  --tree FILE.dot            write the tree as a Graphviz graph\n"
         "  --tree-depth N             draw only the first N levels in FILE.dot\n"
         "  --quiet                    no progress line\n"
         "  --help                     this text\n";
}
