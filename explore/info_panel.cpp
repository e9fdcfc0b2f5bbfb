// The panel's nodes: text in screen space, with a shadow.
#include "explore/info_panel.h"

#include <Inventor/nodes/SoSeparator.h>

#include "explore/screen_text.h"

namespace {

// The library's frames counter is drawn from 10 pixels above the bottom
// edge, 12 pixels high; the status line's baseline sits clear above it.
constexpr float kStatusPixelsUp = 30.0f;
constexpr float kStatusPixelsRight = 10.0f;

}  // namespace

InfoPanel::InfoPanel() = default;
InfoPanel::~InfoPanel() = default;

void InfoPanel::setHelp(const std::vector<std::string>& lines, bool shown) {
  helpLines_ = lines;
  help_ = shown;
}

void InfoPanel::build(SoSeparator* layer) {
  text_ = std::make_unique<ScreenText>(-0.97f, 0.93f);
  status_ = std::make_unique<ScreenText>(-1.0f, -1.0f, kStatusPixelsRight, kStatusPixelsUp);
  layer->addChild(text_->node());
  layer->addChild(status_->node());
}

void InfoPanel::release() {
  text_.reset();
  status_.reset();
}

void InfoPanel::write(const std::vector<std::string>& lines, const std::string& status) {
  if (!text_) return;
  text_->write(help_ ? helpLines_ : lines);
  status_->write(status.empty() ? std::vector<std::string>() : std::vector<std::string>{status});
}

std::vector<std::string> InfoPanel::cornerLines() const {
  return text_ ? text_->lines() : std::vector<std::string>();
}

std::string InfoPanel::statusLine() const {
  if (!status_) return std::string();
  const std::vector<std::string> lines = status_->lines();
  return lines.empty() ? std::string() : lines.front();
}
