// Generators of odd and hostile scene files: triangle soups, coplanar and
// degenerate populations, binary and compressed Inventor, junk, textures
// of every component count, deep instancing.
#pragma once

#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3f.h>

#include <string>
#include <vector>

#include "bsp/bsp_tree.h"

namespace badscenes {

// "#Inventor V2.1 ascii" and a newline before `body`.
std::string inventorText(const std::string& body);
// One separator with the points as a face set of triangles (3 points each).
std::string trianglesText(const std::vector<SbVec3f>& points);
// One triangle drawn `count` times through an indexed face set.
std::string repeatedTriangleText(const std::vector<SbVec3f>& triangle, int count);

// Random small triangles in a 20-unit cube.
std::vector<SbVec3f> soup(int triangles, unsigned seed);
// Random triangles in one plane: y = 1, or the slanted plane below.
std::vector<SbVec3f> coplanar(int triangles, unsigned seed, bool slanted);
SbPlane slantedPlane();
// Triangles with coincident, nearly coincident or collinear corners only.
std::vector<SbVec3f> degenerate(int triangles, unsigned seed);

// The same triangles written by the library as a binary Inventor file, and
// as a gzip-compressed ASCII one.
std::string binaryInventor(const std::vector<SbVec3f>& points);
std::string gzipInventor(const std::vector<SbVec3f>& points);
// Pseudo-random bytes.
std::string junk(size_t bytes, unsigned seed);

// Ten stacked unit squares (z = 0 .. 9, 20 triangles) and one triangle
// whose first corner a projective transform turns into NaN while the other
// two lie at z = -100 and z = 50.
std::string stackWithNaNTriangle();

// Four triangles, each under its own inline image: 3x5 with 1 component,
// 5x3 with 2, 7x1 with 3, 1x9 with 4.
std::string inlineTexturesText();
// The same images as VRML 2.0 PixelTextures.
std::string pixelTexturesVrml();
// One VRML 2.0 triangle per URL, each with an ImageTexture of that URL.
std::string imageTexturesVrml(const std::vector<std::string>& urls);
// An uncompressed SGI image of 1 to 4 channels.
std::string sgiImage(int width, int height, int components);

// Shapes the library cannot generate without reading past its coordinates
// (a face set with too few coordinates, a face of one vertex, a negative
// start, a vertex property that is too short, a face made of what remains,
// indexed shapes with coordinate, texture coordinate or normal indices far
// out of range) and a triangle strip with a negative count, which it never
// finishes.
std::string malformedInventorShapes();
// VRML 2.0 face sets without coordinates, with a node of another type in
// their place, or with indices far out of range, followed by one good
// triangle.
std::string malformedVrmlShapes();

// `levels` nested definitions, each using the previous one twice: 2^levels
// instances of one triangle in a row along x, 2 units apart.
std::string doublingUses(int levels);
std::string doublingUsesVrml(int levels);

// Every leaf of a built tree.
std::vector<const BspNode*> leavesOf(const BspTree& tree);

}  // namespace badscenes
