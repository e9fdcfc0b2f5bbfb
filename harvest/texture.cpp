// Texture records and the lifetime of the harvest state.
#include "harvest/texture.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoNode.h>

uint64_t Texture::byteCount() const {
  // A non-positive width, height or component count gives 0, as for the "no texture" record;
  // otherwise widening first keeps 32767 x 32767 x 4 from overflowing int.
  if (size[0] <= 0 || size[1] <= 0 || components <= 0) return 0;
  return uint64_t(size[0]) * uint64_t(size[1]) * uint64_t(components);
}

HarvestState::HarvestState() = default;

// Releases the single references held on the root switch and the coordinate store, then deletes
// the texture records this state owns.
HarvestState::~HarvestState() {
  if (rootSwitchRef) rootSwitchRef->unref();
  if (harvestCoords) harvestCoords->unref();
  for (Texture* t : textures) delete t;
}
