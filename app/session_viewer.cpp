#include "app/session_viewer.h"

#include <Inventor/Qt/widgets/SoQtPopupMenu.h>

#include <QGLWidget>

SessionViewer::SessionViewer(QWidget* parent)
    : SoQtExaminerViewer(parent, nullptr, TRUE, SoQtFullViewer::BUILD_ALL, SoQtViewer::BROWSER) {}

void SessionViewer::addMenuEntry(const QString& title, std::function<void()> action) {
  entries_.push_back({title, std::move(action), -1});
}

void SessionViewer::buildPopupMenu() {
  SoQtExaminerViewer::buildPopupMenu();
  if (prefmenu == nullptr || entries_.empty()) return;
  int rootMenu = prefmenu->getMenu("rootmenu");
  if (rootMenu < 0) rootMenu = 0;
  prefmenu->addSeparator(rootMenu);
  for (size_t k = 0; k < entries_.size(); k++) {
    Entry& e = entries_[k];
    const QByteArray name = ("bspmaze-entry-" + QString::number(k)).toUtf8();
    e.item = prefmenu->newMenuItem(name.constData());
    prefmenu->setMenuItemTitle(e.item, e.title.toUtf8().constData());
    prefmenu->addMenuItem(rootMenu, e.item);
  }
  prefmenu->addMenuSelectionCallback(menuSelected, this);
}

void SessionViewer::menuSelected(int item, void* self) {
  for (const Entry& e : static_cast<SessionViewer*>(self)->entries_)
    if (e.item == item && e.item >= 0) {
      e.action();
      return;
    }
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

SessionViewer* sessionViewerOf(SoQtExaminerViewer* viewer) { return dynamic_cast<SessionViewer*>(viewer); }
