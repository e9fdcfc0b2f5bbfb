/*
 * Shows a tree's cost image, refined by one worker thread while the owning thread draws it. start
 * posts a Job under a new generation number. work refines the newest job and leaves each finished
 * level in latest_ under mutex_. update moves that level into shown_, then summarises and repaints
 * it. A level whose generation is older than generation_ is dropped at both ends. The destructor
 * stops and joins the worker before it unrefs the nodes.
 */
#include "explore/cost_view.h"

#include <Inventor/nodes/SoAnnotation.h>
#include <Inventor/nodes/SoImage.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "explore/cost_progress.h"
#include "explore/screen_text.h"
#include "explore/tree_worth.h"

namespace {

// The picture must not count in the scene's bounding box.
class FlatPicture : public SoAnnotation {
 public:
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

}  // namespace

// Held by shared_ptr, so a replaced job stays alive while the worker still reads its stop flag.
struct CostView::Job {
  SbViewVolume volume;
  int width = 0, height = 0;
  long generation = 0;
  std::atomic<bool> stop{false};
};

CostView::CostView(const BspTree& tree, CostMeasure measure) : tree_(tree), measure_(measure) {
  root_ = new FlatPicture;
  // Referenced here and unreferenced in the destructor, so the nodes live as long as the view
  // whether or not a scene holds them.
  root_->ref();
  // The picture fills the view from its lower-left corner, one pixel of
  // the image to a pixel of the view.
  SoOrthographicCamera* camera = newScreenCamera();
  SoLightModel* light = new SoLightModel;
  light->model = SoLightModel::BASE_COLOR;
  SoTranslation* corner = new SoTranslation;
  corner->translation.setValue(-1, -1, 0);
  picture_ = new SoImage;
  picture_->vertAlignment = SoImage::BOTTOM;
  picture_->horAlignment = SoImage::LEFT;
  SoSeparator* image = new SoSeparator;
  image->addChild(camera);
  image->addChild(light);
  image->addChild(corner);
  image->addChild(picture_);
  root_->addChild(image);
  status_ = std::make_unique<ScreenText>(-1.0f, 1.0f, 8.0f, -18.0f);
  legendLow_ = std::make_unique<ScreenText>(-1.0f, -1.0f, float(kCostBarLeft - 14), float(kCostBarBottom + 1));
  legendHigh_ = std::make_unique<ScreenText>(-1.0f, -1.0f, float(kCostBarLeft + kCostBarWidth + 6),
                                             float(kCostBarBottom + 1));
  root_->addChild(status_->node());
  root_->addChild(legendLow_->node());
  root_->addChild(legendHigh_->node());
  status_->write({statusLine()});
}

CostView::~CostView() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    // Stopping the job ends its current level at the next row, so the join does not wait for a
    // whole image.
    if (job_) job_->stop = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  root_->unref();
}

void CostView::start(const SbViewVolume& volume, int width, int height) {
  auto job = std::make_shared<Job>();
  job->volume = volume;
  // At least one pixel each way, so the image is never empty and pixelRay never divides by zero.
  job->width = std::max(1, width);
  job->height = std::max(1, height);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job_) job_->stop = true;
    job->generation = ++generation_;
    job_ = job;
    // pending_ wakes the worker even if it is busy now: it sees the flag when it next waits.
    pending_ = true;
  }
  wake_.notify_all();
  // The thread starts at the first start and lasts until the destructor.
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
}

void CostView::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || pending_; });
      if (quit_) return;
      job = job_;
      // Cleared here, so a start made while this job runs is picked up at the next turn of the
      // loop.
      pending_ = false;
    }
    // The leaves are packed once, for every image of this tree.
    if (!caster_) caster_ = std::make_unique<RayCaster>(tree_);
    CostRefinement refinement(*caster_, job->volume, job->width, job->height);
    while (!refinement.complete()) {
      // A stopped level ends this job; the loop then waits, and the pending_ set by the stopping
      // start wakes it at once.
      if (!refinement.refine(&job->stop)) break;
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked under the lock, because a start made after refine returned would otherwise have a
      // stale level published.
      if (job->generation != generation_) break;
      latest_.image = refinement.image();
      latest_.levels = refinement.levelsDone();
      latest_.generation = job->generation;
      fresh_ = true;
      finished_.notify_all();
    }
  }
}

bool CostView::update() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a fresh level of the current generation is taken; it is moved out, so latest_ holds no
    // image until the worker's next copy.
    if (!fresh_ || latest_.generation != generation_) return false;
    shown_ = std::move(latest_.image);
    shownLevels_ = latest_.levels;
    shownGeneration_ = latest_.generation;
    fresh_ = false;
  }
  summary_ = summarizeCost(shown_.values(measure_));
  refresh();
  return true;
}

bool CostView::setSharedScale(int scale) {
  sharedScale_ = std::max(0, scale);
  // No repaint before the first level, or when the scale's end would not change; a shared scale of
  // 50 over an image maximum of 30 makes the end 50.
  if (shownLevels_ == 0 || std::max({1, summary_.max, sharedScale_}) == scaleMax_) return false;
  refresh();
  return true;
}

void CostView::refresh() {
  // At least 1, so the divisions in paint never divide by zero.
  scaleMax_ = std::max({1, summary_.max, sharedScale_});
  paint();
  picture_->image.setValue(SbVec2s(short(shown_.width), short(shown_.height)), 3, rgb_.data());
  // Broken into lines that fit the view (the font's characters are some
  // 8 pixels wide).
  status_->write(wrapWords(statusLine(), size_t(std::max(24, (shown_.width - 16) / 8))));
  legendLow_->write({"0"});
  char high[96];
  std::snprintf(high, sizeof high, "%d %s", scaleMax_, costMeasureName(measure_));
  legendHigh_->write({high});
}

bool CostView::waitComplete(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    update();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Done only when the shown image is the current generation's full one.
      if (shownGeneration_ == generation_ && shownLevels_ == CostRefinement::kLevels) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      // Sleeps until the worker publishes a level of the current generation or the deadline
      // passes; the loop's update then takes that level in.
      finished_.wait_until(lock, until, [this] { return fresh_ && latest_.generation == generation_; });
    }
  }
}

std::string CostView::statusLine() const {
  char line[256];
  if (shownLevels_ == 0)
    return std::string("cost view: ") + costMeasureName(measure_) + ", working it out";
  std::snprintf(line, sizeof line, "cost view: %s, mean %.1f, legend 0 to %d%s%s", costMeasureName(measure_),
                summary_.mean, scaleMax_, scaleMax_ > std::max(1, summary_.max) ? " (shared)" : "",
                shownLevels_ == CostRefinement::kLevels ? "" : " (refining)");
  return line;
}

void CostView::paint() {
  const int w = shown_.width, h = shown_.height;
  rgb_.assign(size_t(w) * size_t(h) * 3, 0);
  const std::vector<int>& values = shown_.values(measure_);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows from the bottom up, as the picture is drawn.
      unsigned char* p = &rgb_[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3];
      costColour(double(values[size_t(y) * size_t(w) + size_t(x)]) / scaleMax_, p);
    }
  // The legend bar: the scale from 0 (left) to scaleMax, framed in black.
  for (int y = kCostBarBottom - 1; y <= kCostBarBottom + kCostBarHeight; ++y)
    for (int x = kCostBarLeft - 1; x <= kCostBarLeft + kCostBarWidth; ++x) {
      // Bar and frame pixels outside a small picture are skipped.
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      unsigned char* p = &rgb_[(size_t(y) * size_t(w) + size_t(x)) * 3];
      const bool frame = y < kCostBarBottom || y >= kCostBarBottom + kCostBarHeight || x < kCostBarLeft ||
                         x >= kCostBarLeft + kCostBarWidth;
      if (frame)
        p[0] = p[1] = p[2] = 0;
      else
        costColour(double(x - kCostBarLeft) / (kCostBarWidth - 1), p);
    }
}
