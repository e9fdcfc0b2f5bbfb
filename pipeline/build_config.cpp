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
  // The weights and costs are no configuration's: they change only when
  // given.
  if (overrides.balanceWeight) tree.heuristic.balanceWeight = *overrides.balanceWeight;
  if (overrides.cutWeight) tree.heuristic.cutWeight = *overrides.cutWeight;
  if (overrides.sahTraversalCost) tree.sah.traversal = *overrides.sahTraversalCost;
  if (overrides.sahIntersectionCost) tree.sah.intersection = *overrides.sahIntersectionCost;
  if (overrides.sahStop) tree.sah.stop = true;
  if (overrides.emptyLeaves) {
    // Only the ceiling every build has bounds the depth, unless one is given.
    tree.emptyLeaves = true;
    tree.maxBuildDepth = overrides.maxDepth ? *overrides.maxDepth : kMaxBuildDepthLimit;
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
