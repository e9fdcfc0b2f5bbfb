#include "harvest/shape_guard.h"

#include <Inventor/VRMLnodes/SoVRMLColor.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedShape.h>
#include <Inventor/VRMLnodes/SoVRMLNormal.h>
#include <Inventor/VRMLnodes/SoVRMLTextureCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLVertexShape.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoCoordinateElement.h>
#include <Inventor/elements/SoMultiTextureCoordinateElement.h>
#include <Inventor/elements/SoNormalBindingElement.h>
#include <Inventor/elements/SoNormalElement.h>
#include <Inventor/elements/SoTextureCoordinateBindingElement.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoIndexedShape.h>
#include <Inventor/nodes/SoQuadMesh.h>
#include <Inventor/nodes/SoTriangleStripSet.h>
#include <Inventor/nodes/SoVertexProperty.h>

#include <cstdint>

namespace {

const SoVertexProperty* vertexPropertyOf(const SoVertexShape* shape) {
  const SoNode* vp = shape->vertexProperty.getValue();
  return vp && vp->isOfType(SoVertexProperty::getClassTypeId())
             ? static_cast<const SoVertexProperty*>(vp)
             : nullptr;
}

// Coordinates the shape will read: those of its own vertex property when
// it has some, otherwise those in the traversal state.
int64_t coordinatesFor(SoCallbackAction* action, const SoVertexShape* shape) {
  const SoVertexProperty* vp = vertexPropertyOf(shape);
  if (vp && vp->vertex.getNum() > 0) return vp->vertex.getNum();
  return SoCoordinateElement::getInstance(action->getState())->getNum();
}

// Every entry is -1 (the end of a face) or an index below `available`.
bool indicesFit(const SoMFInt32& indices, int64_t available) {
  const int32_t* v = indices.getValues(0);
  for (int i = 0; i < indices.getNum(); i++)
    if (v[i] < -1 || v[i] >= available) return false;
  return true;
}

// Coin's default for an attribute index list is the single value -1, which
// it reads as "no list of its own": the coordinate indices take its place.
// Any list that starts with -1 counts as empty, as in the library.
// (Material indices need no check: the library clamps them to the last
// colour.)
bool hasOwnIndices(const SoMFInt32& indices) {
  return indices.getNum() > 0 && indices[0] >= 0;
}

// An attribute given as a list of `count` values (none: generated, not
// indexed) is indexed by its own index list, or, when that is empty and
// the attribute is bound per vertex and indexed, by the coordinate indices.
bool attributeFits(const SoMFInt32& own, const SoMFInt32& coordIndex, int64_t count,
                   bool vertexIndexed) {
  if (count == 0) return true;
  if (hasOwnIndices(own)) return indicesFit(own, count);
  return !vertexIndexed || indicesFit(coordIndex, count);
}

// Faces of a coordinate index list: runs ended by -1 or by the list's end.
int64_t faceCount(const SoMFInt32& coordIndex) {
  int64_t faces = 0;
  bool open = false;
  for (int i = 0; i < coordIndex.getNum(); i++) {
    if (coordIndex[i] < 0) {
      faces += open;
      open = false;
    } else {
      open = true;
    }
  }
  return faces + open;
}

// Whether runs of `counts` vertices (-1: all that remain), starting at
// `start`, are each at least three long and stay within `available`.
bool runsFit(const SoMFInt32& counts, int64_t start, int64_t available) {
  if (start < 0) return false;
  int64_t used = start;
  for (int i = 0; i < counts.getNum(); i++) {
    const int64_t n = counts[i] == -1 ? available - used : counts[i];
    if (n < 3) return false;
    used += n;
    if (used > available) return false;
  }
  return true;
}

SoCallbackAction::Response guardFaceSet(void*, SoCallbackAction* action, const SoNode* node) {
  const auto* shape = static_cast<const SoFaceSet*>(node);
  return runsFit(shape->numVertices, shape->startIndex.getValue(), coordinatesFor(action, shape))
             ? SoCallbackAction::CONTINUE
             : SoCallbackAction::PRUNE;
}

SoCallbackAction::Response guardStrips(void*, SoCallbackAction* action, const SoNode* node) {
  const auto* shape = static_cast<const SoTriangleStripSet*>(node);
  return runsFit(shape->numVertices, shape->startIndex.getValue(), coordinatesFor(action, shape))
             ? SoCallbackAction::CONTINUE
             : SoCallbackAction::PRUNE;
}

SoCallbackAction::Response guardQuadMesh(void*, SoCallbackAction* action, const SoNode* node) {
  const auto* shape = static_cast<const SoQuadMesh*>(node);
  const int64_t rows = shape->verticesPerColumn.getValue();
  const int64_t columns = shape->verticesPerRow.getValue();
  const int64_t start = shape->startIndex.getValue();
  const bool fits = rows >= 0 && columns >= 0 && start >= 0 &&
                    start + rows * columns <= coordinatesFor(action, shape);
  return fits ? SoCallbackAction::CONTINUE : SoCallbackAction::PRUNE;
}

SoCallbackAction::Response guardIndexed(void*, SoCallbackAction* action, const SoNode* node) {
  const auto* shape = static_cast<const SoIndexedShape*>(node);
  SoState* state = action->getState();
  const SoVertexProperty* vp = vertexPropertyOf(shape);
  const SoMFInt32& coords = shape->coordIndex;
  if (!indicesFit(coords, coordinatesFor(action, shape))) return SoCallbackAction::PRUNE;

  // Texture coordinates and normals given as lists: an index list of their
  // own must fit them, and so must the coordinate indices that take its
  // place when it is empty and the binding is indexed per vertex.
  const bool vpTexCoords = vp && vp->texCoord.getNum() > 0;
  const int64_t texCoords = vpTexCoords
                                ? vp->texCoord.getNum()
                                : SoMultiTextureCoordinateElement::getInstance(state)->getNum(0);
  const bool texIndexed =
      vpTexCoords || SoTextureCoordinateBindingElement::get(state) ==
                         SoTextureCoordinateBindingElement::PER_VERTEX_INDEXED;
  const bool vpNormals = vp && vp->normal.getNum() > 0;
  const int64_t normals =
      vpNormals ? vp->normal.getNum() : SoNormalElement::getInstance(state)->getNum();
  const int normalBinding = vpNormals ? int(vp->normalBinding.getValue())
                                      : int(SoNormalBindingElement::get(state));
  const bool normalsIndexed = normalBinding == SoNormalBindingElement::PER_VERTEX_INDEXED;
  const bool fits = attributeFits(shape->textureCoordIndex, coords, texCoords, texIndexed) &&
                    attributeFits(shape->normalIndex, coords, normals, normalsIndexed);
  return fits ? SoCallbackAction::CONTINUE : SoCallbackAction::PRUNE;
}

// A node field that is empty or holds a node of the given type.
bool emptyOr(const SoSFNode& field, SoType type) {
  const SoNode* n = field.getValue();
  return n == nullptr || n->isOfType(type);
}

SoCallbackAction::Response guardVrmlVertexShape(void*, SoCallbackAction*, const SoNode* node) {
  const auto* shape = static_cast<const SoVRMLVertexShape*>(node);
  const SoNode* coord = shape->coord.getValue();
  const bool usable = coord && coord->isOfType(SoVRMLCoordinate::getClassTypeId()) &&
                      emptyOr(shape->texCoord, SoVRMLTextureCoordinate::getClassTypeId()) &&
                      emptyOr(shape->normal, SoVRMLNormal::getClassTypeId()) &&
                      emptyOr(shape->color, SoVRMLColor::getClassTypeId());
  if (!usable) return SoCallbackAction::PRUNE;
  if (!shape->isOfType(SoVRMLIndexedShape::getClassTypeId())) return SoCallbackAction::CONTINUE;

  // Per-vertex attributes without an index list of their own take the
  // coordinate indices; per-face ones without one are read face by face.
  const auto* indexed = static_cast<const SoVRMLIndexedShape*>(shape);
  const SoMFInt32& coords = indexed->coordIndex;
  auto fitsFaces = [&](const SoMFInt32& own, int64_t count) {
    return own.getNum() > 0 ? indicesFit(own, count) : faceCount(coords) <= count;
  };
  auto fitsVertices = [&](const SoMFInt32& own, int64_t count) {
    return indicesFit(own.getNum() > 0 ? own : coords, count);
  };
  const SoNode* tc = shape->texCoord.getValue();
  const SoNode* nv = shape->normal.getValue();
  const SoNode* cl = shape->color.getValue();
  const int64_t normals = nv ? static_cast<const SoVRMLNormal*>(nv)->vector.getNum() : 0;
  const int64_t colours = cl ? static_cast<const SoVRMLColor*>(cl)->color.getNum() : 0;
  const bool fits =
      indicesFit(coords, static_cast<const SoVRMLCoordinate*>(coord)->point.getNum()) &&
      (!tc || fitsVertices(indexed->texCoordIndex,
                           static_cast<const SoVRMLTextureCoordinate*>(tc)->point.getNum())) &&
      (!nv || (shape->normalPerVertex.getValue() ? fitsVertices(indexed->normalIndex, normals)
                                                 : fitsFaces(indexed->normalIndex, normals))) &&
      (!cl || (shape->colorPerVertex.getValue() ? fitsVertices(indexed->colorIndex, colours)
                                                : fitsFaces(indexed->colorIndex, colours)));
  return fits ? SoCallbackAction::CONTINUE : SoCallbackAction::PRUNE;
}

}  // namespace

void skipBrokenShapes(SoCallbackAction& action) {
  action.addPreCallback(SoFaceSet::getClassTypeId(), guardFaceSet, nullptr);
  action.addPreCallback(SoTriangleStripSet::getClassTypeId(), guardStrips, nullptr);
  action.addPreCallback(SoQuadMesh::getClassTypeId(), guardQuadMesh, nullptr);
  action.addPreCallback(SoIndexedShape::getClassTypeId(), guardIndexed, nullptr);
  action.addPreCallback(SoVRMLVertexShape::getClassTypeId(), guardVrmlVertexShape, nullptr);
}
