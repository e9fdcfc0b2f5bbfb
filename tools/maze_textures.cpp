// Procedural wall and floor images. Both tile seamlessly: the patterns have
// whole periods across the image, so a repeated texture shows no seams.
#include "mazegen.h"

#include <algorithm>
#include <cmath>
#include <png.h>
#include <stdexcept>

namespace mazegen {
namespace {

// This is a pure function, so the same pixel and salt always give the same noise. Distinct salts
// give unrelated values for grain, brick shade and brick warmth.
std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t salt) {
  std::uint64_t h = (std::uint64_t(a) << 32 | b) ^ (std::uint64_t(salt) * 0x9E3779B97F4A7C15ull);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return std::uint32_t(h ^ (h >> 31));
}

// Uniform in [-1, 1].
double signedUnit(std::uint32_t h) { return double(h) / 2147483647.5 - 1.0; }

// Values are rounded to nearest and then clamped, so grain or shading beyond 0..255 saturates
// instead of wrapping.
std::uint8_t channel(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

Image blank(int size) {
  if (size < 4) throw std::invalid_argument("texture size must be at least 4");
  Image img;
  img.width = img.height = size;
  img.components = 3;
  img.pixels.resize(std::size_t(size) * size * 3);
  return img;
}

void put(Image& img, int x, int y, double r, double g, double b) {
  // Pixels are tightly packed RGB, row-major from the top, matching the three components set by
  // blank.
  std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 3];
  p[0] = channel(r);
  p[1] = channel(g);
  p[2] = channel(b);
}

}  // namespace

Image brickTexture(int size) {
  Image img = blank(size);
  const int courses = 8, bricksPerCourse = 4;
  // Mortar is at least one pixel and grows one pixel per 64 of size. At size 256, mortar = 4 px,
  // mortarY = 4*8/256 = 0.125 course and mortarX = 4*4/256 = 0.0625 brick.
  const double mortar = std::max(1.0, size / 64.0);          // pixels
  const double mortarY = mortar * courses / size;             // in course units
  const double mortarX = mortar * bricksPerCourse / size;     // in brick units

  for (int y = 0; y < size; ++y) {
    // Sampling at the pixel centre, fy runs across exactly 0..courses over the image, so the last
    // course ends at the bottom edge.
    const double fy = (y + 0.5) * courses / size;
    const int course = int(fy);
    const double inY = fy - course;
    for (int x = 0; x < size; ++x) {
      // Odd courses shift by half a brick. The modulo gives the half brick cut at the right edge
      // the same column, and hence the same shade, as the half at the left. At size 256, course 1:
      // x = 250 gives fx ≈ 4.41 (column 0), and x = 0 gives fx ≈ 0.51 (column 0).
      double fx = (x + 0.5) * bricksPerCourse / size + (course % 2 ? 0.5 : 0.0);
      const int column = int(fx) % bricksPerCourse;
      const double inX = fx - std::floor(fx);
      const double grain = 5.0 * signedUnit(hash(x, y, 1));
      // Mortar sits only at the low edge of each course and brick. The opposite edge gets its
      // mortar from the next tile or brick.
      if (inY < mortarY || inX < mortarX) {
        put(img, x, y, 178 + grain, 172 + grain, 160 + grain);
        continue;
      }
      // Each brick has its own shade; edges darken a little towards the
      // lower right, the upper left catches light.
      const std::uint32_t id = hash(column, course, 2);
      const double shade = 1.0 + 0.12 * signedUnit(id);
      const double warm = 10.0 * signedUnit(hash(column, course, 3));
      // ex and ey rescale the brick face without mortar to 0..1. The darkening test runs second,
      // so a pixel in both bands gets 0.85.
      const double ex = (inX - mortarX) / (1 - mortarX), ey = (inY - mortarY) / (1 - mortarY);
      double edge = 1.0;
      if (ex < 0.04 || ey < 0.08) edge = 1.1;
      if (ex > 0.96 || ey > 0.92) edge = 0.85;
      const double k = shade * edge;
      put(img, x, y, (152 + warm) * k + grain, (64 + warm / 3) * k + grain, 44 * k + grain);
    }
  }
  return img;
}

Image floorTexture(int size) {
  Image img = blank(size);
  const int slabs = 4;
  // At size 256: max(1, 2.67) px * 4/256 ≈ 0.042 slab.
  const double grout = std::max(1.0, size / 96.0) * slabs / size;  // in slab units

  for (int y = 0; y < size; ++y) {
    const double fy = (y + 0.5) * slabs / size;
    const int row = int(fy);
    const double inY = fy - row;
    for (int x = 0; x < size; ++x) {
      const double fx = (x + 0.5) * slabs / size;
      const int column = int(fx);
      const double inX = fx - column;
      const double grain = 4.0 * signedUnit(hash(x, y, 4));
      if (inY < grout || inX < grout) {
        put(img, x, y, 62 + grain, 58 + grain, 54 + grain);
        continue;
      }
      const double shade = 1.0 + 0.08 * signedUnit(hash(column, row, 5));
      // Only the rim just inside the grout on the upper and left sides is brightened.
      const double edge = (inX < grout + 0.03 || inY < grout + 0.03) ? 1.08 : 1.0;
      const double k = shade * edge;
      // This is a checkerboard by row + column. With an even slab count, the alternation continues
      // across the tile edge.
      if ((row + column) % 2 == 0)
        put(img, x, y, 196 * k + grain, 176 * k + grain, 134 * k + grain);  // sandstone
      else
        put(img, x, y, 98 * k + grain, 110 * k + grain, 124 * k + grain);   // slate
    }
  }
  return img;
}

void writePng(const Image& image, const std::string& path) {
  if (image.components != 3 && image.components != 4)
    throw std::invalid_argument("PNG images must have 3 or 4 components");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = image.components == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Big images (benchmark textures) favour speed: the grain makes them
  // compress poorly anyway, and the best compression takes seconds.
  if (std::size_t(image.width) * image.height > 512 * 512) png.flags |= PNG_IMAGE_FLAG_FAST;
  // The row stride is width*components bytes, with no padding between rows.
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                         image.width * image.components, nullptr);
  // The message is copied before png_image_free. The throw comes after the free, so libpng's state
  // is released on both paths.
  const std::string message = png.message;
  png_image_free(&png);
  if (!ok) throw std::runtime_error("cannot write " + path + ": " + message);
}

}  // namespace mazegen
