/*
 * Names the split strategies, parses numbers and points strictly, and walks a command line for the
 * shared options. CommandLine::next turns each argument into an operand, or into an option name
 * with an optional inline value. The option handlers then take their value through value(), which
 * consumes the following argument when there is no inline value, so they must be called right
 * after next() for the current option. fail() keeps the first error only, and once it is set,
 * next() ends the walk.
 */
#include "pipeline/run_options.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "bsp/bsp_tree.h"

const char* strategyName(int strategy) {
  switch (strategy) {
    case STRATEGY_RANDOM: return "random";
    case STRATEGY_SAMPLED: return "sampled";
    case STRATEGY_EXHAUSTIVE: return "exhaustive";
    case STRATEGY_AXIAL: return "axial";
    case STRATEGY_SAH: return "sah";
    default: return nullptr;
  }
}

const std::vector<int>& allStrategies() {
  static const std::vector<int> list = {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE,
                                        STRATEGY_AXIAL, STRATEGY_SAH};
  return list;
}

std::string strategyList(const char* lastJoin) {
  std::string text;
  const std::vector<int>& all = allStrategies();
  for (size_t k = 0; k < all.size(); ++k)
    text += (k == 0 ? "" : k + 1 == all.size() ? std::string(" ") + lastJoin + " " : std::string(", ")) +
            strategyName(all[k]);
  return text;
}

std::optional<int> strategyByName(const std::string& name) {
  for (int s : allStrategies())
    if (name == strategyName(s)) return s;
  return std::nullopt;
}

bool parseCost(const std::string& text, double high, double& out) {
  // The first character must be a digit or a point, which refuses signs, leading spaces and words
  // such as inf or nan; errno is cleared because strtod only sets it on a range error.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(value)) return false;
  if (value < 0 || value > high) return false;
  out = value;
  return true;
}

bool parseWholeNumber(const std::string& text, long long low, long long high, long long& out) {
  // A leading space or plus is refused here; a minus reaches strtoll and is left to the low bound,
  // so "-5" with low 1 fails there.
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // errno catches values beyond long long (ERANGE); the end pointer shows that digits were read
  // and that nothing trails them.
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool parsePoint(const std::string& text, std::array<float, 3>& out) {
  size_t start = 0;
  for (int k = 0; k < 3; k++) {
    const size_t comma = text.find(',', start);
    // The first two parts must end at a comma and the third must not, so both "1,2" and "1,2,3,4"
    // fail.
    if ((k < 2) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(start, k < 2 ? comma - start : std::string::npos);
    // strtof would skip leading whitespace, so it is refused here; trailing characters fail the
    // end check below.
    if (part.empty() || std::isspace(static_cast<unsigned char>(part[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(part.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    out[k] = v;
    // After the third part comma is npos and start wraps to 0, but the loop has ended by then.
    start = comma + 1;
  }
  return true;
}

bool CommandLine::next() {
  if (failed() || next_ >= args_.size()) return false;
  arg_ = args_[next_++];
  inline_.reset();
  isOption_ = false;
  // Arguments shorter than two characters, such as "-" alone, and those not starting with '-' are
  // operands; after "--" every argument is one.
  if (optionsEnded_ || arg_.size() < 2 || arg_[0] != '-') return true;
  if (arg_ == "--") {
    optionsEnded_ = true;
    // The "--" itself is never returned: the call moves on to the first operand after it, or
    // returns false when none is left.
    return next();
  }
  isOption_ = true;
  const size_t eq = arg_.find('=');
  // Only long options split at the first '=': "--max-depth=5" becomes the name "--max-depth" with
  // inline value "5", while "-x=1" stays whole; the inline value may be empty.
  if (arg_.rfind("--", 0) == 0 && eq != std::string::npos) {
    inline_ = arg_.substr(eq + 1);
    arg_ = arg_.substr(0, eq);
  }
  return true;
}

bool CommandLine::value(std::string& out) {
  if (inline_) {
    out = *inline_;
    return true;
  }
  // Without an inline value the following argument is taken whatever it looks like, even one
  // starting with '-', and the walk skips past it.
  if (next_ >= args_.size()) {
    fail("option " + arg_ + " needs a value");
    return false;
  }
  out = args_[next_++];
  return true;
}

bool CommandLine::fileName(std::string& out) {
  std::string text;
  if (!value(text)) return false;
  if (text.empty()) {
    fail("option " + arg_ + " needs a file name");
    return false;
  }
  out = text;
  return true;
}

bool CommandLine::flag(bool& out) {
  // A value given to a flag, as in "--sah-stop=1", is refused rather than ignored.
  if (inline_) {
    fail("option " + arg_ + " takes no value");
    return false;
  }
  out = true;
  return true;
}

bool CommandLine::number(std::optional<int>& out, long long low, long long high) {
  std::string text;
  if (!value(text)) return false;
  long long n = 0;
  if (!parseWholeNumber(text, low, high, n)) {
    // With the default high of INT_MAX the message states only the lower end of the range.
    const std::string range = high == INT_MAX ? "of at least " + std::to_string(low)
                                              : "from " + std::to_string(low) + " to " +
                                                    std::to_string(high);
    fail("option " + arg_ + " needs a whole number " + range + ", not \"" + text + "\"");
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

bool CommandLine::buildOption(BuildOverrides& o) {
  if (!isOption_) return false;
  std::string text;
  if (arg_ == "--strategy") {
    if (!value(text)) return false;
    o.strategy = strategyByName(text);
    if (!o.strategy) {
      fail("unknown strategy \"" + text + "\" (" + strategyList() + ")");
      return false;
    }
    return true;
  }
  if (arg_ == "--max-depth") return number(o.maxDepth, 1, kMaxBuildDepthLimit);
  if (arg_ == "--min-split-vertices") return number(o.minSplitVertices, 1);
  if (arg_ == "--candidates") return number(o.candidates, 1);
  if (arg_ == "--balance-weight" || arg_ == "--cut-weight") {
    // One branch serves both weights by binding a reference to the field that the option's name
    // selects.
    std::optional<int>& weight = arg_ == "--balance-weight" ? o.balanceWeight : o.cutWeight;
    if (!value(text)) return false;
    long long n = 0;
    if (!parseWholeNumber(text, 0, SplitHeuristic::MAX_WEIGHT, n)) {
      fail("option " + arg_ + " needs a whole number from 0 to " +
           std::to_string(SplitHeuristic::MAX_WEIGHT) + ", not \"" + text + "\"");
      return false;
    }
    weight = static_cast<int>(n);
    return true;
  }
  if (arg_ == "--sah-traversal-cost" || arg_ == "--sah-intersection-cost") {
    std::optional<double>& cost = arg_ == "--sah-traversal-cost" ? o.sahTraversalCost : o.sahIntersectionCost;
    if (!value(text)) return false;
    double c = 0;
    if (!parseCost(text, 1e9, c)) {
      fail("option " + arg_ + " needs a number from 0 to 1e9, not \"" + text + "\"");
      return false;
    }
    cost = c;
    return true;
  }
  if (arg_ == "--sah-stop") return flag(o.sahStop);
  if (arg_ == "--empty-leaves") return flag(o.emptyLeaves);
  if (arg_ == "--texture") return fileName(o.texture);
  if (arg_ == "--up") {
    if (!value(text)) return false;
    if (text != "y" && text != "z") {
      fail("option --up needs y or z, not \"" + text + "\"");
      return false;
    }
    o.up = text[0];
    return true;
  }
  if (arg_ == "--seed") {
    if (!value(text)) return false;
    long long n = 0;
    // The seed is parsed as long long so that the full unsigned range up to UINT_MAX fits before
    // the cast.
    if (!parseWholeNumber(text, 0, UINT_MAX, n)) {
      fail("option --seed needs a whole number from 0 to " + std::to_string(UINT_MAX) + ", not \"" +
           text + "\"");
      return false;
    }
    o.seed = static_cast<unsigned>(n);
    return true;
  }
  return false;
}

bool CommandLine::readOption(ReadSettings& o) {
  if (!isOption_) return false;
  if (arg_ == "--read-in-process") {
    bool set = false;
    // The flag's value goes to a local: the option only sets inReader to false, and flag still
    // refuses an inline value.
    if (!flag(set)) return false;
    o.inReader = false;
    return true;
  }
  std::optional<int> n;
  if (arg_ == "--read-time-limit") {
    if (!number(n, 1)) return false;
    o.timeLimitSeconds = *n;
    return true;
  }
  if (arg_ == "--read-memory-limit") {
    // The memory limit must be at least 64 MiB; number yields an int, which is widened into the
    // long long field.
    if (!number(n, 64)) return false;
    o.memoryLimitMiB = *n;
    return true;
  }
  return false;
}

void CommandLine::fail(const std::string& message) {
  // Later failures leave the first message in place, so error() reports what stopped the walk.
  if (error_.empty()) error_ = message;
}

std::string buildOptionsUsage() {
  // The defaults in this text are written out here and are not read from SplitHeuristic or
  // SahCosts.
  return "  --strategy NAME            random, sampled, exhaustive, axial or sah\n"
         "  --max-depth N              depth limit (1 to " +
         std::to_string(kMaxBuildDepthLimit) +
         ")\n"
         "  --min-split-vertices N     vertex-reference limit (at least 1)\n"
         "  --candidates N             attempts of the sampled selection (at least 1)\n"
         "  --seed N                   seed of the random generator (default: the time)\n"
         "  --balance-weight W         score per triangle of imbalance, sampled and\n"
         "                             exhaustive selections (default 5)\n"
         "  --cut-weight W             score per cut triangle, sampled and exhaustive\n"
         "                             selections (default 75)\n"
         "  --sah-traversal-cost C     sah: cost of visiting an inner node (default 1)\n"
         "  --sah-intersection-cost C  sah: cost of testing a triangle (default 1.5)\n"
         "  --sah-stop                 sah: a node whose best split costs no less than\n"
         "                             testing its triangles stays a leaf\n"
         "  --empty-leaves             split until every leaf's triangles lie on its\n"
         "                             cell's boundary (empty or solid leaves)\n"
         "  --texture FILE             image for a model with texture coordinates and no\n"
         "                             texture of its own\n"
         "  --up y|z                   the model's up axis; y turns it so that +z is up,\n"
         "                             framed as the maze is (default: z, as it is)\n";
}

std::string usageHint(const std::string& program) {
  return "Try '" + program + " --help' for more information.\n";
}

std::string readOptionsUsage() {
  return "  --read-time-limit S        seconds the reading of a scene may take (default 60)\n"
         "  --read-memory-limit MiB    memory the reading may use (default 8192)\n"
         "  --read-in-process          read in this process, without the reader's limits\n";
}
