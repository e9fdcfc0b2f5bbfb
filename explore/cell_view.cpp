// The cell of a region in the views' separator.
#include "explore/cell_view.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPolygonOffset.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShapeHints.h>
#include <Inventor/nodes/SoTransparencyType.h>

#include <cmath>
#include <cstdio>

#include "explore/tree_worth.h"

// Corners are merged across faces: each face corner is compared, in the cell's local coordinates,
// with every corner kept so far and reuses the first one within `near`. A new corner is also
// stored in world coordinates (plus space.origin, narrowed to float), and faces hold indices into
// that list.
CellShape cellShape(const ConvexCell& cell, const CellSpace& space) {
  CellShape shape;
  // Faces keep their own copies of the corners: corners met again within
  // a split's tolerance are one corner of the polyhedron.
  const double near = 1e-9 * space.size;
  std::vector<Vec3d> local;
  for (size_t f = 0; f < cell.faces(); ++f) {
    std::vector<int> face;
    for (size_t k = 0; k < cell.faceSize(f); ++k) {
      const Vec3d& p = cell.faceBegin(f)[k];
      int at = -1;
      // The search is linear, so merging costs time quadratic in the number of corners.
      for (size_t j = 0; j < local.size() && at < 0; ++j) {
        const Vec3d d = local[j] - p;
        if (std::sqrt(d.dot(d)) <= near) at = static_cast<int>(j);
      }
      if (at < 0) {
        at = static_cast<int>(local.size());
        local.push_back(p);
        const Vec3d w = p + space.origin;
        shape.corners.emplace_back(float(w.x), float(w.y), float(w.z));
      }
      // A corner equal to the previous one, or to the first, is skipped, so runs of merged corners
      // shrink: indices 0,1,1,2,0 give the face 0,1,2.
      if (face.empty() || (face.back() != at && face.front() != at)) face.push_back(at);
    }
    // A face left with fewer than three corners after merging has no area and is dropped; a flat
    // cell ends with no faces at all.
    if (face.size() >= 3) shape.faces.push_back(face);
  }
  return shape;
}

CellView::CellView(const BspTree& tree) : tree_(tree) {}

// Within the separator, the light model, hints, transparency and coordinates come before both
// shapes. The offset and face material come before the face set, and the edge material and line
// width come after it, so only the line set draws in yellow at width 2.
void CellView::build(SoSeparator* layer) {
  SoSeparator* cell = new SoSeparator;
  SoLightModel* baseColour = new SoLightModel;
  baseColour->model = SoLightModel::BASE_COLOR;
  // Seen from inside as well (the eye's cell holds the camera): no culling.
  SoShapeHints* hints = new SoShapeHints;
  hints->vertexOrdering = SoShapeHints::UNKNOWN_ORDERING;
  hints->shapeType = SoShapeHints::UNKNOWN_SHAPE_TYPE;
  SoTransparencyType* transparency = new SoTransparencyType;
  transparency->value = SoTransparencyType::DELAYED_ADD;
  coordNode_ = new SoCoordinate3;
  // The faces lie on planes of the scene's own triangles: pulled forward
  // like the planes view's, so that they are not lost in the walls.
  SoPolygonOffset* offset = new SoPolygonOffset;
  offset->factor = -1;
  offset->units = -2;
  SoMaterial* faceMaterial = new SoMaterial;
  faceMaterial->diffuseColor.setValue(0.2f, 0.85f, 1.0f);
  faceMaterial->transparency = 0.6f;
  faceNode_ = new SoIndexedFaceSet;
  SoMaterial* edgeMaterial = new SoMaterial;
  edgeMaterial->diffuseColor.setValue(1.0f, 0.9f, 0.2f);
  SoDrawStyle* lines = new SoDrawStyle;
  lines->lineWidth = 2;
  edgeNode_ = new SoIndexedLineSet;
  cell->addChild(baseColour);
  cell->addChild(hints);
  cell->addChild(transparency);
  cell->addChild(coordNode_);
  cell->addChild(offset);
  cell->addChild(faceMaterial);
  cell->addChild(faceNode_);
  cell->addChild(edgeMaterial);
  cell->addChild(lines);
  cell->addChild(edgeNode_);
  layer->addChild(cell);
  // An empty chain fills the new nodes with empty coordinate and index lists.
  update({});
}

// Only the pointers are dropped; later updates still work out the figures for panelLine but touch
// no scene node.
void CellView::release() {
  coordNode_ = nullptr;
  faceNode_ = nullptr;
  edgeNode_ = nullptr;
}

void CellView::update(const std::vector<const BspNode*>& chain) {
  corners_.clear();
  faces_.clear();
  volume_ = area_ = 0;
  // Nothing is worked out while the view is hidden or no node is chosen.
  region_ = shown_ && !chain.empty();
  if (region_) {
    // The tree's bounds are worked out on the first shown update only and kept for every later
    // one.
    if (!boundsKnown_) {
      bounds_ = treeBounds(tree_);
      boundsKnown_ = true;
    }
    const ConvexCell cell = chainCell(bounds_, chain);
    volume_ = cell.volume();
    area_ = cell.area();
    CellShape shape = cellShape(cell, bounds_.space);
    corners_ = std::move(shape.corners);
    faces_ = std::move(shape.faces);
  }
  if (!coordNode_) return;
  coordNode_->point.setNum(static_cast<int>(corners_.size()));
  if (!corners_.empty()) coordNode_->point.setValues(0, static_cast<int>(corners_.size()), corners_.data());
  std::vector<int32_t> faceIndex, edgeIndex;
  // For a face {0,1,2}, the face list gets 0,1,2,-1 and the edge list 0,1,2,0,-1: repeating the
  // first corner closes the outline.
  for (const std::vector<int>& face : faces_) {
    faceIndex.insert(faceIndex.end(), face.begin(), face.end());
    faceIndex.push_back(-1);
    edgeIndex.insert(edgeIndex.end(), face.begin(), face.end());
    edgeIndex.push_back(face.front());
    edgeIndex.push_back(-1);
  }
  // The count is set first, so a shorter list leaves none of the previous indices behind.
  faceNode_->coordIndex.setNum(static_cast<int>(faceIndex.size()));
  if (!faceIndex.empty()) faceNode_->coordIndex.setValues(0, static_cast<int>(faceIndex.size()), faceIndex.data());
  edgeNode_->coordIndex.setNum(static_cast<int>(edgeIndex.size()));
  if (!edgeIndex.empty()) edgeNode_->coordIndex.setValues(0, static_cast<int>(edgeIndex.size()), edgeIndex.data());
}

// There are three cases: no region, a region whose cell merged down to no faces, or the cell's
// figures.
std::string CellView::panelLine() const {
  if (!region_) return "cell: pick a leaf, or follow the eye (e)";
  if (faces_.empty()) return "cell: flat, no volume (its triangles lie on its walls)";
  char buf[160];
  std::snprintf(buf, sizeof buf, "cell: %zu faces, %zu corners, volume %.4g, area %.4g", faces_.size(),
                corners_.size(), volume_, area_);
  return buf;
}
