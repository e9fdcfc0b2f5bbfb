// The whole headless pipeline on a loaded scene (harvest, build, emission,
// overlay, view-all) and the checks that hold for any input: nothing lost,
// nothing invented, nothing non-finite in what is shown.
#pragma once

#include <Inventor/SbBox.h>

#include <memory>
#include <set>
#include <string>

#include "bsp/bsp_tree.h"
#include "pipeline/pipeline.h"

class SoNode;
class SoPerspectiveCamera;
class SoSeparator;
struct BuildConfig;

// What a plain callback-action traversal finds in a subgraph, counted
// independently of the harvest.
struct SceneCensus {
  long triangles = 0;
  long texturedTriangles = 0;   // an image with at least one component in effect
  long nonFiniteTriangles = 0;  // a corner with a NaN or infinite coordinate
  long properTriangles = 0;     // isProperTriangle in reported vertex order
  double properArea = 0;        // summed area of those, in double
  SbBox3f finiteBox;            // every finite corner
  std::set<std::string> images;  // digests of the distinct images in effect
};
SceneCensus takeCensus(SoNode* node);

// Initialises the library the way the programs do (VRML image textures
// fetched while reading) and reads `file` through an SoFile, as the viewer
// does. The separator is returned referenced.
SoSeparator* loadSceneAsViewer(const std::string& file);

// One tree with its displayed scene (root and camera of its own).
using PipelineRun = BuiltScene;

// A tree set up with `config`, the generator reseeded with `seed` after the
// tree's constructor, harvested from `loaded` (which is left untouched).
std::unique_ptr<PipelineRun> harvestWith(SoNode* loaded, const BuildConfig& config, unsigned seed);
// The same with explicit parameters and the reference emission style.
std::unique_ptr<PipelineRun> harvestWith(SoNode* loaded, int strategy, bool showPlanes,
                                         unsigned seed);
// buildScene into the run's root, then the camera's viewAll as the viewer does.
void emitScene(PipelineRun& run);

// What the checks found, for case-specific assertions.
struct PipelineSummary {
  long drawn = 0;            // triangles of all draw sets
  long texturedDrawn = 0;    // of those, with a non-empty texture record
  long leaves = 0, innerNodes = 0;
  SceneCensus emitted;       // census of the emitted switch hierarchy
  SbBox3f shownBox;          // bounding box of the whole displayed scene
  int overlayFaces = 0;
  bool overlayAttached = false;
};

// Every invariant of a finished run, as gtest expectations: counts add up,
// draw sets are proper, finite and inside the harvested geometry, area is
// conserved, the emitted groups hold exactly the draw sets (with their
// textures where the configuration has textures), the overlay has two
// faces per inner node, and the displayed bounding box and the camera are
// finite.
PipelineSummary checkPipeline(const PipelineRun& run, const SceneCensus& census);

// A digest of an image, "WxHxC:hash".
std::string imageDigest(const unsigned char* bytes, int width, int height, int components);
