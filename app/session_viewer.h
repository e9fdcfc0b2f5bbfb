// The examiner viewer of the window, with entries of our own in its
// right-button menu and a picture of what it shows.
#pragma once

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QByteArray>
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

  // While held, the view is not drawn (what it showed stays on screen);
  // a redraw asked for meanwhile comes once it is let go. A build holds
  // it: drawing a large scene would take the build's looks at input, and
  // the build its time.
  void holdRedraws(bool hold);

  // After the next frame that is actually drawn (the view visible, the
  // drawing finished), writes one line to standard error:
  //   PROGRAM: first frame at MONOTONIC s, ELAPSED s after the start
  // MONOTONIC is the system's monotonic clock, which another process can
  // compare with its own; ELAPSED counts from `start`. For benchmarks.
  void reportFirstFrame(const char* program, double start);

  // Called with the new state whenever viewing (true) or pick mode (false)
  // is switched on: Esc, the pointer button, Alt held in pick mode.
  void addViewingHook(std::function<void(bool)> hook) { viewingHooks_.push_back(std::move(hook)); }
  void setViewing(SbBool enable) override;

  // Nodes drawn over the scene in a pass of their own after it (the cost
  // view), apart from the scene: no export, bounding box or pick sees them.
  void addOverlay(SoNode* node);
  void removeOverlay(SoNode* node);
  // While hidden, a frame draws the overlays alone over the background:
  // an overlay that covers the whole view (the cost view) would otherwise
  // wait for every frame of a large scene beneath it, a second and more
  // for a million triangles in software.
  void setSceneHidden(bool hidden);

 protected:
  void buildPopupMenu() override;
  void redraw() override;
  void actualRedraw() override;
  // The title the window had when the viewer was made, instead of the
  // library's own, which would show while the scene is put on show.
  const char* getDefaultTitle() const override;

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
  QByteArray windowTitle_;
  bool redrawsHeld_ = false;
  bool redrawMissed_ = false;
  const char* reportProgram_ = nullptr;  // a first frame to report
  double reportStart_ = 0;
  std::vector<std::function<void(bool)>> viewingHooks_;
  std::vector<SoNode*> overlays_;
  bool sceneHidden_ = false;
};

// The system's monotonic clock, in seconds.
double monotonicSeconds();

// Finds the window's viewer (null before it exists); features reach it
// through ViewerSession::viewer as the plain examiner.
SessionViewer* sessionViewerOf(SoQtExaminerViewer* viewer);
