// The command-line options that the viewers and bspmaze-inspect share: the
// build parameters and the seed, with one set of names, checks and
// messages, and the walk over a command line that both parsers use.
// No Qt here: the inspector links it without a window system.
#pragma once

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

class BspTree;

// Values given on the command line; a configuration supplies the rest.
struct BuildOverrides {
  std::optional<int> strategy;  // STRATEGY_RANDOM, _SAMPLED or _EXHAUSTIVE
  std::optional<int> maxDepth;
  std::optional<int> minSplitVertices;
  std::optional<int> candidates;
  // The weights of the sampled and exhaustive selections' score
  // (SplitHeuristic), and the costs of the surface-area selection.
  std::optional<int> balanceWeight;
  std::optional<int> cutWeight;
  std::optional<double> sahTraversalCost;
  std::optional<double> sahIntersectionCost;
  bool sahStop = false;
  // Build until every leaf is empty space or solid (BspTree::emptyLeaves):
  // the depth limit becomes kMaxBuildDepthLimit unless --max-depth is
  // given, and the vertex limit is not heeded.
  bool emptyLeaves = false;
  // The seed of the random generator; none: the time, as the tree's
  // constructor seeds it. The pipeline plants it (pipeline/pipeline.h).
  std::optional<unsigned> seed;
  // An image applied to a model that has texture coordinates and no
  // texture of its own (--texture FILE); empty: none.
  std::string texture;
  // The model's up axis (--up y|z): 'y' turns a +y-up model so that +z is
  // up, as the maze is and the start view frames it; 'z' (the default)
  // leaves it as it is.
  char up = 'z';
};

// The deepest tree the programs build. Every level is a switch nested in
// its parent's, the library's actions (drawing, bounding boxes, picking,
// writing) recurse once per level or more, and a chain of single-child
// levels costs time and memory that grow with the square of its depth (a
// 1000-level chain of 4200 triangles: 18 s and 1.1 GB). --max-depth,
// --sweep and the settings panel stop here.
constexpr int kMaxBuildDepthLimit = 1000;

// How a scene file is read: in this process, or in a reader process of
// its own (bspmaze-reader, see pipeline/reader_process.h) under limits of
// time and memory, where a crash or a hang of the libraries' readers ends
// only that process. The viewers and bspmaze-inspect read in a reader
// process unless --read-in-process is given; a run that names no reading
// reads in this process.
struct ReadSettings {
  bool inReader = false;
  int timeLimitSeconds = 60;
  long long memoryLimitMiB = 8192;
  // The reader program; empty: bspmaze-reader beside the running program.
  std::string readerProgram;
  // The changes --texture and --up make to the file's graph before it is
  // harvested, made by the reader there (see adjustSceneGraph).
  std::string texture;
  char up = 'z';
};

// The programs' reading: in a reader process with the default limits.
inline ReadSettings readerProcess() {
  ReadSettings read;
  read.inReader = true;
  return read;
}

// "random", "sampled", "exhaustive", "axial", "sah"; null for an unknown
// value.
const char* strategyName(int strategy);
// The strategy named `name`, or nothing.
std::optional<int> strategyByName(const std::string& name);

// Every strategy, in the order of their values.
const std::vector<int>& allStrategies();
// Their names as a list for messages: "random, sampled, ... or sah".
std::string strategyList(const char* lastJoin = "or");

// A finite decimal number of at least 0 and at most `high` (no sign, no
// spaces, no trailing characters).
bool parseCost(const std::string& text, double high, double& out);

// A whole decimal number within [low, high], nothing else (no sign, no
// spaces, no trailing characters).
bool parseWholeNumber(const std::string& text, long long low, long long high, long long& out);

// A point "X,Y,Z": three finite numbers separated by commas, nothing else.
bool parsePoint(const std::string& text, std::array<float, 3>& out);

// One walk over the arguments after the program name. Plain arguments and
// everything after "--" are operands; "--name=value" is the same as
// "--name value". Typical use:
//
//   CommandLine line(args);
//   while (line.next()) {
//     if (!line.isOption()) { ...operand line.arg()... continue; }
//     if (line.buildOption(overrides)) continue;
//     if (line.failed()) break;
//     if (line.is("--json")) line.flag(o.json); else ...
//     else line.unknown();
//     if (line.failed()) break;
//   }
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& args) : args_(args) {}

  // Moves to the next argument; false when there is none or after a failure.
  bool next();
  bool isOption() const { return isOption_; }
  // The operand, or the option's name without an inline value.
  const std::string& arg() const { return arg_; }
  bool is(const char* name) const { return isOption_ && arg_ == name; }

  // Whether the option came as "--name=value".
  bool hasInlineValue() const { return inline_.has_value(); }
  // The next argument, without taking it; false when there is none.
  bool peek(std::string& out) const {
    if (next_ >= args_.size()) return false;
    out = args_[next_];
    return true;
  }
  // The option's value: the inline one or the next argument.
  bool value(std::string& out);
  // A non-empty file name as the value.
  bool fileName(std::string& out);
  // An option that takes no value.
  bool flag(bool& out);
  // A whole number from `low` to `high`.
  bool number(std::optional<int>& out, long long low, long long high = INT_MAX);
  // Takes the current option when it is one of the shared build options
  // (--strategy, --max-depth, --min-split-vertices, --candidates, --seed,
  // --balance-weight, --cut-weight, --sah-traversal-cost,
  // --sah-intersection-cost, --sah-stop, --empty-leaves, --texture, --up).
  // Returns true when the option was one of them and its value was good;
  // false with failed() when the value was bad; false without failed()
  // when the option is none of them.
  bool buildOption(BuildOverrides& out);
  // The same for the reading options (--read-in-process,
  // --read-time-limit, --read-memory-limit).
  bool readOption(ReadSettings& out);

  // Refuses the current option as unknown.
  void unknown() { fail("unknown option " + arg_); }
  void fail(const std::string& message);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
  bool isOption_ = false;
  std::string arg_;
  std::optional<std::string> inline_;
  std::string error_;
};

// The usage lines of the shared build options, aligned for a help text.
std::string buildOptionsUsage();
// The usage lines of the reading options.
std::string readOptionsUsage();
// What follows a refused command line's one-line error: a pointer to
// --help, so that the error stays on screen ("Try 'PROGRAM --help' for more
// information.", with its newline).
std::string usageHint(const std::string& program);
