// A cost image (explore/cost_image.h) worked out coarse to fine, for a
// view that must show something at once and follow a moving camera: first
// every 8th pixel of every 8th row, then the pixels of the 4-grid that the
// 8-grid left out, then those of the 2-grid, then the rest. After each
// level every pixel shows the value of the computed pixel at the top left
// corner of its block (the block the level's grid spacing makes), so the
// image is whole at every level and, after the last, the direct
// computation's to the pixel.
#pragma once

#include <Inventor/SbViewVolume.h>

#include <atomic>

#include "explore/cost_image.h"

class RayCaster;

class CostRefinement {
 public:
  static constexpr int kLevels = 4;
  // The grid spacing of a level: 8, 4, 2, 1.
  static int spacing(int level) { return 8 >> level; }
  // Whether `level` casts the ray of pixel (x, y): on its grid and not on
  // the previous level's.
  static bool casts(int level, int x, int y);

  // The image of `width` x `height` pixels from `volume`, with rays cast
  // by `caster`, whose tree must stay as it is while this is used.
  CostRefinement(const RayCaster& caster, const SbViewVolume& volume, int width, int height);

  // The next level's rays (on the worker pool, a row at a time), then the
  // blocks filled in. Returns false, with the level left undone, when
  // `stop` becomes true before the level's last row; true when the level
  // was done (or every level already was).
  bool refine(const std::atomic<bool>* stop = nullptr);
  // The levels done so far; kLevels when the image is the full one.
  int levelsDone() const { return done_; }
  bool complete() const { return done_ == kLevels; }
  // The pixels as they stand (zero before the first level).
  const CostImage& image() const { return image_; }
  // Rays cast so far.
  long rays() const { return rays_; }

 private:
  const RayCaster& caster_;
  SbViewVolume volume_;
  CostImage image_;
  int done_ = 0;
  long rays_ = 0;
};
