// Cutting a spanning triangle into pieces on either side of a plane.
#include <Inventor/SbLine.h>

#include <cmath>

#include "bsp/bsp_tree.h"

namespace {

// Every per-vertex attribute but the texture index, which a piece takes
// from the triangle it was cut from.
struct VertexAttributes {
  SbColor ambient, diffuse, specular, emissive;
  float shininess, transparency;
  SbVec2f texCoord;
};

VertexAttributes attributesAt(const BspNode& node, int i) {
  const MaterialStore& m = node.materials;
  return {m.ambientColor[i], m.diffuseColor[i], m.specularColor[i], m.emissiveColor[i],
          m.shininess[i],    m.transparency[i], node.texCoords[i]};
}

// Attributes a fraction t of the way from `from` to `to`: colours and the
// texture coordinate in single precision, shininess and transparency in
// double precision.
VertexAttributes interpolate(const VertexAttributes& from, const VertexAttributes& to, float t) {
  const float s = 1 - t;
  auto colour = [&](const SbColor& a, const SbColor& b) {
    return SbColor(SbVec3f(s * SbVec3f(a) + t * SbVec3f(b)));
  };
  auto scalar = [&](float a, float b) {
    return static_cast<float>((1.0 - double(t)) * double(a) + double(t) * double(b));
  };
  return {colour(from.ambient, to.ambient),   colour(from.diffuse, to.diffuse),
          colour(from.specular, to.specular), colour(from.emissive, to.emissive),
          scalar(from.shininess, to.shininess), scalar(from.transparency, to.transparency),
          s * from.texCoord + t * to.texCoord};
}

struct PieceVertex {
  const SbVec3f* point;
  const VertexAttributes* attributes;
};

void appendPiece(BspNode* child, const PieceVertex (&v)[3], const BspNode& node, int index) {
  MaterialStore& m = child->materials;
  for (const PieceVertex& pv : v) {
    child->triangles.push_back(pv.point);
    const VertexAttributes& a = *pv.attributes;
    m.ambientColor.push_back(a.ambient);
    m.diffuseColor.push_back(a.diffuse);
    m.specularColor.push_back(a.specular);
    m.emissiveColor.push_back(a.emissive);
    m.shininess.push_back(a.shininess);
    m.transparency.push_back(a.transparency);
    child->texCoords.push_back(a.texCoord);
  }
  // Every piece keeps the three texture indices of the original triangle.
  for (int k = 0; k < 3; ++k) child->textureIndices.push_back(node.textureIndices[index + k]);
}

}  // namespace

bool hasArea(const SbVec3f* a, const SbVec3f* b, const SbVec3f* c) {
  if (!isUsablePoint(*a) || !isUsablePoint(*b) || !isUsablePoint(*c)) return false;
  const double u[3] = {double((*b)[0]) - (*a)[0], double((*b)[1]) - (*a)[1], double((*b)[2]) - (*a)[2]};
  const double v[3] = {double((*c)[0]) - (*a)[0], double((*c)[1]) - (*a)[1], double((*c)[2]) - (*a)[2]};
  return u[1] * v[2] - u[2] * v[1] != 0 || u[2] * v[0] - u[0] * v[2] != 0 || u[0] * v[1] - u[1] * v[0] != 0;
}

SbVec3f BspTree::intersectLine(const SbVec3f* a, const SbVec3f* b, const SbPlane& plane) const {
  SbVec3f hit;
  if (plane.intersect(SbLine(*a, *b), hit)) {
    // An edge that lies within rounding of the plane can meet it anywhere
    // along its line, far beyond its ends; a crossing point must stay on
    // the edge, or the pieces would reach outside the triangle.
    const SbVec3f edge = *b - *a;
    const float along = (hit - *a).dot(edge);
    if (along >= 0.0f && along <= edge.dot(edge)) return hit;
  }
  // Only an edge lying within rounding of the plane misses it: its end
  // nearer the plane is as good a crossing point as any.
  return std::fabs(plane.getDistance(*a)) <= std::fabs(plane.getDistance(*b)) ? *a : *b;
}

void BspTree::splitTriangle(BspNode* node, const SbVec3f* const points[3], int index,
                            BspNode* front, BspNode* back) {
  const SbPlane plane = trianglePlane(node->triangles, node->splitIndex);

  int frontCount = 0, lastFront = 0, lastBack = 0;
  for (int k = 0; k < 3; ++k) {
    if (classifyPoint(plane, points[k]) == FRONT) {
      ++frontCount;
      lastFront = k;
    } else {
      lastBack = k;
    }
  }
  // The lone vertex L is the one on its side; N1 and N2 follow it in the
  // triangle's own cyclic order.
  const bool oneFront = frontCount == 1;
  const int l = oneFront ? lastFront : lastBack;
  const int n1 = (l + 1) % 3, n2 = (l + 2) % 3;
  const SbVec3f* L = points[l];
  const SbVec3f* N1 = points[n1];
  const SbVec3f* N2 = points[n2];

  const SbVec3f* vOne = newPoint(intersectLine(L, N1, plane));
  const SbVec3f* vTwo = newPoint(intersectLine(N2, L, plane));

  // Fractions of the way from L along each edge.
  const float dOneL = (*vOne - *L).length();
  const float t1 = dOneL / (dOneL + (*vOne - *N1).length());
  const float dTwoL = (*vTwo - *L).length();
  const float t2 = dTwoL / (dTwoL + (*vTwo - *N2).length());

  const VertexAttributes aL = attributesAt(*node, index + l);
  const VertexAttributes aN1 = attributesAt(*node, index + n1);
  const VertexAttributes aN2 = attributesAt(*node, index + n2);
  const VertexAttributes aOne = interpolate(aL, aN1, t1);
  const VertexAttributes aTwo = interpolate(aL, aN2, t2);

  bspVertexCount -= 3;
  ++stats.trianglesSplit;

  const PieceVertex pL{L, &aL}, pN1{N1, &aN1}, pN2{N2, &aN2}, pOne{vOne, &aOne}, pTwo{vTwo, &aTwo};
  struct Piece {
    BspNode* child;
    PieceVertex v[3];
  };
  // Every piece keeps the winding of (L, N1, N2).
  const Piece pieces[2][3] = {
      // one vertex behind: a quadrilateral in front, a triangle behind
      {{front, {pOne, pN1, pTwo}}, {front, {pN1, pN2, pTwo}}, {back, {pOne, pTwo, pL}}},
      // one vertex in front: a triangle in front, a quadrilateral behind
      {{front, {pL, pOne, pTwo}}, {back, {pOne, pN1, pN2}}, {back, {pN2, pTwo, pOne}}},
  };
  for (const Piece& piece : pieces[oneFront ? 1 : 0]) {
    // An empty-leaf build keeps the slivers too (see BspTree::emptyLeaves):
    // dropping one leaves a crack in a wall that would open a portal.
    if (!isProperTriangle(piece.v[0].point, piece.v[1].point, piece.v[2].point) &&
        !(emptyLeaves && hasArea(piece.v[0].point, piece.v[1].point, piece.v[2].point)))
      continue;
    appendPiece(piece.child, piece.v, *node, index);
    bspVertexCount += 3;
    ++stats.piecesStored;
  }
}
