/*
 * Produces the scene in two forms. sceneAsInventor runs the library's write action into a memory
 * buffer that grows through realloc. sceneAsPng renders the scene once in an OffscreenContext,
 * under a headlight like the viewer's, and hands the top-down RGB pixels to encodePng. encodePng
 * calls libpng's simplified writer twice: once to learn the size, then to fill a string of that
 * size.
 */
#include "io/scene_output.h"

#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoSeparator.h>
#include <png.h>

#include <cstdlib>

#include "offscreen/offscreen_gl.h"

namespace {

// SoOutput calls this whenever the buffer fills, so the buffer may move; the memory must be
// released with free.
void* growBuffer(void* buffer, size_t size) { return std::realloc(buffer, size); }

// The viewer's background colour.
const SbColor kBackground(0.2f, 0.2f, 0.2f);

}  // namespace

std::string sceneAsInventor(SoNode* root, const char* header) {
  SoOutput out;
  // After growth this block may be gone; the pointer that getBuffer returns, not `start`, is the
  // one freed below.
  void* start = std::malloc(4096);
  out.setBuffer(start, 4096, growBuffer);
  if (header) out.setHeaderString(header);
  SoWriteAction write(&out);
  write.apply(root);
  void* buffer = nullptr;
  size_t size = 0;
  out.getBuffer(buffer, size);
  // The text is copied out before the buffer is freed.
  std::string text(static_cast<const char*>(buffer), size);
  out.resetBuffer();
  std::free(buffer);
  return text;
}

bool sceneAsPng(SoNode* root, int width, int height, std::string& png, std::string& error) {
  OffscreenContext context(width, height);
  if (!context.ok()) {
    error = "cannot render offscreen: " + context.error();
    return false;
  }
  // The viewer's transparency type.
  context.action()->setTransparencyType(SoGLRenderAction::BLEND);

  // The examiner viewer lights the scene with a headlight of its own: a
  // directional light ahead of the scene's camera, so fixed to the eye.
  SoSeparator* viewer = new SoSeparator;
  // The temporary separator is referenced so that unref can delete it and its headlight; `root`
  // survives that only through references the caller holds.
  viewer->ref();
  SoDirectionalLight* headlight = new SoDirectionalLight;
  headlight->direction.setValue(1.0f, -1.0f, -10.0f);
  viewer->addChild(headlight);
  viewer->addChild(root);

  std::vector<unsigned char> rgb;
  const bool rendered = context.render(viewer, kBackground, rgb);
  viewer->unref();
  if (!rendered) {
    error = "cannot render offscreen: " + context.error();
    return false;
  }
  return encodePng(rgb, width, height, png, error);
}

bool encodePng(const std::vector<unsigned char>& rgb, int width, int height, std::string& png,
               std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // Bytes per row with no padding, matching the rows that render gives: a width of 10 gives 30.
  const png_int_32 stride = 3 * width;
  png_alloc_size_t size = 0;
  // First the size, then the bytes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
    error = std::string("cannot encode the PNG image: ") + image.message;
    png_image_free(&image);
    return false;
  }
  png.assign(size, '\0');
  if (!png_image_write_to_memory(&image, &png[0], &size, 0, rgb.data(), stride, nullptr)) {
    error = std::string("cannot encode the PNG image: ") + image.message;
    png_image_free(&image);
    return false;
  }
  // The second call sets `size` to the bytes actually written, and the string is trimmed to that.
  png.resize(size);
  png_image_free(&image);
  return true;
}
