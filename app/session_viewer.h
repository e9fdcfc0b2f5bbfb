// The examiner viewer of the window, with entries of our own in its
// right-button menu and a picture of what it shows.
#pragma once

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class SessionViewer : public SoQtExaminerViewer {
 public:
  explicit SessionViewer(QWidget* parent);

  // Adds an entry at the end of the right-button menu.
  void addMenuEntry(const QString& title, std::function<void()> action);

  // Draws the scene once more and returns the picture of the view, the
  // size of the 3D area; a null image when it cannot be read back.
  QImage grabView();

 protected:
  void buildPopupMenu() override;

 private:
  static void menuSelected(int item, void* self);
  void addEntriesToMenu();

  struct Entry {
    QString title;
    std::function<void()> action;
    int item = -1;
  };
  std::vector<Entry> entries_;
  SoQtPopupMenu* menuWithEntries_ = nullptr;  // the menu the entries are in
};

// Finds the window's viewer (null before it exists); features reach it
// through ViewerSession::viewer as the plain examiner.
SessionViewer* sessionViewerOf(SoQtExaminerViewer* viewer);
