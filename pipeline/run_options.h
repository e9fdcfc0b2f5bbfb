// The command-line options that the viewers and bspmaze-inspect share: the
// build parameters and the seed, with one set of names, checks and
// messages, and the walk over a command line that both parsers use.
// No Qt here: the inspector links it without a window system.
#pragma once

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
  // The seed of the random generator; none: the time, as the tree's
  // constructor seeds it. The pipeline plants it (pipeline/pipeline.h).
  std::optional<unsigned> seed;
};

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
};

// The programs' reading: in a reader process with the default limits.
inline ReadSettings readerProcess() {
  ReadSettings read;
  read.inReader = true;
  return read;
}

// "random", "sampled", "exhaustive"; null for an unknown value.
const char* strategyName(int strategy);
// The strategy named `name`, or nothing.
std::optional<int> strategyByName(const std::string& name);

// A whole decimal number within [low, high], nothing else (no sign, no
// spaces, no trailing characters).
bool parseWholeNumber(const std::string& text, long long low, long long high, long long& out);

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
  // A whole number from `low` to INT_MAX.
  bool number(std::optional<int>& out, long long low);
  // Takes the current option when it is one of the shared build options
  // (--strategy, --max-depth, --min-split-vertices, --candidates, --seed).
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
