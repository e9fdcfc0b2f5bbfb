#include "app/resize_redraw.h"

#include <Inventor/Qt/viewers/SoQtViewer.h>

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace {

class RedrawAfterResize : public QObject {
 public:
  RedrawAfterResize(SoQtViewer* viewer, QWidget* glArea) : QObject(glArea), viewer_(viewer) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
      SoQtViewer* viewer = viewer_;
      // Timers owned by this filter die with the GL area, so they never
      // touch a destroyed viewer.
      for (int delayMs : {50, 500}) {
        QTimer::singleShot(delayMs, this, [viewer] { viewer->scheduleRedraw(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  SoQtViewer* viewer_;
};

}  // namespace

void redrawAfterResizes(SoQtViewer* viewer) {
  QWidget* glArea = viewer->getGLWidget();
  glArea->installEventFilter(new RedrawAfterResize(viewer, glArea));
}
