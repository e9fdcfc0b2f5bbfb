// Sphere-scene generator: scattered UV spheres written as an Inventor
// scene, curved geometry where nearly every triangle has a plane of its own.
//
// The output depends only on the options: positions, radii and colours come
// from the maze generator's PRNG, and numbers are printed in a fixed form.
#pragma once

#include <cstdint>
#include <string>

namespace spheregen {

struct SphereOptions {
  std::uint64_t seed = 1;
  int spheres = 40;
  int segments = 32;  // around the axis
  int rings = 16;     // from pole to pole
};

// Triangles of one sphere: a fan at each pole and two per quad between.
long long trianglesPerSphere(const SphereOptions& options);
// The sphere count whose triangle total is closest to `target` (at least 1).
int spheresFor(const SphereOptions& options, long long target);

// Throws std::invalid_argument when the options cannot produce a scene.
void validate(const SphereOptions& options);

// The scene as Inventor V2.1 text.
std::string sphereScene(const SphereOptions& options);

// Writes the scene to `path` (directories are created as needed); throws
// std::runtime_error on I/O errors.
void writeSphereFile(const SphereOptions& options, const std::string& path);

}  // namespace spheregen
