#include "app/build_watch.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

#include "pipeline/build_progress.h"

namespace {
// Often enough to feel live, rarely enough not to slow a build of
// thousands of small nodes.
constexpr int kPumpMs = 40;
BuildWatch* g_current = nullptr;
}  // namespace

BuildWatch* BuildWatch::current() { return g_current; }

BuildWatch::BuildWatch(QWidget* mainWindow, const char* program)
    : mainWindow_(mainWindow), program_(program) {
  panel_ = new QWidget;
  QHBoxLayout* layout = new QHBoxLayout(panel_);
  layout->setContentsMargins(6, 3, 6, 3);
  label_ = new QLabel(panel_);
  bar_ = new QProgressBar(panel_);
  bar_->setRange(0, 100);
  bar_->setTextVisible(true);
  layout->addWidget(label_, 1);
  layout->addWidget(bar_, 1);
  panel_->hide();
  mainWindow_->installEventFilter(this);
  qApp->installEventFilter(this);
  g_current = this;
}

BuildWatch::~BuildWatch() {
  if (g_current == this) g_current = nullptr;
  if (qApp) qApp->removeEventFilter(this);
}

bool BuildWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_ && event->type() == QEvent::Close) closed_ = true;
  if (running_ && event->type() == QEvent::KeyPress) {
    // While a build runs only Esc means something: it cancels a rebuild.
    // Other keys would start work on a scene that is being replaced.
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && cancellable_) cancelled_ = true;
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void BuildWatch::begin(bool cancellable) {
  running_ = true;
  progress_ = nullptr;
  cancellable_ = cancellable;
  cancelled_ = false;
  line_ = std::make_unique<ProgressLine>(isatty(STDERR_FILENO) != 0);
  bar_->setValue(0);
  panel_->show();
  sincePump_.start();
}

void BuildWatch::end() {
  running_ = false;
  progress_ = nullptr;
  line_.reset();
  panel_->hide();
}

void BuildWatch::show(const QString& phase, int percent, bool interruptible) {
  QString note;
  if (cancellable_)
    note = interruptible ? "  (Esc cancels)" : "  (the library's read cannot be interrupted)";
  label_->setText(phase + note);
  if (percent < 0) {
    bar_->setRange(0, 0);  // busy indicator
  } else {
    bar_->setRange(0, 100);
    bar_->setValue(percent);
  }
  QString title = QString(program_) + ": " + phase;
  if (percent >= 0) title += QString(" %1%").arg(percent);
  mainWindow_->setWindowTitle(title);
}

void BuildWatch::showWork(const QString& phase, int percent) {
  label_->setText(phase + (cancellable_ ? "  (Esc cancels)" : ""));
  bar_->setRange(0, 100);
  bar_->setValue(std::max(0, std::min(100, percent)));
}

void BuildWatch::showReading(const std::string& file, bool interruptible) {
  const size_t slash = file.find_last_of('/');
  show("reading " + QString::fromStdString(slash == std::string::npos ? file : file.substr(slash + 1)) +
           " ...",
       -1, interruptible);
}

void BuildWatch::reading(const std::string& file, bool interruptible) {
  showReading(file, interruptible);
  if (line_) line_->reading(file, interruptible);
  poll(true);
}

void BuildWatch::waiting() { poll(); }

void BuildWatch::read(const LoadedScene&) { poll(true); }

void BuildWatch::harvested(int triangles) {
  show(QString("harvested %1 triangles, building").arg(triangles), 0);
  if (line_) line_->harvested(triangles);
  // Called inside the harvest's traversal: paint the panel, but handle no
  // input here.
  if (panel_->isVisible()) panel_->repaint();
}

void BuildWatch::nodeBuilt(const BspTree& tree, const BuildProgress& progress) {
  if (line_) line_->nodeBuilt(tree, progress);
  progress_ = &progress;
  if (sincePump_.elapsed() < kPumpMs && !closed_ && !cancelled_) return;
  poll(true);
}

void BuildWatch::emitting() {
  progress_ = nullptr;
  if (line_) line_->finish();
  show("making the scene", 100);
  poll(true);
}

// Long work between nodes (the root's filling, selection and partition on
// a large scene, the emission): the same looks at input as between nodes.
void BuildWatch::working() { poll(); }

void BuildWatch::pump() {
  sincePump_.restart();
  // The build's progress as of the last node, whether the look at input
  // comes between nodes or during a node's work.
  if (progress_)
    show(QString("building: %1 nodes, %2 of %3 triangles in leaves")
             .arg(progress_->nodes())
             .arg(progress_->placed())
             .arg(progress_->total()),
         progress_->percent());
  QApplication::processEvents(QEventLoop::AllEvents, 20);
  // A window on X paints only when asked; make sure this panel is current.
  if (panel_->isVisible()) panel_->repaint();
}

void BuildWatch::poll(bool force) {
  if (force || sincePump_.elapsed() >= kPumpMs) pump();
  if (closed_ || cancelled_) throw BuildStopped{};
}
