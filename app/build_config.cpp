#include "app/build_config.h"

#include <cstring>

void applyConfig(BspTree& tree, const BuildConfig& config) {
  const BuildParameters& p = config.parameters;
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
  tree.emission = config.emission;
  tree.overlay = config.overlay;
}

const BuildConfig* findConfig(const char* name) {
  if (name == nullptr) return nullptr;
  for (const BuildConfig* config : configs::all) {
    if (std::strcmp(config->name, name) == 0) return config;
  }
  return nullptr;
}
