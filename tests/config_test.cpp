// The five build configurations: each one's settings reach the tree through
// applyConfig and show in the finished scene as its column of the table of
// configurations says (parameters, selection, overlay, group nodes, diffuse
// colours, attached groups, still draw style).
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/nodes/SoTextureCoordinate2.h>
#include <Inventor/nodes/SoTextureCoordinateBinding.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/build_config.h"
#include "pipeline/repeat_command.h"
#include "scene/bsp_switch.h"
#include "scene/scene_emission.h"
#include "support/scene_util.h"

namespace {

// A textured floor, a row of boxes, a slanted board across them and a box
// coloured per vertex: 52 triangles that every selection partitions and
// splits. Every harvested diffuse colour has a component of 1, which no
// random group colour (0 to 0.99) can have.
const char* kBlocks = R"(#Inventor V2.1 ascii
Separator {
  Separator {
    Material { diffuseColor 1 1 1 }
    Texture2 { image 2 2 3 0xc04040 0x40c040 0x4040c0 0xc0c040 }
    Coordinate3 { point [ -8 -1 -4, 8 -1 -4, 8 -1 4, -8 -1 4 ] }
    TextureCoordinate2 { point [ 0 0, 4 0, 4 2, 0 2 ] }
    FaceSet { numVertices 4 }
  }
  Separator {
    Material { diffuseColor 1 0.6 0.2 }
    Translation { translation -6 0 0 }
    Cube {}
    Translation { translation 4 0.5 0 }
    Cube { height 3 }
    Translation { translation 4 -0.5 0 }
    Cube {}
  }
  Separator {
    Material { diffuseColor 0.3 0.5 1 }
    Coordinate3 { point [ -7 -1 2, 7 -1 2, 7 3 -2, -7 3 -2 ] }
    FaceSet { numVertices 4 }
  }
  Separator {
    Translation { translation 6 0 0 }
    Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1, 1 1 0, 1 0 1, 0 1 1, 1 1 1, 1 0.5 0.5 ] }
    MaterialBinding { value PER_VERTEX_INDEXED }
    Coordinate3 { point [ -1 -1 1, 1 -1 1, 1 1 1, -1 1 1, -1 -1 -1, 1 -1 -1, 1 1 -1, -1 1 -1 ] }
    IndexedFaceSet {
      coordIndex [ 0 1 2 3 -1, 5 4 7 6 -1, 4 0 3 7 -1, 1 5 6 2 -1, 3 2 6 7 -1, 4 5 1 0 -1 ]
    }
  }
}
)";

// Five triangles: fewer than seven never get partitioned.
const char* kFewTriangles = R"(#Inventor V2.1 ascii
Separator {
  Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0,  0 0 1, 1 0 1, 0 1 1,  0 0 2, 1 0 2, 0 1 2,
                        0 0 3, 1 0 3, 0 1 3,  5 0 0, 5 1 0, 5 0 9 ] }
  FaceSet { numVertices [ 3, 3, 3, 3, 3 ] }
}
)";

// One column of the table of configurations.
struct Column {
  const BuildConfig* config;
  bool callsSetParameters;
  // Expected tree parameters after configureTree. BuildsWithItsSelection also passes them to
  // setParameters by hand and expects an identical tree, and a maxBuildDepth of 1 means the root
  // must stay a leaf.
  int maxBuildDepth, minSplitVertices, strategy, candidateCount;
  // Whether the overlay node becomes the scene root's second child, after the root switch.
  bool overlayAttached;
  // Also decides which type list the group children are checked against, and texturedGroups must
  // be true exactly when this is 7.
  int groupChildren;       // 7 textured, 4 untextured
  // When false, every vertex of a group must show the group's first colour, and that colour must
  // lie on the hundredths grid tested by onColourGrid.
  bool vertexDiffuse;      // each vertex's own colour instead of the group colour
  // When false, every leaf's switch must stay without children.
  bool groupsAttached;
  // Only compared with the configuration's stillWireframeOverlay flag, never checked in the built
  // scene.
  bool wireframeOverlay;   // still draw style VIEW_WIREFRAME_OVERLAY
};

// Each row is one test parameter for the Configuration suite, so every TEST_P runs once per row.
// Only unpartitioned has depth 1, and only planesOnly attaches the overlay and leaves groups
// detached.
const Column kTable[] = {
    {&configs::reference, true, 10, 20, STRATEGY_EXHAUSTIVE, 50, false, 7, false, true, false},
    {&configs::untextured, true, 10, 20, STRATEGY_SAMPLED, 50, false, 4, false, true, false},
    {&configs::unpartitioned, false, 1, 20, STRATEGY_SAMPLED, 50, false, 7, true, true, true},
    {&configs::planesOnly, false, 10, 20, STRATEGY_SAMPLED, 50, true, 7, true, false, false},
    {&configs::fixedParameter, false, 10, 20, STRATEGY_SAMPLED, 50, false, 7, true, true, false},
};

// gtest calls PrintTo to show a Column in failure messages; only the configuration's name is
// printed.
void PrintTo(const Column& c, std::ostream* os) { *os << c.config->name; }

// gtest parameter names may hold only letters, digits and underscores, so each '-' becomes '_',
// e.g. "a-b" gives "a_b".
std::string nameOf(const ::testing::TestParamInfo<Column>& info) {
  std::string name = info.param.config->name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// A tree set up with `config`, the generator reseeded after the tree's own
// seeding, harvested from `scene` and emitted into a fresh root.
struct ConfiguredRun {
  std::unique_ptr<BspTree> tree = std::make_unique<BspTree>();
  SoSeparator* root = new SoSeparator;

  // The order matters: srand comes after configureTree, so whatever seeding configureTree does is
  // replaced. Harvest's random choices then depend only on `seed`, and buildScene needs the
  // harvested tree.
  ConfiguredRun(SoSeparator* scene, const BuildConfig& config, unsigned seed) {
    root->ref();
    configureTree(*tree, config);
    std::srand(seed);
    tree->harvest(scene);
    tree->buildScene(root);
  }
  // The scene root is released before the tree it was built from is destroyed.
  ~ConfiguredRun() {
    root->unref();
    tree.reset();
  }
};

// Walks front, node, back. Only childless nodes holding triangles are collected, so empty leaves
// and inner nodes are skipped.
void collectLeaves(BspNode* node, std::vector<BspNode*>& leaves) {
  if (node->childFlags & HAS_FRONT) collectLeaves(node->front, leaves);
  if (node->childFlags == 0 && !node->leafTriangles.empty()) leaves.push_back(node);
  if (node->childFlags & HAS_BACK) collectLeaves(node->back, leaves);
}

// Tree shape and counts, to tell two builds apart.
std::string signature(const BspTree& tree, BspNode* node) {
  // Each node becomes "flags:splitIndex:size", e.g. a leaf with 6 entries is "0:<splitIndex>:6".
  // The front subtree goes in parentheses and the back in brackets, so trees that differ only in
  // which side holds a subtree still differ.
  std::string s = std::to_string(node->childFlags) + ":" + std::to_string(node->splitIndex) +
                  ":" + std::to_string(node->leafTriangles.size());
  if (node->childFlags & HAS_FRONT) s += "(" + signature(tree, node->front) + ")";
  if (node->childFlags & HAS_BACK) s += "[" + signature(tree, node->back) + "]";
  return s;
}

// Accepts whole hundredths from 0 to 0.99, e.g. 0.37 gives 37.0 and passes. A component of 1 fails
// the upper bound. The 1e-6 and 1e-3 slack absorb float rounding of stored values and of v*100.
bool onColourGrid(float v) {
  const float hundredths = v * 100.0f;
  return v >= 0.0f && v <= 0.99f + 1e-6f && std::fabs(hundredths - std::round(hundredths)) < 1e-3f;
}

class Configuration : public ::testing::TestWithParam<Column> {
 protected:
  // Parsed once for the whole suite. TearDownTestSuite unrefs it only when parsing gave a scene.
  static void SetUpTestSuite() { blocks_ = readSceneText(kBlocks); }
  static void TearDownTestSuite() {
    if (blocks_) blocks_->unref();
    blocks_ = nullptr;
  }
  static SoSeparator* blocks_;
};
SoSeparator* Configuration::blocks_ = nullptr;

TEST_P(Configuration, SetsTheParametersOfItsColumn) {
  const Column& c = GetParam();
  BspTree tree;
  // Start from values that no configuration uses, so every field must be set.
  tree.setParameters(99, 99, STRATEGY_RANDOM, 99, true);
  // configureTree is applied over the deliberately wrong values set just before.
  configureTree(tree, *c.config);
  // This checks the configuration's own flag against the table, not anything in the tree.
  EXPECT_EQ(c.config->callsSetParameters, c.callsSetParameters);
  EXPECT_EQ(tree.maxBuildDepth, c.maxBuildDepth);
  EXPECT_EQ(tree.minSplitVertices, c.minSplitVertices);
  EXPECT_EQ(tree.splitterStrategy, c.strategy);
  EXPECT_EQ(tree.candidateCount, c.candidateCount);
  // Must be false for every column, whatever the earlier setParameters call left.
  EXPECT_FALSE(tree.showPlanes);
  EXPECT_EQ(tree.emission().style.texturedGroups, c.groupChildren == 7);
  EXPECT_EQ(tree.emission().style.vertexDiffuse, c.vertexDiffuse);
  EXPECT_EQ(tree.emission().style.attachGroups, c.groupsAttached);
  EXPECT_EQ(c.config->stillWireframeOverlay, c.wireframeOverlay);
  // Looking a configuration up by its own name must give back the same object, not a copy.
  EXPECT_EQ(findConfig(c.config->name), c.config);
}

TEST_P(Configuration, BuildsWithItsSelection) {
  const Column& c = GetParam();
  ASSERT_NE(blocks_, nullptr);
  // The same seed and the same parameters set by hand give the same tree.
  for (unsigned seed : {1u, 2u, 3u}) {
    ConfiguredRun run(blocks_, *c.config, seed);
    BspTree byHand;
    byHand.setParameters(c.maxBuildDepth, c.minSplitVertices, c.strategy, c.candidateCount, false);
    // Seeding right before harvest mirrors ConfiguredRun, so both trees draw the same random
    // sequence.
    std::srand(seed);
    byHand.harvest(blocks_);
    EXPECT_EQ(signature(*run.tree, run.tree->root), signature(byHand, byHand.root)) << seed;
    EXPECT_EQ(run.tree->bspVertexCount, byHand.bspVertexCount) << seed;
    // 52 triangles of three vertices each, whatever the configuration.
    EXPECT_EQ(run.tree->origVertexCount, 52 * 3);
    // At depth 1 nothing is split, so the vertex count stays the same. Otherwise splitting
    // triangles across planes adds vertices, so the count must grow.
    if (c.maxBuildDepth == 1) {
      EXPECT_EQ(run.tree->root->childFlags, 0);
      EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
    } else {
      EXPECT_NE(run.tree->root->childFlags, 0);
      EXPECT_GT(run.tree->bspVertexCount, run.tree->origVertexCount);
    }
  }
}

TEST_P(Configuration, AttachesTheOverlayAsItsColumnSays) {
  const Column& c = GetParam();
  ConfiguredRun run(blocks_, *c.config, 5);
  const BspNode* root = run.tree->root;
  ASSERT_NE(root->switchNode, nullptr);
  const int children = run.root->getNumChildren();
  // The root switch always comes first; the overlay is a second child only when attached.
  ASSERT_EQ(children, c.overlayAttached ? 2 : 1);
  EXPECT_EQ(run.root->getChild(0), root->switchNode);
  if (c.overlayAttached) {
    EXPECT_EQ(run.root->getChild(1), run.tree->overlayNode());
    EXPECT_EQ(run.tree->overlayNode()->getNumChildren(), 4);
  } else if (run.tree->overlayNode() != nullptr) {
    EXPECT_EQ(run.root->findChild(run.tree->overlayNode()), -1);
  }
}

TEST_P(Configuration, EmitsTheGroupsOfItsColumn) {
  const Column& c = GetParam();
  ConfiguredRun run(blocks_, *c.config, 9);
  std::vector<BspNode*> leaves;
  collectLeaves(run.tree->root, leaves);
  ASSERT_FALSE(leaves.empty());

  long groups = 0;
  for (BspNode* leaf : leaves) {
    SoBSPSwitch* sw = leaf->switchNode;
    if (!c.groupsAttached) {
      EXPECT_EQ(sw->getNumChildren(), 0);
      continue;
    }
    ASSERT_GT(sw->getNumChildren(), 0);
    size_t j = 0;  // vertex position along the leaf's draw set
    for (int g = 0; g < sw->getNumChildren(); g++, groups++) {
      ASSERT_TRUE(sw->getChild(g)->isOfType(SoSeparator::getClassTypeId()));
      SoSeparator* group = static_cast<SoSeparator*>(sw->getChild(g));
      ASSERT_EQ(group->getNumChildren(), c.groupChildren);
      const SoType textured[] = {SoTextureCoordinate2::getClassTypeId(),
                                 SoTextureCoordinateBinding::getClassTypeId(),
                                 SoTexture2::getClassTypeId(),
                                 SoMaterialBinding::getClassTypeId(),
                                 SoMaterial::getClassTypeId(),
                                 SoCoordinate3::getClassTypeId(),
                                 SoIndexedFaceSet::getClassTypeId()};
      // Untextured groups use the last four types, leaving out the texture coordinates, their
      // binding and the texture.
      const SoType* types = c.groupChildren == 7 ? textured : textured + 3;
      for (int k = 0; k < c.groupChildren; k++) {
        EXPECT_EQ(group->getChild(k)->getTypeId(), types[k]) << "child " << k;
      }

      // In both layouts the material sits third from the end: index 4 of 7, or index 1 of 4.
      const SoMaterial* material = static_cast<SoMaterial*>(group->getChild(c.groupChildren - 3));
      const int n = material->diffuseColor.getNum();
      // Groups hold whole triangles, so the colour count is a multiple of three.
      ASSERT_EQ(n % 3, 0);
      // Checked before the loop indexes the leaf's colours with j.
      ASSERT_LE(j + n, leaf->leafMaterials.diffuseColor.size());
      for (int k = 0; k < n; k++, j++) {
        const SbColor& shown = material->diffuseColor[k];
        if (c.vertexDiffuse) {
          EXPECT_EQ(shown, leaf->leafMaterials.diffuseColor[j]) << "vertex " << j;
        } else {
          EXPECT_EQ(shown, material->diffuseColor[0]) << "vertex " << j;
          for (int ch = 0; ch < 3; ch++) EXPECT_TRUE(onColourGrid(shown[ch])) << shown[ch];
        }
      }
    }
    // j counts vertices, so leafTriangles holds one entry per vertex and the groups together must
    // cover the leaf exactly.
    EXPECT_EQ(j, leaf->leafTriangles.size());
  }
  if (c.groupsAttached) {
    // With groups attached, every collected leaf yields at least one group.
    EXPECT_GE(groups, static_cast<long>(leaves.size()));
  }
}

TEST_P(Configuration, LeavesFewTrianglesInOneLeaf) {
  const Column& c = GetParam();
  // Parsed per test and released only after the inner scope has destroyed the run built from it.
  SoSeparator* few = readSceneText(kFewTriangles);
  ASSERT_NE(few, nullptr);
  {
    ConfiguredRun run(few, *c.config, 3);
    // Five triangles stay in the root leaf unsplit, so both vertex counts are 15.
    EXPECT_EQ(run.tree->root->childFlags, 0);
    EXPECT_EQ(run.tree->origVertexCount, 15);
    EXPECT_EQ(run.tree->bspVertexCount, 15);
    // A single leaf has no inner node: the overlay, where attached, is empty.
    if (c.overlayAttached) {
      // Child 2 of the overlay is expected to be the Coordinate3 holding its points.
      SoNode* points = run.tree->overlayNode()->getChild(2);
      ASSERT_TRUE(points->isOfType(SoCoordinate3::getClassTypeId()));
      EXPECT_EQ(static_cast<SoCoordinate3*>(points)->point.getNum(), 0);
    }
  }
  few->unref();
}

INSTANTIATE_TEST_SUITE_P(Table, Configuration, ::testing::ValuesIn(kTable), nameOf);

TEST(FindConfig, KnowsExactlyTheFiveNames) {
  for (const BuildConfig* config : configs::all) EXPECT_EQ(findConfig(config->name), config);
  // Names must match exactly; an underscore spelling like the test-name suffix is not accepted.
  EXPECT_EQ(findConfig("planes_only"), nullptr);
  EXPECT_EQ(findConfig("bspmaze"), nullptr);
  EXPECT_EQ(findConfig(""), nullptr);
  // A null name is answered with null rather than a lookup.
  EXPECT_EQ(findConfig(nullptr), nullptr);
}

}  // namespace

// The command line printed after a rebuild builds the same tree: every
// setting written out for the selection it concerns, the file read back by
// a shell as it was.
TEST(RepeatCommand, WritesEverySettingAndQuotesTheFile) {
  BuildOverrides o;
  o.strategy = STRATEGY_SAH;
  o.sahStop = true;
  o.seed = 42;
  // The depth and minimum split come from the reference configuration's parameters. The SAH costs
  // appear although only the strategy, stop flag and seed were set here.
  EXPECT_EQ(repeatCommand(configs::reference, o, "maze.wrl"),
            "bspmaze --strategy sah --max-depth " + std::to_string(configs::reference.parameters.maxBuildDepth) +
                " --min-split-vertices " + std::to_string(configs::reference.parameters.minSplitVertices) +
                " --sah-traversal-cost 1 --sah-intersection-cost 1.5 --sah-stop --seed 42 -- maze.wrl");
  // Reset so that fields set for the previous line do not carry over.
  o = BuildOverrides();
  o.strategy = STRATEGY_SAMPLED;
  o.cutWeight = 9;
  o.seed = 7;
  const std::string line = repeatCommand(configs::reference, o, "/a b/it's.obj");
  EXPECT_NE(line.find("--candidates "), std::string::npos) << line;
  // The balance weight is printed next to the one weight that was set.
  EXPECT_NE(line.find("--balance-weight 5 --cut-weight 9"), std::string::npos) << line;
  // Single-quoted for the shell, with the embedded quote written as '\'' so "it's" reads back
  // unchanged.
  EXPECT_NE(line.find("-- '/a b/it'\\''s.obj'"), std::string::npos) << line;
  o = BuildOverrides();
  o.strategy = STRATEGY_EXHAUSTIVE;
  o.emptyLeaves = true;
  // With the exhaustive strategy and no seed set, the line has no depth, minimum split, candidates
  // or seed, only the empty-leaves flag and both weights.
  EXPECT_EQ(repeatCommand(configs::reference, o, "m.wrl"),
            "bspmaze --strategy exhaustive --empty-leaves --balance-weight 5 --cut-weight 75 -- m.wrl");
  EXPECT_EQ(shellWord("plain/name-1.wrl"), "plain/name-1.wrl");
  // An empty file name becomes '' so the shell still passes one argument.
  EXPECT_EQ(shellWord(""), "''");
}
