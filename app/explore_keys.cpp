// Keys and clicks that explore the tree: levels, planes, the eye's leaf,
// the painting order, picking, a ray through the tree and the panel. The views themselves are
// scene code (explore/); this file only maps input to them.
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "pipeline/build_config.h"
#include "pipeline/run_options.h"
#include "app/build_watch.h"
#include "app/session_viewer.h"
#include "app/viewer_session.h"
#include "bsp/bsp_tree.h"
#include "explore/tree_explorer.h"

namespace {

// Finds the portals and prepares the visible sets on another thread, the
// progress in the build's panel, Esc stopping it; meanwhile this thread
// makes the leaves' looks a slice at a time (a second on a large tree)
// between looks at input, so the window repaints and takes input
// throughout (keys other than Esc wait, as during a build, and no rebuild
// can start). False when stopped: the view stays as it was and the status
// line says so. Without a watch (or during a build) the first v prepares
// everything itself.
bool prepareVisibleSets(ViewerSession& s, TreeExplorer& v) {
  BuildWatch* watch = BuildWatch::current();
  if (watch == nullptr || watch->running() || s.tree == nullptr) return true;
  const BspTree& tree = *s.tree;
  std::atomic<bool> stop{false}, done{false};
  std::atomic<int> permille{0};
  std::unique_ptr<VisibleSetQuery> query;
  std::thread worker([&] {
    query = std::make_unique<VisibleSetQuery>(tree, [&](double share) {
      permille = int(share * 1000);
      return !stop.load();
    });
    done = true;
  });
  watch->begin(true);
  bool looksMade = false;
  while (!done || !looksMade) {
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (!looksMade && std::chrono::steady_clock::now() < sliceEnd) looksMade = v.prepareSome(256);
    watch->showWork(stop ? "stopping" : "finding the portals for the visible sets", permille / 10);
    watch->pump();
    if (watch->cancelled() || watch->closed()) stop = true;
    if (looksMade && !done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  watch->end();
  if (!query || query->stopped()) {
    v.visibleStopped();
    return false;
  }
  v.setVisiblePrepared(std::move(query));
  return true;
}

// How long the painting order takes to play, in seconds.
constexpr double kPlaybackSeconds = 3.0;

struct Explorer {
  ViewerSession* session = nullptr;
  std::unique_ptr<TreeExplorer> views;  // made at the first key or click

  TreeExplorer* get() {
    if (!views && session->tree && session->root) {
      views = std::make_unique<TreeExplorer>(*session->tree, session->root);
      views->setPanelHeader(panelHeader());
      // For the end-to-end tests: the status line as text, on each change.
      if (std::getenv("BSPMAZE_REPORT_STATUS") != nullptr)
        views->setStatusListener([](const std::string& line) {
          std::fprintf(stderr, "status: %s\n", line.c_str());
        });
    }
    return views.get();
  }

  SbVec3f eye() const {
    return session->camera ? session->camera->position.getValue() : SbVec3f(0, 0, 0);
  }

  std::vector<std::string> panelHeader() const {
    const ViewerSession& s = *session;
    const BspTree& t = *s.tree;
    std::vector<std::string> lines;
    char buf[256];
    lines.push_back(std::string("program: ") + (s.config ? s.config->programName : "?"));
    lines.push_back("scene file: " + s.sceneFile);
    const char* strategy = strategyName(t.splitterStrategy);
    lines.push_back(std::string("strategy: ") + (strategy ? strategy : "?"));
    lines.push_back(s.shown->seedGiven ? "seed: " + std::to_string(s.shown->seed)
                                       : "seed: the time (not set)");
    std::snprintf(buf, sizeof buf, "depth limit %d, vertex limit %d, candidates %d",
                  t.maxBuildDepth, t.minSplitVertices, t.candidateCount);
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "triangles: %d harvested, %d after partitioning",
                  t.origVertexCount / 3, t.bspVertexCount / 3);
    lines.push_back(buf);
    const TreeIndex& index = views->index();
    std::snprintf(buf, sizeof buf, "nodes %d, leaves %zu, deepest level %d", t.nodeCount,
                  index.leaves().size(), index.deepestLevel());
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "build time %.3f s",
                  (s.shown->times.harvestMs + s.shown->times.buildMs) / 1000.0);
    lines.push_back(buf);
    return lines;
  }

  std::vector<std::string> helpLines() const {
    std::vector<std::string> lines{"Keys:"};
    for (const QString& line : session->keys.helpText().split('\n', Qt::SkipEmptyParts))
      lines.push_back(line.toStdString());
    lines.push_back(QString("Esc").leftJustified(11).toStdString() +
                    "  pick mode on or off (the viewer's own): a click picks a leaf");
    return lines;
  }

  // The pixel of the viewport under a point of the GL widget (the
  // viewport counts from the lower left).
  static SbVec2s pixelAt(QWidget* widget, const SbViewportRegion& region, const QPoint& at) {
    const SbVec2s size = region.getViewportSizePixels();
    const double sx = widget->width() > 0 ? double(size[0]) / widget->width() : 1.0;
    const double sy = widget->height() > 0 ? double(size[1]) / widget->height() : 1.0;
    return SbVec2s(static_cast<short>(at.x() * sx), static_cast<short>(size[1] - 1 - at.y() * sy));
  }

  void pick(QWidget* widget, const QPoint& at) {
    TreeExplorer* v = get();
    if (v == nullptr || session->viewer == nullptr) return;
    const SbViewportRegion region = session->viewer->getViewportRegion();
    LeafPick hit = pickLeaf(v->index(), session->root, region, pixelAt(widget, region, at));
    if (hit.leaf)
      v->select(hit);
    else
      v->clearSelection();
  }

  // The camera's ray through the clicked point, as the pick casts it.
  void castRay(QWidget* widget, const QPoint& at) {
    TreeExplorer* v = get();
    if (v == nullptr || session->viewer == nullptr || session->camera == nullptr) return;
    const SbViewportRegion region = session->viewer->getViewportRegion();
    const ViewRay ray = viewRayThrough(*session->camera, region, pixelAt(widget, region, at));
    if (ray.valid) v->castRay(ray.origin, ray.direction);
  }
};

// Left clicks in pick mode (the viewer not viewing) select a leaf, or with
// Shift cast a ray; the viewer still gets the click.
class PickFilter : public QObject {
 public:
  PickFilter(std::shared_ptr<Explorer> explorer, QWidget* widget)
      : QObject(widget), explorer_(std::move(explorer)), widget_(widget) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      const QMouseEvent* press = static_cast<const QMouseEvent*>(event);
      SoQtExaminerViewer* viewer = explorer_->session->viewer;
      if (press->button() == Qt::LeftButton && viewer && !viewer->isViewing()) {
        if (press->modifiers() & Qt::ShiftModifier)
          explorer_->castRay(widget_, press->pos());
        else
          explorer_->pick(widget_, press->pos());
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::shared_ptr<Explorer> explorer_;
  QWidget* widget_;
};

}  // namespace

void installTreeExplorer(ViewerSession& session) {
  auto explorer = std::make_shared<Explorer>();
  explorer->session = &session;

  // A rebuilt or reloaded scene starts in the normal view; the views of
  // the old one go before it does.
  session.sceneReleasing.push_back([explorer] { explorer->views.reset(); });
  session.sceneShown.push_back([explorer] { explorer->views.reset(); });

  auto with = [explorer](auto action) {
    return [explorer, action] {
      if (TreeExplorer* v = explorer->get()) action(*v);
    };
  };
  KeyMap& keys = session.keys;
  keys.add(Qt::Key_BracketRight, "]", "level view one level deeper (past the deepest: normal view)",
           with([](TreeExplorer& v) { v.levelDeeper(); }));
  keys.add(Qt::Key_BracketLeft, "[", "level view one level shallower (below 1: normal view)",
           with([](TreeExplorer& v) { v.levelShallower(); }));
  keys.add(Qt::Key_Backslash, "\\", "back to the normal view",
           with([](TreeExplorer& v) { v.reset(); }));
  keys.add(Qt::Key_P, "p", "show or hide the splitting planes",
           with([](TreeExplorer& v) { v.setPlanesShown(!v.planesShown()); }));
  keys.add(Qt::Key_E, "e", "highlight the eye's leaf and the walls of its cell",
           with([explorer](TreeExplorer& v) {
             v.setEyeFollowed(!v.eyeFollowed(), explorer->session->camera);
           }));
  keys.add(Qt::Key_V, "v",
           "the eye leaf's visible set alone, its portals outlined, a leak to the eye in red "
           "(again: the rest dimmed; a third time: off)",
           with([explorer](TreeExplorer& v) {
             if (v.visibleNeedsPreparing() && !prepareVisibleSets(*explorer->session, v)) return;
             SoQtExaminerViewer* viewer = explorer->session->viewer;
             v.nextVisibleMode(explorer->session->camera, [viewer] {
               return viewer ? viewer->getViewportRegion().getViewportAspectRatio() : 1.0f;
             });
           }));
  keys.add(Qt::Key_F, "f",
           "while v is on: hold the visible set where the eye is, drawn whole, to look at it from "
           "elsewhere (again: follow the eye)",
           with([](TreeExplorer& v) { v.toggleVisibleHeld(); }));
  keys.add(Qt::Key_C, "c", "show or hide the cell of the picked leaf, else of the eye's leaf (e)",
           with([](TreeExplorer& v) { v.setCellShown(!v.cellShown()); }));
  keys.add(Qt::Key_O, "o", "play the painting order from here (again: stop)",
           with([explorer](TreeExplorer& v) {
             if (v.stepping())
               v.stopPlayback();
             else
               v.startPlayback(explorer->eye(), kPlaybackSeconds);
           }));
  keys.add(Qt::Key_N, "n", "step through the painting order one leaf at a time",
           with([explorer](TreeExplorer& v) { v.stepPlayback(explorer->eye()); }));
  keys.add(Qt::Key_H, "h", "show or hide the panel",
           with([](TreeExplorer& v) { v.setPanelShown(!v.panelShown()); }));
  auto help = with([explorer](TreeExplorer& v) { v.setHelp(explorer->helpLines(), !v.helpShown()); });
  keys.add(Qt::Key_Question, "?", "list the keys", help);
  keys.add(Qt::Key_F1, "F1", "list the keys", help);
  keys.note("click", "in pick mode (Esc): select the leaf of the clicked triangle");
  keys.note("Shift+click", "in pick mode: a ray; its cells lit in order, its hit marked");

  if (session.viewer) {
    QWidget* gl = session.viewer->getGLWidget();
    gl->installEventFilter(new PickFilter(explorer, gl));
  }
  // Leaving pick mode lets the ray go.
  if (SessionViewer* viewer = sessionViewerOf(session.viewer))
    viewer->addViewingHook([explorer](bool viewing) {
      if (viewing && explorer->views) explorer->views->clearRay();
    });
}
