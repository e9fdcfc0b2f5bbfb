// The one run of a scene through the program: assemble the scene root and
// read the file into it, make the tree with a configuration and overrides,
// plant the seed, harvest and build, let the file's graph go, and emit the
// partition under the root. The viewers, bspmaze-inspect, the benchmarks,
// the fuzz target and the tests all run scenes through here; they differ
// only in their observer (progress, cancelling, measurements) and in what
// they do with the result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/build_config.h"
#include "pipeline/run_options.h"

class BspTree;
class BuildProgress;
class SoNode;
class SoPerspectiveCamera;
class SoSeparator;
struct HarvestedScene;
struct HarvestState;

// Wall-clock time of each phase, in milliseconds.
struct PhaseTimes {
  double readMs = 0;     // reading the scene file
  double harvestMs = 0;  // the triangle traversal of the loaded scene
  double buildMs = 0;    // the rest of the harvest: filling the root, building
  double emitMs = 0;     // BspTree::buildScene
};

struct LoadedScene;

// What a caller hears of a run. Every call but harvested() may throw to
// stop the run; whatever was made is released on the way out, and the
// exception reaches the caller. harvested() is called from inside the
// library's traversal, where unwinding is not safe.
class PipelineObserver {
 public:
  virtual ~PipelineObserver() = default;
  // The read begins; `interruptible` is false when the library reads in
  // this process, where nothing can stop it before it ends.
  virtual void reading(const std::string& /*file*/, bool /*interruptible*/) {}
  // Every few milliseconds while a reader process reads the file (see
  // pipeline/reader_process.h); throwing ends the reader at once.
  virtual void waiting() {}
  virtual void read(const LoadedScene& /*scene*/) {}
  virtual void harvested(int /*triangles*/) {}
  // After every node is built, with the build's progress.
  virtual void nodeBuilt(const BspTree& /*tree*/, const BuildProgress& /*progress*/) {}
  virtual void built(const BspTree& /*tree*/) {}
  virtual void emitting() {}
  // Every few thousand triangles of long work between the other reports:
  // filling the tree's root, a large node's selection and partition, the
  // emission of the leaves.
  virtual void working() {}
};

// A scene file read into a new scene root: the camera, the light, the
// shape hints and the separator of what was read.
struct LoadedScene {
  LoadedScene();
  ~LoadedScene();
  LoadedScene(const LoadedScene&) = delete;
  LoadedScene& operator=(const LoadedScene&) = delete;

  std::string file;
  SoSeparator* root = nullptr;  // referenced
  SoPerspectiveCamera* camera = nullptr;
  SoSeparator* loaded = nullptr;  // the file's separator, a child of root
  double readMs = 0;
  // Why the scene is empty, in the program's words; empty when the file
  // was read (it may still hold no triangles).
  std::string problem;
  // Whether the file itself could not be read (a problem that starts
  // "cannot read scene file"), rather than read and found to hold nothing
  // to partition, such as a model of points or lines only.
  bool unreadable() const { return problem.rfind("cannot read scene file", 0) == 0; }

  // The --texture and --up changes are made to the file's graph once.
  bool adjusted = false;

  struct TraversalMarker;
  std::unique_ptr<TraversalMarker> marker;  // tells the harvest's end

  // A file read by a reader process arrives harvested: `loaded` is then
  // empty, and the build starts from this state (copied for each build
  // while the loaded scene is kept).
  std::shared_ptr<HarvestState> harvested;
  double traversalMs = 0;  // the reader's traversal
};

// How a scene file is looked at before it is read.
enum class FileCheck {
  // As the viewers read: a missing file or directory is left to the
  // library (an empty scene, its message), only files that would block the
  // reader (a FIFO, a device) are not read.
  Lenient,
  // As bspmaze-inspect reads: anything but a readable regular file is a
  // problem, and the file is not read then.
  Strict,
};

// Initialises the library as every program does before it reads a scene:
// VRML image textures are fetched while the file is read.
void initSceneLibrary();

// Reads `file` (an empty name reads nothing) into a new loaded scene, in
// this process or, as `read` says, harvested by a reader process.
// `problem` of the result says why it is empty, if it is.
std::unique_ptr<LoadedScene> loadScene(const std::string& file, FileCheck check = FileCheck::Lenient,
                                       PipelineObserver* observer = nullptr,
                                       const ReadSettings& read = ReadSettings());
// A subgraph read by other means (from memory) taken as the loaded scene;
// the node gets one more reference.
std::unique_ptr<LoadedScene> adoptScene(SoNode* node);

// The changes --texture and --up make to a file's graph before its first
// harvest: --up y puts a rotation first that turns +y into +z, and
// --texture puts a texture node first when the model has texture
// coordinates and no texture. What could not be applied is said in
// `warnings`. The pipeline makes them on a graph read here; the reader
// process on the graph it reads.
void adjustSceneGraph(SoSeparator* loaded, const std::string& texture, char up,
                      std::vector<std::string>& warnings);
// `read` with the graph changes of `overrides`, for a read in the reader.
ReadSettings readSettingsFor(const ReadSettings& read, const BuildOverrides& overrides);

// The seed a run plants: the one given, or the time in seconds, as the
// tree's constructor seeds the generator.
unsigned decideSeed(const std::optional<unsigned>& given);

struct PipelineSettings {
  const BuildConfig* config = &configs::reference;
  BuildOverrides overrides;  // the build parameters and the seed
  // Score candidates the plain way (see BspTree); for tests and benchmarks
  // that hold the fast selections to the same answers.
  bool referenceSelection = false;
  bool emission = true;  // emit the partition under the root
  // Keep the file's graph in the loaded scene, to build from it again; the
  // built scene then gets a root of its own.
  bool keepLoaded = false;
  // Keep what the harvest collected in the built scene (BuiltScene::
  // harvested), to build the same triangles again with partitionHarvested.
  bool keepHarvest = false;
  // How runPipeline reads the file.
  ReadSettings read;
};

// A partitioned scene. The root is released before the tree, which holds
// references on nodes inside it.
struct BuiltScene {
  BuiltScene() = default;
  ~BuiltScene();
  BuiltScene(const BuiltScene&) = delete;
  BuiltScene& operator=(const BuiltScene&) = delete;

  std::unique_ptr<BspTree> tree;
  // Referenced: camera, light, hints, then what buildScene added (nothing
  // when the run did not emit). The loaded scene's root, unless the run
  // kept the loaded graph.
  SoSeparator* root = nullptr;
  SoPerspectiveCamera* camera = nullptr;
  unsigned seed = 0;        // the seed planted
  bool seedGiven = false;   // false: the time
  PhaseTimes times;
  std::string file;
  // Why the scene is empty, in the program's words; empty when it is not.
  std::string problem;
  // What the run has to say about options it could not apply (--texture on
  // a model without texture coordinates, ...), one line each.
  std::vector<std::string> warnings;
  // What the harvest collected, when the run was asked to keep it; shared
  // by the scenes built from it.
  std::shared_ptr<const HarvestedScene> harvested;
};

// Harvests, builds and (unless told otherwise) emits a loaded scene.
std::unique_ptr<BuiltScene> partitionScene(LoadedScene& scene, const PipelineSettings& settings,
                                           PipelineObserver* observer = nullptr);

// Builds and emits again what the harvest of `previous` collected (kept with
// PipelineSettings::keepHarvest), without reading the file: the tree,
// title and colours are those a fresh run of the file with `settings`
// gives. The result keeps the same harvest. The read and the traversal
// take no time in its PhaseTimes.
std::unique_ptr<BuiltScene> partitionHarvested(const BuiltScene& previous,
                                               const PipelineSettings& settings,
                                               PipelineObserver* observer = nullptr);

// The whole run: loadScene, then partitionScene.
std::unique_ptr<BuiltScene> runPipeline(const std::string& file, const PipelineSettings& settings,
                                        PipelineObserver* observer = nullptr,
                                        FileCheck check = FileCheck::Lenient);
