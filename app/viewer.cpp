#include "app/viewer.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "pipeline/build_config.h"
#include "app/build_watch.h"
#include "app/colour_material_sync.h"
#include "app/display_check.h"
#include "app/resize_redraw.h"
#include "app/session_viewer.h"
#include "pipeline/eye_camera.h"
#include "pipeline/viewer_options.h"
#include "app/viewer_session.h"
#include "bsp/bsp_tree.h"
#include "pipeline/scene_assembly.h"
#include "explore/screen_text.h"

// The maze in the source tree, named by programs run from the build tree.
#ifndef BSPMAZE_BUNDLED_MAZE
#define BSPMAZE_BUNDLED_MAZE "scenes/bludiste.wrl"
#endif
// Where an installed program finds the maze, relative to its own folder
// (the installation's bin and share/bspmaze/scenes).
#ifndef BSPMAZE_INSTALLED_MAZE
#define BSPMAZE_INSTALLED_MAZE "../share/bspmaze/scenes/bludiste.wrl"
#endif

namespace {

// The maze that comes with the program: beside an installed program's
// folder, found from the program's own location so that any installation
// prefix works; for a program in the build tree, the source tree's.
std::string bundledMaze() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path installed =
        (program.parent_path() / BSPMAZE_INSTALLED_MAZE).lexically_normal();
    if (fs::is_regular_file(installed, error)) return installed.string();
  }
  return BSPMAZE_BUNDLED_MAZE;
}

// Without an argument the program reads bludiste.wrl of the current
// directory; say where the maze that comes with the program is when there
// is none.
bool reportMissingDefault(const char* program, const std::string& file) {
  struct stat info;
  if (stat(file.c_str(), &info) == 0) return false;
  std::fprintf(stderr,
               "%s: no scene file given and no %s in the current directory; the scene stays "
               "empty (the maze that comes with %s is %s)\n",
               program, file.c_str(), program, bundledMaze().c_str());
  return true;
}

// Keeps `panel` over the bottom edge of `host`, the width of it, raised
// whenever it shows.
class PinToBottom : public QObject {
 public:
  PinToBottom(QWidget* panel, QWidget* host) : QObject(host), panel_(panel), host_(host) {
    panel_->setParent(host_);
    panel_->setAutoFillBackground(true);
    host_->installEventFilter(this);
    panel_->installEventFilter(this);
    place();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((watched == host_ && event->type() == QEvent::Resize) ||
        (watched == panel_ && event->type() == QEvent::Show))
      place();
    return QObject::eventFilter(watched, event);
  }

 private:
  void place() {
    const int height = panel_->sizeHint().height();
    panel_->setGeometry(0, host_->height() - height, host_->width(), height);
    panel_->raise();
  }
  QWidget* panel_;
  QWidget* host_;
};

void pinToBottom(QWidget* panel, QWidget* host) { new PinToBottom(panel, host); }

// Characters of the window's font that fit across the view of a window at
// its start size (640 pixels, less the viewer's side bars and a margin).
constexpr size_t kEmptyViewColumns = 68;

// The scene with a line of text over it that says why it is empty.
class EmptyViewNote {
 public:
  EmptyViewNote(SoSeparator* scene, const std::string& reason)
      : text_(-1.0f, 0.0f, 12.0f, 0.0f), shown_(new SoSeparator) {
    shown_->ref();
    shown_->addChild(scene);
    shown_->addChild(text_.node());
    // Broken into lines that fit the window's start size: a path can make
    // the reason far wider than the view.
    text_.write(wrapWords(reason, kEmptyViewColumns));
  }
  ~EmptyViewNote() { shown_->unref(); }
  SoSeparator* shown() const { return shown_; }

 private:
  ScreenText text_;
  SoSeparator* shown_;
};

}  // namespace

int runViewer(int argc, char** argv, const BuildConfig& config) {
  const char* program = config.programName;
  const double started = monotonicSeconds();

  // The command line comes first: --help and a refused command line need
  // no window.
  const ParsedViewerOptions parsed =
      parseViewerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "%s: %s\n%s", program, parsed.error.c_str(), usageHint(program).c_str());
    return 2;
  }
  const ViewerOptions& options = parsed.options;
  if (options.help) {
    std::fputs(viewerUsage(program).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", viewerVersion(program).c_str());
    return 0;
  }
  const std::string ignored = ignoredOperandsWarning(options);
  if (!ignored.empty()) std::fprintf(stderr, "%s: %s\n", program, ignored.c_str());

  setenv("COIN_SHOW_FPS_COUNTER", "1", 1);
  SoVRMLImageTexture::setDelayFetchURL(FALSE);

  if (!displayAvailable(program)) return 1;
  QWidget* mainwin = SoQt::init(argv[0], "SoQt");
  if (mainwin == nullptr) {
    std::fprintf(stderr, "%s: the window system could not be initialised\n", program);
    return 1;
  }

  ViewerSession session;
  session.config = &config;
  session.mainWindow = mainwin;
  session.overrides = options.overrides;
  session.read = options.read;
  session.sceneFile = options.scene;
  // The desktop's start: without a file, the maze that comes with the
  // program rather than an empty view.
  if (!options.sceneGiven && options.bundledMaze) session.sceneFile = bundledMaze();
  {
    char cwd[4096];
    session.startDir =
        startDirectory(std::getenv("BSPMAZE_START_DIR"), getcwd(cwd, sizeof cwd) ? cwd : ".");
  }
  const bool reported = !options.sceneGiven && !options.bundledMaze &&
                        reportMissingDefault(program, options.scene);

  // The window: the view above, the progress of a build below. The main
  // window is already known to the window system and has no layout of its
  // own, so an embedded viewer would keep its initial 100x30 pixels; the
  // layout makes it fill the window and follow every resize.
  QVBoxLayout* layout = new QVBoxLayout(mainwin);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QWidget* placeholder = new QWidget(mainwin);
  placeholder->setAutoFillBackground(true);
  placeholder->setStyleSheet("background-color: rgb(51, 51, 51)");
  layout->addWidget(placeholder, 1);
  BuildWatch watch(mainwin, program);
  // The progress panel lies over the bottom of the window instead of
  // taking a place in its layout: its coming and going then never resizes
  // the view, which would have to draw the whole scene again after every
  // build or cancel (a second and more on a million triangles).
  pinToBottom(watch.panel(), mainwin);

  // The size the window has when it is shown empty, and its first title.
  mainwin->resize(640, 480);
  watch.showReading(session.sceneFile);
  // Shown before the file is read, so that the reading, the harvest and
  // the build can be followed in the window.
  SoQt::show(mainwin);

  PipelineSettings run;
  run.config = &config;
  run.overrides = session.overrides;
  // Kept for the rebuilds with other settings (r, the settings panel).
  run.keepHarvest = true;
  run.read = session.read;
  std::unique_ptr<BuiltScene> built;
  watch.begin(false);
  try {
    built = runPipeline(session.sceneFile, run, &watch);
  } catch (const BuildStopped&) {
  }
  watch.end();
  // Closed while the scene was being built: nothing is left to show.
  if (!built) return 0;
  if (!built->problem.empty() && !reported)
    std::fprintf(stderr, "%s: %s\n", program, built->problem.c_str());
  for (const std::string& w : built->warnings) std::fprintf(stderr, "%s: %s\n", program, w.c_str());
  // Why the view is empty, said in it too (the title stays the plain one).
  std::string emptyReason = built->problem;
  if (reported)
    emptyReason = "no scene file given and no " + options.scene +
                  " in the current directory; the maze that comes with the program is " +
                  bundledMaze();
  session.takeScene(std::move(built));

  // The view area is a splitter with the viewer as its one half; the split
  // view puts a second tree beside it. The first half's title line shows
  // only then.
  QSplitter* halves = new QSplitter(Qt::Horizontal, mainwin);
  QWidget* firstHalf = new QWidget(halves);
  QVBoxLayout* halfLayout = new QVBoxLayout(firstHalf);
  halfLayout->setContentsMargins(0, 0, 0, 0);
  halfLayout->setSpacing(0);
  session.firstTitle = new QLabel(firstHalf);
  session.firstTitle->hide();
  halfLayout->addWidget(session.firstTitle);
  SessionViewer* viewer = new SessionViewer(firstHalf);
  session.viewer = viewer;
  session.halves = halves;
  halfLayout->addWidget(viewer->getBaseWidget(), 1);
  halves->addWidget(firstHalf);
  delete layout->replaceWidget(placeholder, halves);  // the old layout item
  delete placeholder;
  redrawAfterResizes(viewer);
  // The frames-per-second counter would otherwise tint lit shapes in its
  // own yellow from the second frame on (see colour_material_sync.h).
  syncColourMaterialEachFrame(viewer);
  viewer->setBackgroundColor(SbColor(0.2f, 0.2f, 0.2f));
  if (config.stillWireframeOverlay) {
    viewer->setDrawStyle(SoQtViewer::STILL, SoQtViewer::VIEW_WIREFRAME_OVERLAY);
  }
  session.camera->viewAll(session.root, viewer->getViewportRegion(), 1.0f);
  if (options.eye)
    placeEye(session.camera, session.root, viewer->getViewportRegion(), *options.eye, options.look);
  // An empty scene is shown with one line that says why; the line is not
  // part of the scene (an export or a rebuild does not see it), and the
  // next scene put on show replaces it.
  std::unique_ptr<EmptyViewNote> emptyNote;
  if (!emptyReason.empty() && session.tree->origVertexCount == 0) {
    emptyNote = std::make_unique<EmptyViewNote>(session.root, emptyReason);
    viewer->setSceneGraph(emptyNote->shown());
  } else {
    viewer->setSceneGraph(session.root);
  }

  viewer->setTitle(sceneTitle(*session.tree).c_str());

  // The window's own keys go to the features before the viewer sees them.
  installTreeExplorer(session);
  installSessionControls(session);
  installCostView(session);
  installSplitView(session);
  session.buildRunning.push_back([viewer](bool running) { viewer->holdRedraws(running); });
  session.keys.attachTo(viewer->getGLWidget());
  session.keys.attachTo(mainwin);
  installWalk(session);
  session.notifySceneShown();

  // For the benchmark of the time to the first picture (bench/).
  if (std::getenv("BSPMAZE_REPORT_FIRST_FRAME") != nullptr) viewer->reportFirstFrame(program, started);
  viewer->show();
  SoQt::mainLoop();

  session.notifySceneReleasing();
  delete viewer;
  emptyNote.reset();
  // The scene first, then the tree, which holds references on scene nodes.
  session.takeScene(nullptr);
  return 0;
}
