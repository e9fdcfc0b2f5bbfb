// The painting order: the leaves in the order the switches draw them from
// an eye, shown one after another, either played over a few seconds or
// stepped by hand. Leaves not yet shown are hidden.
#pragma once

#include <Inventor/SbVec3f.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "explore/tree_queries.h"

class ExploreLayer;
class SoSensor;
class SoTimerSensor;

class PaintingOrderView {
 public:
  // While the order plays, its clock calls `frame` with the number of
  // leaves to show by now, and `ended` when the time is up.
  PaintingOrderView(const TreeIndex& index, std::function<void(int)> frame,
                    std::function<void()> ended);
  ~PaintingOrderView();
  PaintingOrderView(const PaintingOrderView&) = delete;
  PaintingOrderView& operator=(const PaintingOrderView&) = delete;

  // The order from `eye`, with nothing shown yet.
  void begin(const SbVec3f& eye);
  // Starts the clock: every leaf shown after `seconds` (3 unless positive).
  void play(double seconds);
  // Stops the clock and keeps the order (to step on from there).
  void pause();
  // Stops the clock and drops the order; whether there was one.
  bool clear();

  bool playing() const { return timer_ != nullptr; }
  bool stepping() const { return !order_.empty(); }
  int revealed() const { return revealed_; }
  int length() const { return static_cast<int>(order_.size()); }
  // Shows the first `count` leaves of the order (clamped to it). With the
  // looks in the scene, only the leaves that change are touched: a frame of
  // the playback costs what it reveals, not a walk over every leaf.
  void reveal(int count, ExploreLayer& layer);
  void setRevealed(int count);  // the count only, for a scene without looks

  // Whether `leaf` is hidden: there is an order, and it is not shown yet.
  bool hides(const BspNode* leaf) const;
  // The panel's line for the order, while there is one.
  std::string panelLine() const;

 private:
  static void tick(void* data, SoSensor*);
  void stopClock();

  const TreeIndex& index_;
  std::function<void(int)> frame_;
  std::function<void()> ended_;
  std::vector<const BspNode*> order_;  // painting order while it plays or steps
  std::unordered_map<const BspNode*, int> rank_;
  int revealed_ = 0;
  SoTimerSensor* timer_ = nullptr;
  double start_ = 0, seconds_ = 3;
};
