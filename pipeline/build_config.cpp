#include "pipeline/build_config.h"

#include <cstring>

BuildParameters buildParameters(const BuildConfig& config, const BuildOverrides& overrides) {
  BuildParameters p = config.parameters;
  if (overrides.strategy) p.splitterStrategy = *overrides.strategy;
  if (overrides.maxDepth) p.maxBuildDepth = *overrides.maxDepth;
  if (overrides.minSplitVertices) p.minSplitVertices = *overrides.minSplitVertices;
  if (overrides.candidates) p.candidateCount = *overrides.candidates;
  return p;
}

void configureTree(BspTree& tree, const BuildConfig& config, const BuildOverrides& overrides) {
  const BuildParameters p = buildParameters(config, overrides);
  if (config.callsSetParameters) {
    tree.setParameters(p.maxBuildDepth, p.minSplitVertices, p.splitterStrategy, p.candidateCount,
                       p.showPlanes);
  } else {
    // The fixed builds never call setParameters: their values are constants
    // of the build operations, written straight into the fields they read.
    tree.maxBuildDepth = p.maxBuildDepth;
    tree.minSplitVertices = p.minSplitVertices;
    tree.splitterStrategy = p.splitterStrategy;
    tree.candidateCount = p.candidateCount;
    tree.showPlanes = p.showPlanes;
  }
  SceneEmission& emission = tree.emission();
  emission.style = config.emission;
  emission.overlay = config.overlay;
}

const BuildConfig* findConfig(const char* name) {
  if (name == nullptr) return nullptr;
  for (const BuildConfig* config : configs::all) {
    if (std::strcmp(config->name, name) == 0) return config;
  }
  return nullptr;
}
