#include "run_case.h"

#include <Inventor/SoDB.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoSeparator.h>

#include <chrono>
#include <cstdlib>

#include "app/build_config.h"
#include "bsp/bsp_tree.h"
#include "peak_memory.h"
#include "scene/bsp_switch.h"
#include "scene_census.h"
#include "tree_signature.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The harvest traverses the loaded separator and then builds at once. A
// callback node placed after the file marks the end of the traversal, so
// the two can be timed apart without touching the harvest.
struct TraversalEnd {
  Clock::time_point at;
  long peakKiB = 0;
  bool seen = false;
};

void markTraversalEnd(void* data, SoAction*) {
  auto* end = static_cast<TraversalEnd*>(data);
  end->at = Clock::now();
  end->peakKiB = peakResidentKiB();
  end->seen = true;
}

}  // namespace

CaseResult runCase(const CaseJob& job) {
  CaseResult r;
  SoDB::init();
  SoVRMLImageTexture::setDelayFetchURL(FALSE);

  // As the viewer does: the file is read when the SoFile gets its name.
  auto t = Clock::now();
  SoSeparator* loaded = new SoSeparator;
  loaded->ref();
  SoFile* file = new SoFile;
  file->name = job.file.c_str();
  loaded->addChild(file);
  r.readSeconds = secondsSince(t);
  r.kibAfterRead = peakResidentKiB();

  TraversalEnd end;
  SoCallback* marker = new SoCallback;
  marker->setCallback(markTraversalEnd, &end);
  loaded->addChild(marker);

  BspTree* tree = new BspTree;
  applyConfig(*tree, configs::reference);
  tree->splitterStrategy = job.strategy;
  tree->useReferenceSelection = job.literal;
  if (job.maxDepth > 0) tree->maxBuildDepth = job.maxDepth;
  std::srand(job.seed);  // after the constructor, which seeds from the clock

  t = Clock::now();
  tree->harvest(loaded);
  const auto built = Clock::now();
  if (!end.seen) return r;
  r.harvestSeconds = std::chrono::duration<double>(end.at - t).count();
  r.buildSeconds = std::chrono::duration<double>(built - end.at).count();
  r.selectSeconds = tree->stats.selectSeconds;
  r.kibAfterHarvest = end.peakKiB;
  r.kibAfterBuild = peakResidentKiB();
  r.triangles = tree->origVertexCount / 3;
  r.bspTriangles = tree->bspVertexCount / 3;
  r.nodes = tree->nodeCount;
  r.signature = treeSignature(*tree);

  // The viewer drops the file's graph before emitting.
  loaded->unref();

  SoSeparator* scene = new SoSeparator;
  scene->ref();
  if (job.emit) {
    t = Clock::now();
    tree->buildScene(scene);
    r.emitSeconds = secondsSince(t);
    r.kibAfterEmit = peakResidentKiB();
    const SceneCensus census = countEmitted(tree->root->switchNode);
    r.groups = census.groups;
    r.textureNodes = census.textureNodes;
  }
  scene->unref();
  delete tree;
  r.ok = true;
  return r;
}
