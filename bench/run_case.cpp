#include "run_case.h"

#include <Inventor/nodes/SoSeparator.h>

#include "bsp/bsp_tree.h"
#include "peak_memory.h"
#include "pipeline/pipeline.h"
#include "scene/bsp_switch.h"
#include "scene_census.h"
#include "tree_signature.h"

namespace {

// Peak memory after each phase, read where the phase ends.
struct MemoryWatch : PipelineObserver {
  long afterRead = 0, afterHarvest = 0, afterBuild = 0;
  void read(const LoadedScene&) override { afterRead = peakResidentKiB(); }
  void harvested(int) override { afterHarvest = peakResidentKiB(); }
  void built(const BspTree&) override { afterBuild = peakResidentKiB(); }
};

}  // namespace

CaseResult runCase(const CaseJob& job) {
  CaseResult r;
  PipelineSettings settings;
  settings.config = &configs::reference;
  settings.overrides.strategy = job.strategy;
  if (job.maxDepth > 0) settings.overrides.maxDepth = job.maxDepth;
  settings.overrides.seed = job.seed;
  settings.referenceSelection = job.literal;
  settings.emission = job.emit;

  MemoryWatch memory;
  const std::unique_ptr<BuiltScene> built = runPipeline(job.file, settings, &memory);
  const BspTree& tree = *built->tree;
  r.readSeconds = built->times.readMs / 1000;
  r.harvestSeconds = built->times.harvestMs / 1000;
  r.buildSeconds = built->times.buildMs / 1000;
  r.selectSeconds = tree.stats.selectSeconds;
  r.kibAfterRead = memory.afterRead;
  r.kibAfterHarvest = memory.afterHarvest;
  r.kibAfterBuild = memory.afterBuild;
  r.triangles = tree.origVertexCount / 3;
  r.bspTriangles = tree.bspVertexCount / 3;
  r.nodes = tree.nodeCount;
  r.signature = treeSignature(tree);
  if (job.emit) {
    r.emitSeconds = built->times.emitMs / 1000;
    r.kibAfterEmit = peakResidentKiB();
    const SceneCensus census = countEmitted(tree.root->switchNode);
    r.groups = census.groups;
    r.textureNodes = census.textureNodes;
  }
  r.ok = true;
  return r;
}
