#include "app/session_viewer.h"

#include <Inventor/Qt/widgets/SoQtPopupMenu.h>
#include <Inventor/actions/SoGLRenderAction.h>

#include <GL/gl.h>
#include <time.h>

#include <QGLWidget>

#include <algorithm>
#include <cstdio>

SessionViewer::SessionViewer(QWidget* parent)
    : SoQtExaminerViewer(parent, nullptr, TRUE, SoQtFullViewer::BUILD_ALL, SoQtViewer::BROWSER, FALSE),
      windowTitle_(parent->window()->windowTitle().toUtf8()) {
  // Built here rather than by the base class, where getDefaultTitle below
  // would not be reached: the window keeps its title as the view joins it.
  setBaseWidget(buildWidget(getParentWidget()));
}

const char* SessionViewer::getDefaultTitle() const { return windowTitle_.constData(); }

void SessionViewer::addMenuEntry(const QString& title, std::function<void()> action) {
  entries_.push_back({title, std::move(action), -1});
  addEntriesToMenu();
}

// The base class builds its menu from its constructor (where this override
// is not reached yet) or later; the entries join it whenever it exists.
void SessionViewer::buildPopupMenu() {
  SoQtExaminerViewer::buildPopupMenu();
  menuWithEntries_ = nullptr;
  addEntriesToMenu();
}

void SessionViewer::addEntriesToMenu() {
  if (prefmenu == nullptr) return;
  int rootMenu = prefmenu->getMenu("rootmenu");
  if (rootMenu < 0) rootMenu = 0;
  if (menuWithEntries_ != prefmenu) {
    menuWithEntries_ = prefmenu;
    for (Entry& e : entries_) e.item = -1;
    prefmenu->addMenuSelectionCallback(menuSelected, this);
    prefmenu->addSeparator(rootMenu);
  }
  for (size_t k = 0; k < entries_.size(); k++) {
    Entry& e = entries_[k];
    if (e.item >= 0) continue;
    const QByteArray name = ("bspmaze-entry-" + QString::number(k)).toUtf8();
    e.item = prefmenu->newMenuItem(name.constData());
    prefmenu->setMenuItemTitle(e.item, e.title.toUtf8().constData());
    prefmenu->addMenuItem(rootMenu, e.item);
  }
}

void SessionViewer::menuSelected(int item, void* self) {
  for (const Entry& e : static_cast<SessionViewer*>(self)->entries_)
    if (e.item == item && e.item >= 0) {
      e.action();
      return;
    }
}

void SessionViewer::setViewing(SbBool enable) {
  const bool changed = (isViewing() != FALSE) != (enable != FALSE);
  SoQtExaminerViewer::setViewing(enable);
  if (changed)
    for (auto& hook : viewingHooks_) hook(enable != FALSE);
}

QImage SessionViewer::grabView() {
  QGLWidget* area = qobject_cast<QGLWidget*>(getGLWidget());
  if (area == nullptr) return QImage();
  area->makeCurrent();
  // Drawn into the back buffer and read from there, without a swap: the
  // picture is the view as it stands, whatever covered the window.
  actualRedraw();
  QImage image = area->grabFrameBuffer();
  scheduleRedraw();
  return image;
}

void SessionViewer::holdRedraws(bool hold) {
  redrawsHeld_ = hold;
  if (!hold && redrawMissed_) {
    redrawMissed_ = false;
    scheduleRedraw();
  }
}

void SessionViewer::redraw() {
  if (redrawsHeld_) {
    redrawMissed_ = true;
    return;
  }
  SoQtExaminerViewer::redraw();
  if (reportProgram_ != nullptr && isVisible()) {
    // The software renderer draws when it is made to: the frame is on
    // screen once the drawing has finished.
    glFinish();
    const double now = monotonicSeconds();
    std::fprintf(stderr, "%s: first frame at %.6f s, %.3f s after the start\n", reportProgram_, now,
                 now - reportStart_);
    reportProgram_ = nullptr;
  }
}

void SessionViewer::addOverlay(SoNode* node) {
  overlays_.push_back(node);
  addSuperimposition(node);
}

void SessionViewer::removeOverlay(SoNode* node) {
  overlays_.erase(std::remove(overlays_.begin(), overlays_.end(), node), overlays_.end());
  removeSuperimposition(node);
}

void SessionViewer::setSceneHidden(bool hidden) {
  if (hidden == sceneHidden_) return;
  sceneHidden_ = hidden;
  scheduleRedraw();
}

void SessionViewer::actualRedraw() {
  if (!sceneHidden_) {
    SoQtExaminerViewer::actualRedraw();
    return;
  }
  const SbColor background = getBackgroundColor();
  glClearColor(background[0], background[1], background[2], 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SoGLRenderAction* action = getGLRenderAction();
  action->setViewportRegion(getViewportRegion());
  for (SoNode* node : overlays_) action->apply(node);
}

void SessionViewer::reportFirstFrame(const char* program, double start) {
  reportProgram_ = program;
  reportStart_ = start;
}

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

SessionViewer* sessionViewerOf(SoQtExaminerViewer* viewer) { return dynamic_cast<SessionViewer*>(viewer); }
