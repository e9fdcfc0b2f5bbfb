// The level view's tints and levels.
#include "explore/level_tint_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

SbColor levelTint(const TreeIndex& index, const BspNode* node) {
  const int level = index.level(node);
  const int ordinal = std::max(0, index.ordinal(node));
  // Golden-ratio steps around the hue circle: consecutive nodes of a level
  // are far apart, and no two of the first dozen are close.
  const double hue = std::fmod(0.07 * level + 0.618033988749895 * ordinal, 1.0);
  const float saturation = ordinal % 2 == 0 ? 0.75f : 0.55f;
  SbColor c;
  c.setHSVValue(static_cast<float>(hue), saturation, 1.0f);
  return c;
}

void LevelTintView::setLevel(int level) {
  level_ = std::max(0, std::min(level, index_.deepestLevel()));
}

void LevelTintView::deeper() { setLevel(level_ >= index_.deepestLevel() ? 0 : level_ + 1); }

void LevelTintView::shallower() { setLevel(level_ == 0 ? index_.deepestLevel() : level_ - 1); }

SbColor LevelTintView::tintOf(const BspNode* leaf) const {
  return levelTint(index_, index_.ancestorAt(leaf, level_));
}

std::string LevelTintView::panelLine() const {
  char buf[256];
  if (level_ == 0)
    std::snprintf(buf, sizeof buf, "level: normal view (deepest %d)", index_.deepestLevel());
  else
    std::snprintf(buf, sizeof buf, "level: %d of %d", level_, index_.deepestLevel());
  return buf;
}
