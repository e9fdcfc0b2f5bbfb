// One ray through the tree, and its nodes in the views' separator.
#include "explore/ray_view.h"

#include <Inventor/SbLine.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoAnnotation.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoPolygonOffset.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShapeHints.h>
#include <Inventor/nodes/SoTransparencyType.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "explore/cell_view.h"
#include "explore/tree_worth.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The marks lie on the ray from the eye: they must not count in the
// scene's bounding box, or "view all" and the clipping planes would take
// in the eye the ray was cast from.
class MarkAnnotation : public SoAnnotation {
 public:
  void getBoundingBox(SoGetBoundingBoxAction*) override {}
};

Vec3d toVec(const SbVec3f& v) { return Vec3d(v[0], v[1], v[2]); }
SbVec3f toSb(const Vec3d& v) { return SbVec3f(float(v.x), float(v.y), float(v.z)); }

// Where a ray meets the box [lo, hi]: the stretch [enter, exit] of
// distances from the origin (enter > exit when it misses).
void slabs(const Vec3d& o, const Vec3d& d, const double lo[3], const double hi[3], double& enter,
           double& exit) {
  // The stretch starts as the whole line; each axis can only narrow it, so the result is where all
  // three slabs overlap.
  enter = -INF;
  exit = INF;
  const double oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
  for (int k = 0; k < 3; ++k) {
    // A ray parallel to this axis meets its slab at every distance or at none. When the origin
    // lies outside, enter = INF and exit = -INF mark a miss that no later max or min can undo.
    if (dc[k] == 0) {
      if (oc[k] < lo[k] || oc[k] > hi[k]) enter = INF, exit = -INF;
      continue;
    }
    // The sign of the direction decides which wall comes first. With o = 0, d = -1, lo = 1 and hi
    // = 3, a = -1 and b = -3 are swapped to give [-3, -1].
    double a = (lo[k] - oc[k]) / dc[k], b = (hi[k] - oc[k]) / dc[k];
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a);
    exit = std::min(exit, b);
  }
}

}  // namespace

ViewRay viewRayThrough(const SoCamera& camera, const SbViewportRegion& viewport, const SbVec2s& pixel) {
  ViewRay ray;
  // The library reads the aspect ratio from the region it hands back, so
  // that one starts as the viewport (as the camera's own traversal does).
  SbViewportRegion used(viewport);
  const SbViewVolume volume = camera.getViewVolume(viewport, used);
  const SbVec2s origin = used.getViewportOriginPixels(), size = used.getViewportSizePixels();
  // An empty viewport would divide by zero below, so the ray is returned with valid still false.
  if (size[0] <= 0 || size[1] <= 0) return ray;
  // Maps the pixel to [0, 1] across the viewport. For example, pixel 50 of a 100-pixel-wide
  // viewport starting at 0 gives 0.5.
  const SbVec2f normalised(float(pixel[0] - origin[0]) / float(size[0]),
                           float(pixel[1] - origin[1]) / float(size[1]));
  SbLine line;
  volume.projectPointToLine(normalised, line);
  ray.direction = line.getDirection();
  ray.origin = volume.getProjectionType() == SbViewVolume::PERSPECTIVE ? volume.getProjectionPoint()
                                                                       : line.getPosition();
  // A degenerate line has a zero direction and a proper one has unit length, so 0.5 separates the
  // two.
  ray.valid = ray.direction.length() > 0.5f;
  return ray;
}

RayTrace traceViewRay(const BspTree& tree, const CellBounds& bounds, const SbVec3f& origin,
                      const SbVec3f& direction) {
  RayTrace r;
  r.origin = origin;
  r.direction = direction;
  r.end = origin;
  if (!bounds.valid) return r;
  // The box is the axis-aligned bounds of every corner of the bounding cell's faces, moved by
  // space.origin into scene coordinates.
  double lo[3] = {INF, INF, INF}, hi[3] = {-INF, -INF, -INF};
  const ConvexCell& box = bounds.cell;
  for (size_t f = 0; f < box.faces(); ++f)
    for (size_t c = 0; c < box.faceSize(f); ++c) {
      const Vec3d p = box.faceBegin(f)[c] + bounds.space.origin;
      const double v[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
  const Vec3d o = toVec(origin), d = toVec(direction);
  double enter, exit;
  slabs(o, d, lo, hi, enter, exit);
  // Clamping at 0 starts the trace at the origin when the origin is inside the box. A box wholly
  // behind the origin gives exit < 0 <= enter, so it counts as missed.
  enter = std::max(enter, 0.0);
  r.crossesBox = enter <= exit;
  if (!r.crossesBox) {
    // Nothing to trace: the line goes as far as the box's middle lies
    // along the ray.
    const Vec3d middle((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    // Projects the box's middle onto the ray, clamped at 0: a middle behind the origin puts the
    // end at the origin itself.
    r.end = toSb(o + d * std::max(0.0, (middle - o).dot(d)));
    return r;
  }
  r.enter = enter;
  r.exit = exit;
  const RayHit hit = traceRay(tree, o + d * enter, d, &r.leaves, exit - enter);
  r.visits = hit.visits;
  r.tests = hit.tests;
  if (hit.leaf) {
    r.hitLeaf = hit.leaf;
    r.hitTriangle = hit.triangle;
    r.distance = enter + hit.t;
  } else {
    // With no hit, the ray's end is where it leaves the box.
    r.distance = exit;
  }
  r.end = toSb(o + d * r.distance);
  return r;
}

SbColor rayCellColour(int k, int n) {
  // t runs from 0 for the first leaf to 1 for the last, so the hue runs from 0.15 to 0.67. With n
  // = 3, k = 1 gives t = 0.5 and a hue of 0.41; a single leaf gets t = 0.
  const float t = n > 1 ? float(k) / float(n - 1) : 0.0f;
  SbColor c;
  c.setHSVValue(0.15f + 0.52f * std::min(1.0f, std::max(0.0f, t)), 0.85f, 1.0f);
  return c;
}

SbColor rayMarkColour() { return SbColor(1.0f, 0.0f, 1.0f); }

RayView::RayView(const TreeIndex& index) : index_(index) {}

void RayView::cast(const SbVec3f& origin, const SbVec3f& direction) {
  // The bounds are worked out once, at the first cast, and every later cast reuses them.
  if (!boundsKnown_) {
    bounds_ = treeBounds(index_.tree());
    boundsKnown_ = true;
  }
  // traceViewRay measures distances in lengths of the direction, so a unit direction makes them
  // scene distances.
  SbVec3f unit = direction;
  unit.normalize();
  trace_ = traceViewRay(index_.tree(), bounds_, origin, unit);
  shown_ = true;

  drawn_.clear();
  cellCorners_.clear();
  cellFaceList_.clear();
  // k counts every entered leaf, including flat ones that are skipped, so the tints follow the
  // order of entry even where some cells are not drawn.
  const int n = static_cast<int>(trace_.leaves.size());
  for (int k = 0; k < n; ++k) {
    const BspNode* leaf = trace_.leaves[size_t(k)];
    const CellShape shape = cellShape(chainCell(bounds_, index_.chain(leaf)), bounds_.space);
    if (shape.faces.empty()) continue;  // flat: nothing to draw
    const int first = static_cast<int>(cellCorners_.size());
    drawn_.push_back({leaf, first, static_cast<int>(shape.faces.size()), rayCellColour(k, n)});
    cellCorners_.insert(cellCorners_.end(), shape.corners.begin(), shape.corners.end());
    for (std::vector<int> face : shape.faces) {
      // Face indices come local to the cell's own corners; adding first makes them index the
      // shared corner list. If the second cell starts at corner 8, its face {0, 1, 2} becomes {8,
      // 9, 10}.
      for (int& c : face) c += first;
      cellFaceList_.push_back(std::move(face));
    }
  }
}

// Only the data is reset, and the tree's bounds are kept; update() must run for the nodes to show
// the change.
void RayView::clear() {
  shown_ = false;
  trace_ = RayTrace();
  drawn_.clear();
  cellCorners_.clear();
  cellFaceList_.clear();
}

bool RayView::entered(const BspNode* leaf) const {
  return shown_ && std::find(trace_.leaves.begin(), trace_.leaves.end(), leaf) != trace_.leaves.end();
}

// Inside a separator, property nodes affect only the shapes after them. The hints, blending,
// offset and per-face binding cover both faces and edges, while edgeMaterial_ follows the faces so
// that only the edges take it.
void RayView::build(SoSeparator* layer) {
  SoSeparator* ray = new SoSeparator;
  SoLightModel* baseColour = new SoLightModel;
  baseColour->model = SoLightModel::BASE_COLOR;
  ray->addChild(baseColour);

  // The cells, as the cell view draws one: translucent, seen from inside
  // too, pulled forward off the walls they lie on; blended rather than
  // added, so that the cells stacked along the ray keep their tints.
  SoSeparator* cells = new SoSeparator;
  SoShapeHints* hints = new SoShapeHints;
  hints->vertexOrdering = SoShapeHints::UNKNOWN_ORDERING;
  hints->shapeType = SoShapeHints::UNKNOWN_SHAPE_TYPE;
  SoTransparencyType* transparency = new SoTransparencyType;
  transparency->value = SoTransparencyType::DELAYED_BLEND;
  SoPolygonOffset* offset = new SoPolygonOffset;
  // Negative factor and units move the faces' depth toward the viewer, so they are not hidden by
  // the walls they coincide with.
  offset->factor = -1;
  offset->units = -2;
  SoMaterialBinding* perFace = new SoMaterialBinding;
  perFace->value = SoMaterialBinding::PER_FACE;
  cellCoords_ = new SoCoordinate3;
  cellMaterial_ = new SoMaterial;
  cellFaces_ = new SoIndexedFaceSet;
  edgeMaterial_ = new SoMaterial;
  SoDrawStyle* edgeStyle = new SoDrawStyle;
  edgeStyle->lineWidth = 2;
  cellEdges_ = new SoIndexedLineSet;
  cells->addChild(hints);
  cells->addChild(transparency);
  cells->addChild(offset);
  cells->addChild(perFace);
  cells->addChild(cellCoords_);
  cells->addChild(cellMaterial_);
  cells->addChild(cellFaces_);
  cells->addChild(edgeMaterial_);
  cells->addChild(edgeStyle);
  cells->addChild(cellEdges_);
  ray->addChild(cells);

  // The ray and the hit triangle over everything.
  SoAnnotation* marks = new MarkAnnotation;
  SoMaterial* markMaterial = new SoMaterial;
  markMaterial->diffuseColor.setValue(rayMarkColour());
  SoDrawStyle* markStyle = new SoDrawStyle;
  markStyle->lineWidth = 3;
  markStyle->pointSize = 9;
  markCoords_ = new SoCoordinate3;
  markLines_ = new SoLineSet;
  markPoint_ = new SoPointSet;
  // The point set starts at the second coordinate, the ray's end, so the dot marks the hit or the
  // box exit rather than the eye.
  markPoint_->startIndex = 1;
  marks->addChild(markMaterial);
  marks->addChild(markStyle);
  marks->addChild(markCoords_);
  marks->addChild(markLines_);
  marks->addChild(markPoint_);
  ray->addChild(marks);
  layer->addChild(ray);
  update();
}

// The nodes belong to the scene graph; dropping the pointers makes update() a no-op until build()
// runs again.
void RayView::release() {
  cellCoords_ = markCoords_ = nullptr;
  cellMaterial_ = edgeMaterial_ = nullptr;
  cellFaces_ = nullptr;
  cellEdges_ = nullptr;
  markLines_ = nullptr;
  markPoint_ = nullptr;
}

void RayView::update() {
  // Before build() or after release() there are no nodes to write to.
  if (!cellCoords_) return;
  // setNum comes first so that a shorter list than before drops the old entries.
  cellCoords_->point.setNum(static_cast<int>(cellCorners_.size()));
  if (!cellCorners_.empty())
    cellCoords_->point.setValues(0, static_cast<int>(cellCorners_.size()), cellCorners_.data());
  std::vector<int32_t> faceIndex, edgeIndex;
  std::vector<SbColor> faceColours;
  for (const std::vector<int>& face : cellFaceList_) {
    faceIndex.insert(faceIndex.end(), face.begin(), face.end());
    faceIndex.push_back(-1);
    edgeIndex.insert(edgeIndex.end(), face.begin(), face.end());
    // Repeating the first corner closes each face's outline.
    edgeIndex.push_back(face.front());
    edgeIndex.push_back(-1);
  }
  // cast() appends each cell's faces in the order of drawn_, so repeating each cell's colour once
  // per face lines up with PER_FACE binding. Face i takes colour i, and edge polyline i does too.
  for (const DrawnCell& cell : drawn_) faceColours.insert(faceColours.end(), size_t(cell.faces), cell.colour);
  cellFaces_->coordIndex.setNum(static_cast<int>(faceIndex.size()));
  if (!faceIndex.empty()) cellFaces_->coordIndex.setValues(0, static_cast<int>(faceIndex.size()), faceIndex.data());
  cellEdges_->coordIndex.setNum(static_cast<int>(edgeIndex.size()));
  if (!edgeIndex.empty()) cellEdges_->coordIndex.setValues(0, static_cast<int>(edgeIndex.size()), edgeIndex.data());
  // One colour per face (per polyline of the edges), a cell's faces in a row.
  if (faceColours.empty()) faceColours.push_back(rayCellColour(0, 1));
  const int colours = static_cast<int>(faceColours.size());
  cellMaterial_->diffuseColor.setValues(0, colours, faceColours.data());
  // setValues can grow a field but never shrinks it; setNum trims any entries left from a longer
  // earlier list.
  cellMaterial_->diffuseColor.setNum(colours);
  cellMaterial_->transparency.setNum(colours);
  for (int i = 0; i < colours; ++i) cellMaterial_->transparency.set1Value(i, 0.65f);
  edgeMaterial_->diffuseColor.setValues(0, colours, faceColours.data());
  edgeMaterial_->diffuseColor.setNum(colours);

  std::vector<SbVec3f> marks;
  std::vector<int32_t> lines;
  if (shown_) {
    // The ray is one polyline of 2 vertices; a hit adds the triangle as a 4-vertex polyline.
    marks = {trace_.origin, trace_.end};
    lines.push_back(2);
    if (trace_.hit()) {
      const TriangleList& tris = trace_.hitLeaf->leafTriangles;
      // hitTriangle is the position of the triangle's first corner; the indices 0, 1, 2, 0 close
      // the outline back at that corner.
      for (int k : {0, 1, 2, 0}) marks.push_back(*tris[size_t(trace_.hitTriangle + k)]);
      lines.push_back(4);
    }
  }
  markCoords_->point.setNum(static_cast<int>(marks.size()));
  if (!marks.empty()) markCoords_->point.setValues(0, static_cast<int>(marks.size()), marks.data());
  markLines_->numVertices.setNum(static_cast<int>(lines.size()));
  if (!lines.empty()) markLines_->numVertices.setValues(0, static_cast<int>(lines.size()), lines.data());
  markPoint_->numPoints = shown_ ? 1 : 0;
}

void RayView::addPanelLines(std::vector<std::string>& lines) const {
  if (!shown_) return;
  char buf[256];
  const RayTrace& r = trace_;
  if (!r.crossesBox) {
    lines.push_back("ray: misses the tree's box, no leaf entered");
    return;
  }
  std::snprintf(buf, sizeof buf, "ray: %zu leaves entered (yellow first, blue last), %d visits, %d tests",
                r.leaves.size(), r.visits, r.tests);
  lines.push_back(buf);
  if (r.hit())
    std::snprintf(buf, sizeof buf, "ray hit: triangle %d of %zu in a leaf at level %d, distance %.4g",
                  r.hitTriangle / 3 + 1, r.hitLeaf->leafTriangles.size() / 3, index_.level(r.hitLeaf), r.distance);
  else
    std::snprintf(buf, sizeof buf, "ray hit: none; it leaves the box at distance %.4g", r.distance);
  lines.push_back(buf);
}

std::string RayView::statusPart() const {
  // An empty part when no ray is shown lets the caller leave the ray out of the status line.
  if (!shown_) return std::string();
  char buf[160];
  std::snprintf(buf, sizeof buf, "ray: %zu leaves, %d visits, %d tests, %s", trace_.leaves.size(), trace_.visits,
                trace_.tests, trace_.hit() ? "hit" : "no hit");
  return buf;
}
