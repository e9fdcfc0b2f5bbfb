// bspmaze-reader: reads one scene file and harvests it, for a program that
// must not be brought down by what the libraries' readers do with a file
// (pipeline/reader_process.h starts it). The answer goes to descriptor 3;
// the libraries' messages to standard error, as in the program itself.
//   bspmaze-reader --memory-limit MiB [--parent PID]
//                  [--interaction | --node-kits] [--texture FILE] [--up y] -- FILE
#include <Inventor/SoInteraction.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "alloc_watch.h"
#include "bsp/bsp_tree.h"
#include "file_gate.h"
#include "harvest/texture.h"
#include "io/scene_file.h"
#include "pipeline/pipeline.h"
#include "pipeline/reader_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define READER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READER_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr int kAnswerFd = 3;

int usage() {
  std::fprintf(stderr,
               "usage: bspmaze-reader --memory-limit MiB [--parent PID]\n"
               "       [--interaction | --node-kits] [--texture FILE] [--up y] -- FILE\n"
               "(started by the bspmaze programs; the answer goes to descriptor 3)\n");
  return kReaderUsage;
}

void limitMemory(long long mib) {
#ifndef READER_UNDER_ASAN
  // AddressSanitizer reserves terabytes of address space; there the
  // starting program watches the resident size instead.
  const rlim_t bytes = static_cast<rlim_t>(mib) << 20;
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)mib;
#endif
}

int read(const std::string& file, const std::string& texture, char up) {
  using Clock = std::chrono::steady_clock;
  std::string problem;
  watchFiles(true);
  SoSeparator* loaded = loadSceneFile(file, &problem);
  loaded->ref();
  std::vector<std::string> warnings;
  adjustSceneGraph(loaded, texture, up, warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "bspmaze-reader: %s\n", w.c_str());
  BspTree tree;
  const Clock::time_point start = Clock::now();
  tree.harvestTraversal(loaded);
  const double traversalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  watchFiles(false);

  BspTree emptyTree;
  const BspTree* answer = &tree;
  const std::string refused = firstRefusedFile();
  if (!refused.empty()) {
    // A scene that names such a file is not shown in part: it is refused
    // as a whole, and the answer is what an empty read leaves.
    problem = "cannot read scene file \"" + file + "\": it names \"" + refused + "\", " +
              firstRefusalReason();
    SoSeparator* empty = new SoSeparator;
    empty->ref();
    empty->addChild(new SoFile);
    emptyTree.harvestTraversal(empty);
    answer = &emptyTree;
  }
  const bool written = writeReaderAnswer(kAnswerFd, problem, traversalMs,
                                         const_cast<BspTree*>(answer)->harvestState());
  // Nothing the libraries do on the way out can spoil an answer given.
  std::fflush(stderr);
  _exit(written ? kReaderDone : kReaderUsage);
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the program that started it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  long long memoryMiB = 0;
  long long parent = 0;
  bool interaction = false, nodeKits = false;
  std::string file, texture;
  char up = 'z';
  bool haveFile = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--memory-limit" && i + 1 < argc) {
      memoryMiB = std::atoll(argv[++i]);
    } else if (a == "--parent" && i + 1 < argc) {
      parent = std::atoll(argv[++i]);
    } else if (a == "--texture" && i + 1 < argc) {
      texture = argv[++i];
    } else if (a == "--up" && i + 1 < argc) {
      up = argv[++i][0];
    } else if (a == "--interaction") {
      interaction = true;
    } else if (a == "--node-kits") {
      nodeKits = true;
    } else if (a == "--" && i + 1 == argc - 1) {
      file = argv[++i];
      haveFile = true;
    } else {
      return usage();
    }
  }
  if (!haveFile || memoryMiB <= 0) return usage();
  // The starting program gone before the death signal was asked for: the
  // reader has another parent now. (Its pid alone says nothing: the
  // starter may be process 1 of a namespace of its own.)
  if (parent > 0 && getppid() != parent) return kReaderUsage;
  limitMemory(memoryMiB);
  watchAllocations();

  std::set_new_handler([] { _exit(kReaderOutOfMemory); });
  initSceneLibrary();
  if (interaction)
    SoInteraction::init();
  else if (nodeKits)
    SoNodeKit::init();
  return read(file, texture, up);
}
