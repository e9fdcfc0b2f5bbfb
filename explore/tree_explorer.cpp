// The views together: which of them wins where they meet, and when their
// nodes go into the scene and out of it again.
//
// On a leaf, the painting order alone decides whether it is hidden. Its
// colour: while a leaf is focused (picked, or else the one holding the
// followed eye) every other leaf is dimmed, and the focused one keeps the
// level's tint or its own colours; otherwise the level tints every leaf.
// While the eye is followed in a region that holds no triangle, nothing is
// dimmed (there is no cell to show) and the status line says so. A ray on
// show focuses every leaf it entered, in place of the picked leaf (a pick
// and a ray replace one another). The planes on show are the walls of the picked leaf's cell,
// else of the eye's, else the planes above the tinted level (PlanesView
// says when they show at all).
#include "explore/tree_explorer.h"

#include <cstdio>
#include <limits>
#include <utility>


namespace {

const SbColor kDim(0.13f, 0.13f, 0.14f);

}  // namespace

TreeExplorer::TreeExplorer(const BspTree& tree, SoSeparator* sceneRoot)
    : index_(tree),
      layer_(index_, sceneRoot),
      level_(index_),
      planes_(index_, sceneRoot),
      eye_(tree, [this] { apply(); }),
      order_(index_, [this](int count) { reveal(count); }, [this] { stopPlayback(); }),
      cell_(tree),
      ray_(index_),
      visible_(tree, index_, [this](bool leafChanged) {
        // Dimming is drawn by the leaves' looks; hiding by the switches.
        if (leafChanged && visible_.mode() == VisibleView::DIM)
          apply();
        else
          updateText();
      }) {}

TreeExplorer::~TreeExplorer() {
  visible_.setMode(VisibleView::OFF, nullptr, nullptr);
  stopPlayback();
  setEyeFollowed(false, nullptr);
  release();
}

// ---- views -----------------------------------------------------------

void TreeExplorer::setLevel(int level) {
  level_.setLevel(level);
  apply();
}

void TreeExplorer::levelDeeper() {
  level_.deeper();
  apply();
}

void TreeExplorer::levelShallower() {
  level_.shallower();
  apply();
}

void TreeExplorer::setPlanesShown(bool shown) {
  planes_.setShown(shown);
  apply();
}

void TreeExplorer::setEyeFollowed(bool on, SoCamera* camera) {
  eye_.follow(on, camera);
  apply();
}

void TreeExplorer::setEye(const SbVec3f& eye) {
  if (eye_.setEye(eye)) apply();
}

void TreeExplorer::nextVisibleMode(SoCamera* camera, std::function<float()> aspect) {
  visible_.nextMode(camera, std::move(aspect));
  apply();
}

bool TreeExplorer::toggleVisibleHeld() {
  if (!visible_.toggleHeld()) return false;
  apply();
  return true;
}

bool TreeExplorer::visibleNeedsPreparing() const {
  const VisibleView::Mode m = visible_.mode();
  return index_.tree().emptyLeaves && !visible_.prepared() && (m == VisibleView::OFF || m == VisibleView::STOPPED);
}

void TreeExplorer::visibleStopped() {
  visible_.setMode(VisibleView::STOPPED, nullptr, nullptr);
  apply();
}

void TreeExplorer::setCellShown(bool shown) {
  cell_.setShown(shown);
  apply();
}

void TreeExplorer::startPlayback(const SbVec3f& eye, double seconds) {
  stopPlayback();
  order_.begin(eye);
  order_.play(seconds);
  apply();
}

void TreeExplorer::stepPlayback(const SbVec3f& eye) {
  order_.pause();
  if (!order_.stepping()) {
    order_.begin(eye);
    apply();
  }
  if (order_.revealed() >= order_.length()) {
    stopPlayback();
    return;
  }
  reveal(order_.revealed() + 1);
}

void TreeExplorer::stopPlayback() {
  if (order_.clear()) apply();
}

void TreeExplorer::reveal(int count) {
  if (!layer_.prepared()) {
    order_.setRevealed(count);
    apply();
    return;
  }
  order_.reveal(count, layer_);
  updateText();
}

void TreeExplorer::select(const LeafPick& pick) {
  ray_.clear();
  pick_.select(pick);
  apply();
}

void TreeExplorer::clearSelection() {
  ray_.clear();
  pick_.clear();
  apply();
}

void TreeExplorer::castRay(const SbVec3f& origin, const SbVec3f& direction) {
  pick_.clear();
  ray_.cast(origin, direction);
  apply();
}

void TreeExplorer::clearRay() {
  if (!ray_.shown()) return;
  ray_.clear();
  apply();
}

const TreeWorth& TreeExplorer::worth() const {
  if (!worthKnown_) {
    worth_ = treeWorth(index_.tree(), index_.tree().sah);
    worthKnown_ = true;
  }
  return worth_;
}

void TreeExplorer::setPanelHeader(const std::vector<std::string>& lines) {
  panel_.setHeader(lines);
  updateText();
}

void TreeExplorer::setPanelShown(bool shown) {
  panel_.setShown(shown);
  apply();
}

void TreeExplorer::setHelp(const std::vector<std::string>& lines, bool shown) {
  panel_.setHelp(lines, shown);
  apply();
}

void TreeExplorer::reset() {
  level_.setLevel(0);
  planes_.setShown(false);
  cell_.setShown(false);
  panel_.close();
  pick_.clear();
  ray_.clear();
  order_.clear();
  visible_.setMode(VisibleView::OFF, nullptr, nullptr);
  setEyeFollowed(false, nullptr);  // applies
}

bool TreeExplorer::eyeOutside() const {
  if (!eye_.followed()) return false;
  const BspNode* leaf = eye_.leaf();
  return leaf == nullptr || leaf->leafTriangles.empty();
}

bool TreeExplorer::focusing() const {
  return pick_.leaf() != nullptr || ray_.shown() || (eye_.followed() && !eyeOutside());
}

bool TreeExplorer::focused(const BspNode* leaf) const {
  if (pick_.leaf()) return leaf == pick_.leaf();
  if (ray_.shown()) return ray_.entered(leaf);
  return leaf == eye_.leaf();
}

std::vector<const BspNode*> TreeExplorer::walls() const {
  if (pick_.leaf()) return index_.chain(pick_.leaf());
  // Outside the cells' box the eye is in no cell that is drawn: no walls.
  if (eye_.followed() && !eye_.outsideCells()) return eye_.chain();
  return {};
}

bool TreeExplorer::isNormal() const {
  return !level_.on() && !planes_.shown() && !cell_.shown() && !panel_.shown() &&
         !panel_.helpShown() && !eye_.followed() && !pick_.leaf() && !ray_.shown() &&
         !order_.stepping() && !visible_.on();
}

std::vector<std::string> TreeExplorer::panelLines() const {
  std::vector<std::string> lines = panel_.header();
  const TreeWorth& w = worth();
  if (w.valid) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "tree: ray cost %.4g (costs %g, %g), point depth %.3g, balance %.2f", w.rayCost,
                  index_.tree().sah.traversal, index_.tree().sah.intersection, w.pointDepth, w.balance);
    lines.push_back(buf);
  }
  lines.push_back(level_.panelLine());
  std::string mode;
  if (planes_.shown()) mode += " planes";
  if (eye_.followed()) mode += " eye-cell";
  if (cell_.shown()) mode += " cell";
  if (order_.playing()) mode += " playing";
  else if (order_.stepping()) mode += " stepping";
  if (pick_.leaf()) mode += " picked";
  if (ray_.shown()) mode += " ray";
  if (visible_.on()) mode += " visible-set";
  lines.push_back("mode:" + (mode.empty() ? std::string(" normal") : mode));
  if (order_.stepping()) lines.push_back(order_.panelLine());
  if (eye_.followed()) lines.push_back(eye_.panelLine(index_));
  pick_.addPanelLines(index_, lines);
  ray_.addPanelLines(lines);
  if (cell_.shown()) lines.push_back(cell_.panelLine());
  if (visible_.on() && !visible_.panelLine().empty()) lines.push_back(visible_.panelLine());
  return lines;
}

std::string TreeExplorer::statusLine() const {
  if (isNormal()) return std::string();
  std::vector<std::string> parts;
  if (level_.on())
    parts.push_back("level " + std::to_string(level_.level()) + " of " +
                    std::to_string(index_.deepestLevel()));
  if (planes_.shown()) parts.push_back("planes");
  if (eye_.followed()) {
    if (eye_.outsideCells())
      parts.push_back("eye outside the scene's box: zoom in or Ctrl+drag to move inside");
    else if (eyeOutside())
      parts.push_back("eye outside the scene's cells with triangles: zoom in or Ctrl+drag "
                      "to move inside");
    else
      parts.push_back("eye in a leaf at level " + std::to_string(index_.level(eye_.leaf())));
  }
  if (order_.stepping())
    parts.push_back("order " + std::to_string(order_.revealed()) + " of " +
                    std::to_string(order_.length()));
  if (const BspNode* leaf = pick_.leaf())
    parts.push_back("picked leaf at level " + std::to_string(index_.level(leaf)) + ", " +
                    std::to_string(leaf->leafTriangles.size() / 3) + " triangles");
  if (ray_.shown()) parts.push_back(ray_.statusPart());
  if (visible_.on()) parts.push_back(visible_.statusPart());
  if (parts.empty()) parts.push_back(panel_.helpShown() ? "key list" : "panel");
  std::string line;
  for (const std::string& p : parts) line += (line.empty() ? "" : " | ") + p;
  return line;
}

const SoMaterial* TreeExplorer::leafOverride(const BspNode* leaf) const {
  const LeafLook* look = layer_.look(leaf);
  return look ? look->tintMaterial() : nullptr;
}

bool TreeExplorer::leafHidden(const BspNode* leaf) const {
  const LeafLook* look = layer_.look(leaf);
  return look && look->hidden();
}

// ---- scene nodes -----------------------------------------------------

void TreeExplorer::prepare() { prepareSome(std::numeric_limits<size_t>::max()); }

bool TreeExplorer::prepareSome(size_t leaves) {
  if (layer_.prepared()) return true;
  if (!layer_.prepareSome(leaves)) return false;
  // The layer holds its pick style, the planes, then the panel.
  planes_.build(layer_.separator());
  cell_.build(layer_.separator());
  ray_.build(layer_.separator());
  visible_.build(layer_.separator());
  panel_.build(layer_.separator());
  layer_.attach();
  return true;
}

void TreeExplorer::release() {
  if (!layer_.prepared()) return;
  planes_.release();
  cell_.release();
  ray_.release();
  visible_.release();
  panel_.release();
  layer_.release();
}

void TreeExplorer::applyLeaf(const BspNode* leaf, LeafLook& look) {
  look.hide(order_.hides(leaf));
  if ((focusing() && !focused(leaf)) || visible_.dims(leaf))
    look.tint(kDim);
  else if (level_.on())
    look.tint(level_.tintOf(leaf));
  else
    look.untint();
}

void TreeExplorer::updateText() {
  const std::string status = statusLine();
  if (statusListener_ && status != statusHeard_) {
    statusHeard_ = status;
    statusListener_(status);
  }
  if (!panel_.built()) return;
  panel_.write(panel_.shown() ? panelLines() : std::vector<std::string>(), status);
}

void TreeExplorer::apply() {
  if (isNormal()) {
    release();
    updateText();
    return;
  }
  prepare();
  for (auto& [leaf, look] : layer_.looks()) applyLeaf(leaf, look);
  const std::vector<const BspNode*> chain = walls();
  planes_.update(chain, level_.level());
  cell_.update(chain);
  ray_.update();
  updateText();
}
