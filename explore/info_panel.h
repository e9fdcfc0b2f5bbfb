// The text panel: the caller's header lines and the views' lines in the
// top-left corner of the window, over everything, and the key list below
// them when asked for.
#pragma once

#include <string>
#include <vector>

class SoSeparator;
class SoText2;

class InfoPanel {
 public:
  // The caller's lines (program, file, build), shown before the views'.
  void setHeader(const std::vector<std::string>& lines) { header_ = lines; }
  const std::vector<std::string>& header() const { return header_; }
  void setShown(bool shown) { shown_ = shown; }
  bool shown() const { return shown_; }
  void setHelp(const std::vector<std::string>& lines, bool shown);
  bool helpShown() const { return help_; }
  // Hides the panel and the key list (their lines stay).
  void close() { shown_ = help_ = false; }

  // Adds the panel's nodes to the views' separator `layer`.
  void build(SoSeparator* layer);
  void release();
  bool built() const { return text_ != nullptr; }
  // Shows `lines` (the panel's, empty while it is hidden) and the key list
  // when it is on.
  void write(std::vector<std::string> lines);

 private:
  std::vector<std::string> header_, helpLines_;
  bool shown_ = false;
  bool help_ = false;
  SoText2* text_ = nullptr;
  SoText2* shadow_ = nullptr;  // the same lines in black, under text_
};
