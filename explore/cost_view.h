// The cost view: the cost image of a tree (explore/cost_image.h) from the
// window's camera, worked out by a thread of its own coarse to fine
// (explore/cost_progress.h) and drawn over the whole view, with a legend
// bar and a status line that gives the measure, the mean and the legend's
// scale. The window starts it again whenever the camera or the view's size
// changes, and takes each finished level into the picture (update) from
// its own thread: the nodes are only touched there.
#pragma once

#include <Inventor/SbViewVolume.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "explore/cost_image.h"

class BspTree;
class RayCaster;
class ScreenText;
class SoImage;
class SoSeparator;

class CostView {
 public:
  // `tree` must stay as it is while the view lives.
  explicit CostView(const BspTree& tree, CostMeasure measure = CostMeasure::Tests);
  // Stops the computation and waits for its thread.
  ~CostView();
  CostView(const CostView&) = delete;
  CostView& operator=(const CostView&) = delete;

  // Drops what is under way (a level being cast stops within a row) and
  // works out the image of `width` x `height` pixels from `volume`. The
  // picture on show stays until the new image's first level is done.
  void start(const SbViewVolume& volume, int width, int height);

  // Takes the newest finished level into the picture; true when it
  // changed. From the thread that owns the nodes.
  bool update();
  // Waits (at most `seconds`) until the full image of the last start is
  // finished, and takes it in; for tests and scripts.
  bool waitComplete(double seconds);

  // The nodes to draw over the view: the picture, the legend and the
  // status line, each in the window's own screen space (unreferenced
  // until a scene takes them; they must not outlive this object).
  SoSeparator* node() const { return root_; }

  // What the picture shows: the levels of its image done (0 before the
  // first, CostRefinement::kLevels for the full image), the figures of
  // its pixels as they stand and the value of the scale's last colour.
  int levelsShown() const { return shownLevels_; }
  const CostImage& image() const { return shown_; }
  CostSummary summary() const { return summary_; }
  int scaleMax() const { return scaleMax_; }
  // A scale shared with another view (the split view's two trees on one
  // scale): the legend's end is `scale` when it is above the image's own
  // largest value, which it is otherwise; 0 for the image's own scale. The
  // picture is painted again (and true returned) when that changes its
  // scale.
  bool setSharedScale(int scale);
  // The status line, as the view writes it.
  std::string statusLine() const;
  // The picture's colours, rows from the bottom up (as drawn), with the
  // legend bar painted in.
  const std::vector<unsigned char>& rgb() const { return rgb_; }

 private:
  struct Job;
  void work();
  void paint();
  // The figures, the colours, the picture and the texts from shown_.
  void refresh();

  const BspTree& tree_;
  CostMeasure measure_;
  std::unique_ptr<RayCaster> caster_;  // made by the worker at its first job

  // One thread for the view's life, which takes the newest job; a new
  // start stops the job under way without waiting for it.
  std::thread worker_;
  std::mutex mutex_;  // guards what follows, to latest_ and fresh_
  std::condition_variable wake_, finished_;
  std::shared_ptr<Job> job_;
  bool pending_ = false, quit_ = false;

  // The newest finished level, handed over from the worker.
  struct Level {
    CostImage image;
    int levels = 0;
    long generation = 0;
  } latest_;
  bool fresh_ = false;
  long generation_ = 0;

  CostImage shown_;
  int shownLevels_ = 0;
  long shownGeneration_ = 0;
  CostSummary summary_;
  int scaleMax_ = 1;
  int sharedScale_ = 0;
  std::vector<unsigned char> rgb_;

  SoSeparator* root_ = nullptr;
  SoImage* picture_ = nullptr;
  std::unique_ptr<ScreenText> status_, legendLow_, legendHigh_;
};

// Where the legend bar lies in the picture, in pixels from the lower-left
// corner: kCostBarLeft to kCostBarLeft + kCostBarWidth across,
// kCostBarBottom to kCostBarBottom + kCostBarHeight up (cut to the
// picture's size).
constexpr int kCostBarLeft = 40, kCostBarBottom = 34, kCostBarWidth = 200, kCostBarHeight = 12;
