/*
 * Composes the cost picture: one panel of per-pixel cost values per tree, laid side by side and
 * coloured on one shared scale, each with two lines of text above it, and a numbered legend bar
 * below. A small bitmap font and a Canvas that drops any pixel outside the picture draw the text.
 * composeCostPicture first fills the buffer with white, then draws the titles, the panels' pixels,
 * the bar and its labels, in that order. Panels are placed with panelLeft, so their positions
 * match what callers compute from the header.
 */
#include "cost_picture.h"

#include <algorithm>
#include <cstdint>

#include "report.h"  // format

namespace {

// A small font of 5 x 7 pixels, drawn twice its size: a row per byte, the
// leftmost pixel in bit 4. Only what the picture writes: lower case, digits
// and a few signs (anything else is left blank).
struct Glyph {
  char c;
  uint8_t rows[7];
};
// Searched linearly for each character drawn. A character not listed draws nothing but still takes
// its advance, so the rest of the line keeps its place.
constexpr Glyph kFont[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'a', {0x00, 0x00, 0x0e, 0x01, 0x0f, 0x11, 0x0f}}, {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1e}},
    {'c', {0x00, 0x00, 0x0e, 0x10, 0x10, 0x11, 0x0e}}, {'d', {0x01, 0x01, 0x0d, 0x13, 0x11, 0x11, 0x0f}},
    {'e', {0x00, 0x00, 0x0e, 0x11, 0x1f, 0x10, 0x0e}}, {'f', {0x06, 0x09, 0x08, 0x1c, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0f, 0x11, 0x11, 0x0f, 0x01, 0x0e}}, {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0c, 0x04, 0x04, 0x04, 0x0e}}, {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0c}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'l', {0x0c, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'m', {0x00, 0x00, 0x1a, 0x15, 0x15, 0x11, 0x11}}, {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0e, 0x11, 0x11, 0x11, 0x0e}}, {'p', {0x00, 0x00, 0x1e, 0x11, 0x1e, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0d, 0x13, 0x0f, 0x01, 0x01}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0e, 0x10, 0x0e, 0x01, 0x1e}}, {'t', {0x08, 0x08, 0x1c, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0d}}, {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0a}}, {'x', {0x00, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0f, 0x01, 0x0e}}, {'z', {0x00, 0x00, 0x1f, 0x02, 0x04, 0x08, 0x1f}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0c, 0x04, 0x08}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}},
};

// Holds a reference to the picture it draws into, so it must not outlive that picture.
struct Canvas {
  CostPicture& p;
  int scale;  // of the font: 2, or 1 in narrow panels
  // Five glyph columns plus one blank column; at scale 2 each character takes 12 pixels.
  int advance() const { return 6 * scale; }
  void set(int x, int y, const unsigned char rgb[3]) {
    // Clipping here lets text and bars run over the edges without writing outside the buffer.
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    // Row-major, three bytes per pixel: in a picture 100 wide, pixel (3, 2) starts at byte
    // (2*100+3)*3 = 609.
    std::copy(rgb, rgb + 3, &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3]);
  }
  // Text from (x, y), its top left; as much of it as fits before `right`.
  void text(int x, int y, const std::string& s, int right) {
    static const unsigned char ink[3] = {0x20, 0x20, 0x20};
    for (char c : s) {
      // Only whole characters are drawn: at scale 2 with 30 pixels of room, the first two fit
      // (0+12, 12+12 ≤ 30) and the third (24+12 = 36) stops the line.
      if (x + advance() > right) return;
      // The font has only lower case, so capitals are folded to it.
      const char lower = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
      for (const Glyph& g : kFont) {
        if (g.c != lower) continue;
        for (int row = 0; row < 7; ++row)
          for (int col = 0; col < 5; ++col)
            if (g.rows[row] & (0x10 >> col))
              for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) set(x + col * scale + dx, y + row * scale + dy, ink);
      }
      x += advance();
    }
  }
};

// Whole values print without decimals (12.0 gives "12"); others print with one decimal (3.46 gives
// "3.5").
std::string number(double v) { return v == double(long(v)) ? format("%ld", long(v)) : format("%.1f", v); }

}  // namespace

const char* costMeasureName(CostMeasure measure) {
  return measure == CostMeasure::Tests ? "triangles tested per ray" : "nodes visited per ray";
}

void costValueColour(int value, int scaleMax, unsigned char rgb[3]) {
  // The clamp to 1 keeps a zero scale from dividing by zero; value 30 on a scale of 60 gives
  // costColour 0.5.
  costColour(double(value) / double(std::max(1, scaleMax)), rgb);
}

CostPicture composeCostPicture(const std::vector<CostPanel>& panels, int width, int height, int scaleMax,
                               const std::string& measure) {
  CostPicture p;
  const int n = int(panels.size());
  // There is a margin before each panel and after the last: two panels 200 wide make 8 + 2*208 =
  // 424 pixels.
  p.width = panelLeft(n, width);
  p.height = kCostTitleHeight + height + kCostLegendHeight;
  // Starting all white leaves the gaps and the background white.
  p.rgb.assign(size_t(p.width) * size_t(p.height) * 3, 0xff);
  // Only panels at least 240 wide get the double-size font; at that width a title line holds 20
  // characters.
  Canvas canvas{p, width >= 240 ? 2 : 1};
  scaleMax = std::max(1, scaleMax);
  // A text line is seven glyph rows plus one blank row.
  const int kAdvance = canvas.advance(), line = 8 * canvas.scale;
  for (int k = 0; k < n; ++k) {
    const CostPanel& panel = panels[size_t(k)];
    const int left = panelLeft(k, width);
    // Each title is cut at its own panel's right edge, so it never runs into the next panel.
    canvas.text(left, 4, panel.title + ": mean " + number(panel.summary.mean), left + width);
    // At scale 2 this line starts at 22 and ends at 36, inside the 40-pixel title band.
    canvas.text(left, 4 + line + 2, "p95 " + number(panel.summary.p95) + ", max " + number(panel.summary.max),
                left + width);
    unsigned char rgb[3];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Each panel's values must hold width*height entries, row by row from the top.
        costValueColour((*panel.values)[size_t(y) * size_t(width) + size_t(x)], scaleMax, rgb);
        canvas.set(left + x, kCostTitleHeight + y, rgb);
      }
  }
  // The legend: the scale from 0 to its maximum as a bar across the
  // picture, its ends numbered, and what is counted.
  const int barTop = kCostTitleHeight + height + 8, barHeight = 14;
  const int barLeft = kCostMargin, barRight = p.width - kCostMargin;
  unsigned char rgb[3];
  for (int x = barLeft; x < barRight; ++x) {
    // Dividing by the span minus one gives the first column 0.0 and the last column exactly 1.0.
    costColour(double(x - barLeft) / double(std::max(1, barRight - barLeft - 1)), rgb);
    for (int y = barTop; y < barTop + barHeight; ++y) canvas.set(x, y, rgb);
  }
  const int labels = barTop + barHeight + 4;
  const std::string top = number(scaleMax);
  canvas.text(barLeft, labels, "0", barRight);
  // The top number is right-aligned to the bar's end.
  canvas.text(barRight - kAdvance * int(top.size()), labels, top, barRight);
  const std::string what = measure + ", 0 to " + top;
  // The measure is centred, but never further left than two characters past the bar's start, so it
  // stays clear of the "0"; it is cut one character before the top number.
  canvas.text(std::max(barLeft + 2 * kAdvance, (p.width - kAdvance * int(what.size())) / 2), labels, what,
              barRight - kAdvance * (int(top.size()) + 1));
  return p;
}
