// Keys and menus that change what is on show: settings and rebuilds,
// files, saving and closing.
#include <Inventor/Qt/SoQt.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QWidget>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include "pipeline/build_config.h"
#include "pipeline/repeat_command.h"
#include "app/build_watch.h"
#include "app/session_viewer.h"
#include "app/viewer_session.h"
#include "bsp/bsp_tree.h"
#include "pipeline/scene_assembly.h"
#include "io/scene_export.h"
#include "pipeline/viewer_options.h"

namespace {

// The window's title, sent at once: a large scene's first drawing may
// follow before the window system would otherwise hear of it.
void showTitle(ViewerSession& s, const std::string& title) {
  s.viewer->setTitle(title.c_str());
  QGuiApplication::sync();
}

unsigned freshSeed() {
  std::random_device device;
  return device();
}

// How a rebuild gets its triangles.
enum class Source {
  File,     // read and harvest the file again (F5, Ctrl+O, a drop)
  Harvest,  // what the harvest of the scene on show kept (r, the settings)
};

// Partitions `file` with `settings`, from the file or from the kept
// harvest; on success the new scene replaces the one on show and its
// settings become the session's. Cancelled (Esc) or stopped by closing the
// window, the scene on show and the settings stay.
void rebuild(ViewerSession& s, const std::string& file, const BuildOverrides& settings,
             bool keepView, Source source = Source::File) {
  BuildWatch* watch = BuildWatch::current();
  if (watch == nullptr || watch->running()) return;
  const char* program = s.config->programName;
  const QString title = s.mainWindow->windowTitle();

  PipelineSettings run;
  run.config = s.config;
  run.overrides = settings;
  run.keepHarvest = true;
  // r and the settings panel build the triangles on show again; F5, Ctrl+O
  // and a drop read the file.
  const bool fromHarvest = source == Source::Harvest && s.shown && s.shown->harvested &&
                           s.shown->file == file;
  std::unique_ptr<LoadedScene> scene;
  std::unique_ptr<BuiltScene> built;
  // The features hear of the end once the session holds the outcome.
  struct Running {
    ViewerSession& s;
    explicit Running(ViewerSession& session) : s(session) { s.notifyBuildRunning(true); }
    ~Running() { s.notifyBuildRunning(false); }
  } running(s);
  watch->begin(true);
  try {
    if (fromHarvest) {
      built = partitionHarvested(*s.shown, run, watch);
    } else {
      scene = loadScene(file, FileCheck::Lenient, watch, readSettingsFor(s.read, settings));
      if (scene->problem.empty()) built = partitionScene(*scene, run, watch);
    }
  } catch (const BuildStopped&) {
  }
  watch->end();
  if (scene && !scene->problem.empty() && !watch->closed()) {
    // A file that cannot be read leaves the scene on show, and says why.
    std::string why = scene->problem;
    const std::string empty = "; the scene stays empty";
    if (why.size() > empty.size() && why.compare(why.size() - empty.size(), empty.size(), empty) == 0)
      why.resize(why.size() - empty.size());
    showTitle(s, title.toStdString());
    std::fprintf(stderr, "%s: %s; the scene on show stays\n", program, why.c_str());
    QMessageBox::warning(s.mainWindow, QString(program) + ": cannot show the file",
                         QString::fromStdString(why) + ".\n\nThe scene on show stays.");
    return;
  }
  if (!built) {
    if (watch->closed()) {
      SoQt::exitMainLoop();
      return;
    }
    showTitle(s, title.toStdString());
    // Said as what was stopped: a file being opened, the file read again,
    // or a rebuild of the triangles on show.
    if (fromHarvest)
      std::fprintf(stderr, "%s: rebuild cancelled; the previous partition stays\n", program);
    else if (file != s.sceneFile)
      std::fprintf(stderr, "%s: opening \"%s\" cancelled; the scene on show stays\n", program,
                   file.c_str());
    else
      std::fprintf(stderr, "%s: reading \"%s\" again cancelled; the scene on show stays\n", program,
                   file.c_str());
    return;
  }
  if (!built->problem.empty()) std::fprintf(stderr, "%s: %s\n", program, built->problem.c_str());
  for (const std::string& w : built->warnings) std::fprintf(stderr, "%s: %s\n", program, w.c_str());

  s.notifySceneReleasing();
  if (keepView)
    built->camera->copyFieldValues(s.camera);
  else
    built->camera->viewAll(built->root, s.viewer->getViewportRegion(), 1.0f);
  s.viewer->setSceneGraph(built->root);
  s.takeScene(std::move(built));
  s.sceneFile = file;
  s.overrides = settings;
  showTitle(s, sceneTitle(*s.tree));
  // Said once the title is up: the tests take it as the rebuild's end. The
  // whole command line, so that the tree on show can be built again.
  if (settings.seed)
    std::fprintf(stderr, "%s: built with --seed %u; again with: %s\n", program, *settings.seed,
                 repeatCommand(*s.config, settings, file).c_str());
  s.notifySceneShown();
}

// The session's settings with a new seed.
BuildOverrides withSeed(const ViewerSession& s, unsigned seed) {
  BuildOverrides o = s.overrides;
  o.seed = seed;
  return o;
}

void openFile(ViewerSession& s, const QString& name) {
  if (name.isEmpty()) return;
  // The file dialog has just gone: the view is drawn again now, since the
  // read and the build that follow hold its drawing and would leave the
  // dialog's picture over it until they end.
  QGuiApplication::sync();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (QWidget* area = s.viewer->getGLWidget()) area->repaint();
  rebuild(s, name.toStdString(), s.overrides, false);
}

// The settings of the next build: the program's own, with what the
// command line or this panel changed.
class SettingsDialog : public QDialog {
 public:
  explicit SettingsDialog(ViewerSession& s) : QDialog(s.mainWindow), s_(s) {
    setWindowTitle(QString(s.config->programName) + " settings");
    QFormLayout* form = new QFormLayout(this);
    strategy_ = new QComboBox(this);
    for (int k : allStrategies())
      strategy_->addItem(strategyName(k), k);
    maxDepth_ = spin(1, kMaxBuildDepthLimit);
    minSplit_ = spin(1, INT_MAX);
    candidates_ = spin(1, 1000000);
    seed_ = new QLineEdit(this);
    seed_->setPlaceholderText("the time");
    form->addRow("Strategy", strategy_);
    form->addRow("Maximum depth", maxDepth_);
    form->addRow("Minimum split vertices", minSplit_);
    form->addRow("Candidates (sampled)", candidates_);
    form->addRow("Seed", seed_);
    // Leaves that are empty space or solid, for portals and visibility:
    // the build then has no depth or vertex limit but its safety ceiling.
    emptyLeaves_ = new QCheckBox("&Empty leaves (for portals and leaks)", this);
    form->addRow(emptyLeaves_);
    connect(emptyLeaves_, &QCheckBox::toggled, this, [this](bool on) {
      maxDepth_->setEnabled(!on);
      minSplit_->setEnabled(!on);
    });
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* build = buttons->addButton("Rebuild", QDialogButtonBox::ApplyRole);
    build->setDefault(true);
    build_ = build;
    // A second tree of the scene on show, with these settings, beside the
    // first (the split view).
    beside_ = buttons->addButton("Build &beside", QDialogButtonBox::ActionRole);
    beside_->setToolTip("Build a second tree with these settings and show it beside the first, "
                        "the cameras linked");
    connect(beside_, &QPushButton::clicked, this, [this] { applyBeside(); });
    busy_ = new QLabel(this);
    busy_->setText("A build is running; Rebuild waits until it ends.");
    busy_->hide();
    form->addRow(busy_);
    form->addRow(buttons);
    connect(build, &QPushButton::clicked, this, [this] { apply(); });
    // Return in the seed field rebuilds, whichever button is the default.
    connect(seed_, &QLineEdit::returnPressed, this, [this] { apply(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  }

  // While any build runs (from here, r, F5 or a file), Rebuild is off, so
  // that the panel never shows settings the scene on show was not built
  // with; when the build ends, the panel shows what the scene on show was
  // built with.
  void buildRunning(bool running) {
    build_->setEnabled(!running);
    beside_->setEnabled(!running);
    busy_->setVisible(running);
    if (!running) load();
  }

  void load() {
    const BuildParameters p = buildParameters(*s_.config, s_.overrides);
    strategy_->setCurrentIndex(strategy_->findData(p.splitterStrategy));
    maxDepth_->setValue(p.maxBuildDepth);
    minSplit_->setValue(p.minSplitVertices);
    candidates_->setValue(p.candidateCount);
    seed_->setText(s_.overrides.seed ? QString::number(*s_.overrides.seed) : QString());
    emptyLeaves_->setChecked(s_.overrides.emptyLeaves);
  }

 private:
  QSpinBox* spin(int low, int high) {
    QSpinBox* box = new QSpinBox(this);
    box->setRange(low, high);
    return box;
  }

  void apply() {
    if (!build_->isEnabled()) return;  // Return in the seed field while a build runs
    BuildOverrides next;
    if (!read(next)) return;
    rebuild(s_, s_.sceneFile, next, true, Source::Harvest);
    load();
  }

  void applyBeside() {
    BuildOverrides next;
    if (!beside_->isEnabled() || !s_.buildBeside || !read(next)) return;
    s_.buildBeside(next);
  }

  // The panel's settings; false (said in a message) when the seed is no number.
  bool read(BuildOverrides& next) {
    std::optional<unsigned> seed;
    const QString text = seed_->text().trimmed();
    if (!text.isEmpty()) {
      bool ok = false;
      const unsigned value = text.toUInt(&ok);
      if (!ok) {
        QMessageBox::warning(this, windowTitle(),
                             "The seed must be a whole number from 0 to " +
                                 QString::number(UINT_MAX) + ", or empty for the time.");
        return false;
      }
      seed = value;
    }
    next = s_.overrides;
    next.strategy = strategy_->currentData().toInt();
    next.emptyLeaves = emptyLeaves_->isChecked();
    if (next.emptyLeaves) {
      next.maxDepth.reset();  // the empty-leaf build's own safety ceiling
      next.minSplitVertices.reset();
    } else {
      next.maxDepth = maxDepth_->value();
      next.minSplitVertices = minSplit_->value();
    }
    next.candidates = candidates_->value();
    next.seed = seed;
    return true;
  }

  ViewerSession& s_;
  QComboBox* strategy_;
  QSpinBox* maxDepth_;
  QSpinBox* minSplit_;
  QSpinBox* candidates_;
  QLineEdit* seed_;
  QCheckBox* emptyLeaves_;
  QPushButton* build_;
  QPushButton* beside_;
  QLabel* busy_;
};

// Scene files dropped onto the window are loaded like Ctrl+O's.
class DropFilter : public QObject {
 public:
  DropFilter(ViewerSession& s, QObject* parent) : QObject(parent), s_(s) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      QDropEvent* drag = static_cast<QDropEvent*>(event);
      if (localFile(drag->mimeData()).isEmpty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      QDropEvent* drop = static_cast<QDropEvent*>(event);
      const QString file = localFile(drop->mimeData());
      if (file.isEmpty()) return false;
      drop->acceptProposedAction();
      // Loaded after the drop has finished, outside the drag's own loop.
      QMetaObject::invokeMethod(
          this, [this, file] { openFile(s_, file); }, Qt::QueuedConnection);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static QString localFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return QString();
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) return url.toLocalFile();
    return QString();
  }
  ViewerSession& s_;
};

QString baseName(const ViewerSession& s) {
  const QString name = QFileInfo(QString::fromStdString(s.sceneFile)).completeBaseName();
  return name.isEmpty() ? QString("scene") : name;
}

// The name a save dialog proposes: `file` in the directory last saved to,
// or else the one the program was started from.
QString proposedName(const ViewerSession& s, const QString& file) {
  const QString dir = QString::fromStdString(proposedSaveDirectory(s.lastSaveDir, s.startDir));
  return dir.isEmpty() ? file : dir + "/" + file;
}

void rememberSaveDir(ViewerSession& s, const QString& saved) {
  s.lastSaveDir = QFileInfo(saved).absolutePath().toStdString();
}

void savePicture(ViewerSession& s) {
  SessionViewer* viewer = sessionViewerOf(s.viewer);
  if (viewer == nullptr) return;
  const QString name = QFileDialog::getSaveFileName(s.mainWindow, "Save the view as PNG",
                                                    proposedName(s, baseName(s) + "-view.png"),
                                                    "PNG pictures (*.png)");
  if (name.isEmpty()) return;
  rememberSaveDir(s, name);
  const QImage image = viewer->grabView();
  if (image.isNull() || !image.save(name, "PNG")) {
    QMessageBox::warning(s.mainWindow, "Save the view", "Could not write " + name + ".");
    return;
  }
  std::fprintf(stderr, "%s: saved the view to %s\n", s.config->programName,
               name.toLocal8Bit().constData());
}

void exportDisplayed(ViewerSession& s) {
  QStringList patterns;
  for (const std::string& ext : exportExtensions()) patterns << "*" + QString::fromStdString(ext);
  const QString first = patterns.isEmpty() ? QString(".iv") : patterns.first().mid(1);
  const QString name =
      QFileDialog::getSaveFileName(s.mainWindow, "Export the displayed scene",
                                   proposedName(s, baseName(s) + "-bsp" + first),
                                   "Scenes (" + patterns.join(' ') + ")");
  if (name.isEmpty()) return;
  rememberSaveDir(s, name);
  std::string error;
  const std::string path = name.toStdString();
  if (!isExportable(path)) {
    QMessageBox::warning(s.mainWindow, "Export",
                         "Scenes are exported as " + patterns.join(", ") + " files.");
    return;
  }
  if (!exportScene(s.root, path, error)) {
    QMessageBox::warning(s.mainWindow, "Export", QString::fromStdString(error));
    return;
  }
  std::fprintf(stderr, "%s: exported the displayed scene to %s\n", s.config->programName,
               path.c_str());
}

}  // namespace

void installSessionControls(ViewerSession& session) {
  ViewerSession* s = &session;
  SettingsDialog* settings = new SettingsDialog(session);
  session.buildRunning.push_back([settings](bool running) { settings->buildRunning(running); });
  auto openSettings = [s, settings] {
    settings->load();
    settings->show();
    settings->raise();
    settings->activateWindow();
  };

  KeyMap& keys = session.keys;
  keys.add(Qt::Key_Q, "q", "close the window", [s] { s->mainWindow->close(); });
  keys.add(Qt::Key_Q, Qt::ControlModifier, "Ctrl+Q", "close the window",
           [s] { s->mainWindow->close(); });
  keys.add(Qt::Key_R, "r", "rebuild with a new seed",
           [s] {
             rebuild(*s, s->sceneFile, withSeed(*s, freshSeed()), true, Source::Harvest);
           });
  keys.add(Qt::Key_F2, "F2", "settings: strategy, limits, seed; rebuild", openSettings);
  keys.add(Qt::Key_F5, "F5", "read the scene file again and rebuild",
           [s] { rebuild(*s, s->sceneFile, s->overrides, true); });
  keys.add(Qt::Key_O, Qt::ControlModifier, "Ctrl+O", "open a scene file", [s] {
    openFile(*s, QFileDialog::getOpenFileName(s->mainWindow, "Open a scene",
                                              QFileInfo(QString::fromStdString(s->sceneFile)).path(),
                                              "Scenes (*.iv *.wrl *.vrml *.gz *.obj *.stl *.ply "
                                              "*.gltf *.glb *.dae *.zae *.3ds *.fbx *.off);;"
                                              "All files (*)"));
  });
  keys.add(Qt::Key_S, Qt::ControlModifier, "Ctrl+S", "save the view as a PNG picture",
           [s] { savePicture(*s); });
  keys.add(Qt::Key_E, Qt::ControlModifier, "Ctrl+E", "export the displayed scene",
           [s] { exportDisplayed(*s); });
  keys.note("Esc", "while a rebuild runs: cancel it; otherwise the viewer's pick mode");

  if (SessionViewer* viewer = sessionViewerOf(session.viewer))
    viewer->addMenuEntry("Settings and rebuild (F2)", openSettings);

  for (QWidget* target : {session.mainWindow, session.viewer->getGLWidget()}) {
    target->setAcceptDrops(true);
    target->installEventFilter(new DropFilter(session, target));
  }
}
