// The split view: a second tree of the scene on show, built from the kept
// harvest with other settings (the settings panel's "Build beside"), shown
// in a second viewer beside the first with the cameras linked: moving
// either view moves the other. Each half is titled with its selection and
// its figures; the window's title stays the first tree's. The cost view
// (k) and the tree's views (levels, planes, the eye's cell, the painting
// order, the panel) work in either half, in the half that has the
// keyboard; picking stays the first half's. With both halves in the cost
// view, the two pictures share one scale.
#include <Inventor/Qt/SoQt.h>
#include <Inventor/sensors/SoNodeSensor.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/build_watch.h"
#include "app/colour_material_sync.h"
#include "app/cost_view_keys.h"
#include "app/resize_redraw.h"
#include "app/session_viewer.h"
#include "app/viewer_session.h"
#include "bsp/bsp_tree.h"
#include "explore/cost_view.h"
#include "explore/tree_explorer.h"
#include "pipeline/build_config.h"
#include "pipeline/scene_assembly.h"

namespace {

// "sah: 1,234 nodes, 5,678 triangles" (the triangles after partitioning).
QString halfTitle(const BspTree& tree) {
  const char* name = strategyName(tree.splitterStrategy);
  QLocale numbers(QLocale::English);
  return QString("%1: %2 nodes, %3 triangles")
      .arg(name ? name : "?")
      .arg(numbers.toString(tree.nodeCount))
      .arg(numbers.toString(tree.bspVertexCount / 3));
}

// One camera follows another: its place, direction and angle (not its
// clipping planes, which each viewer sets for its own scene).
class CameraLink {
 public:
  CameraLink(SoPerspectiveCamera* from, SoPerspectiveCamera* to) : from_(from), to_(to), sensor_(follow, this) {
    sensor_.setPriority(0);  // at once: the other view draws the same frame's camera
    sensor_.attach(from_);
  }
  ~CameraLink() { sensor_.detach(); }

 private:
  static void follow(void* data, SoSensor*) {
    // The copy's own changes to the other camera set off the link back,
    // at once (priority 0), while the copy is half done: it is ignored.
    static bool copying = false;
    if (copying) return;
    copying = true;
    CameraLink* self = static_cast<CameraLink*>(data);
    SoPerspectiveCamera *a = self->from_, *b = self->to_;
    if (b->position.getValue() != a->position.getValue()) b->position = a->position.getValue();
    if (!(b->orientation.getValue() == a->orientation.getValue())) b->orientation = a->orientation.getValue();
    if (b->focalDistance.getValue() != a->focalDistance.getValue()) b->focalDistance = a->focalDistance.getValue();
    if (b->heightAngle.getValue() != a->heightAngle.getValue()) b->heightAngle = a->heightAngle.getValue();
    copying = false;
  }
  SoPerspectiveCamera *from_, *to_;
  SoNodeSensor sensor_;
};

struct SecondTree {
  ViewerSession* s = nullptr;
  std::unique_ptr<BuiltScene> scene;
  QWidget* half = nullptr;
  SessionViewer* viewer = nullptr;
  std::unique_ptr<CostViewSwitch> cost;
  std::unique_ptr<CameraLink> forth, back;
  std::unique_ptr<TreeExplorer> views;  // made at the first key of a view
  KeyMap keys;
  QPointer<QTimer> scales;  // while split: the two cost views on one scale

  // With both halves in the cost view, both legends end at the larger of
  // their largest counts, so that a colour means one count in both.
  void shareScale() {
    CostView* a = s->costView ? s->costView->view() : nullptr;
    CostView* b = cost ? cost->view() : nullptr;
    const bool both = a && b && a->levelsShown() > 0 && b->levelsShown() > 0;
    const int common = both ? std::max(a->summary().max, b->summary().max) : 0;
    if (a && a->setSharedScale(common)) s->costView->redraw();
    if (b && b->setSharedScale(common)) cost->redraw();
  }

  TreeExplorer* explorer() {
    if (!views && scene) {
      views = std::make_unique<TreeExplorer>(*scene->tree, scene->root);
      const BspTree& t = *scene->tree;
      views->setPanelHeader({"second tree (the split view)", halfTitle(t).toStdString(),
                             "depth limit " + std::to_string(t.maxBuildDepth) + ", vertex limit " +
                                 std::to_string(t.minSplitVertices) + ", candidates " +
                                 std::to_string(t.candidateCount)});
    }
    return views.get();
  }
  SbVec3f eye() const { return scene ? scene->camera->position.getValue() : SbVec3f(0, 0, 0); }

  // Back to the one tree.
  void close() {
    if (!scene) return;
    if (scales) scales->stop();
    if (CostView* a = s->costView ? s->costView->view() : nullptr) {
      if (a->setSharedScale(0)) s->costView->redraw();
    }
    cost.reset();
    views.reset();
    forth.reset();
    back.reset();
    delete viewer;
    viewer = nullptr;
    delete half;
    half = nullptr;
    scene.reset();
    if (s->firstTitle) s->firstTitle->hide();
  }

  void show(std::unique_ptr<BuiltScene> built) {
    close();
    scene = std::move(built);
    half = new QWidget(s->halves);
    QVBoxLayout* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel* title = new QLabel(halfTitle(*scene->tree), half);
    layout->addWidget(title);
    viewer = new SessionViewer(half);
    layout->addWidget(viewer->getBaseWidget(), 1);
    s->halves->addWidget(half);
    redrawAfterResizes(viewer);
    syncColourMaterialEachFrame(viewer);
    viewer->setBackgroundColor(SbColor(0.2f, 0.2f, 0.2f));
    if (s->config->stillWireframeOverlay)
      viewer->setDrawStyle(SoQtViewer::STILL, SoQtViewer::VIEW_WIREFRAME_OVERLAY);
    scene->camera->copyFieldValues(s->camera);
    viewer->setSceneGraph(scene->root);
    s->firstTitle->setText(halfTitle(*s->tree));
    s->firstTitle->show();
    // Room for two views of the width one had, as far as the screen allows.
    QWidget* window = s->mainWindow;
    const QRect screen = window->screen() ? window->screen()->availableGeometry() : QRect();
    int wanted = 2 * window->width();
    if (screen.isValid()) wanted = std::min(wanted, screen.width() - (window->frameGeometry().width() - window->width()));
    // (and for the title lines above them)
    if (wanted > window->width()) window->resize(wanted, window->height() + title->sizeHint().height());
    const int width = std::max(s->halves->width(), window->width());
    s->halves->setSizes({width / 2, width - width / 2});
    forth = std::make_unique<CameraLink>(s->camera, scene->camera);
    back = std::make_unique<CameraLink>(scene->camera, s->camera);
    cost = std::make_unique<CostViewSwitch>(viewer, s->config->programName, half);
    keys.attachTo(viewer->getGLWidget());
    if (scales) scales->start(100);
    viewer->show();
    // The window's title stays the first tree's, whatever the new viewer
    // or the build made of it.
    s->viewer->setTitle(sceneTitle(*s->tree).c_str());
    QGuiApplication::sync();
  }

  void build(const BuildOverrides& settings) {
    BuildWatch* watch = BuildWatch::current();
    if (watch == nullptr || watch->running() || !s->shown || !s->shown->harvested) return;
    const char* program = s->config->programName;
    PipelineSettings run;
    run.config = s->config;
    run.overrides = settings;
    std::unique_ptr<BuiltScene> built;
    s->notifyBuildRunning(true);
    watch->begin(true);
    try {
      built = partitionHarvested(*s->shown, run, watch);
    } catch (const BuildStopped&) {
    }
    watch->end();
    s->notifyBuildRunning(false);
    if (!built) {
      if (watch->closed()) {
        SoQt::exitMainLoop();
        return;
      }
      s->viewer->setTitle(sceneTitle(*s->tree).c_str());
      std::fprintf(stderr, "%s: second tree cancelled\n", program);
      return;
    }
    show(std::move(built));
    // Said once both halves are up: the tests take it as the build's end.
    std::fprintf(stderr, "%s: beside: %s\n", program, halfTitle(*scene->tree).toStdString().c_str());
  }
};

}  // namespace

void installSplitView(ViewerSession& session) {
  if (!session.halves || !sessionViewerOf(session.viewer)) return;
  auto second = std::make_shared<SecondTree>();
  second->s = &session;
  second->scales = new QTimer(session.mainWindow);
  std::weak_ptr<SecondTree> weak = second;
  QObject::connect(second->scales, &QTimer::timeout, [weak] {
    if (auto t = weak.lock()) t->shareScale();
  });
  session.buildBeside = [second](const BuildOverrides& settings) { second->build(settings); };
  // The second tree is built from the first's harvest: a rebuild or a new
  // file ends the split, as does the end of the run.
  session.sceneReleasing.push_back([second] { second->close(); });
  session.buildRunning.push_back([second](bool running) {
    if (second->cost && running) second->cost->off();
    if (second->viewer) second->viewer->holdRedraws(running);
  });
  // The second half's own keys: its cost view, and closing the window.
  KeyMap& keys = second->keys;
  ViewerSession* s = &session;
  keys.add(Qt::Key_K, "k", "cost view of this half", [second] {
    if (second->cost && second->scene) second->cost->toggle(second->scene->tree.get(), second->scene->camera);
  });
  // The tree's views, as in the first half (no picking here).
  auto with = [second](auto action) {
    return [second, action] {
      if (TreeExplorer* v = second->explorer()) action(*v);
    };
  };
  keys.add(Qt::Key_BracketRight, "]", "level view one level deeper", with([](TreeExplorer& v) { v.levelDeeper(); }));
  keys.add(Qt::Key_BracketLeft, "[", "level view one level shallower",
           with([](TreeExplorer& v) { v.levelShallower(); }));
  keys.add(Qt::Key_Backslash, "\\", "back to the normal view", with([](TreeExplorer& v) { v.reset(); }));
  keys.add(Qt::Key_P, "p", "show or hide the splitting planes",
           with([](TreeExplorer& v) { v.setPlanesShown(!v.planesShown()); }));
  keys.add(Qt::Key_E, "e", "highlight the eye's leaf and the walls of its cell", with([second](TreeExplorer& v) {
             v.setEyeFollowed(!v.eyeFollowed(), second->scene->camera);
           }));
  keys.add(Qt::Key_C, "c", "show or hide the cell of the eye's leaf (e)",
           with([](TreeExplorer& v) { v.setCellShown(!v.cellShown()); }));
  keys.add(Qt::Key_O, "o", "play the painting order from here (again: stop)", with([second](TreeExplorer& v) {
             if (v.stepping())
               v.stopPlayback();
             else
               v.startPlayback(second->eye(), 3.0);
           }));
  keys.add(Qt::Key_N, "n", "step through the painting order one leaf at a time",
           with([second](TreeExplorer& v) { v.stepPlayback(second->eye()); }));
  keys.add(Qt::Key_H, "h", "show or hide the panel", with([](TreeExplorer& v) { v.setPanelShown(!v.panelShown()); }));
  keys.add(Qt::Key_Q, "q", "close the window", [s] { s->mainWindow->close(); });
  keys.add(Qt::Key_Q, Qt::ControlModifier, "Ctrl+Q", "close the window", [s] { s->mainWindow->close(); });
  auto help = with([second](TreeExplorer& v) {
    std::vector<std::string> lines{"Keys of this half:"};
    for (const QString& line : second->keys.helpText().split('\n', Qt::SkipEmptyParts))
      lines.push_back(line.toStdString());
    v.setHelp(lines, !v.helpShown());
  });
  keys.add(Qt::Key_Question, "?", "list the keys of this half", help);
  keys.add(Qt::Key_F1, "F1", "list the keys of this half", help);
}
