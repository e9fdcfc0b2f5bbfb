// The tree's views and the queries behind them: where a point lies, in what
// order the switches draw the leaves (checked against real rendering), the
// level tints, and picking a triangle back to its leaf.
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bsp/bsp_tree.h"
#include "explore/plane_sections.h"
#include "explore/tree_queries.h"
#include "harvest/texture.h"
#include "scene/bsp_switch.h"
#include "explore/draw_order.h"
#include "explore/pick.h"
#include "explore/tree_explorer.h"
#include "explore/tree_worth.h"
#include "offscreen/offscreen_gl.h"
#include "support/scene_util.h"
#include "support/test_scenes.h"

namespace {

// Empty texture records for trees filled without a harvest.
void addTextureRecords(BspTree& tree, int count) {
  HarvestState& h = tree.harvestState();
  for (int i = 0; i < count; i++) {
    h.textures.push_back(new Texture);
    h.textureCount++;
  }
}

// A built tree with its emitted scene under a root that holds a camera.
struct BuiltScene {
  explicit BuiltScene(const std::vector<SbVec3f>& points) {
    initCoin();
    addTextureRecords(tree, 1);
    loadTriangles(tree, points);
    make();
  }
  // Harvested from scene text, so that the tree knows which points are
  // harvested and which splitting made.
  explicit BuiltScene(SoSeparator* loaded) {
    tree.setParameters(10, 20, STRATEGY_EXHAUSTIVE, 50, false);
    tree.harvest(loaded);
    make();
  }
  void make() {
    root = new SoSeparator;
    root->ref();
    camera = new SoPerspectiveCamera;
    root->addChild(camera);
    tree.buildScene(root);
  }
  ~BuiltScene() { root->unref(); }

  BspTree tree;
  SoSeparator* root = nullptr;
  SoPerspectiveCamera* camera = nullptr;
};

std::string faceSetText(const std::vector<SbVec3f>& points) {
  std::ostringstream text;
  text << "#Inventor V2.1 ascii\nSeparator { Coordinate3 { point [";
  for (const SbVec3f& p : points) text << p[0] << ' ' << p[1] << ' ' << p[2] << ",\n";
  text << "] } FaceSet { numVertices [";
  for (size_t i = 0; i < points.size() / 3; i++) text << "3, ";
  text << "] } }\n";
  return text.str();
}

// The leaf found by classifying the point at every inner node with the
// build's own classification.
const BspNode* classifyDown(const BspTree& tree, const SbVec3f& p) {
  const BspNode* node = tree.root;
  while (node->childFlags != 0) {
    const bool front = tree.classifyPoint(*node->switchNode->plane, &p) == FRONT;
    if (!(node->childFlags & (front ? HAS_FRONT : HAS_BACK))) return nullptr;
    node = front ? node->front : node->back;
  }
  return node;
}

}  // namespace

TEST(TreeQueries, PointToLeafAgreesWithClassificationAndPathsAndLevels) {
  BuiltScene scene(gen::walls(8, 3));
  const BspTree& tree = scene.tree;
  const TreeIndex index(tree);
  ASSERT_GE(index.deepestLevel(), 4);
  EXPECT_EQ(index.deepestLevel(), deepestLevel(tree));

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-2.0f, 10.0f);
  int inLeaves = 0;
  for (int i = 0; i < 2000; i++) {
    const SbVec3f p(coord(rng), coord(rng), coord(rng));
    const BspNode* leaf = leafContaining(tree, p);
    ASSERT_EQ(leaf, classifyDown(tree, p));
    if (leaf == nullptr) continue;
    inLeaves++;
    // The path names the same descent, and the level counts its steps.
    const std::string path = index.path(leaf);
    EXPECT_EQ(index.level(leaf), static_cast<int>(path.size()) + 1);
    EXPECT_EQ(nodePath(tree, leaf), path);
    const BspNode* n = tree.root;
    for (char step : path) n = step == 'F' ? n->front : n->back;
    EXPECT_EQ(n, leaf);
  }
  EXPECT_GT(inLeaves, 1000);

  // Points on a plane go to its front, as the switches decide.
  const BspNode* inner = index.innerNodes().front();
  const SbPlane& plane = *nodePlane(inner);
  const SbVec3f onPlane = plane.getNormal() * plane.getDistanceFromOrigin();
  const std::vector<const BspNode*> nodes = descend(tree, onPlane);
  if (inner == tree.root) {
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_EQ(nodes[1], tree.root->front);
  }
  EXPECT_EQ(nodeLevel(tree, tree.root), 1);
  EXPECT_EQ(index.path(tree.root), "");
}

namespace {

struct DrawRecord {
  std::vector<GroupDraw>* log;
  GroupDraw draw;
};

void recordGroup(void* data, SoAction* action) {
  if (!action->isOfType(SoGLRenderAction::getClassTypeId())) return;
  DrawRecord* r = static_cast<DrawRecord*>(data);
  r->log->push_back(r->draw);
}

}  // namespace

TEST(DrawOrder, EqualsWhatRenderingDrawsForEyesOnBothSidesOfPlanes) {
  OffscreenContext gl(32, 32);
  ASSERT_TRUE(gl.ok()) << gl.error();
  // Two textures give leaves more than one group each.
  const std::vector<SbVec3f> points = gen::walls(6, 5);
  std::vector<int> textures(points.size() / 3);
  for (size_t i = 0; i < textures.size(); i++) textures[i] = (i / 4) % 2;
  initCoin();
  BspTree tree;
  addTextureRecords(tree, 2);
  loadAttributedTriangles(tree, points, textures);
  SoSeparator* root = new SoSeparator;
  root->ref();
  root->renderCulling = SoSeparator::OFF;
  SoPerspectiveCamera* camera = new SoPerspectiveCamera;
  root->addChild(camera);
  tree.buildScene(root);

  // Every group logs itself when the render action draws it.
  std::vector<GroupDraw> rendered;
  std::vector<std::unique_ptr<DrawRecord>> records;
  const TreeIndex index(tree);
  int groups = 0;
  for (const BspNode* leaf : index.leaves()) {
    for (int g = 0; g < leaf->switchNode->getNumChildren(); g++) {
      SoSeparator* group = static_cast<SoSeparator*>(leaf->switchNode->getChild(g));
      group->renderCaching = SoSeparator::OFF;
      group->renderCulling = SoSeparator::OFF;
      records.push_back(std::make_unique<DrawRecord>(DrawRecord{&rendered, {leaf->switchNode, g}}));
      SoCallback* cb = new SoCallback;
      cb->setCallback(recordGroup, records.back().get());
      group->insertChild(cb, 0);
      groups++;
    }
  }
  ASSERT_GT(groups, static_cast<int>(index.leaves().size()));

  // Eyes just in front of and just behind the planes of several inner nodes,
  // the root's first.
  std::vector<SbVec3f> eyes;
  const auto& inner = index.innerNodes();
  std::vector<const BspNode*> chosen{tree.root};
  for (size_t i = 0; i < inner.size() && chosen.size() < 5; i += inner.size() / 4 + 1)
    chosen.push_back(inner[i]);
  for (const BspNode* node : chosen) {
    const SbPlane& plane = *nodePlane(node);
    const SbVec3f on = plane.getNormal() * plane.getDistanceFromOrigin();
    eyes.push_back(on + 0.25f * plane.getNormal());
    eyes.push_back(on - 0.25f * plane.getNormal());
  }
  for (const SbVec3f& eye : eyes) {
    camera->position = eye;
    rendered.clear();
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(gl.render(root, SbColor(0, 0, 0), rgb)) << gl.error();
    const std::vector<GroupDraw> expected = drawSequence(tree.root->switchNode, eye);
    ASSERT_EQ(expected.size(), rendered.size());
    EXPECT_TRUE(expected == rendered) << "eye " << eye[0] << " " << eye[1] << " " << eye[2];
    // The painting order lists every leaf once.
    const std::vector<const BspNode*> order = paintingOrder(index, eye);
    EXPECT_EQ(std::set<const BspNode*>(order.begin(), order.end()).size(), index.leaves().size());
    EXPECT_EQ(order.size(), index.leaves().size());
  }
  // The root's side changes where its own traversals fall: the two sides
  // of the root's plane give different sequences.
  EXPECT_FALSE(drawSequence(tree.root->switchNode, eyes[0]) ==
               drawSequence(tree.root->switchNode, eyes[1]));
  root->unref();
}

TEST(DrawOrder, SingleLeafRootDrawsItsGroupsOnceEachWhenOpaqueElseOncePerGroup) {
  // The unpartitioned program: a root leaf without a plane, whose own
  // traversal runs once per group; the repeats are drawn only where they
  // blend again (a translucent material).
  for (const float transparency : {0.0f, 0.5f}) {
    SCOPED_TRACE(transparency);
    std::vector<SbVec3f> points = gen::walls(3, 2);
    BspTree tree;
    tree.maxBuildDepth = 1;
    addTextureRecords(tree, 2);
    std::vector<int> textures(points.size() / 3);
    for (size_t i = 0; i < textures.size(); i++) textures[i] = i % 3 == 0;
    loadAttributedTriangles(tree, points, textures);
    SoSeparator* root = new SoSeparator;
    root->ref();
    for (float& t : tree.root->leafMaterials.transparency) t = transparency;
    tree.buildScene(root);
    const int k = tree.root->switchNode->getNumChildren();
    ASSERT_GT(k, 1);
    const std::vector<GroupDraw> draws = drawSequence(tree.root->switchNode, SbVec3f(0, 0, 50));
    const int rounds = transparency > 0 ? k : 1;
    ASSERT_EQ(static_cast<int>(draws.size()), rounds * k);
    for (int i = 0; i < rounds * k; i++) EXPECT_EQ(draws[i].group, i % k);
    EXPECT_EQ(paintingOrder(TreeIndex(tree), SbVec3f(0, 0, 50)).size(), 1u);
    root->unref();
  }
}

namespace {

std::map<const BspNode*, SbColor> leafTints(const TreeExplorer& views) {
  std::map<const BspNode*, SbColor> tints;
  for (const BspNode* leaf : views.index().leaves()) {
    const SoMaterial* m = views.leafOverride(leaf);
    if (m) tints[leaf] = m->diffuseColor[0];
  }
  return tints;
}

// Everything that says what the emitted scene draws: the structure below
// the root and the groups' colours.
std::string sceneSignature(SoNode* node) {
  std::ostringstream out;
  out << node->getTypeId().getName().getString();
  if (node->isOfType(SoMaterial::getClassTypeId())) {
    const SoMaterial* m = static_cast<const SoMaterial*>(node);
    for (int i = 0; i < m->diffuseColor.getNum(); i++)
      out << ' ' << m->diffuseColor[i][0] << ',' << m->diffuseColor[i][1] << ','
          << m->diffuseColor[i][2];
  }
  if (node->isOfType(SoGroup::getClassTypeId())) {
    SoGroup* g = static_cast<SoGroup*>(node);
    out << '{';
    for (int i = 0; i < g->getNumChildren(); i++) out << sceneSignature(g->getChild(i)) << ';';
    out << '}';
  }
  return out.str();
}

}  // namespace

TEST(LevelViews, TintsAreStableAndLeavingRestoresTheSceneAndTheRandomSequence) {
  BuiltScene scene(gen::walls(8, 7));
  const std::string before = sceneSignature(scene.root);
  SoGetBoundingBoxAction normalBox(SbViewportRegion(100, 100));
  normalBox.apply(scene.root);
  const SbBox3f sceneBox = normalBox.getBoundingBox();
  std::srand(1234);
  const int expectedDraw = std::rand();
  std::srand(1234);

  std::map<const BspNode*, SbColor> level2;
  {
    TreeExplorer views(scene.tree, scene.root);
    EXPECT_EQ(sceneSignature(scene.root), before);  // nothing until a view is chosen
    views.setLevel(1);
    std::map<const BspNode*, SbColor> tints = leafTints(views);
    ASSERT_EQ(tints.size(), views.index().leaves().size());
    std::set<std::vector<float>> colours;
    for (auto& [leaf, c] : tints) colours.insert({c[0], c[1], c[2]});
    EXPECT_EQ(colours.size(), 1u);

    views.setLevel(2);
    level2 = leafTints(views);
    colours.clear();
    for (auto& [leaf, c] : level2) colours.insert({c[0], c[1], c[2]});
    EXPECT_EQ(colours.size(), 2u);  // the two halves of the first plane
    for (auto& [leaf, c] : level2)
      EXPECT_EQ(c, levelTint(views.index(), views.index().ancestorAt(leaf, 2)));

    // Deeper levels tint every subtree apart from its siblings.
    views.setLevel(views.index().deepestLevel());
    for (const BspNode* inner : views.index().innerNodes()) {
      if ((inner->childFlags & (HAS_FRONT | HAS_BACK)) != (HAS_FRONT | HAS_BACK)) continue;
      EXPECT_NE(levelTint(views.index(), inner->front), levelTint(views.index(), inner->back));
    }
    views.levelDeeper();  // past the deepest: normal
    EXPECT_EQ(views.level(), 0);
    EXPECT_TRUE(views.isNormal());
    EXPECT_EQ(sceneSignature(scene.root), before);

    views.setLevel(2);
    EXPECT_EQ(leafTints(views), level2);
    views.setPlanesShown(true);
    views.setPanelShown(true);
    // The panel and the planes leave the scene's bounding box (and so the
    // viewer's "view all") as it was.
    SoGetBoundingBoxAction box(SbViewportRegion(100, 100));
    box.apply(scene.root);
    EXPECT_EQ(box.getBoundingBox().getMin(), sceneBox.getMin());
    EXPECT_EQ(box.getBoundingBox().getMax(), sceneBox.getMax());
    views.startPlayback(SbVec3f(0, 0, 40), 3);
    views.reset();
    EXPECT_EQ(sceneSignature(scene.root), before);
    views.setLevel(2);
  }
  // Leaving through the destructor restores the scene too, and a new
  // explorer of the same tree gives the same tints.
  EXPECT_EQ(sceneSignature(scene.root), before);
  TreeExplorer again(scene.tree, scene.root);
  again.setLevel(2);
  EXPECT_EQ(leafTints(again), level2);
  EXPECT_EQ(std::rand(), expectedDraw);  // the views draw nothing from rand()
}

TEST(LevelViews, PlanesFollowLevelEyeAndSelection) {
  BuiltScene scene(gen::walls(8, 9));
  TreeExplorer views(scene.tree, scene.root);
  const TreeIndex& index = views.index();
  views.setPlanesShown(true);
  EXPECT_EQ(views.planesOnShow().size(), index.innerNodes().size());
  views.setLevel(3);  // planes above level 3: those of levels 1 and 2
  for (const BspNode* n : views.planesOnShow()) EXPECT_LT(index.level(n), 3);
  EXPECT_LE(views.planesOnShow().size(), 3u);

  // The eye's cell: its leaf keeps its colours, the others are dimmed, the
  // walls are the planes of its ancestors.
  views.setLevel(0);
  const BspNode* leaf = index.leaves()[index.leaves().size() / 2];
  const SbVec3f centre =
      (*leaf->leafTriangles[0] + *leaf->leafTriangles[1] + *leaf->leafTriangles[2]) / 3.0f;
  scene.camera->position = centre;
  views.setEyeFollowed(true, scene.camera);
  const BspNode* eyeLeaf = leafContaining(scene.tree, centre);
  ASSERT_NE(eyeLeaf, nullptr);
  EXPECT_EQ(views.leafOverride(eyeLeaf), nullptr);
  for (const BspNode* other : index.leaves()) {
    if (other != eyeLeaf) {
      EXPECT_NE(views.leafOverride(other), nullptr);
    }
  }
  std::vector<const BspNode*> walls = index.chain(eyeLeaf);
  walls.pop_back();
  EXPECT_EQ(std::set<const BspNode*>(views.planesOnShow().begin(), views.planesOnShow().end()),
            std::set<const BspNode*>(walls.begin(), walls.end()));
  // The camera moving into another leaf moves the highlight (through the
  // camera's sensor, as in the window).
  const BspNode* far = index.leaves().front() == eyeLeaf ? index.leaves().back()
                                                         : index.leaves().front();
  const SbVec3f farCentre =
      (*far->leafTriangles[0] + *far->leafTriangles[1] + *far->leafTriangles[2]) / 3.0f;
  views.setEye(farCentre);
  const BspNode* farLeaf = leafContaining(scene.tree, farCentre);
  if (farLeaf) {
    EXPECT_EQ(views.leafOverride(farLeaf), nullptr);
  }

  // Stepping the painting order shows the leaves one by one.
  views.setEyeFollowed(false, nullptr);
  views.stepPlayback(SbVec3f(0, 0, 40));
  int shown = 0;
  for (const BspNode* l : index.leaves()) shown += !views.leafHidden(l);
  EXPECT_EQ(shown, 1);
  views.stepPlayback(SbVec3f(0, 0, 40));
  shown = 0;
  for (const BspNode* l : index.leaves()) shown += !views.leafHidden(l);
  EXPECT_EQ(shown, 2);
}

// The cell view draws the focused region's cell: a closed polyhedron (every
// edge shared by two faces, in opposite directions; V - E + F = 2) whose
// corners lie on the planes bounding the cell (the box's, the ancestors')
// and on the region's side of every ancestor's plane, with the volume the
// tree's figures give that leaf. It follows the eye, and the picked leaf
// wins over the eye.
TEST(CellView, ShowsTheFocusedCellAsAClosedPolyhedronOnItsPlanes) {
  BuiltScene scene(gen::walls(8, 9));
  TreeExplorer views(scene.tree, scene.root);
  const TreeIndex& index = views.index();
  const CellView& cell = views.cellView();
  const CellBounds bounds = treeBounds(scene.tree);
  ASSERT_TRUE(bounds.valid);
  std::map<const BspNode*, double> leafVolumes;
  walkCells(scene.tree, [&](const BspNode& n, int, const ConvexCell& c) {
    if (n.childFlags == 0) leafVolumes[&n] = c.volume();
  });
  const double size = bounds.space.size, tolerance = 1e-5 * size;
  double boxLo[3] = {1e300, 1e300, 1e300}, boxHi[3] = {-1e300, -1e300, -1e300};
  for (size_t f = 0; f < bounds.cell.faces(); ++f)
    for (size_t k = 0; k < bounds.cell.faceSize(f); ++k) {
      const Vec3d p = bounds.cell.faceBegin(f)[k] + bounds.space.origin;
      const double c[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) boxLo[a] = std::min(boxLo[a], c[a]), boxHi[a] = std::max(boxHi[a], c[a]);
    }

  // The box's six planes, then those of the chain, each with the side the
  // cell is on (n . p - d >= 0 inside).
  struct Side {
    SbVec3f n;
    double d;
  };
  int solid = 0;
  auto check = [&](const BspNode* leaf) {
    SCOPED_TRACE(index.path(leaf));
    // A leaf between two facing planes of one wall has a flat cell: no
    // polyhedron, as in the tree's figures.
    if (leafVolumes.at(leaf) == 0) {
      EXPECT_TRUE(cell.faces().empty());
      EXPECT_NE(views.panelLines().back().find("flat"), std::string::npos);
      return;
    }
    ++solid;
    ASSERT_FALSE(cell.faces().empty());
    std::vector<Side> sides;
    const std::vector<const BspNode*> chain = index.chain(leaf);
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
      const BspNode* n = chain[k];
      SbPlane plane(*n->splitPoints[0], *n->splitPoints[1], *n->splitPoints[2]);
      const float sign = chain[k + 1] == n->front ? 1.0f : -1.0f;
      sides.push_back({sign * plane.getNormal(), sign * plane.getDistanceFromOrigin()});
    }
    // The box's planes: those of the tree's enlarged box.
    const size_t chainSides = sides.size();
    for (int k = 0; k < 3; ++k) {
      SbVec3f axis(0, 0, 0);
      axis[k] = 1;
      sides.push_back({axis, boxLo[k]});
      sides.push_back({-axis, -boxHi[k]});
    }
    for (const SbVec3f& p : cell.corners()) {
      int on = 0;
      for (size_t s = 0; s < sides.size(); ++s) {
        const double distance = double(sides[s].n.dot(p)) - sides[s].d;
        if (s < chainSides) {
          EXPECT_GE(distance, -tolerance);
        }
        on += std::abs(distance) <= tolerance;
      }
      EXPECT_GE(on, 3) << p[0] << " " << p[1] << " " << p[2];
    }
    // Closed: every directed edge once, and its reverse once.
    std::map<std::pair<int, int>, int> edges;
    for (const std::vector<int>& face : cell.faces())
      for (size_t k = 0; k < face.size(); ++k) ++edges[{face[k], face[(k + 1) % face.size()]}];
    for (const auto& [edge, count] : edges) {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
    EXPECT_EQ(int(cell.corners().size()) - int(edges.size() / 2) + int(cell.faces().size()), 2);
    EXPECT_NEAR(cell.volume(), leafVolumes.at(leaf), 1e-9 * leafVolumes.at(leaf));
    // The scene nodes hold the same polyhedron.
    ASSERT_NE(cell.coordinateNode(), nullptr);
    EXPECT_EQ(cell.coordinateNode()->point.getNum(), int(cell.corners().size()));
    size_t faceIndices = 0;
    for (const std::vector<int>& face : cell.faces()) faceIndices += face.size() + 1;
    EXPECT_EQ(cell.faceNode()->coordIndex.getNum(), int(faceIndices));
    EXPECT_EQ(cell.edgeNode()->coordIndex.getNum(), int(faceIndices + cell.faces().size()));
  };

  views.setPanelShown(true);
  views.setCellShown(true);
  EXPECT_FALSE(views.isNormal());
  EXPECT_TRUE(cell.faces().empty());  // nothing focused yet
  const BspNode* leaf = index.leaves()[index.leaves().size() / 2];
  const SbVec3f centre = (*leaf->leafTriangles[0] + *leaf->leafTriangles[1] + *leaf->leafTriangles[2]) / 3.0f;
  scene.camera->position = centre;
  views.setEyeFollowed(true, scene.camera);
  const BspNode* eyeLeaf = leafContaining(scene.tree, centre);
  ASSERT_NE(eyeLeaf, nullptr);
  check(eyeLeaf);
  const double eyeVolume = cell.volume();
  // The camera moving into another leaf moves the cell.
  const BspNode* far = index.leaves().front() == eyeLeaf ? index.leaves().back() : index.leaves().front();
  const SbVec3f farCentre = (*far->leafTriangles[0] + *far->leafTriangles[1] + *far->leafTriangles[2]) / 3.0f;
  scene.camera->position = farCentre;
  views.setEye(farCentre);
  if (const BspNode* farLeaf = leafContaining(scene.tree, farCentre)) check(farLeaf);
  // A picked leaf wins over the eye.
  LeafPick pick;
  pick.leaf = eyeLeaf;
  pick.triangle = 0;
  views.select(pick);
  check(eyeLeaf);
  EXPECT_EQ(cell.volume(), eyeVolume);
  // Every leaf's cell, picked in turn.
  for (const BspNode* l : index.leaves()) {
    pick.leaf = l;
    views.select(pick);
    check(l);
  }
  EXPECT_GT(solid, int(index.leaves().size()) / 2);
  // Off: nothing drawn, and with every view off the scene is as built.
  views.setCellShown(false);
  EXPECT_TRUE(cell.faces().empty());
  views.reset();
  EXPECT_TRUE(views.isNormal());
}

// The planes view draws, for every plane on show, the very points the
// emission's overlay draws for it, whichever view picks the planes.
// Each plane is drawn where it divides space: its cut through the node's
// cell, a polygon in the node's plane, inside the cell (on the node's side
// of every ancestor's plane), as large as the cut; the views draw the cuts
// of the planes on show.
TEST(LevelViews, PlanesOnShowAreDrawnAsTheirCutThroughTheNodesCell) {
  BuiltScene scene(gen::walls(8, 9));
  TreeExplorer views(scene.tree, scene.root);
  const TreeIndex& index = views.index();
  std::map<const BspNode*, double> cutArea;
  const CellBounds bounds = treeBounds(scene.tree);
  const double size = bounds.space.size;
  walkCells(scene.tree, [&](const BspNode& n, int, const ConvexCell& cell) {
    if (n.childFlags == 0) return;
    ConvexCell front, back;
    cell.split(bounds.space.plane(*nodePlane(&n)), 1e-12 * size, front, back);
    // The cut's area: what the two parts have more than the cell, halved.
    cutArea[&n] = 0.5 * (front.area() + back.area() - cell.area());
  });
  const auto sections = planeSections(scene.tree);
  int cut = 0;
  for (const BspNode* node : index.innerNodes()) {
    SCOPED_TRACE(index.path(node));
    const auto found = sections.find(node);
    if (cutArea[node] <= 1e-9 * size * size) {
      EXPECT_EQ(found, sections.end()) << "a plane that only touches its cell";
      continue;
    }
    ASSERT_NE(found, sections.end());
    ++cut;
    const std::vector<SbVec3f>& polygon = found->second;
    const SbPlane& plane = *nodePlane(node);
    const std::vector<const BspNode*> chain = index.chain(node);
    SbVec3f twiceArea(0, 0, 0);
    for (size_t k = 0; k < polygon.size(); ++k) {
      const SbVec3f& p = polygon[k];
      EXPECT_LE(std::fabs(plane.getDistance(p)), 1e-5 * size);
      for (size_t a = 0; a + 1 < chain.size(); ++a) {
        const double d = nodePlane(chain[a])->getDistance(p);
        EXPECT_GE(chain[a + 1] == chain[a]->front ? d : -d, -1e-5 * size);
      }
      twiceArea += p.cross(polygon[(k + 1) % polygon.size()]);
    }
    EXPECT_NEAR(0.5 * twiceArea.length(), cutArea[node], 1e-4 * cutArea[node]);
  }
  EXPECT_GT(cut, int(index.innerNodes().size()) / 2);

  const BspNode* leaf = index.leaves()[index.leaves().size() / 3];
  LeafPick pick;
  pick.leaf = leaf;
  const std::vector<std::function<void()>> states = {
      [&] { views.setPlanesShown(true); },
      [&] { views.setLevel(3); },
      [&] { views.select(pick); },
  };
  for (size_t s = 0; s < states.size(); s++) {
    states[s]();
    SoSearchAction search;
    search.setType(SoCoordinate3::getClassTypeId());
    search.apply(scene.root->getChild(scene.root->getNumChildren() - 1));
    ASSERT_NE(search.getPath(), nullptr) << "state " << s;
    const SoCoordinate3* drawn = static_cast<const SoCoordinate3*>(search.getPath()->getTail());
    const std::vector<const BspNode*>& shown = views.planesOnShow();
    ASSERT_FALSE(shown.empty()) << "state " << s;
    double want = 0, got = 0;
    for (const BspNode* node : shown) want += sections.count(node) ? cutArea[node] : 0.0;
    for (int k = 0; k + 2 < drawn->point.getNum(); k += 3)
      got += 0.5 * double((drawn->point[k + 1] - drawn->point[k]).cross(drawn->point[k + 2] - drawn->point[k]).length());
    EXPECT_NEAR(got, want, 1e-4 * want) << "state " << s;
  }
}

TEST(Picking, FindsTheLeafAndTriangleAndTellsPiecesFromWholeTriangles) {
  // A harvested soup: many triangles are cut, some more than once.
  SoSeparator* loaded = readSceneText(faceSetText(gen::randomSoup(80, 21, 6.0f)));
  ASSERT_NE(loaded, nullptr);
  BuiltScene scene(loaded);
  loaded->unref();
  const TreeIndex index(scene.tree);
  ASSERT_GT(scene.tree.stats.piecesStored, 0);

  const SbViewportRegion viewport(100, 100);
  int pieces = 0, whole = 0, picked = 0;
  for (const BspNode* leaf : index.leaves()) {
    for (int pos = 0; pos + 2 < static_cast<int>(leaf->leafTriangles.size()); pos += 3) {
      const SbVec3f& a = *leaf->leafTriangles[pos];
      const SbVec3f& b = *leaf->leafTriangles[pos + 1];
      const SbVec3f& c = *leaf->leafTriangles[pos + 2];
      SbVec3f n = (b - a).cross(c - a);
      n.normalize();
      const SbVec3f centre = (a + b + c) / 3.0f;

      // A ray straight onto the middle of the triangle.
      SoRayPickAction pick(viewport);
      pick.setRay(centre + 0.001f * n, -n, 0, 0.01f);
      pick.apply(scene.root);
      const SoPickedPoint* hit = pick.getPickedPoint();
      if (hit == nullptr) continue;
      const LeafPick found = leafOfPick(index, hit);
      // Coplanar overlapping triangles of the soup can hide one another.
      if (found.triangle != pos || found.leaf != leaf) {
        EXPECT_NE(found.leaf, nullptr);
        continue;
      }
      picked++;

      const TriangleOrigin& origin = found.origin;
      ASSERT_GE(origin.original, 0);
      int corners = 0;
      for (int k = 0; k < 3; k++) corners += isHarvestedPoint(scene.tree, leaf->leafTriangles[pos + k]);
      EXPECT_EQ(origin.piece, corners < 3);
      if (!origin.piece) {
        whole++;
        EXPECT_EQ(origin.lastCut, nullptr);
        continue;
      }
      pieces++;
      // The last cut is an ancestor, and the piece has a corner on its plane.
      ASSERT_NE(origin.lastCut, nullptr);
      const std::vector<const BspNode*> chain = index.chain(leaf);
      EXPECT_NE(std::find(chain.begin(), chain.end(), origin.lastCut), chain.end());
      const SbPlane& cut = *nodePlane(origin.lastCut);
      float nearest = 1e9f;
      for (int k = 0; k < 3; k++)
        nearest = std::min(nearest, std::fabs(cut.getDistance(*leaf->leafTriangles[pos + k])));
      EXPECT_LT(nearest, 1e-3f);
    }
  }
  EXPECT_GT(picked, 40);
  EXPECT_GT(pieces, 5);
  EXPECT_GT(whole, 5);
}

TEST(LevelViews, RenderedLevelOneHasOneTintAndLeavingGivesThePictureBack) {
  OffscreenContext gl(64, 64);
  ASSERT_TRUE(gl.ok()) << gl.error();
  BuiltScene scene(gen::walls(8, 7));
  scene.root->insertChild(new SoDirectionalLight, 1);
  scene.camera->viewAll(scene.root, SbViewportRegion(64, 64));
  auto colours = [](const std::vector<unsigned char>& rgb) {
    std::set<int> set;
    for (size_t i = 0; i < rgb.size(); i += 3) set.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return set.size();
  };
  std::vector<unsigned char> normal, level1, back;
  ASSERT_TRUE(gl.render(scene.root, SbColor(0, 0, 0), normal));
  TreeExplorer views(scene.tree, scene.root);
  views.setLevel(1);
  ASSERT_TRUE(gl.render(scene.root, SbColor(0, 0, 0), level1));
  // One tint, shaded: the background and one colour per wall direction.
  EXPECT_LE(colours(level1), 4u);
  EXPECT_GT(colours(normal), colours(level1) + 2);
  views.reset();
  ASSERT_TRUE(gl.render(scene.root, SbColor(0, 0, 0), back));
  EXPECT_TRUE(back == normal);
}

// The leaves' looks made a few at a time after the scene was drawn (as the
// window does while the visible sets are found), or all at once: they
// change nothing drawn until a view tints them, and then the tint shows
// (the looks go in without notices, so no drawing cache may keep the
// picture from before them); released half made, the scene is as it was.
TEST(LevelViews, LooksMadeInSlicesDrawTheSameAsAtOnce) {
  OffscreenContext gl(64, 64);
  ASSERT_TRUE(gl.ok()) << gl.error();
  for (size_t slice : {size_t(3), std::numeric_limits<size_t>::max()}) {
    SCOPED_TRACE(slice);
    BuiltScene scene(gen::walls(8, 7));
    scene.root->insertChild(new SoDirectionalLight, 1);
    scene.camera->viewAll(scene.root, SbViewportRegion(64, 64));
    const std::string before = sceneSignature(scene.root);
    std::vector<unsigned char> normal, prepared, level1;
    ASSERT_TRUE(gl.render(scene.root, SbColor(0, 0, 0), normal));
    {
      TreeExplorer half(scene.tree, scene.root);
      EXPECT_FALSE(half.prepareSome(2));
    }
    EXPECT_EQ(sceneSignature(scene.root), before);
    TreeExplorer views(scene.tree, scene.root);
    int slices = 1;
    while (!views.prepareSome(slice)) ++slices;
    EXPECT_EQ(slices > 1, slice == 3);
    ASSERT_TRUE(gl.render(scene.root, SbColor(0, 0, 0), prepared));
    EXPECT_TRUE(prepared == normal);
    views.setLevel(1);
    ASSERT_TRUE(gl.render(scene.root, SbColor(0, 0, 0), level1));
    std::set<int> colours;
    for (size_t i = 0; i < level1.size(); i += 3) colours.insert(level1[i] << 16 | level1[i + 1] << 8 | level1[i + 2]);
    EXPECT_LE(colours.size(), 4u);
  }
}

// The ray view: Shift+click's ray, traced headless.
namespace {

// The nearest hit of a ray on any leaf triangle, by testing them all (in
// double precision, Moeller and Trumbore): its distance, and the corners of
// every triangle hit at that distance (several when triangles touch there).
struct Nearest {
  double t = std::numeric_limits<double>::infinity();
  std::vector<const SbVec3f*> corners;  // three per triangle hit at t
};
Nearest nearestByBruteForce(const TreeIndex& index, const Vec3d& o, const Vec3d& d, double near) {
  Nearest best;
  auto hit = [&](const SbVec3f& a, const SbVec3f& b, const SbVec3f& c) {
    const Vec3d p0(a[0], a[1], a[2]), e1 = Vec3d(b[0], b[1], b[2]) - p0, e2 = Vec3d(c[0], c[1], c[2]) - p0;
    const Vec3d p = d.cross(e2);
    const double det = e1.dot(p);
    if (det == 0) return std::numeric_limits<double>::infinity();
    const Vec3d s = o - p0;
    const double u = s.dot(p) / det, v = d.dot(s.cross(e1)) / det, t = e2.dot(s.cross(e1)) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0 ? t : std::numeric_limits<double>::infinity();
  };
  std::vector<std::pair<double, const SbVec3f* const*>> all;
  for (const BspNode* leaf : index.leaves())
    for (size_t p = 0; p < leaf->leafTriangles.size(); p += 3) {
      const double t = hit(*leaf->leafTriangles[p], *leaf->leafTriangles[p + 1], *leaf->leafTriangles[p + 2]);
      if (t < std::numeric_limits<double>::infinity()) all.push_back({t, &leaf->leafTriangles[p]});
      best.t = std::min(best.t, t);
    }
  for (const auto& [t, corners] : all)
    if (t <= best.t + near) best.corners.insert(best.corners.end(), corners, corners + 3);
  return best;
}

// Whether some stretch of the ray between `from` and `to` lies in the
// region of `leaf` (the ancestors' half-spaces, widened by `slack`).
bool rayCrossesRegion(const TreeIndex& index, const BspNode* leaf, const Vec3d& o, const Vec3d& d, double from,
                      double to, double slack) {
  const std::vector<const BspNode*> chain = index.chain(leaf);
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    const SbPlane& plane = *nodePlane(chain[k]);
    const double sign = chain[k + 1] == chain[k]->front ? 1.0 : -1.0;
    const SbVec3f n = plane.getNormal();
    const double s0 = sign * (n[0] * o.x + n[1] * o.y + n[2] * o.z - plane.getDistanceFromOrigin()) + slack;
    const double m = sign * (n[0] * d.x + n[1] * d.y + n[2] * d.z);
    if (m > 0) from = std::max(from, -s0 / m);
    else if (m < 0) to = std::min(to, -s0 / m);
    else if (s0 < 0) return false;
  }
  return from <= to;
}

}  // namespace

// A ray through a soup of triangles, from eyes inside and outside the
// tree's box: the view shows the leaves traceRay enters, in its order
// (for an eye inside the box exactly the traversal's own list), each of
// them on the ray, the cells it draws tinted first to last; the hit is
// the nearest of every triangle's; the marks, the panel and the status
// line tell the same; a pick and the normal view let the ray go.
TEST(RayView, ShowsTheTraversalsLeavesAndTheNearestTriangle) {
  BuiltScene scene(gen::randomSoup(120, 5, 6.0f));
  TreeExplorer views(scene.tree, scene.root);
  const TreeIndex& index = views.index();
  const RayView& ray = views.rayView();
  const CellBounds bounds = treeBounds(scene.tree);
  const double size = bounds.space.size, slack = 2 * containmentTolerance(bounds.space);
  EXPECT_FALSE(views.worthKnown());

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> inside(-6, 6), outside(-20, 20);
  struct Ray {
    SbVec3f origin, direction;
    bool fromInside;
  };
  std::vector<Ray> rays;
  for (int k = 0; k < 60; ++k) {
    // Aimed at a triangle's middle, or anywhere, from inside or far out.
    const bool fromInside = k % 2 == 0;
    const SbVec3f o = fromInside ? SbVec3f(inside(rng), inside(rng), inside(rng))
                                 : SbVec3f(outside(rng), 15.0f + inside(rng), outside(rng));
    const BspNode* leaf = index.leaves()[size_t(rng() % index.leaves().size())];
    SbVec3f target = k % 3 == 2 || leaf->leafTriangles.empty()
                         ? SbVec3f(inside(rng), inside(rng), inside(rng))
                         : (*leaf->leafTriangles[0] + *leaf->leafTriangles[1] + *leaf->leafTriangles[2]) / 3.0f;
    SbVec3f d = target - o;
    d.normalize();
    rays.push_back({o, d, fromInside});
  }
  rays.push_back({SbVec3f(40, 40, 40), SbVec3f(1, 0, 0), false});  // misses the box

  views.setPanelShown(true);
  int hits = 0, misses = 0, sameTriangle = 0, cellsDrawn = 0;
  for (size_t k = 0; k < rays.size(); ++k) {
    SCOPED_TRACE("ray " + std::to_string(k));
    views.castRay(rays[k].origin, rays[k].direction * 3.0f);  // any length
    ASSERT_TRUE(views.rayShown());
    const RayTrace& r = ray.trace();
    EXPECT_LT((r.direction - rays[k].direction).length(), 1e-6f);
    const Vec3d o(r.origin[0], r.origin[1], r.origin[2]), d(r.direction[0], r.direction[1], r.direction[2]);

    // The leaves: traceRay's over the stretch in the box, and for an eye
    // in the box that hits something the traversal's list from the eye.
    std::vector<const BspNode*> traced;
    const RayHit expected = traceRay(scene.tree, o + d * r.enter, d, &traced, r.exit - r.enter);
    if (r.crossesBox) {
      EXPECT_EQ(r.leaves, traced);
      EXPECT_EQ(r.visits, expected.visits);
      EXPECT_EQ(r.tests, expected.tests);
    } else {
      EXPECT_TRUE(r.leaves.empty());
    }
    if (rays[k].fromInside && r.hit()) {
      std::vector<const BspNode*> fromEye;
      traceRay(scene.tree, o, d, &fromEye);
      EXPECT_EQ(r.leaves, fromEye);
    }
    for (const BspNode* leaf : r.leaves) {
      EXPECT_TRUE(rayCrossesRegion(index, leaf, o, d, r.enter, r.hit() ? r.distance : r.exit, slack))
          << index.path(leaf);
      EXPECT_EQ(views.leafOverride(leaf), nullptr);  // lit
    }
    for (const BspNode* leaf : index.leaves())
      if (!ray.entered(leaf)) {
        EXPECT_NE(views.leafOverride(leaf), nullptr);  // dimmed
      }

    // The hit: the brute force's nearest.
    const Nearest nearest = nearestByBruteForce(index, o, d, 1e-9 * size);
    ASSERT_EQ(r.hit(), nearest.t < std::numeric_limits<double>::infinity());
    if (r.hit()) {
      ++hits;
      EXPECT_NEAR(r.distance, nearest.t, 1e-9 * size);
      const SbVec3f* const* corners = &r.hitLeaf->leafTriangles[size_t(r.hitTriangle)];
      bool among = false;
      for (size_t c = 0; c < nearest.corners.size(); c += 3)
        among |= std::equal(corners, corners + 3, nearest.corners.begin() + long(c));
      EXPECT_TRUE(among);
      sameTriangle += among && nearest.corners.size() == 3;
      EXPECT_NE(std::find(r.leaves.begin(), r.leaves.end(), r.hitLeaf), r.leaves.end());
    } else {
      ++misses;
    }

    // The cells drawn: the entered leaves with a volume, in order, tinted
    // from the first colour to the last.
    std::vector<const BspNode*> drawnLeaves;
    int corners = 0, faces = 0;
    for (const RayView::DrawnCell& cell : ray.drawnCells()) {
      drawnLeaves.push_back(cell.leaf);
      EXPECT_EQ(cell.firstCorner, corners);
      const int position = int(std::find(r.leaves.begin(), r.leaves.end(), cell.leaf) - r.leaves.begin());
      EXPECT_EQ(cell.colour, rayCellColour(position, int(r.leaves.size())));
      const size_t next = &cell - ray.drawnCells().data() + 1;
      corners = next < ray.drawnCells().size() ? ray.drawnCells()[next].firstCorner
                                               : ray.cellCoordinates()->point.getNum();
      faces += cell.faces;
    }
    cellsDrawn += int(drawnLeaves.size());
    // In the order entered: a subsequence of the entered leaves.
    auto at = r.leaves.begin();
    for (const BspNode* leaf : drawnLeaves) at = std::find(at, r.leaves.end(), leaf);
    EXPECT_TRUE(drawnLeaves.empty() || at != r.leaves.end());
    EXPECT_EQ(ray.cellMaterial()->diffuseColor.getNum(), std::max(faces, 1));
    int faceSetFaces = 0;
    for (int i = 0; i < ray.cellFaces()->coordIndex.getNum(); ++i) faceSetFaces += ray.cellFaces()->coordIndex[i] < 0;
    EXPECT_EQ(faceSetFaces, faces);

    // The marks: the ray from the eye to its end, the hit triangle.
    const SoCoordinate3* marks = ray.markCoordinates();
    ASSERT_EQ(marks->point.getNum(), r.hit() ? 6 : 2);
    EXPECT_EQ(marks->point[0], rays[k].origin);
    EXPECT_LT((marks->point[1] - (r.origin + r.direction * float(r.distance))).length(), 1e-4 * size);
    ASSERT_EQ(ray.markLines()->numVertices.getNum(), r.hit() ? 2 : 1);
    for (int c = 0; r.hit() && c < 4; ++c)
      EXPECT_EQ(marks->point[2 + c], *r.hitLeaf->leafTriangles[size_t(r.hitTriangle + c % 3)]);

    // The panel and the status line.
    const std::vector<std::string> lines = views.panelLines();
    const std::string counts = std::to_string(r.leaves.size()) + " leaves entered (yellow first, blue last), " +
                               std::to_string(r.visits) + " visits, " + std::to_string(r.tests) + " tests";
    if (r.crossesBox) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), "ray: " + counts), lines.end());
    }
    EXPECT_NE(views.statusLine().find(r.hit() ? ", hit" : ", no hit"), std::string::npos);
  }
  EXPECT_GT(hits, 20);
  EXPECT_GT(misses, 3);
  EXPECT_GT(sameTriangle, 10);
  EXPECT_GT(cellsDrawn, 60);

  // The panel asked for the tree's figures once: those of treeWorth with
  // the tree's costs.
  EXPECT_TRUE(views.worthKnown());
  const TreeWorth worth = treeWorth(scene.tree, scene.tree.sah);
  EXPECT_EQ(views.worth().rayCost, worth.rayCost);
  EXPECT_EQ(views.worth().pointDepth, worth.pointDepth);
  EXPECT_EQ(views.worth().balance, worth.balance);
  char figures[64];
  std::snprintf(figures, sizeof figures, "tree: ray cost %.4g ", worth.rayCost);
  const std::vector<std::string> lines = views.panelLines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(figures, 0) == 0; }),
            lines.end());

  // A pick takes the ray's place, a ray the pick's; the normal view drops it.
  LeafPick pick;
  pick.leaf = index.leaves().front();
  views.select(pick);
  EXPECT_FALSE(views.rayShown());
  EXPECT_EQ(ray.markCoordinates()->point.getNum(), 0);
  views.castRay(rays[0].origin, rays[0].direction);
  EXPECT_EQ(views.selection().leaf, nullptr);
  views.clearRay();
  EXPECT_EQ(views.statusLine().find("ray"), std::string::npos);
  views.castRay(rays[0].origin, rays[0].direction);
  views.reset();
  EXPECT_FALSE(views.rayShown());
  EXPECT_TRUE(views.isNormal());
}

// The ray through a pixel is the one a pick through that pixel casts: where
// the pick finds a leaf triangle, the traced ray hits at the same point.
TEST(RayView, ViewRayThroughAPixelMeetsWhatThePickMeets) {
  BuiltScene scene(gen::walls(8, 9));
  const SbViewportRegion viewport(120, 90);
  scene.camera->orientation = SbRotation(SbVec3f(1, 0, 0), -0.9f);
  scene.camera->viewAll(scene.root, viewport);
  const TreeIndex index(scene.tree);
  const CellBounds bounds = treeBounds(scene.tree);
  int picked = 0, agree = 0;
  for (short x = 5; x < 120; x += 10)
    for (short y = 5; y < 90; y += 10) {
      const LeafPick pick = pickLeaf(index, scene.root, viewport, SbVec2s(x, y));
      const ViewRay ray = viewRayThrough(*scene.camera, viewport, SbVec2s(x, y));
      ASSERT_TRUE(ray.valid);
      EXPECT_LT((ray.origin - scene.camera->position.getValue()).length(), 1e-4f);
      if (pick.leaf == nullptr) continue;
      ++picked;
      const RayTrace r = traceViewRay(scene.tree, bounds, ray.origin, ray.direction);
      agree += r.hit() && (r.end - pick.point).length() < 0.02f;
    }
  EXPECT_GT(picked, 30);
  EXPECT_GE(agree * 10, picked * 9);
}

// The eye followed from outside the box the cells fill is in no drawn
// cell: the status line says so, nothing is dimmed, and no cell or wall is
// drawn; from inside, the cell drawn holds the eye.
TEST(CellView, TheEyeOutsideTheCellsIsInNoCellAndInsideItsCellHoldsIt) {
  BuiltScene scene(gen::walls(8, 9));
  TreeExplorer views(scene.tree, scene.root);
  const TreeIndex& index = views.index();
  const CellView& cell = views.cellView();
  views.setCellShown(true);
  const CellBounds bounds = treeBounds(scene.tree);
  ASSERT_TRUE(bounds.valid);
  const Vec3d o = bounds.space.origin;
  const float far = float(3 * bounds.space.size);
  for (const SbVec3f& eye : {SbVec3f(float(o.x) + far, float(o.y), float(o.z)),
                             SbVec3f(float(o.x), float(o.y) - far, float(o.z) + far)}) {
    scene.camera->position = eye;
    views.setEyeFollowed(true, scene.camera);
    EXPECT_NE(views.statusLine().find("eye outside the scene's box"), std::string::npos)
        << views.statusLine();
    for (const BspNode* leaf : index.leaves()) EXPECT_EQ(views.leafOverride(leaf), nullptr);
    EXPECT_TRUE(cell.faces().empty());
    views.setEyeFollowed(false, nullptr);
  }
  // Inside: eyes at the corners' mean of every leaf's triangles, moved a
  // little off the walls (those that stay in the box); the drawn cell
  // holds each eye.
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (size_t f = 0; f < bounds.cell.faces(); ++f)
    for (size_t k = 0; k < bounds.cell.faceSize(f); ++k) {
      const Vec3d p = bounds.cell.faceBegin(f)[k] + o;
      const double c[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
  int checked = 0;
  for (const BspNode* leaf : index.leaves()) {
    if (leaf->leafTriangles.size() < 3) continue;
    const SbVec3f on = (*leaf->leafTriangles[0] + *leaf->leafTriangles[1] + *leaf->leafTriangles[2]) / 3.0f;
    const SbPlane wall(*leaf->leafTriangles[0], *leaf->leafTriangles[1], *leaf->leafTriangles[2]);
    for (float side : {0.05f, -0.05f}) {
      const SbVec3f eye = on + side * wall.getNormal();
      bool inBox = true;
      for (int a = 0; a < 3; ++a) inBox = inBox && eye[a] > lo[a] && eye[a] < hi[a];
      if (!inBox) continue;
      scene.camera->position = eye;
      views.setEyeFollowed(true, scene.camera);
      EXPECT_EQ(views.statusLine().find("outside"), std::string::npos) << views.statusLine();
      if (cell.faces().empty()) {  // a flat cell or a region without triangles
        views.setEyeFollowed(false, nullptr);
        continue;
      }
      // Inside every face's plane (faces counter-clockwise from outside).
      ++checked;
      for (const std::vector<int>& face : cell.faces()) {
        const SbVec3f& a = cell.corners()[face[0]];
        const SbVec3f& b = cell.corners()[face[1]];
        const SbVec3f& c = cell.corners()[face[2]];
        const SbVec3f n = (b - a).cross(c - a);
        EXPECT_LE(double(n.dot(eye - a)), 1e-4 * double(n.length()) * bounds.space.size)
            << "eye " << eye[0] << " " << eye[1] << " " << eye[2];
      }
      views.setEyeFollowed(false, nullptr);
    }
  }
  EXPECT_GT(checked, int(index.leaves().size()) / 2);
}
