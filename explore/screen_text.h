// Lines of text drawn in the window's own screen space, over everything,
// white with a black shadow: the panel, the status line of the views and
// the line that says why the view is empty. The nodes do not count in the
// scene's bounding box, so "view all" leaves them out.
#pragma once

#include <memory>
#include <string>
#include <vector>

class SoOrthographicCamera;
class SoSeparator;
class SoText2;

// The font size of the window's texts, in pixels.
constexpr float kScreenFontSize = 13.0f;

// `text` broken into lines of at most `columns` characters, at spaces
// where it has them (a longer word gets a line of its own).
std::vector<std::string> wrapWords(const std::string& text, size_t columns);

// A camera for drawing in the window's own screen space: x and y from -1
// to 1 across the view whatever its size and shape, the view looking down
// -z from z = 1.
SoOrthographicCamera* newScreenCamera();

class ScreenText {
 public:
  // The first line's baseline starts at (x, y) in the window's normalised
  // coordinates (-1 to 1 from the lower-left corner), moved by whole
  // pixels (`pixelsRight`, `pixelsUp`), which keeps a line at a fixed
  // distance from an edge whatever the window's size.
  ScreenText(float x, float y, float pixelsRight = 0, float pixelsUp = 0);
  ~ScreenText();
  ScreenText(const ScreenText&) = delete;
  ScreenText& operator=(const ScreenText&) = delete;

  // The nodes, unreferenced until a scene takes them; they must not
  // outlive this object.
  SoSeparator* node() const { return node_; }
  void write(const std::vector<std::string>& lines);
  std::vector<std::string> lines() const;

 private:
  struct PixelShift;
  std::unique_ptr<PixelShift> shift_;
  SoSeparator* node_ = nullptr;
  SoText2* text_ = nullptr;
  SoText2* shadow_ = nullptr;
};
