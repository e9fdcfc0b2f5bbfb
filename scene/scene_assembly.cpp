/*
 * Builds the fixed top of the displayed scene and loads a scene file under its own separator. For
 * a regular file, its first bytes decide between the library's SoFile reader and the model
 * importer. While SoFile reads, the library's global read-error handler is swapped for
 * collectReadError, which keeps the first message for the caller's problem line and still forwards
 * every error. The previous handler is restored straight after the read.
 */
#include "scene/scene_assembly.h"

#include <Inventor/nodes/SoFile.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoPointLight.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShapeHints.h>

#include <Inventor/errors/SoReadError.h>
#include <Inventor/misc/SoChildList.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bsp/bsp_tree.h"
#include "scene/import/model_import.h"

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

struct ReadErrors {
  SoErrorCB* previous;
  void* previousData;
  std::string first;
};

// Only the first error is kept. Its trailing newlines are cut and inner ones turned to spaces so
// the problem stays on one line; "bad token\n\n" becomes "bad token".
void collectReadError(const SoError* error, void* data) {
  auto* errors = static_cast<ReadErrors*>(data);
  if (errors->first.empty()) {
    errors->first = error->getDebugString().getString();
    const size_t newline = errors->first.find_last_not_of("\n");
    errors->first.erase(newline == std::string::npos ? 0 : newline + 1);
    std::replace(errors->first.begin(), errors->first.end(), '\n', ' ');
  }
  // Each error still reaches the handler installed before, or goes to stderr when there was none.
  if (errors->previous)
    errors->previous(error, errors->previousData);
  else
    std::fprintf(stderr, "%s\n", error->getDebugString().getString());
}

bool isRegularFile(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why `file` cannot be opened as a file, or "" when it can.
std::string unopenable(const std::string& file, std::string& head) {
  struct stat st;
  // A failing stat, as for a missing file, gives the system's reason text.
  if (stat(file.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  // A FIFO or a device is left to the library as before: reading its
  // first bytes here would take them from the library.
  if (!S_ISREG(st.st_mode)) return "";
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::strerror(errno);
  char buf[16];
  // Up to 16 bytes go into head for the content check; an empty file leaves head empty.
  head.assign(buf, std::fread(buf, 1, sizeof buf, f));
  std::fclose(f);
  return "";
}

}  // namespace

SoSeparator* loadSceneFile(const std::string& file, std::string* problem) {
  if (problem) problem->clear();
  SoSeparator* loaded = new SoSeparator;
  auto fail = [&](const std::string& reason) {
    if (problem) *problem = "cannot read scene file \"" + file + "\": " + reason;
  };

  std::string head;
  // An empty name skips the checks and, since no name is set below, yields an empty SoFile.
  const std::string cannotOpen = file.empty() ? "" : unopenable(file, head);
  if (!cannotOpen.empty()) {
    fail(cannotOpen);
    // An empty SoFile keeps the returned separator shaped as on success.
    loaded->addChild(new SoFile);
    return loaded;
  }

  // head is only filled for a regular file, so FIFOs and devices always go to the library's
  // reader.
  if (!file.empty() && isRegularFile(file) && readerForContent(head) == SceneReader::Assimp) {
    std::string reason;
    bool unknownFormat = false;
    if (SoSeparator* model = importModel(file, reason, unknownFormat)) {
      loaded->addChild(model);
    } else {
      fail(reason);
      loaded->addChild(new SoFile);
    }
    return loaded;
  }

  ReadErrors errors{SoReadError::getHandlerCallback(), SoReadError::getHandlerData(), {}};
  SoReadError::setHandlerCallback(collectReadError, &errors);
  SoFile* sceneFile = new SoFile;
  // Setting the name makes the library read the file.
  if (!file.empty()) sceneFile->name = file.c_str();
  // Restored right after the read, so later reads report only to the previous handler.
  SoReadError::setHandlerCallback(errors.previous, errors.previousData);
  loaded->addChild(sceneFile);

  // A file the library could not parse gives an SoFile without children,
  // like an empty scene; the read error tells them apart.
  const SoChildList* children = sceneFile->getChildren();
  if (!errors.first.empty() && (children == nullptr || children->getLength() == 0))
    fail(errors.first);
  return loaded;
}

void releaseLoadedScene(SoSeparator* root, SoSeparator* loaded) {
  // The extra reference keeps loaded alive through removeChild; the unref then frees it unless
  // something else still holds it.
  loaded->ref();
  root->removeChild(loaded);
  loaded->unref();
}

std::string sceneTitle(const BspTree& tree) {
  char buf[1024];
  // Dividing the vertex counts by three gives triangle counts.
  std::snprintf(buf, sizeof buf, "Orig. poly: %i, BSP poly: %i", tree.origVertexCount / 3,
                tree.bspVertexCount / 3);
  return buf;
}
