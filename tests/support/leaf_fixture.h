// A BspTree whose nodes are assembled by hand, for emission and overlay
// tests: switches, draw sets and texture records set directly.
#pragma once

#include <Inventor/SbVec3f.h>

#include <vector>

#include "bsp/bsp_tree.h"

class SoBSPSwitch;

class HandTree {
 public:
  HandTree();  // root: a leaf with a referenced root switch

  BspTree tree;

  // A new node with its own switch, added to `parent`'s switch.
  BspNode* addChild(BspNode* parent, int flag);

  // Appends a triangle to a leaf's draw set with texture index `texture`;
  // the per-vertex materials and texture coordinates differ from vertex to
  // vertex (see vertexMaterial).
  void addLeafTriangle(BspNode* leaf, int texture, const SbVec3f& a, const SbVec3f& b,
                       const SbVec3f& c);

  // Appends a texture record: an image whose bytes are 0, 1, 2, ... offset by
  // `seed`, or an empty record when components is 0. Returns its index.
  int addTexture(int width, int height, int components, unsigned char seed = 0);
  // Appends a record that shares the bytes of record `index`.
  int addSharedTexture(int index);

  // The attributes addLeafTriangle gives to the j-th vertex it appends.
  static void vertexMaterial(int j, SbColor& ambient, SbColor& diffuse, SbColor& specular,
                             SbColor& emissive, float& shininess, float& transparency);
  static SbVec2f vertexTexCoord(int j);

 private:
  int vertices_ = 0;
};
