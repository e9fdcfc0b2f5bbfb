/*
 * Builds the command line that rebuilds a tree. repeatCommand resolves the configuration and
 * overrides into BuildParameters, then appends each option with its resolved value. The strategy
 * and the empty-leaf setting decide which options are written. shellWord quotes the values that
 * pass through a shell, and number writes doubles with 17 significant digits so that costs read
 * back to the same value.
 */
#include "pipeline/repeat_command.h"

#include <cstdio>

#include "bsp/bsp_tree.h"
#include "bsp/split_heuristic.h"
#include "pipeline/build_config.h"
#include "pipeline/run_options.h"

std::string shellWord(const std::string& word) {
  // A word made only of these characters is returned as it is; an empty word falls through and
  // becomes '' so that the shell still sees one argument.
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                             "_-+=/.,:@%") == std::string::npos)
    return word;
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

std::string number(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

}  // namespace

std::string repeatCommand(const BuildConfig& config, const BuildOverrides& o, const std::string& file) {
  const BuildParameters p = buildParameters(config, o);
  const SplitHeuristic weights;
  const SahCosts costs;
  std::string line = config.programName;
  auto add = [&](const std::string& option, const std::string& value) {
    line += " " + option + (value.empty() ? "" : " " + value);
  };
  add("--strategy", strategyName(p.splitterStrategy));
  if (o.emptyLeaves) {
    // The empty-leaf build has its own ceiling and no vertex limit.
    add("--empty-leaves", "");
    // Only an explicit depth is written; without one, the rerun gets the empty-leaf build's own
    // ceiling, as this run did.
    if (o.maxDepth) add("--max-depth", std::to_string(*o.maxDepth));
  } else {
    add("--max-depth", std::to_string(p.maxBuildDepth));
    add("--min-split-vertices", std::to_string(p.minSplitVertices));
  }
  if (p.splitterStrategy == STRATEGY_SAMPLED) add("--candidates", std::to_string(p.candidateCount));
  if (p.splitterStrategy == STRATEGY_SAMPLED || p.splitterStrategy == STRATEGY_EXHAUSTIVE) {
    // The weights are written only for the two scoring strategies, each from the override or else
    // SplitHeuristic's default.
    add("--balance-weight", std::to_string(o.balanceWeight.value_or(weights.balanceWeight)));
    add("--cut-weight", std::to_string(o.cutWeight.value_or(weights.cutWeight)));
  }
  if (p.splitterStrategy == STRATEGY_SAH) {
    add("--sah-traversal-cost", number(o.sahTraversalCost.value_or(costs.traversal)));
    add("--sah-intersection-cost", number(o.sahIntersectionCost.value_or(costs.intersection)));
    if (o.sahStop) add("--sah-stop", "");
  }
  if (!o.texture.empty()) add("--texture", shellWord(o.texture));
  if (o.up != 'z') add("--up", std::string(1, o.up));
  if (o.seed) add("--seed", std::to_string(*o.seed));
  if (!file.empty()) add("--", shellWord(file));
  return line;
}
