/*
 * Parses bspbench's command line into BenchOptions, both the driver's switches and the internal
 * --run-case job a child process receives, and maps selection strategies to the option words
 * measureInChild passes. A driver run without --work gets a fresh folder under $TMPDIR or /tmp,
 * removed by an atexit handler when the process exits; case processes and --help make none.
 */
#include "options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bsp/bsp_tree.h"

const char* const kBenchUsage =
    "Usage: bspbench [OPTION]...\n"
    "Times the harvest, the build with each splitter selection (random,\n"
    "sampled, exhaustive) and the emission on generated mazes of about 1k,\n"
    "20k and 100k triangles and on the shared scene set, each case in a child\n"
    "process of its own (peak memory per case); then the literal/fast ratios\n"
    "of the scoring selections, the growth of the reference build time and\n"
    "the memory of a maze with 2048x2048 textures. Tables go to standard\n"
    "output (Markdown), progress to standard error.\n"
    "\n"
    "Curved geometry comes from scattered UV spheres (960 triangles each): 40,\n"
    "100 and 200 spheres, with --with-1m also 1000; the plain selection is\n"
    "timed against the fast one on the root node of the 100-sphere scene and\n"
    "of the shared DSUB connector.\n"
    "\n"
    "  --with-1m      also the maze of about 1,000,000 triangles and the\n"
    "                 1000-sphere scene (tens of minutes)\n"
    "  --quick        smoke run: the 1k maze, two spheres and their ratios\n"
    "                 only (seconds)\n"
    "  --picture      only the time to the picture: the viewer started in\n"
    "                 Xvfb (with openbox) on the 1M maze to its first drawn\n"
    "                 frame, against the sum of bspmaze-inspect's phases on\n"
    "                 the same file; and the rebuild from the kept harvest\n"
    "                 (the viewer's r) against the first load (about a minute)\n"
    "  --no-shared    leave out the shared scene set\n"
    "  --no-texture-memory  leave out the 2048x2048 texture case\n"
    "  --work DIR     where generated mazes are written and kept (default: a\n"
    "                 new folder under $TMPDIR or /tmp, removed at the end)\n"
    "  --scenes DIR   the shared scene set (default: " BSPMAZE_SHARED_SCENES ")\n"
    "  --help         this text\n";

namespace {
// The folder made for this run's mazes, removed when the driver exits.
std::string scratchWorkDir;

// Called at exit; the error code keeps a failed removal from throwing, and an empty name means no
// folder was made.
void removeScratchWorkDir() {
  std::error_code ec;
  if (!scratchWorkDir.empty()) std::filesystem::remove_all(scratchWorkDir, ec);
}

// A new folder under $TMPDIR (or /tmp): generated mazes go nowhere a user
// keeps files unless --work says so.
bool makeScratchWorkDir(std::string& dir, std::string& error) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated as unset. mkdtemp replaces the six X's in place, so pattern holds
  // the created path afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/bspbench-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    error = "cannot make a temporary folder from " + pattern + ": " + std::strerror(errno);
    return false;
  }
  dir = scratchWorkDir = pattern;
  // Registered only once a folder exists; the removal then runs on any normal exit.
  std::atexit(removeScratchWorkDir);
  return true;
}
}  // namespace

const char* selectionName(int strategy) {
  switch (strategy) {
    case STRATEGY_RANDOM: return "random";
    case STRATEGY_SAMPLED: return "sampled";
    // Any value other than random or sampled, including unknown ones, prints as exhaustive.
    default: return "exhaustive";
  }
}

int selectionByName(const std::string& name) {
  if (name == "random") return STRATEGY_RANDOM;
  if (name == "sampled") return STRATEGY_SAMPLED;
  if (name == "exhaustive") return STRATEGY_EXHAUSTIVE;
  return -1;
}

// Options may come in any order; the job fields are filled whether or not --run-case is given, and
// a later repeat overwrites an earlier one. Returns false at the first bad or incomplete option,
// with earlier fields already set.
bool parseOptions(int argc, char** argv, BenchOptions& o, std::string& error) {
  bool workGiven = false;
  o.scenesDir = BSPMAZE_SHARED_SCENES;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Takes the next argument as the option's value and steps k past it, so the loop does not read
    // it as an option; at the end of argv it reports the missing value.
    auto value = [&](std::string& out) {
      if (k + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++k];
      return true;
    };
    std::string v;
    if (a == "--help") {
      o.help = true;
    } else if (a == "--quick") {
      o.quick = true;
    } else if (a == "--with-1m") {
      o.withMillion = true;
    } else if (a == "--picture") {
      o.picture = true;
    } else if (a == "--no-shared") {
      o.shared = false;
    } else if (a == "--no-texture-memory") {
      o.textureMemory = false;
    } else if (a == "--work") {
      if (!value(o.workDir)) return false;
      workGiven = true;
    } else if (a == "--scenes") {
      if (!value(o.scenesDir)) return false;
    } else if (a == "--run-case") {  // internal, see BenchOptions
      o.runCase = true;
      if (!value(o.job.file)) return false;
    } else if (a == "--selection") {
      if (!value(v)) return false;
      o.job.strategy = selectionByName(v);
      if (o.job.strategy < 0) {
        error = "unknown selection '" + v + "'";
        return false;
      }
    } else if (a == "--literal") {
      o.job.literal = true;
    } else if (a == "--seed") {
      if (!value(v)) return false;
      // Base 10, matching what measureInChild writes with std::to_string.
      o.job.seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (a == "--max-depth") {
      if (!value(v)) return false;
      // Zero or less means no depth limit; measureInChild only passes a positive value.
      o.job.maxDepth = std::atoi(v.c_str());
    } else if (a == "--no-emit") {
      o.job.emit = false;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  // Only the driver writes mazes; a case process is handed its file.
  if (!workGiven && !o.help && !o.runCase) return makeScratchWorkDir(o.workDir, error);
  return true;
}
