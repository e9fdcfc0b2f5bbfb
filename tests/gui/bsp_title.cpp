// Prints the window title that a program would show for a scene, without a
// window: the scene goes through the pipeline the viewer runs, with the
// settings of the named configuration.
//   bsp_title CONFIG SCENE     e.g. bsp_title reference scenes/bludiste.wrl
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/nodekits/SoNodeKit.h>

#include <cstdio>

#include "bsp/bsp_tree.h"
#include "pipeline/pipeline.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CONFIG SCENE\n", argv[0]);
    return 2;
  }
  const BuildConfig* config = findConfig(argv[1]);
  if (config == nullptr) {
    std::fprintf(stderr, "%s: no configuration \"%s\"\n", argv[0], argv[1]);
    return 2;
  }

  // What the window binding's initialisation sets up.
  SoDB::init();
  SoNodeKit::init();
  SoInteraction::init();

  PipelineSettings settings;
  settings.config = config;
  const std::unique_ptr<BuiltScene> built = runPipeline(argv[2], settings);
  const BspTree* tree = built->tree.get();

  std::printf("Orig. poly: %i, BSP poly: %i\n", tree->origVertexCount / 3,
              tree->bspVertexCount / 3);
  return 0;
}
