// Proper-triangle test and side classification against a plane.
#include <Inventor/SbLine.h>

#include <cmath>

#include "bsp/bsp_tree.h"

bool isUsablePoint(const SbVec3f& p) {
  // False for NaN as well: every comparison with NaN fails.
  return std::fabs(p[0]) <= MAX_COORDINATE && std::fabs(p[1]) <= MAX_COORDINATE &&
         std::fabs(p[2]) <= MAX_COORDINATE;
}

bool isProperTriangle(const SbVec3f* a, const SbVec3f* b, const SbVec3f* c) {
  // A non-finite or far too distant corner would poison planes, bounding
  // boxes and the view: such a triangle is never used.
  if (!isUsablePoint(*a) || !isUsablePoint(*b) || !isUsablePoint(*c)) return false;
  if ((*a - *b).length() < PROPER_TOLERANCE) return false;
  if ((*a - *c).length() < PROPER_TOLERANCE) return false;
  if ((*b - *c).length() < PROPER_TOLERANCE) return false;
  // Unit edge directions from a, normalised the way the library's line does.
  const SbVec3f d1 = SbLine(*a, *b).getDirection();
  const SbVec3f d2 = SbLine(*a, *c).getDirection();
  if ((d1 - d2).length() < PROPER_TOLERANCE) return false;  // same direction
  if ((d1 + d2).length() < PROPER_TOLERANCE) return false;  // opposite directions
  return true;
}

int BspTree::classifyPoint(const SbPlane& plane, const SbVec3f* point) const {
  // On the plane counts as front: there is no third answer.
  return plane.isInHalfSpace(*point) ? FRONT : BACK;
}

int BspTree::classifyTriangle(const SbPlane& plane, const SbVec3f* const vertices[3]) const {
  int front = 0, back = 0;
  for (int k = 0; k < 3; ++k) {
    if (classifyPoint(plane, vertices[k]) == FRONT)
      ++front;
    else
      ++back;
  }
  if (front == 3) return FRONT;
  if (back == 3) return BACK;
  return SPANNING;
}
