// The progress line on stderr while the scene is read, harvested and the
// tree built: rewritten in place, at most a few times a second.
#pragma once

#include <chrono>
#include <string>

#include "pipeline/pipeline.h"

class ProgressLine : public PipelineObserver {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ~ProgressLine() override { finish(); }

  bool enabled() const { return enabled_; }

  void reading(const std::string& file, bool interruptible) override;
  void harvested(int triangles) override;
  void nodeBuilt(const BspTree& tree, const BuildProgress& progress) override;
  void built(const BspTree&) override { finish(); }

  // Clears the line.
  void finish();

 private:
  void show(const std::string& text, bool force);

  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};
