// A walk through the scene at eye height, with keys, in the examiner
// viewer itself: w switches it on and off; while on, the arrow keys move
// forward and back and turn, a and d step aside, level with the floor (+z is up, as the maze and
// every model turned by --up are) and turn it about the vertical. The
// examiner's mouse still works meanwhile, and w gives the keys back to it.
// The toolkit's walk viewer is another class than the examiner the window
// is built on, so the walk is keys on the camera instead.
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SbBox3f.h>
#include <Inventor/SbRotation.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <cmath>
#include <memory>

#include "app/viewer_session.h"

namespace {

// A step is this share of the scene's larger side across; a turn, degrees.
constexpr float kStepShare = 1.0f / 120.0f;
constexpr float kTurnDegrees = 7.5f;

struct Walk {
  ViewerSession* session = nullptr;
  bool on = false;
  float step = 0.1f;

  static SbVec3f forwardOf(const SoCamera* camera) {
    SbVec3f d;
    camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), d);
    return d;
  }

  // Levels the view and brings an eye above or below the scene down (or
  // up) to half the scene's height.
  void start() {
    SoPerspectiveCamera* camera = session->camera;
    if (camera == nullptr || session->root == nullptr) return;
    SoGetBoundingBoxAction bounds(session->viewer ? session->viewer->getViewportRegion()
                                                  : SbViewportRegion(640, 480));
    bounds.apply(session->root);
    const SbBox3f box = bounds.getBoundingBox();
    SbVec3f eye = camera->position.getValue();
    if (!box.isEmpty()) {
      const SbVec3f size = box.getMax() - box.getMin();
      step = std::max(std::max(size[0], size[1]) * kStepShare, 1e-6f);
      if (eye[2] < box.getMin()[2] || eye[2] > box.getMax()[2])
        eye[2] = box.getMin()[2] + 0.5f * size[2];
    }
    SbVec3f d = forwardOf(camera);
    d[2] = 0;
    if (d.length() < 1e-6f) {
      // Looking straight down or up: walk along the camera's own up.
      camera->orientation.getValue().multVec(SbVec3f(0, 1, 0), d);
      d[2] = 0;
      if (d.length() < 1e-6f) d.setValue(0, 1, 0);
    }
    d.normalize();
    camera->position.setValue(eye);
    camera->pointAt(eye + d, SbVec3f(0, 0, 1));
    camera->focalDistance = 4 * step;
  }

  // Forward (negative: back) and to the right, level with the floor.
  void move(float forward, float right) {
    SoPerspectiveCamera* camera = session->camera;
    if (camera == nullptr) return;
    SbVec3f d = forwardOf(camera);
    d[2] = 0;
    if (d.length() < 1e-6f) return;
    d.normalize();
    const SbVec3f side = d.cross(SbVec3f(0, 0, 1));
    camera->position.setValue(camera->position.getValue() + d * (forward * step) + side * (right * step));
  }

  void turn(float degrees) {
    SoPerspectiveCamera* camera = session->camera;
    if (camera == nullptr) return;
    const SbRotation about(SbVec3f(0, 0, 1), float(degrees * M_PI / 180.0));
    camera->orientation.setValue(camera->orientation.getValue() * about);
  }

  // A key of the walk; false for one it does not take.
  bool key(int k) {
    switch (k) {
      case Qt::Key_Up:
        move(1, 0);
        return true;
      case Qt::Key_Down:
        move(-1, 0);
        return true;
      case Qt::Key_A:
        move(0, -1);
        return true;
      case Qt::Key_D:
        move(0, 1);
        return true;
      case Qt::Key_Left:
        turn(kTurnDegrees);
        return true;
      case Qt::Key_Right:
        turn(-kTurnDegrees);
        return true;
      default:
        return false;
    }
  }
};

// While the walk is on, its keys go to it before the window's other keys
// and the viewer's (whose arrow keys would pan).
class WalkFilter : public QObject {
 public:
  WalkFilter(std::shared_ptr<Walk> walk, QObject* parent) : QObject(parent), walk_(std::move(walk)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (walk_->on && event->type() == QEvent::KeyPress) {
      const QKeyEvent* press = static_cast<const QKeyEvent*>(event);
      const bool plain =
          (press->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
      if (plain && walk_->key(press->key())) return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::shared_ptr<Walk> walk_;
};

}  // namespace

void installWalk(ViewerSession& session) {
  auto walk = std::make_shared<Walk>();
  walk->session = &session;
  // A new scene keeps the walk's state; its size sets the step again.
  session.sceneShown.push_back([walk] {
    if (walk->on) walk->start();
  });
  session.keys.add(Qt::Key_W, "w", "walk at eye height with the keys below, or back to the examiner",
                   [walk] {
                     walk->on = !walk->on;
                     if (walk->on) walk->start();
                   });
  session.keys.note("Up, Down", "while walking (w): a step forward, back");
  session.keys.note("Left, Right", "while walking: turn left, right");
  session.keys.note("a, d", "while walking: a step to the left, right");
  if (session.viewer) {
    QWidget* gl = session.viewer->getGLWidget();
    gl->installEventFilter(new WalkFilter(walk, gl));
  }
  if (session.mainWindow) session.mainWindow->installEventFilter(new WalkFilter(walk, session.mainWindow));
}
