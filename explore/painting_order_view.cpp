// The painting order, its clock and the leaves it hides.
#include "explore/painting_order_view.h"

#include <Inventor/SbTime.h>
#include <Inventor/sensors/SoTimerSensor.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "explore/draw_order.h"
#include "explore/explore_layer.h"

PaintingOrderView::PaintingOrderView(const TreeIndex& index, std::function<void(int)> frame,
                                     std::function<void()> ended)
    : index_(index), frame_(std::move(frame)), ended_(std::move(ended)) {}

PaintingOrderView::~PaintingOrderView() { stopClock(); }

void PaintingOrderView::begin(const SbVec3f& eye) {
  order_ = paintingOrder(index_, eye);
  rank_.clear();
  // rank_ maps each leaf to its place in the order, so hides() finds it without a search.
  for (size_t i = 0; i < order_.size(); i++) rank_[order_[i]] = static_cast<int>(i);
  revealed_ = 0;
}

void PaintingOrderView::play(double seconds) {
  // The clock measures wall time from here, so the playback takes `seconds` however often the
  // sensor really fires at its 60-per-second interval.
  seconds_ = seconds > 0 ? seconds : 3;
  start_ = SbTime::getTimeOfDay().getValue();
  timer_ = new SoTimerSensor(tick, this);
  timer_->setInterval(SbTime(1.0 / 60.0));
  timer_->schedule();
}

void PaintingOrderView::tick(void* data, SoSensor*) {
  PaintingOrderView* self = static_cast<PaintingOrderView*>(data);
  // t runs from 0 to 1 over the playback, and the count is at least 1 and rounds up. For example,
  // 40 leaves over 3 seconds at 0.5 seconds gives t = 1/6 and 40 × 1/6 = 6.67, so 7 leaves show.
  // Once t reaches 1, only `ended` is called.
  const double t = (SbTime::getTimeOfDay().getValue() - self->start_) / self->seconds_;
  const int n = self->length();
  if (t >= 1.0) {
    self->ended_();
    return;
  }
  self->frame_(std::max(1, static_cast<int>(std::ceil(t * n))));
}

void PaintingOrderView::stopClock() {
  if (timer_) {
    timer_->unschedule();
    delete timer_;
    timer_ = nullptr;
  }
}

void PaintingOrderView::pause() { stopClock(); }

bool PaintingOrderView::clear() {
  stopClock();
  const bool had = !order_.empty();
  order_.clear();
  rank_.clear();
  revealed_ = 0;
  return had;
}

void PaintingOrderView::setRevealed(int count) {
  revealed_ = std::max(0, std::min(count, length()));
}

void PaintingOrderView::reveal(int count, ExploreLayer& layer) {
  count = std::max(0, std::min(count, length()));
  // Only positions between the old and the new count change. Growing from 3 to 5 shows leaves 3
  // and 4; shrinking from 5 to 3 hides them again, because i >= revealed_ is then true.
  const int from = std::min(count, revealed_), to = std::max(count, revealed_);
  revealed_ = count;
  for (int i = from; i < to; i++)
    if (LeafLook* look = layer.look(order_[i])) look->hide(i >= revealed_);
}

bool PaintingOrderView::hides(const BspNode* leaf) const {
  if (order_.empty()) return false;
  auto it = rank_.find(leaf);
  // While an order exists, a leaf missing from it is hidden as well.
  return it == rank_.end() || it->second >= revealed_;
}

std::string PaintingOrderView::panelLine() const {
  char buf[256];
  std::snprintf(buf, sizeof buf, "painting order: %d of %d leaves", revealed_, length());
  return buf;
}
