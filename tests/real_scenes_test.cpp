// Every scene of the shared set of third-party files, through the whole
// headless pipeline in each of the five configurations. The folder is
// walked, so any scene added to it later is covered as well.
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pipeline/build_config.h"
#include "support/pipeline_check.h"

namespace fs = std::filesystem;

namespace {

bool isSceneFile(const fs::path& p) {
  const std::string name = p.filename().string();
  auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".iv") || endsWith(".wrl") || endsWith(".wrl.gz") || endsWith(".iv.gz");
}

std::vector<std::string> sharedScenes() {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(BSPMAZE_SHARED_SCENES, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file() && isSceneFile(it->path())) out.push_back(it->path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// What the set's README states about its files (Coin 4.0.0). Text
// triangles depend on the fonts found at run time: -1 there.
struct Known {
  long triangles;
  long textured;
  size_t images;
};
const std::map<std::string, Known> kKnown = {
    {"sgi-inventor-data/simple/texture.iv", {518, 518, 1}},
    {"sgi-inventor-data/simple/quadMesh.iv", {64, 0, 0}},
    {"sgi-inventor-data/simple/text3.iv", {-1, 0, 0}},
    {"sgi-inventor-data/toys/legoDog.iv", {1032, 0, 0}},
    {"castle-engine-demo-models/castle/old/vrml_2/castle.wrl", {1066, 1066, 8}},
    {"castle-engine-demo-models/vrml_1/subdir1/subdir2/texture_test.wrl", {909, 519, 1}},
    {"castle-engine-demo-models/vrml_engine_doc_simple_examples/reuse_cone.wrl", {76, 0, 0}},
    {"whitedune-docs/docs/typical_vrml_examples/ecmascript/sfimage.wrl", {76, 76, 1}},
    {"kicad-packages3d/Connector_Dsub.3dshapes/"
     "DSUB-62-HD_Male_Horizontal_P2.41x1.98mm_EdgePinOffset9.40mm.wrl",
     {94176, 0, 0}},
};

std::string relativeName(const std::string& file) {
  return fs::relative(file, BSPMAZE_SHARED_SCENES).generic_string();
}

class RealScene : public ::testing::TestWithParam<std::string> {};

TEST(RealScenes, TheSetIsThere) {
  // A missing folder would make the walk below test nothing.
  const std::vector<std::string> files = sharedScenes();
  EXPECT_GE(files.size(), kKnown.size());
  for (const auto& [name, known] : kKnown)
    EXPECT_NE(std::find(files.begin(), files.end(), std::string(BSPMAZE_SHARED_SCENES) + "/" + name),
              files.end())
        << name;
}

TEST_P(RealScene, EveryConfigurationShowsAllOfIt) {
  const std::string file = GetParam();
  SoSeparator* loaded = loadSceneAsViewer(file);
  const SceneCensus census = takeCensus(loaded);
  EXPECT_GT(census.triangles, 0) << "nothing read from " << file;

  // The census agrees with what the set's README measured; in particular
  // image textures were found and decoded.
  auto known = kKnown.find(relativeName(file));
  if (known != kKnown.end()) {
    if (known->second.triangles >= 0) {
      EXPECT_EQ(census.triangles, known->second.triangles);
    }
    EXPECT_EQ(census.texturedTriangles, known->second.textured);
    EXPECT_EQ(census.images.size(), known->second.images);
  }

  // All five trees are harvested before the file's graph goes, as each
  // program releases it right after its harvest.
  std::vector<std::unique_ptr<PipelineRun>> runs;
  for (const BuildConfig* config : configs::all) runs.push_back(harvestWith(loaded, *config, 7));
  loaded->unref();

  for (size_t i = 0; i < runs.size(); i++) {
    const BuildConfig& config = *configs::all[i];
    SCOPED_TRACE(config.name);
    PipelineRun& run = *runs[i];
    emitScene(run);
    const PipelineSummary s = checkPipeline(run, census);

    EXPECT_GT(s.drawn, 0);
    if (config.parameters.maxBuildDepth == 1) {
      // One leaf: the title shows the same number twice.
      EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
      EXPECT_EQ(s.innerNodes, 0);
    }
    // Where the program shows textures, every image of the file is shown.
    if (config.emission.texturedGroups && config.emission.attachGroups) {
      EXPECT_EQ(s.emitted.images, census.images);
    }
  }
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).filename().string();
  name = name.substr(0, std::min<size_t>(name.size(), 40));
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Shared, RealScene, ::testing::ValuesIn(sharedScenes()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealScene);

}  // namespace
