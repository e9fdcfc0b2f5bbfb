#include "bsp/convex_cell.h"

#include <algorithm>
#include <cmath>

namespace {

// Twice the vector area of a polygon (Newell's sum): its length is twice
// the area, its direction the normal of a counter-clockwise turn.
Vec3d doubleVectorArea(const Vec3d* v, size_t n) {
  Vec3d s;
  for (size_t k = 0; k + 1 < n; ++k) s = s + v[k].cross(v[k + 1]);
  if (n > 0) s = s + v[n - 1].cross(v[0]);
  return s;
}

double length(const Vec3d& v) { return std::sqrt(v.dot(v)); }

// The point where the edge between a corner in front (distance dp > 0) and
// one behind (dn < 0) meets the plane, always worked out from the front
// corner, so that the two faces sharing the edge get the same point.
Vec3d crossing(const Vec3d& p, double dp, const Vec3d& n, double dn) {
  return p + (n - p) * (dp / (dp - dn));
}

// The corners on the plane ordered into the cut face, counter-clockwise
// seen from the side the plane's normal points to; near-duplicates merged.
void orderCap(std::vector<Vec3d>& cap, const Vec3d& normal, double tolerance) {
  Vec3d centre;
  for (const Vec3d& p : cap) centre = centre + p;
  centre = centre * (1.0 / double(cap.size()));
  // u: a unit direction in the plane; v = n x u.
  const Vec3d a = std::fabs(normal.x) < 0.6 ? Vec3d(1, 0, 0) : Vec3d(0, 1, 0);
  Vec3d u = normal.cross(a);
  u = u * (1.0 / length(u));
  const Vec3d v = normal.cross(u);
  // (Kept from call to call: the surface-area selection orders a cap for
  // every candidate plane.)
  thread_local std::vector<std::pair<double, Vec3d>> byAngle;
  byAngle.clear();
  for (const Vec3d& p : cap) {
    const Vec3d r = p - centre;
    byAngle.push_back({std::atan2(r.dot(v), r.dot(u)), p});
  }
  std::sort(byAngle.begin(), byAngle.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  cap.clear();
  for (const auto& e : byAngle) {
    if (!cap.empty() && length(e.second - cap.back()) <= tolerance) continue;
    cap.push_back(e.second);
  }
  while (cap.size() > 1 && length(cap.front() - cap.back()) <= tolerance) cap.pop_back();
}

}  // namespace

CellPlane CellSpace::plane(const SbPlane& p) const {
  return plane(p.getNormal()[0], p.getNormal()[1], p.getNormal()[2], p.getDistanceFromOrigin());
}

CellPlane CellSpace::plane(float nx, float ny, float nz, float d) const {
  CellPlane c;
  c.n = Vec3d(nx, ny, nz);
  c.d = double(d) - c.n.dot(origin);
  return c;
}

ConvexCell ConvexCell::box(const Vec3d& lo, const Vec3d& hi) {
  const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  ConvexCell c;
  c.corners_ = {
      {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0},  // -x
      {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1},  // +x
      {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1},  // -y
      {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0},  // +y
      {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0},  // -z
      {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1},  // +z
  };
  c.faceStart_ = {0, 4, 8, 12, 16, 20, 24};
  return c;
}

void ConvexCell::split(const CellPlane& plane, double tolerance, ConvexCell& front, ConvexCell& back) const {
  front = ConvexCell();
  back = ConvexCell();
  if (empty()) return;
  bool anyFront = false, anyBack = false;
  for (const Vec3d& p : corners_) {
    const double d = plane.distance(p);
    anyFront = anyFront || d > tolerance;
    anyBack = anyBack || d < -tolerance;
  }
  if (!anyBack) {
    front = *this;
    return;
  }
  if (!anyFront) {
    back = *this;
    return;
  }
  std::vector<Vec3d> cap;
  std::vector<double> dist;
  front.faceStart_.push_back(0);
  back.faceStart_.push_back(0);
  for (size_t f = 0; f < faces(); ++f) {
    const Vec3d* v = faceBegin(f);
    const size_t n = faceSize(f);
    dist.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const double d = plane.distance(v[k]);
      dist[k] = d > tolerance ? d : d < -tolerance ? d : 0.0;
    }
    const size_t frontBefore = front.corners_.size(), backBefore = back.corners_.size();
    for (size_t k = 0; k < n; ++k) {
      const size_t next = (k + 1) % n;
      const double a = dist[k], b = dist[next];
      if (a >= 0) front.corners_.push_back(v[k]);
      if (a <= 0) back.corners_.push_back(v[k]);
      if (a == 0) cap.push_back(v[k]);
      if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
        const Vec3d p = a > 0 ? crossing(v[k], a, v[next], b) : crossing(v[next], b, v[k], a);
        front.corners_.push_back(p);
        back.corners_.push_back(p);
        cap.push_back(p);
      }
    }
    // A face keeps its part on a side only when it has area there.
    if (front.corners_.size() - frontBefore >= 3)
      front.faceStart_.push_back(front.corners_.size());
    else
      front.corners_.resize(frontBefore);
    if (back.corners_.size() - backBefore >= 3)
      back.faceStart_.push_back(back.corners_.size());
    else
      back.corners_.resize(backBefore);
  }
  orderCap(cap, plane.n, tolerance);
  if (cap.size() >= 3) {
    // Outward: -n for the front part, +n for the back part.
    back.corners_.insert(back.corners_.end(), cap.begin(), cap.end());
    back.faceStart_.push_back(back.corners_.size());
    front.corners_.insert(front.corners_.end(), cap.rbegin(), cap.rend());
    front.faceStart_.push_back(front.corners_.size());
  }
}

// The same walk as split(), face by face with the same corners in the same
// order, but each part's face is only summed into its area, not kept: the
// areas are those of split()'s parts to the last bit. Buffers are kept
// from call to call (the surface-area selection asks for every candidate).
void ConvexCell::splitAreas(const CellPlane& plane, double tolerance, double& frontArea, double& backArea) const {
  frontArea = backArea = 0;
  if (empty()) return;
  thread_local std::vector<double> dist;
  thread_local std::vector<Vec3d> frontFace, backFace, cap, reversedCap;
  dist.resize(corners_.size());
  bool anyFront = false, anyBack = false;
  for (size_t k = 0; k < corners_.size(); ++k) {
    const double d = plane.distance(corners_[k]);
    anyFront = anyFront || d > tolerance;
    anyBack = anyBack || d < -tolerance;
    dist[k] = d > tolerance ? d : d < -tolerance ? d : 0.0;
  }
  if (!anyBack) {
    frontArea = area();
    return;
  }
  if (!anyFront) {
    backArea = area();
    return;
  }
  cap.clear();
  double front = 0, back = 0;
  for (size_t f = 0; f < faces(); ++f) {
    const Vec3d* v = faceBegin(f);
    const double* dv = &dist[faceStart_[f]];
    const size_t n = faceSize(f);
    frontFace.clear();
    backFace.clear();
    for (size_t k = 0; k < n; ++k) {
      const size_t next = k + 1 < n ? k + 1 : 0;
      const double a = dv[k], b = dv[next];
      if (a >= 0) frontFace.push_back(v[k]);
      if (a <= 0) backFace.push_back(v[k]);
      if (a == 0) cap.push_back(v[k]);
      if ((a > 0 && b < 0) || (a < 0 && b > 0)) {
        const Vec3d p = a > 0 ? crossing(v[k], a, v[next], b) : crossing(v[next], b, v[k], a);
        frontFace.push_back(p);
        backFace.push_back(p);
        cap.push_back(p);
      }
    }
    if (frontFace.size() >= 3) front += length(doubleVectorArea(frontFace.data(), frontFace.size()));
    if (backFace.size() >= 3) back += length(doubleVectorArea(backFace.data(), backFace.size()));
  }
  orderCap(cap, plane.n, tolerance);
  if (cap.size() >= 3) {
    back += length(doubleVectorArea(cap.data(), cap.size()));
    reversedCap.assign(cap.rbegin(), cap.rend());
    front += length(doubleVectorArea(reversedCap.data(), reversedCap.size()));
  }
  frontArea = front / 2;
  backArea = back / 2;
}

double ConvexCell::area() const {
  double a = 0;
  for (size_t f = 0; f < faces(); ++f) a += length(doubleVectorArea(faceBegin(f), faceSize(f)));
  return a / 2;
}

double ConvexCell::volume() const {
  double v = 0;
  for (size_t f = 0; f < faces(); ++f) {
    const Vec3d* c = faceBegin(f);
    for (size_t k = 1; k + 1 < faceSize(f); ++k) v += c[0].dot(c[k].cross(c[k + 1]));
  }
  return v / 6;
}

namespace {

CellBounds boundsOf(const std::vector<const SbVec3f*>& points, bool tight) {
  CellBounds b;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (const SbVec3f* p : points) {
    if (!isUsablePoint(*p)) continue;
    for (int k = 0; k < 3; ++k) {
      const double x = (*p)[k];
      lo[k] = b.valid ? std::min(lo[k], x) : x;
      hi[k] = b.valid ? std::max(hi[k], x) : x;
    }
    b.valid = true;
  }
  if (!b.valid) return b;
  const Vec3d l(lo[0], lo[1], lo[2]), h(hi[0], hi[1], hi[2]);
  const Vec3d centre = (l + h) * 0.5;
  double margin = 1e-3 * length(h - l);
  if (margin == 0) margin = 1e-3 * std::max({std::fabs(lo[0]), std::fabs(lo[1]), std::fabs(lo[2]), 1.0});
  Vec3d m(margin, margin, margin);
  if (tight) {
    m.x = hi[0] - lo[0] < margin ? margin : 0;
    m.y = hi[1] - lo[1] < margin ? margin : 0;
    m.z = hi[2] - lo[2] < margin ? margin : 0;
  }
  b.space.origin = centre;
  b.space.size = length(h - l) + 2 * length(m);
  b.cell = ConvexCell::box(l - centre - m, h - centre + m);
  return b;
}

}  // namespace

CellBounds cellBounds(const std::vector<const SbVec3f*>& points) { return boundsOf(points, false); }

CellBounds tightCellBounds(const std::vector<const SbVec3f*>& points) { return boundsOf(points, true); }
