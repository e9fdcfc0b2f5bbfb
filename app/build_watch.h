// What the window shows while a scene is read, harvested and partitioned:
// the phase and how far it got, in a panel of the window, in the title and,
// on a terminal, on standard error. The build runs on the GUI thread; the
// watch lets the window repaint and react between nodes, and ends the
// build early when the window is closed or the user cancels. Other long
// work (the visible sets' portals, found on another thread) shows its
// progress in the same panel, with Esc to stop it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "pipeline/pipeline.h"
#include "pipeline/progress_line.h"

class BspTree;
class BuildProgress;
class QLabel;
class QProgressBar;
class QWidget;

// Thrown from inside the build when the window was closed or the user
// cancelled; the half-built tree is then thrown away.
struct BuildStopped {};

class BuildWatch : public QObject, public PipelineObserver {
 public:
  // `mainWindow` is watched for being closed; the window places the
  // progress panel (over its bottom edge).
  BuildWatch(QWidget* mainWindow, const char* program);
  ~BuildWatch() override;

  // The window's watch (there is one per program), or null.
  static BuildWatch* current();

  // The panel, for the window to place.
  QWidget* panel() const { return panel_; }

  // One build from start to end. begin() shows the panel and lets Esc
  // cancel; end() hides it again.
  void begin(bool cancellable);
  void end();

  // The title and the panel of the reading of `file`, without looking at
  // input: for the window before it is shown, so that its first title is
  // the program's own.
  void showReading(const std::string& file, bool interruptible = true);

  // What the pipeline reports; every call but harvested() may throw
  // BuildStopped.
  void reading(const std::string& file, bool interruptible) override;
  void waiting() override;
  void read(const LoadedScene& scene) override;
  void harvested(int triangles) override;
  void nodeBuilt(const BspTree& tree, const BuildProgress& progress) override;
  void emitting() override;
  void working() override;

  // The panel's phase and progress (percent, or -1 for busy) during work
  // other than a build, begun with begin(); the title is left alone.
  void showWork(const QString& phase, int percent);

  // Repaints and handles input now and then; throws BuildStopped once the
  // window is closed or the build cancelled. Called only where unwinding
  // is safe (outside the library's traversals).
  void poll(bool force = false);
  // Handles input now, without throwing (inside a traversal).
  void pump();

  bool closed() const { return closed_; }
  bool cancelled() const { return cancelled_; }
  bool running() const { return running_; }

  // The title the window had before the build began: restored on cancel.
  void setRestoreTitle(const QString& title) { restoreTitle_ = title; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // `interruptible`: whether Esc can stop this phase of a cancellable build.
  void show(const QString& phase, int percent, bool interruptible = true);

  QWidget* mainWindow_;
  const char* program_;
  QWidget* panel_;
  QLabel* label_;
  QProgressBar* bar_;
  std::unique_ptr<ProgressLine> line_;
  QElapsedTimer sincePump_;
  QString restoreTitle_;
  // The build's progress once its first node is reported, until emission
  // (the pipeline keeps it for the whole build).
  const BuildProgress* progress_ = nullptr;
  bool running_ = false;
  bool cancellable_ = false;
  bool closed_ = false;
  bool cancelled_ = false;
};
