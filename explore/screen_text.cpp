#include "explore/screen_text.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoViewportRegionElement.h>
#include <Inventor/nodes/SoAnnotation.h>
#include <Inventor/nodes/SoBaseColor.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoFont.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTranslation.h>

namespace {

// Text in its own screen space must not count in the scene's bounding
// box, or the viewer's "view all" would take it in.
class ScreenAnnotation : public SoAnnotation {
 public:
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

}  // namespace

// A translation by whole pixels, worked out for the viewport as it is
// drawn (set only when the size changed, so it causes no redraw loop).
struct ScreenText::PixelShift {
  SoTranslation* translation = nullptr;
  float right = 0, up = 0;
  static void apply(void* data, SoAction* action) {
    if (!action->isOfType(SoGLRenderAction::getClassTypeId())) return;
    PixelShift* self = static_cast<PixelShift*>(data);
    const SbVec2s size = SoViewportRegionElement::get(action->getState()).getViewportSizePixels();
    if (size[0] <= 0 || size[1] <= 0) return;
    const SbVec3f value(2.0f * self->right / size[0], 2.0f * self->up / size[1], 0);
    if (self->translation->translation.getValue() != value)
      self->translation->translation.setValue(value);
  }
};

SoOrthographicCamera* newScreenCamera() {
  SoOrthographicCamera* camera = new SoOrthographicCamera;
  camera->viewportMapping = SoCamera::LEAVE_ALONE;
  camera->position.setValue(0, 0, 1);
  camera->height = 2;
  camera->nearDistance = 0.5f;
  camera->farDistance = 2;
  return camera;
}

ScreenText::ScreenText(float x, float y, float pixelsRight, float pixelsUp) {
  SoAnnotation* hud = new ScreenAnnotation;
  SoOrthographicCamera* camera = newScreenCamera();
  SoLightModel* light = new SoLightModel;
  light->model = SoLightModel::BASE_COLOR;
  SoFont* font = new SoFont;
  font->size = kScreenFontSize;
  SoTranslation* corner = new SoTranslation;
  corner->translation.setValue(x, y, 0);
  hud->addChild(camera);
  hud->addChild(light);
  hud->addChild(font);
  hud->addChild(corner);
  if (pixelsRight != 0 || pixelsUp != 0) {
    shift_ = std::make_unique<PixelShift>();
    shift_->translation = new SoTranslation;
    shift_->right = pixelsRight;
    shift_->up = pixelsUp;
    SoCallback* measure = new SoCallback;
    measure->setCallback(PixelShift::apply, shift_.get());
    hud->addChild(measure);
    hud->addChild(shift_->translation);
  }
  // A black copy a pixel or two down and right keeps the white text
  // readable over bright parts of the scene.
  SoSeparator* shadow = new SoSeparator;
  SoBaseColor* black = new SoBaseColor;
  black->rgb.setValue(0, 0, 0);
  SoTranslation* shiftDown = new SoTranslation;
  shiftDown->translation.setValue(0.004f, -0.005f, 0);
  shadow_ = new SoText2;
  shadow->addChild(black);
  shadow->addChild(shiftDown);
  shadow->addChild(shadow_);
  SoBaseColor* white = new SoBaseColor;
  white->rgb.setValue(1, 1, 1);
  text_ = new SoText2;
  hud->addChild(shadow);
  hud->addChild(white);
  hud->addChild(text_);
  node_ = hud;
  // Held here too, so that the nodes live as long as this object whoever
  // else lets them go.
  node_->ref();
}

ScreenText::~ScreenText() {
  // The callback points into this object: it is taken out of the nodes
  // before they may outlive it.
  if (shift_) {
    for (int i = 0; i < node_->getNumChildren(); i++)
      if (node_->getChild(i)->isOfType(SoCallback::getClassTypeId()))
        static_cast<SoCallback*>(node_->getChild(i))->setCallback(nullptr, nullptr);
  }
  node_->unref();
}

void ScreenText::write(const std::vector<std::string>& lines) {
  for (SoText2* t : {shadow_, text_}) {
    t->string.setNum(static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); i++)
      t->string.set1Value(static_cast<int>(i), lines[i].c_str());
  }
}

std::vector<std::string> wrapWords(const std::string& text, size_t columns) {
  std::vector<std::string> out;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const size_t end = space == std::string::npos ? text.size() : space;
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      out.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty() || out.empty()) out.push_back(line);
  return out;
}

std::vector<std::string> ScreenText::lines() const {
  std::vector<std::string> out;
  for (int i = 0; i < text_->string.getNum(); i++) out.push_back(text_->string[i].getString());
  return out;
}
