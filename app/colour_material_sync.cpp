#include "app/colour_material_sync.h"

#include <GL/gl.h>
#include <Inventor/Qt/viewers/SoQtViewer.h>
#include <Inventor/actions/SoGLRenderAction.h>

namespace {

void copyCurrentColourToMaterial(void*, SoGLRenderAction*) {
  // Enabling colour-material tracking loads the current colour into the
  // tracked material at once; it stays enabled, as the render action set it.
  glDisable(GL_COLOR_MATERIAL);
  glEnable(GL_COLOR_MATERIAL);
}

}  // namespace

void syncColourMaterialEachFrame(SoQtViewer* viewer) {
  viewer->getGLRenderAction()->addPreRenderCallback(copyCurrentColourToMaterial, nullptr);
}
