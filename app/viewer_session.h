// What the viewer window's features share: the settings of the run, the
// scene on show and the window. The entry (viewer.cpp) owns it and fills
// it in; features (tree exploration, settings and files, ...) read it, add
// their keys and follow the scene through the two hook lists, since a
// rebuild or a reload replaces the tree and the scene root.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/key_map.h"
#include "app/run_options.h"

class BspTree;
class QWidget;
class SoPerspectiveCamera;
class SoQtExaminerViewer;
class SoSeparator;
struct BuildConfig;

struct ViewerSession {
  // The run's settings.
  const BuildConfig* config = nullptr;
  BuildOverrides overrides;  // from the command line (and later the settings panel)
  std::string sceneFile;     // as given, or the default "bludiste.wrl"
  unsigned seed = 0;         // the seed the current tree was built with
  bool seeded = false;       // false: the generator kept the tree's own (time) seed

  // The scene on show. A rebuild or reload replaces all three.
  BspTree* tree = nullptr;
  SoSeparator* root = nullptr;            // referenced by the session
  SoPerspectiveCamera* camera = nullptr;  // held by root
  double buildSeconds = 0;                // harvest and build of the current tree

  // The window.
  QWidget* mainWindow = nullptr;
  SoQtExaminerViewer* viewer = nullptr;
  KeyMap keys;

  // Called after a scene has been handed to the viewer (at start-up and
  // after every rebuild or reload), and before the scene on show is
  // released. A feature that keeps nodes of the scene or points into the
  // tree lets them go in sceneReleasing.
  std::vector<std::function<void()>> sceneShown;
  std::vector<std::function<void()>> sceneReleasing;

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
