// The panel's nodes: text in screen space, with a shadow.
#include "explore/info_panel.h"

#include <Inventor/nodes/SoAnnotation.h>
#include <Inventor/nodes/SoBaseColor.h>
#include <Inventor/nodes/SoFont.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTranslation.h>

namespace {

// The panel lives in its own screen space: it must not count in the
// scene's bounding box, or the viewer's "view all" would take it in.
class PanelAnnotation : public SoAnnotation {
 public:
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

}  // namespace

void InfoPanel::setHelp(const std::vector<std::string>& lines, bool shown) {
  helpLines_ = lines;
  help_ = shown;
}

void InfoPanel::build(SoSeparator* layer) {
  // The panel: text in the top-left corner, over everything.
  SoAnnotation* hud = new PanelAnnotation;
  SoOrthographicCamera* hudCamera = new SoOrthographicCamera;
  hudCamera->viewportMapping = SoCamera::LEAVE_ALONE;
  hudCamera->position.setValue(0, 0, 1);
  hudCamera->height = 2;
  hudCamera->nearDistance = 0.5f;
  hudCamera->farDistance = 2;
  SoLightModel* hudLight = new SoLightModel;
  hudLight->model = SoLightModel::BASE_COLOR;
  SoFont* font = new SoFont;
  font->size = 13;
  SoTranslation* corner = new SoTranslation;
  corner->translation.setValue(-0.97f, 0.93f, 0);
  // A black copy a pixel or two down and right keeps the white text
  // readable over bright parts of the scene.
  SoSeparator* shadow = new SoSeparator;
  SoBaseColor* black = new SoBaseColor;
  black->rgb.setValue(0, 0, 0);
  SoTranslation* shift = new SoTranslation;
  shift->translation.setValue(0.004f, -0.005f, 0);
  shadow_ = new SoText2;
  shadow->addChild(black);
  shadow->addChild(shift);
  shadow->addChild(shadow_);
  SoBaseColor* white = new SoBaseColor;
  white->rgb.setValue(1, 1, 1);
  text_ = new SoText2;
  hud->addChild(hudCamera);
  hud->addChild(hudLight);
  hud->addChild(font);
  hud->addChild(corner);
  hud->addChild(shadow);
  hud->addChild(white);
  hud->addChild(text_);
  layer->addChild(hud);
}

void InfoPanel::release() {
  text_ = nullptr;
  shadow_ = nullptr;
}

void InfoPanel::write(std::vector<std::string> lines) {
  if (text_ == nullptr) return;
  if (help_) {
    if (!lines.empty()) lines.push_back("");
    lines.insert(lines.end(), helpLines_.begin(), helpLines_.end());
  }
  for (SoText2* t : {shadow_, text_}) {
    t->string.setNum(static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); i++) t->string.set1Value(static_cast<int>(i), lines[i].c_str());
  }
}
