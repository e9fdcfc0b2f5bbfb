// Reading a scene file in a process of its own. The reader program
// (bspmaze-reader, tools/reader/) reads the file through the same readers
// as the programs (io/scene_file.h), runs the harvest's traversal and
// sends the harvest back through a pipe; this side receives it, waiting in
// short slices so that the caller can stop it, and under the limits of
// ReadSettings. A crash, a limit reached or an answer that makes no sense
// is a problem of the file in one line, not a crash of the program.
#pragma once

#include <memory>
#include <string>

#include "pipeline/run_options.h"

class PipelineObserver;
struct HarvestState;

// What the reader process gave.
struct ReaderAnswer {
  // Why the scene is empty, in the program's words (as LoadedScene's).
  std::string problem;
  // The harvest, as the traversal left it; null when the reader failed.
  std::shared_ptr<HarvestState> harvest;
  double traversalMs = 0;  // the reader's own traversal time
};

// Reads and harvests `file` in a reader process. Between slices of
// waiting the observer's waiting() is called; what it throws ends the
// reader process and reaches the caller.
ReaderAnswer readInReader(const std::string& file, const ReadSettings& settings,
                          PipelineObserver* observer);

// The reader program's side: the answer for one file, written to `fd`.
// `problem` is loadSceneFile's; `harvest` the traversal's state.
bool writeReaderAnswer(int fd, const std::string& problem, double traversalMs,
                       const HarvestState& harvest);

// Exit statuses of the reader program.
enum ReaderExit { kReaderDone = 0, kReaderUsage = 2, kReaderOutOfMemory = 3 };
