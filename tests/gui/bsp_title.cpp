// Prints the window title that a program would show for a scene, without a
// window: the scene is read, harvested, partitioned and emitted exactly as
// the viewer does it, with the settings of the named configuration.
//   bsp_title CONFIG SCENE     e.g. bsp_title reference scenes/bludiste.wrl
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdio>

#include "app/build_config.h"
#include "bsp/bsp_tree.h"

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
  SoVRMLImageTexture::setDelayFetchURL(FALSE);

  SoSeparator* root = new SoSeparator;
  root->ref();
  SoSeparator* loaded = new SoSeparator;
  SoFile* file = new SoFile;
  file->name = argv[2];
  loaded->addChild(file);
  root->addChild(loaded);

  BspTree* tree = new BspTree;
  applyConfig(*tree, *config);
  tree->harvest(loaded);
  loaded->ref();
  root->removeChild(loaded);
  loaded->unref();
  tree->buildScene(root);

  std::printf("Orig. poly: %i, BSP poly: %i\n", tree->origVertexCount / 3,
              tree->bspVertexCount / 3);
  root->unref();
  delete tree;
  return 0;
}
