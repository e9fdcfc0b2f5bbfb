/*
 * Builds the whole sphere scene as one string and can write it to a file. sphereScene validates
 * the options, seeds one SplitMix64 from the seed and appends each sphere in turn; each sphere
 * takes seven draws in a fixed order (centre, radius, colour), so the same options always give the
 * same text. appendSphere lists a sphere's vertices from pole to pole, then its triangles as
 * indices into that list. writeSphereFile builds the text before creating any directory or file.
 */
#include "spheregen.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "mazegen.h"

namespace spheregen {

long long trianglesPerSphere(const SphereOptions& o) {
  // One fan of `segments` triangles at each pole plus two per quad in each of the rings - 2 bands
  // gives 2 * segments * (rings - 1); the defaults give 2 * 32 * 15 = 960.
  return 2LL * o.segments * (o.rings - 1);
}

int spheresFor(const SphereOptions& o, long long target) {
  const long long per = trianglesPerSphere(o);
  // Rounds to the nearest count, halves up: target 1440 with 960 per sphere gives (1440 + 480) /
  // 960 = 2; targets below 480 give 0, raised to 1.
  const long long n = (target + per / 2) / per;
  return static_cast<int>(n < 1 ? 1 : n);
}

void validate(const SphereOptions& o) {
  if (o.spheres < 1 || o.spheres > 100000)
    throw std::invalid_argument("sphere count must be 1..100000");
  if (o.segments < 3 || o.segments > 1024) throw std::invalid_argument("segments must be 3..1024");
  // At least two rings are needed so that there is at least one parallel between the poles.
  if (o.rings < 2 || o.rings > 1024) throw std::invalid_argument("rings must be 2..1024");
}

namespace {

void appendf(std::string& out, const char* format, double a, double b, double c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  out += buf;
}

// Uniform in [0, 1).
double unit(mazegen::SplitMix64& rng) { return double(rng.next() >> 11) * 0x1p-53; }

void appendSphere(std::string& out, const SphereOptions& o, mazegen::SplitMix64& rng,
                  double side) {
  const double cx = (unit(rng) - 0.5) * side, cy = (unit(rng) - 0.5) * side,
               cz = (unit(rng) - 0.5) * side;
  // Radius lies in [0.5, 1.5), each colour channel in [0.2, 1.0), and each centre coordinate in
  // [-side/2, side/2).
  const double r = 0.5 + unit(rng);
  const double red = 0.2 + 0.8 * unit(rng), green = 0.2 + 0.8 * unit(rng),
               blue = 0.2 + 0.8 * unit(rng);
  out += "Separator {\n  Material { diffuseColor ";
  appendf(out, "%.3f %.3f %.3f }\n  Coordinate3 { point [\n", red, green, blue);
  // Vertex 0 is the north pole, then rings - 1 parallels of `segments`
  // vertices, then the south pole.
  const double pi = 3.14159265358979323846;
  appendf(out, "    %.5f %.5f %.5f,\n", cx, cy + r, cz);
  for (int ring = 1; ring < o.rings; ++ring) {
    // Parallels sit at multiples of pi / rings, skipping 0 and pi, which are the two poles on the
    // y axis.
    const double theta = pi * ring / o.rings;
    for (int s = 0; s < o.segments; ++s) {
      const double phi = 2 * pi * s / o.segments;
      appendf(out, "    %.5f %.5f %.5f,\n", cx + r * std::sin(theta) * std::cos(phi),
              cy + r * std::cos(theta), cz - r * std::sin(theta) * std::sin(phi));
    }
  }
  appendf(out, "    %.5f %.5f %.5f ] }\n  IndexedFaceSet { coordIndex [\n", cx, cy - r, cz);
  // With the defaults this is 1 + 15 * 32 = 481, the last of 482 vertices.
  const int south = 1 + (o.rings - 1) * o.segments;
  // s % segments closes each parallel: with 32 segments at(1, 32) is at(1, 0), vertex 1.
  auto at = [&](int ring, int s) { return 1 + (ring - 1) * o.segments + s % o.segments; };
  char buf[64];
  auto tri = [&](int a, int b, int c) {
    std::snprintf(buf, sizeof buf, "    %d, %d, %d, -1,\n", a, b, c);
    out += buf;
  };
  // Counter-clockwise seen from outside.
  for (int s = 0; s < o.segments; ++s) tri(0, at(1, s), at(1, s + 1));
  // There are rings - 2 bands between neighbouring parallels; each quad is split into two
  // triangles.
  for (int ring = 1; ring + 1 < o.rings; ++ring)
    for (int s = 0; s < o.segments; ++s) {
      tri(at(ring, s), at(ring + 1, s), at(ring + 1, s + 1));
      tri(at(ring, s), at(ring + 1, s + 1), at(ring, s + 1));
    }
  // The two parallel vertices are taken in the reverse order, since seen from below the direction
  // of s flips.
  for (int s = 0; s < o.segments; ++s) tri(south, at(o.rings - 1, s + 1), at(o.rings - 1, s));
  out += "  ] }\n}\n";
}

}  // namespace

std::string sphereScene(const SphereOptions& o) {
  validate(o);
  mazegen::SplitMix64 rng(o.seed);
  // The cube grows with the count, so the spheres stay as crowded (about
  // one per 64 cubic units) whatever their number.
  const double side = 4.0 * std::cbrt(double(o.spheres));
  std::string out = "#Inventor V2.1 ascii\n\nSeparator {\n";
  for (int k = 0; k < o.spheres; ++k) appendSphere(out, o, rng, side);
  out += "}\n";
  return out;
}

void writeSphereFile(const SphereOptions& o, const std::string& path) {
  const std::string text = sphereScene(o);
  const std::filesystem::path p(path);
  // A bare file name has no parent path, so nothing is created; a failed create_directories
  // throws, and main reports it with exit status 1.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  // Checked after close so that a failed open, write or flush all end in this one error.
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace spheregen
