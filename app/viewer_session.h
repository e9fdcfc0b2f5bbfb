// What the viewer window's features share: the settings of the run, the
// scene on show and the window. The entry (viewer.cpp) owns it and fills
// it in; features (tree exploration, settings and files, ...) read it, add
// their keys and follow the scene through the two hook lists, since a
// rebuild or a reload replaces the tree and the scene root.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/key_map.h"
#include "pipeline/pipeline.h"

class BspTree;
class CostViewSwitch;
class QLabel;
class QSplitter;
class QWidget;
class SoPerspectiveCamera;
class SoQtExaminerViewer;
class SoSeparator;
struct BuildConfig;

struct ViewerSession {
  // The run's settings.
  const BuildConfig* config = nullptr;
  // The settings the scene on show was built with, and the next rebuild
  // starts from: the command line's, then what the settings panel or a
  // rebuild with a new seed changed. A seed of none is the time.
  BuildOverrides overrides;
  std::string sceneFile;     // as given, or the default "bludiste.wrl"
  // Where the save dialogs start: the directory the program was started
  // from, then the one last saved to.
  std::string startDir;
  std::string lastSaveDir;
  ReadSettings read;         // how scene files are read

  // The scene on show. A rebuild or reload replaces it; tree, root and
  // camera point into it.
  std::unique_ptr<BuiltScene> shown;
  BspTree* tree = nullptr;
  SoSeparator* root = nullptr;
  SoPerspectiveCamera* camera = nullptr;  // held by root

  // Puts `scene` on show in place of the previous one, which is released
  // (its root before its tree).
  void takeScene(std::unique_ptr<BuiltScene> scene) {
    shown = std::move(scene);
    tree = shown ? shown->tree.get() : nullptr;
    root = shown ? shown->root : nullptr;
    camera = shown ? shown->camera : nullptr;
  }

  // The window.
  QWidget* mainWindow = nullptr;
  SoQtExaminerViewer* viewer = nullptr;
  KeyMap keys;
  // The view area: a splitter whose first half holds the viewer under a
  // title line that shows only while a second tree is beside it (the
  // split view, app/split_view.cpp).
  QSplitter* halves = nullptr;
  QLabel* firstTitle = nullptr;
  // Builds a second tree of the scene on show from the kept harvest with
  // `settings` and shows it beside the first; set by the split view.
  std::function<void(const BuildOverrides& settings)> buildBeside;
  // The first viewer's cost view (k), set by installCostView.
  std::shared_ptr<CostViewSwitch> costView;

  // Called after a scene has been handed to the viewer (at start-up and
  // after every rebuild or reload), and before the scene on show is
  // released. A feature that keeps nodes of the scene or points into the
  // tree lets them go in sceneReleasing.
  std::vector<std::function<void()>> sceneShown;
  std::vector<std::function<void()>> sceneReleasing;

  // Called when a build begins (true) and when it ends (false).
  std::vector<std::function<void(bool)>> buildRunning;
  void notifyBuildRunning(bool running) {
    for (auto& hook : buildRunning) hook(running);
  }

  void notifySceneShown() {
    for (auto& hook : sceneShown) hook();
  }
  void notifySceneReleasing() {
    for (auto& hook : sceneReleasing) hook();
  }
};

// The window's features. Each adds its keys to session.keys and its hooks
// to the session; none changes the scene, the colours or the title until
// the user presses a key or clicks.
void installTreeExplorer(ViewerSession& session);    // app/explore_keys.cpp
void installSessionControls(ViewerSession& session);  // app/session_controls.cpp
void installCostView(ViewerSession& session);         // app/cost_view_keys.cpp
void installSplitView(ViewerSession& session);        // app/split_view.cpp
// After the key map is attached: its keys go before the map's while on.
void installWalk(ViewerSession& session);             // app/walk_keys.cpp
