#include "pipeline/run_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "bsp/bsp_tree.h"

const char* strategyName(int strategy) {
  switch (strategy) {
    case STRATEGY_RANDOM: return "random";
    case STRATEGY_SAMPLED: return "sampled";
    case STRATEGY_EXHAUSTIVE: return "exhaustive";
    default: return nullptr;
  }
}

std::optional<int> strategyByName(const std::string& name) {
  for (int s : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE})
    if (name == strategyName(s)) return s;
  return std::nullopt;
}

bool parseWholeNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool CommandLine::next() {
  if (failed() || next_ >= args_.size()) return false;
  arg_ = args_[next_++];
  inline_.reset();
  isOption_ = false;
  if (optionsEnded_ || arg_.size() < 2 || arg_[0] != '-') return true;
  if (arg_ == "--") {
    optionsEnded_ = true;
    return next();
  }
  isOption_ = true;
  const size_t eq = arg_.find('=');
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
  if (inline_) {
    fail("option " + arg_ + " takes no value");
    return false;
  }
  out = true;
  return true;
}

bool CommandLine::number(std::optional<int>& out, long long low) {
  std::string text;
  if (!value(text)) return false;
  long long n = 0;
  if (!parseWholeNumber(text, low, INT_MAX, n)) {
    fail("option " + arg_ + " needs a whole number of at least " + std::to_string(low) +
         ", not \"" + text + "\"");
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
      fail("unknown strategy \"" + text + "\" (random, sampled or exhaustive)");
      return false;
    }
    return true;
  }
  if (arg_ == "--max-depth") return number(o.maxDepth, 1);
  if (arg_ == "--min-split-vertices") return number(o.minSplitVertices, 1);
  if (arg_ == "--candidates") return number(o.candidates, 1);
  if (arg_ == "--seed") {
    if (!value(text)) return false;
    long long n = 0;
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
    if (!number(n, 64)) return false;
    o.memoryLimitMiB = *n;
    return true;
  }
  return false;
}

void CommandLine::fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

std::string buildOptionsUsage() {
  return "  --strategy NAME            random, sampled or exhaustive\n"
         "  --max-depth N              depth limit (at least 1)\n"
         "  --min-split-vertices N     vertex-reference limit (at least 1)\n"
         "  --candidates N             attempts of the sampled selection (at least 1)\n"
         "  --seed N                   seed of the random generator (default: the time)\n";
}

std::string readOptionsUsage() {
  return "  --read-time-limit S        seconds the reading of a scene may take (default 60)\n"
         "  --read-memory-limit MiB    memory the reading may use (default 8192)\n"
         "  --read-in-process          read in this process, without the reader's limits\n";
}
