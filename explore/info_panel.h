// The text of the views: the panel (the caller's header lines and the
// views' lines) in the top-left corner of the window, over everything, or
// the key list in its place when asked for; and one status line at the
// bottom, above the library's frames counter, while any view is on.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ScreenText;
class SoSeparator;

class InfoPanel {
 public:
  InfoPanel();
  ~InfoPanel();

  // The caller's lines (program, file, build), shown before the views'.
  void setHeader(const std::vector<std::string>& lines) { header_ = lines; }
  const std::vector<std::string>& header() const { return header_; }
  void setShown(bool shown) { shown_ = shown; }
  bool shown() const { return shown_; }
  // The key list takes the panel's place while it is on, so that it fits
  // a small window by itself.
  void setHelp(const std::vector<std::string>& lines, bool shown);
  bool helpShown() const { return help_; }
  // Hides the panel and the key list (their lines stay).
  void close() { shown_ = help_ = false; }

  // Adds the panel's and the status line's nodes to the views' separator
  // `layer`.
  void build(SoSeparator* layer);
  void release();
  bool built() const { return text_ != nullptr; }
  // Shows `lines` (the panel's, empty while it is hidden), or the key list
  // when it is on, and the status line.
  void write(const std::vector<std::string>& lines, const std::string& status);

  // What is on show (for tests): the corner's lines and the status line.
  std::vector<std::string> cornerLines() const;
  std::string statusLine() const;

 private:
  std::vector<std::string> header_, helpLines_;
  bool shown_ = false;
  bool help_ = false;
  std::unique_ptr<ScreenText> text_;
  std::unique_ptr<ScreenText> status_;
};
