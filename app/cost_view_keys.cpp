// The cost view in the window (k): the view's camera and size handed to
// the cost view (explore/cost_view.h) whenever they change, its finished
// levels taken in on a short timer, and its picture drawn over the scene
// as an overlay of the viewer. The rays are cast by the view's own thread,
// so the window's input is never held for them.
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "app/session_viewer.h"
#include "app/viewer_session.h"
#include "explore/cost_progress.h"
#include "explore/cost_view.h"
#include "pipeline/build_config.h"

namespace {

// How often the window looks for a finished level or a moved camera.
constexpr int kPollMs = 30;

struct CostViewer {
  ViewerSession* session = nullptr;
  SessionViewer* viewer = nullptr;
  std::unique_ptr<CostView> view;
  QTimer* timer = nullptr;
  // What the image under way was started for.
  SbVec3f position;
  SbRotation orientation;
  float heightAngle = 0;
  SbVec2s size;
  bool reported = false;  // the full image's line written

  bool on() const { return view != nullptr; }

  void toggle() {
    if (on())
      off();
    else
      show();
  }

  void show() {
    if (!viewer || !session->tree || !session->camera) return;
    view = std::make_unique<CostView>(*session->tree);
    viewer->addSuperimposition(view->node());
    restart();
    timer->start(kPollMs);
  }

  void off() {
    if (!view) return;
    timer->stop();
    viewer->removeSuperimposition(view->node());
    view.reset();
    viewer->scheduleRedraw();
  }

  bool moved() const {
    const SoPerspectiveCamera& c = *session->camera;
    return c.position.getValue() != position || !(c.orientation.getValue() == orientation) ||
           c.heightAngle.getValue() != heightAngle || viewer->getViewportRegion().getViewportSizePixels() != size;
  }

  void restart() {
    const SoPerspectiveCamera& c = *session->camera;
    position = c.position.getValue();
    orientation = c.orientation.getValue();
    heightAngle = c.heightAngle.getValue();
    const SbViewportRegion region = viewer->getViewportRegion();
    size = region.getViewportSizePixels();
    SbViewportRegion used(region);
    view->start(static_cast<const SoCamera&>(c).getViewVolume(region, used), size[0], size[1]);
    reported = false;
  }

  void poll() {
    if (!view) return;
    if (moved()) restart();
    if (!view->update()) return;
    viewer->scheduleRedraw();
    if (view->levelsShown() == CostRefinement::kLevels && !reported) {
      // For scripts and tests: the full image is on show.
      reported = true;
      std::fprintf(stderr, "%s: %s\n", session->config->programName, view->statusLine().c_str());
    }
  }
};

}  // namespace

void installCostView(ViewerSession& session) {
  auto cost = std::make_shared<CostViewer>();
  cost->session = &session;
  cost->viewer = sessionViewerOf(session.viewer);
  cost->timer = new QTimer(session.mainWindow);
  QObject::connect(cost->timer, &QTimer::timeout, [cost] { cost->poll(); });
  // The view belongs to the tree on show: it goes before the tree does,
  // and a build (which needs the processors) ends it.
  session.sceneReleasing.push_back([cost] { cost->off(); });
  session.buildRunning.push_back([cost](bool running) {
    if (running) cost->off();
  });
  session.keys.add(Qt::Key_K, "k",
                   "cost view: each pixel coloured by the triangles its ray tests in the tree (again: the scene)",
                   [cost] { cost->toggle(); });
}
