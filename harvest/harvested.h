// What a harvest collected, kept after the build in a compact form, so that
// the same triangles can be built again (another seed, other limits)
// without reading and traversing the file: the positions, and per vertex
// its texture coordinate, its texture record and its material, the
// materials stored once each. BspTree::harvestFrom fills the root from it
// exactly as the traversal filled it, so the tree, the emitted scene and
// the colours drawn from rand() are those of a fresh harvest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bsp/bsp_tree.h"
#include "harvest/texture.h"

struct HarvestedScene {
  std::vector<SbVec3f> points;          // three per triangle
  TexCoordStore texCoords;              // per vertex
  std::vector<int> textureIndices;      // per vertex, into textures
  std::vector<uint32_t> materialIndex;  // per vertex, into materials
  MaterialStore materials;              // the distinct vertex materials
  // The material lists as the traversal left them, when they are not one
  // entry per vertex (a harvest without triangles keeps the defaults).
  bool materialsVerbatim = false;
  std::vector<Texture> textures;  // copies; the image bytes are shared

  int triangles() const { return static_cast<int>(points.size() / 3); }
  // Memory held for the triangles, in bytes: everything but the texture
  // images, whose bytes the records share with the scene on show.
  size_t bytes() const;
  // The images' bytes, each shared copy counted once.
  size_t imageBytes() const;
};
