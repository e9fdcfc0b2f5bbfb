/*
 * Aims a perspective camera from a given eye point, using the scene's bounding box for a default
 * target and for clipping distances.
 */
#include "pipeline/eye_camera.h"

#include <Inventor/SbBox3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <algorithm>
#include <cmath>

void placeEye(SoPerspectiveCamera* camera, SoNode* scene, const SbViewportRegion& region,
              const std::array<float, 3>& eyeAt, const std::optional<std::array<float, 3>>& lookAt) {
  SoGetBoundingBoxAction bounds(region);
  bounds.apply(scene);
  const SbBox3f box = bounds.getBoundingBox();
  const SbVec3f eye(eyeAt[0], eyeAt[1], eyeAt[2]);
  // With an empty box and no target, the eye looks down -z.
  SbVec3f look = box.isEmpty() ? eye - SbVec3f(0, 0, 1) : box.getCenter();
  if (lookAt) look.setValue((*lookAt)[0], (*lookAt)[1], (*lookAt)[2]);
  // A target on the eye would give a zero direction to normalize, so it falls back to looking down
  // -z.
  if (look == eye) look = eye - SbVec3f(0, 0, 1);
  SbVec3f direction = look - eye;
  direction.normalize();
  // Near |z| 0.99 the direction is almost parallel to +z, which pointAt cannot use as up.
  const SbVec3f up = std::fabs(direction[2]) < 0.99f ? SbVec3f(0, 0, 1) : SbVec3f(0, 1, 0);
  camera->position.setValue(eye);
  camera->pointAt(look, up);
  // The eye may stand a hand's breadth from a wall: the near plane must be
  // close, the far one past the whole box.
  float size = 1;
  if (!box.isEmpty()) {
    const SbVec3f diagonal = box.getMax() - box.getMin();
    size = std::max(diagonal.length(), 1e-6f);
    camera->farDistance = (box.getCenter() - eye).length() + size;
  } else {
    camera->farDistance = 1000;
  }
  // A box diagonal of 10 gives a near plane of 0.001; an empty box gives 0.0001 with far at 1000.
  camera->nearDistance = 1e-4f * size;
  camera->focalDistance = (look - eye).length();
}
