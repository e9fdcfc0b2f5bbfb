#include "scene/scene_assembly.h"

#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoPointLight.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShapeHints.h>

#include <Inventor/errors/SoReadError.h>
#include <Inventor/misc/SoChildList.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bsp/bsp_tree.h"

SoSeparator* assembleSceneRoot(SoPerspectiveCamera** cameraOut) {
  SoSeparator* root = new SoSeparator;

  SoPerspectiveCamera* camera = new SoPerspectiveCamera;
  camera->position.setValue(0.0f, 0.0f, 0.0f);
  camera->farDistance = 1000.0f;
  root->addChild(camera);

  SoPointLight* light = new SoPointLight;
  light->location.setValue(0.0f, 500.0f, 0.0f);
  root->addChild(light);

  SoShapeHints* hints = new SoShapeHints;
  hints->vertexOrdering = SoShapeHints::CLOCKWISE;
  hints->shapeType = SoShapeHints::UNKNOWN_SHAPE_TYPE;
  root->addChild(hints);

  if (cameraOut) *cameraOut = camera;
  return root;
}

namespace {

// Read errors of the library while the file is read: noted, so that a
// file the library could not parse can be told from an empty scene, and
// passed on as usual.
struct ReadErrors {
  SoErrorCB* previous = nullptr;
  void* previousData = nullptr;
  bool seen = false;
};

void noteReadError(const SoError* error, void* data) {
  ReadErrors* errors = static_cast<ReadErrors*>(data);
  errors->seen = true;
  if (errors->previous)
    errors->previous(error, errors->previousData);
  else
    std::fprintf(stderr, "%s\n", error->getDebugString().getString());
}

}  // namespace

SoSeparator* loadSceneFile(const std::string& file, std::string* problem) {
  SoFile* sceneFile = new SoFile;
  std::string why;
  struct stat info;
  const bool exists = !file.empty() && stat(file.c_str(), &info) == 0;
  if (file.empty()) {
    // Nothing to read.
  } else if (!exists) {
    why = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    why = "it is a directory";
  } else if (S_ISREG(info.st_mode) && info.st_size == 0) {
    why = "it is empty";
  }
  // Missing files and directories are left to the library, which reports
  // them itself.
  if (!file.empty()) {
    ReadErrors errors{SoReadError::getHandlerCallback(), SoReadError::getHandlerData()};
    SoReadError::setHandlerCallback(noteReadError, &errors);
    // Setting the name makes the library read the file.
    sceneFile->name = file.c_str();
    SoReadError::setHandlerCallback(errors.previous, errors.previousData);
    const SoChildList* children = sceneFile->getChildren();
    if (why.empty() && errors.seen && (children == nullptr || children->getLength() == 0))
      why = "it is not an Open Inventor (.iv) or VRML (.wrl) scene";
  }
  if (problem) {
    if (!why.empty())
      *problem = "cannot read scene file \"" + file + "\": " + why + "; the scene stays empty";
  }
  SoSeparator* loaded = new SoSeparator;
  loaded->addChild(sceneFile);
  return loaded;
}

void releaseLoadedScene(SoSeparator* root, SoSeparator* loaded) {
  loaded->ref();
  root->removeChild(loaded);
  loaded->unref();
}

std::string sceneTitle(const BspTree& tree) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "Orig. poly: %i, BSP poly: %i", tree.origVertexCount / 3,
                tree.bspVertexCount / 3);
  return buf;
}
