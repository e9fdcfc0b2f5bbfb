// The cost view in the window (k): the view's camera and size handed to
// the cost view (explore/cost_view.h) whenever they change, its finished
// levels taken in on a short timer, and its picture drawn over the scene
// as an overlay of the viewer. The rays are cast by the view's own thread,
// so the window's input is never held for them.
#include "app/cost_view_keys.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "app/session_viewer.h"
#include "app/viewer_session.h"
#include "explore/cost_progress.h"
#include "explore/cost_view.h"
#include "pipeline/build_config.h"

namespace {

// How often the window looks for a finished level or a moved camera.
constexpr int kPollMs = 30;

}  // namespace

struct CostViewSwitch::State {
  SessionViewer* viewer = nullptr;
  const char* program = "";
  SoPerspectiveCamera* camera = nullptr;
  std::unique_ptr<CostView> view;
  QPointer<QTimer> timer;  // the parent's: it may go first
  // What the image under way was started for.
  SbVec3f position;
  SbRotation orientation;
  float heightAngle = 0;
  SbVec2s size;
  bool reported = false;  // the full image's line written

  void show(const BspTree& tree, SoPerspectiveCamera* on) {
    camera = on;
    view = std::make_unique<CostView>(tree);
    viewer->addOverlay(view->node());
    restart();
    timer->start(kPollMs);
  }

  void off() {
    if (!view) return;
    if (timer) timer->stop();
    viewer->setSceneHidden(false);
    viewer->removeOverlay(view->node());
    view.reset();
    camera = nullptr;
    viewer->scheduleRedraw();
  }

  bool moved() const {
    return camera->position.getValue() != position || !(camera->orientation.getValue() == orientation) ||
           camera->heightAngle.getValue() != heightAngle ||
           viewer->getViewportRegion().getViewportSizePixels() != size;
  }

  void restart() {
    position = camera->position.getValue();
    orientation = camera->orientation.getValue();
    heightAngle = camera->heightAngle.getValue();
    const SbViewportRegion region = viewer->getViewportRegion();
    size = region.getViewportSizePixels();
    SbViewportRegion used(region);
    view->start(static_cast<const SoCamera*>(camera)->getViewVolume(region, used), size[0], size[1]);
    reported = false;
  }

  void poll() {
    if (!view) return;
    if (moved()) restart();
    if (!view->update()) return;
    // The picture covers the view from its first level on: the scene
    // beneath need not be drawn until the view goes.
    viewer->setSceneHidden(true);
    viewer->scheduleRedraw();
    if (view->levelsShown() == CostRefinement::kLevels && !reported) {
      // For scripts and tests: the full image is on show.
      reported = true;
      std::fprintf(stderr, "%s: %s\n", program, view->statusLine().c_str());
    }
  }
};

CostViewSwitch::CostViewSwitch(SessionViewer* viewer, const char* program, QObject* parent)
    : state_(std::make_shared<State>()) {
  state_->viewer = viewer;
  state_->program = program;
  state_->timer = new QTimer(parent);
  std::weak_ptr<State> state = state_;
  QObject::connect(state_->timer, &QTimer::timeout, [state] {
    if (auto s = state.lock()) s->poll();
  });
}

CostViewSwitch::~CostViewSwitch() {
  state_->off();
  delete state_->timer.data();
}

void CostViewSwitch::toggle(const BspTree* tree, SoPerspectiveCamera* camera) {
  if (on())
    state_->off();
  else if (state_->viewer && tree && camera)
    state_->show(*tree, camera);
}

void CostViewSwitch::off() { state_->off(); }

bool CostViewSwitch::on() const { return state_->view != nullptr; }

CostView* CostViewSwitch::view() const { return state_->view.get(); }

void CostViewSwitch::redraw() {
  if (state_->viewer) state_->viewer->scheduleRedraw();
}

void installCostView(ViewerSession& session) {
  SessionViewer* viewer = sessionViewerOf(session.viewer);
  if (!viewer) return;
  auto cost = std::make_shared<CostViewSwitch>(viewer, session.config->programName, session.mainWindow);
  session.costView = cost;
  ViewerSession* s = &session;
  // The view belongs to the tree on show: it goes before the tree does,
  // and a build (which needs the processors) ends it.
  session.sceneReleasing.push_back([cost] { cost->off(); });
  session.buildRunning.push_back([cost](bool running) {
    if (running) cost->off();
  });
  session.keys.add(Qt::Key_K, "k",
                   "cost view: each pixel coloured by the triangles its ray tests in the tree (again: the scene)",
                   [cost, s] { cost->toggle(s->tree, s->camera); });
}
