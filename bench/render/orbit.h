// Camera positions on a circle around the scene, like those the examiner
// viewer passes through when the user turns the scene: the camera is first
// raised to look down at the focal point (a maze seen from viewAll's
// default direction is edge-on), then turned about the vertical axis
// through the focal point.
#pragma once

#include <Inventor/SbRotation.h>
#include <Inventor/SbVec3f.h>

class SoPerspectiveCamera;

class Orbit {
 public:
  // Takes the camera's current placement, raised by `tiltDegrees`.
  Orbit(const SoPerspectiveCamera& camera, float tiltDegrees = 45.0f);
  // Places the camera `fraction` of a full turn from the start.
  void place(SoPerspectiveCamera& camera, float fraction) const;

 private:
  SbVec3f focal_;
  SbVec3f offset_;  // start position minus focal point
  SbRotation orientation_;
};
