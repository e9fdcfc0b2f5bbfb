/*
 * Turns a HarvestState into a byte stream, rebuilds one from that stream, and deep-copies one.
 * writeHarvest writes, in order: the point count and raw points, eight length-prefixed lists, a
 * table of distinct images, and then each texture's size, components and image id. readHarvest
 * reads back in that same order. It charges every declared count against a byte budget before
 * allocating, then checks that list lengths match the point count and that ids and indices are in
 * range. Both readHarvest and copyHarvest begin with startHarvest, so the new state starts from
 * the same defaults as a traversal.
 */
#include "harvest/harvest_wire.h"

#include <Inventor/nodes/SoCoordinate3.h>

#include <map>
#include <vector>

#include "harvest/texture.h"

namespace {

template <typename T>
bool put(ByteSink& out, const T& value) {
  return out.write(&value, sizeof value);
}

template <typename T>
bool putList(ByteSink& out, const std::vector<T>& list) {
  const uint64_t n = list.size();
  // Elements go out as raw bytes after a uint64_t count; an empty list writes only its count and
  // never touches data().
  return put(out, n) && (n == 0 || out.write(list.data(), n * sizeof(T)));
}

template <typename T>
bool get(ByteSource& in, T& value) {
  return in.read(&value, sizeof value);
}

// Reads a list length and checks it against what may still be received.
struct Budget {
  uint64_t left;
  std::string& why;
  bool take(uint64_t count, uint64_t each, const char* what) {
    // Dividing instead of multiplying avoids overflow: with left 100 and each 12, count 9 exceeds
    // 100/12 = 8 and is refused, while count 8 passes and leaves 4; zero-sized elements always
    // pass.
    if (each != 0 && count > left / each) {
      why = std::string("the reader's answer holds too many ") + what;
      return false;
    }
    left -= count * each;
    return true;
  }
};

template <typename T>
bool getList(ByteSource& in, std::vector<T>& list, Budget& budget, const char* what) {
  uint64_t n = 0;
  // The budget is charged before resize, so a huge declared count is refused without allocating.
  if (!get(in, n) || !budget.take(n, sizeof(T), what)) return false;
  list.resize(n);
  return n == 0 || in.read(list.data(), n * sizeof(T));
}

}  // namespace

bool writeHarvest(ByteSink& out, const HarvestState& h) {
  const uint64_t points = h.coordCount;
  if (!put(out, points) ||
      (points > 0 && !out.write(h.harvestCoords->point.getValues(0), points * sizeof(SbVec3f))))
    return false;
  const MaterialStore& m = h.harvestMaterial;
  if (!putList(out, m.ambientColor) || !putList(out, m.diffuseColor) ||
      !putList(out, m.specularColor) || !putList(out, m.emissiveColor) ||
      !putList(out, m.shininess) || !putList(out, m.transparency) ||
      !putList(out, h.harvestTexCoords) || !putList(out, h.harvestTextureIndices))
    return false;

  // Each shared image once, in the order of first use; records name theirs.
  std::map<const std::vector<unsigned char>*, int64_t> imageIds;
  std::vector<const std::vector<unsigned char>*> images;
  // emplace inserts a pointer only the first time, so its id is its position in images and later
  // records that share it reuse that id.
  for (const Texture* t : h.textures)
    if (t->pixels && imageIds.emplace(t->pixels.get(), images.size()).second)
      images.push_back(t->pixels.get());
  if (!put(out, uint64_t(images.size()))) return false;
  for (const std::vector<unsigned char>* image : images)
    if (!putList(out, *image)) return false;
  if (!put(out, uint64_t(h.textures.size()))) return false;
  for (const Texture* t : h.textures) {
    const int32_t shape[3] = {t->size[0], t->size[1], t->components};
    // A record with no pixels is written with id -1, which the reader accepts only when the
    // texture holds zero bytes.
    const int64_t id = t->pixels ? imageIds[t->pixels.get()] : -1;
    if (!out.write(shape, sizeof shape) || !put(out, id)) return false;
  }
  return true;
}

std::shared_ptr<HarvestState> readHarvest(ByteSource& in, uint64_t maxBytes, std::string& why) {
  auto h = std::make_shared<HarvestState>();
  startHarvest(*h);
  Budget budget{maxBytes, why};
  // Only the first reason is kept, so a message already set by Budget is not overwritten.
  auto broken = [&](const char* what) {
    if (why.empty()) why = std::string("the reader's answer is malformed (") + what + ")";
    return nullptr;
  };

  uint64_t points = 0;
  if (!get(in, points) || !budget.take(points, sizeof(SbVec3f), "points")) return broken("points");
  // Points come in whole triangles and must fit the int that setNum and coordCount take.
  if (points % 3 != 0 || points > uint64_t(INT32_MAX)) return broken("point count");
  SoMFVec3f& field = h->harvestCoords->point;
  field.setNum(static_cast<int>(points));
  if (points > 0) {
    // Reads straight into the field's storage; finishEditing runs even when the read fails, so the
    // field is never left mid-edit.
    SbVec3f* values = field.startEditing();
    const bool ok = in.read(values, points * sizeof(SbVec3f));
    field.finishEditing();
    if (!ok) return broken("points");
  }
  h->coordCount = static_cast<int>(points);

  MaterialStore& m = h->harvestMaterial;
  if (!getList(in, m.ambientColor, budget, "colours") ||
      !getList(in, m.diffuseColor, budget, "colours") ||
      !getList(in, m.specularColor, budget, "colours") ||
      !getList(in, m.emissiveColor, budget, "colours") ||
      !getList(in, m.shininess, budget, "materials") ||
      !getList(in, m.transparency, budget, "materials") ||
      !getList(in, h->harvestTexCoords, budget, "texture coordinates") ||
      !getList(in, h->harvestTextureIndices, budget, "texture indices"))
    return broken("lists");
  // Every vertex has one entry in each list; the three lists that start
  // with a default entry keep it when there is no vertex.
  const uint64_t atLeastOne = points > 0 ? points : 1;
  if (m.diffuseColor.size() != points || m.specularColor.size() != points ||
      m.emissiveColor.size() != points || m.ambientColor.size() != atLeastOne ||
      m.shininess.size() != atLeastOne || m.transparency.size() != atLeastOne ||
      h->harvestTexCoords.size() != points || h->harvestTextureIndices.size() != points)
    return broken("list lengths");

  uint64_t imageCount = 0;
  if (!get(in, imageCount) || !budget.take(imageCount, sizeof(uint64_t), "images"))
    return broken("images");
  std::vector<std::shared_ptr<const std::vector<unsigned char>>> images;
  for (uint64_t i = 0; i < imageCount; i++) {
    auto image = std::make_shared<std::vector<unsigned char>>();
    if (!getList(in, *image, budget, "image bytes")) return broken("images");
    images.push_back(std::move(image));
  }
  uint64_t records = 0;
  // There can be no more records than vertices, and each record is charged at sizeof(Texture)
  // against what may still be received.
  if (!get(in, records) || records > points || !budget.take(records, sizeof(Texture), "textures"))
    return broken("texture records");
  for (uint64_t r = 0; r < records; r++) {
    int32_t shape[3];
    int64_t id = 0;
    if (!in.read(shape, sizeof shape) || !get(in, id)) return broken("texture records");
    Texture* t = new Texture;
    h->textures.push_back(t);
    t->size.setValue(static_cast<short>(shape[0]), static_cast<short>(shape[1]));
    t->components = shape[2];
    // Sizes pass through short; a width such as 70000 comes back different after the cast and is
    // refused.
    if (t->size[0] != shape[0] || t->size[1] != shape[1]) return broken("texture size");
    if (id >= 0) {
      // The id must name a received image whose length equals the record's byteCount and is not
      // zero; records naming one id share one buffer.
      if (uint64_t(id) >= images.size() || images[id]->size() != t->byteCount() ||
          t->byteCount() == 0)
        return broken("texture image");
      t->pixels = images[id];
      t->image = t->pixels->data();
    } else if (id != -1 || t->byteCount() != 0) {
      return broken("texture image");
    }
  }
  h->textureCount = static_cast<int>(records);
  // Every vertex's texture index must name one of the records just read.
  for (int index : h->harvestTextureIndices)
    if (index < 0 || uint64_t(index) >= records) return broken("texture index");
  return h;
}

std::shared_ptr<HarvestState> copyHarvest(const HarvestState& from) {
  auto h = std::make_shared<HarvestState>();
  startHarvest(*h);
  SoMFVec3f& field = h->harvestCoords->point;
  // Copies exactly coordCount points from the source field.
  field.setValues(0, from.coordCount, from.harvestCoords->point.getValues(0));
  h->coordCount = from.coordCount;
  h->harvestMaterial = from.harvestMaterial;
  h->harvestTexCoords = from.harvestTexCoords;
  h->harvestTextureIndices = from.harvestTextureIndices;
  // Each record is copied with Texture's copy constructor.
  for (const Texture* t : from.textures) h->textures.push_back(new Texture(*t));
  h->textureCount = from.textureCount;
  return h;
}
