#include "app/viewer.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/stat.h>

#include <QLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/build_config.h"
#include "app/colour_material_sync.h"
#include "app/display_check.h"
#include "app/resize_redraw.h"
#include "app/viewer_session.h"
#include "bsp/bsp_tree.h"
#include "scene/scene_assembly.h"

namespace {

// The library reads a file named in an SoFile until it ends, and opening a
// FIFO waits for a writer: a pipe, socket or device (/dev/zero) would hang
// the start forever. Missing files and directories are left to the library,
// which reports them itself.
bool readableAsScene(const std::string& file, const char* program) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return true;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return true;
  std::fprintf(stderr, "%s: \"%s\" is not a regular file; the scene stays empty\n", program,
               file.c_str());
  return false;
}

}  // namespace

int runViewer(int argc, char** argv, const BuildConfig& config) {
  const char* program = config.programName;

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
  session.sceneFile = argc > 1 ? argv[1] : "bludiste.wrl";

  SoPerspectiveCamera* camera = nullptr;
  SoSeparator* root = assembleSceneRoot(&camera);  // camera, point light, shape hints
  root->ref();

  const std::string& file = session.sceneFile;
  std::string problem;
  SoSeparator* loaded =
      loadSceneFile(readableAsScene(file, program) ? file : std::string(), &problem);
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  root->addChild(loaded);

  SoQt::show(mainwin);

  const auto buildStart = std::chrono::steady_clock::now();
  BspTree* tree = new BspTree;
  applyConfig(*tree, config);
  tree->harvest(loaded);

  // The harvest holds copies of everything it needs; the file's graph goes.
  releaseLoadedScene(root, loaded);
  session.buildSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count();

  tree->buildScene(root);
  session.tree = tree;
  session.root = root;
  session.camera = camera;

  SoQtExaminerViewer* viewer =
      new SoQtExaminerViewer(mainwin, nullptr, TRUE, SoQtFullViewer::BUILD_ALL, SoQtViewer::BROWSER);
  session.viewer = viewer;
  // The main window is already on screen and has no layout of its own, so
  // an embedded viewer would keep its initial 100x30 pixels; a layout makes
  // it fill the window and follow every resize.
  QVBoxLayout* layout = new QVBoxLayout(mainwin);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewer->getBaseWidget());
  redrawAfterResizes(viewer);
  // The frames-per-second counter would otherwise tint lit shapes in its
  // own yellow from the second frame on (see colour_material_sync.h).
  syncColourMaterialEachFrame(viewer);
  viewer->setBackgroundColor(SbColor(0.2f, 0.2f, 0.2f));
  if (config.stillWireframeOverlay) {
    viewer->setDrawStyle(SoQtViewer::STILL, SoQtViewer::VIEW_WIREFRAME_OVERLAY);
  }
  camera->viewAll(root, viewer->getViewportRegion(), 1.0f);
  viewer->setSceneGraph(root);

  viewer->setTitle(sceneTitle(*tree).c_str());

  // The window's own keys go to the features before the viewer sees them.
  installTreeExplorer(session);
  installSessionControls(session);
  session.keys.attachTo(viewer->getGLWidget());
  session.keys.attachTo(mainwin);
  session.notifySceneShown();

  viewer->show();
  SoQt::mainLoop();

  session.notifySceneReleasing();
  delete viewer;
  session.root->unref();
  // The tree outlives the scene it emitted; releasing it last keeps the
  // references it holds on scene nodes valid until then.
  delete session.tree;
  return 0;
}
