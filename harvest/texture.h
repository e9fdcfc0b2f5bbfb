// Texture records and the harvest's accumulators.
#pragma once

#include <Inventor/SbVec2s.h>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "bsp/bsp_tree.h"

class SoCoordinate3;
class SoNode;

// Identity of a library image (or of a record's shared bytes): address,
// width, height, components.
using ImageKey = std::tuple<const unsigned char*, int, int, int>;

// One captured texture image: width x height x components bytes in the
// library's SoSFImage layout (rows bottom-up). components == 0 and size 0x0
// stand for "no texture". Records that show the same library image share
// one copy of its bytes.
struct Texture {
  const unsigned char* image = nullptr;
  SbVec2s size{0, 0};
  int components = 0;
  std::shared_ptr<const std::vector<unsigned char>> pixels;  // owns `image`

  // Bytes of the image, computed in a wide unsigned type.
  uint64_t byteCount() const;
};

// Everything one harvest accumulates; one per BspTree.
struct HarvestState {
  HarvestState();
  ~HarvestState();
  HarvestState(const HarvestState&) = delete;
  HarvestState& operator=(const HarvestState&) = delete;

  SoCoordinate3* harvestCoords = nullptr;  // referenced; positions, three per triangle
  // While the traversal runs, harvestCoords->point is grown geometrically
  // and written through this cursor; its length is trimmed to coordCount
  // when the traversal is done.
  SbVec3f* coordWrite = nullptr;
  int coordCount = 0;
  // The per-vertex accumulators below are handed over (moved) to the
  // root's work-set stores when the traversal is done.
  MaterialStore harvestMaterial;           // six per-vertex lists
  TexCoordStore harvestTexCoords;
  std::vector<int> harvestTextureIndices;

  std::vector<Texture*> textures;  // owned; position = texture index
  int textureCount = 0;
  const SoNode* lastShape = nullptr;  // compared by address only

  // Shared image copies, keyed by the library's image address, size and
  // components while one traversal runs.
  std::map<ImageKey, std::shared_ptr<const std::vector<unsigned char>>> imageCache;

  // One reference on the root switch for as long as the tree lives, so a
  // tree whose scene is never built does not leak its switch hierarchy.
  SoNode* rootSwitchRef = nullptr;
};

// Sets the accumulators of `h` up as a harvest starts: a new, referenced,
// empty coordinate store, and the material lists as a new SoMaterial leaves
// them after emptying diffuse, specular and emissive.
void startHarvest(HarvestState& h);
