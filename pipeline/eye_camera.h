// A camera put at a point inside the scene, looking at another: the
// inspector's snapshots from --eye and the viewers' start with --eye share
// it, so both show the same view of the same point.
#pragma once

#include <array>
#include <optional>

class SbViewportRegion;
class SoNode;
class SoPerspectiveCamera;

// Puts `camera` at `eye` looking at `look` (unset: the centre of `scene`'s
// bounding box), +z up unless it looks along z (then +y), with clipping
// planes that keep both what is next to the eye and the far side of the
// scene. The field of view stays the camera's; `region` is the viewport
// the bounding box is measured for.
void placeEye(SoPerspectiveCamera* camera, SoNode* scene, const SbViewportRegion& region,
              const std::array<float, 3>& eye, const std::optional<std::array<float, 3>>& look);
