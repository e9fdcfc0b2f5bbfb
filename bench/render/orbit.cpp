/*
 * Orbit fixes the focal point and tilted start at construction; place then turns them about the
 * vertical axis through the focal point.
 */
#include "orbit.h"

#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <cmath>

Orbit::Orbit(const SoPerspectiveCamera& camera, float tiltDegrees) {
  const SbRotation start = camera.orientation.getValue();
  SbVec3f direction, right;
  start.multVec(SbVec3f(0, 0, -1), direction);
  start.multVec(SbVec3f(1, 0, 0), right);
  // The focal point lies focalDistance along the view direction, the camera's local -Z.
  focal_ = camera.position.getValue() + direction * camera.focalDistance.getValue();
  // Turning about the camera's right axis by a negative angle raises it.
  const SbRotation tilt(right, -tiltDegrees * float(M_PI) / 180.0f);
  tilt.multVec(camera.position.getValue() - focal_, offset_);
  orientation_ = start * tilt;
}

void Orbit::place(SoPerspectiveCamera& camera, float fraction) const {
  // A fraction of 0.25 gives a quarter turn, pi/2 radians.
  const SbRotation turn(SbVec3f(0, 1, 0), fraction * 2.0f * float(M_PI));
  SbVec3f offset;
  turn.multVec(offset_, offset);
  camera.position = focal_ + offset;
  camera.orientation = orientation_ * turn;
}
