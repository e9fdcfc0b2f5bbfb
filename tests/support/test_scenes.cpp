/*
 * Generates deterministic point lists, three points per triangle, and loads them straight into a
 * tree's root. This skips any harvest. loadAttributedTriangles fills the root's parallel arrays
 * one entry per point, creates the root switch, sets the counters the build expects, and can then
 * call buildNode.
 */
#include "test_scenes.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoSwitch.h>

#include <cmath>
#include <random>

#include "harvest/texture.h"
#include "scene/bsp_switch.h"

void initCoin() { SoDB::init(); }

void loadAttributedTriangles(BspTree& tree, const std::vector<SbVec3f>& points,
                             const std::vector<int>& textureIndexPerTriangle, bool build) {
  // Derives the diffuse colour from the fractional parts of x and y, and the texture coordinate
  // from (x, z), so that interpolated values can be traced back to positions. For example, (2.25,
  // −1.5, 0) gives a diffuse colour of (0.25, 0.5, 0.5).
  initCoin();
  BspNode* root = tree.root;
  for (size_t i = 0; i < points.size(); ++i) {
    const SbVec3f& p = points[i];
    root->triangles.push_back(tree.newPoint(p));
    root->materials.ambientColor.push_back(SbColor(0.2f, 0.2f, 0.2f));
    root->materials.diffuseColor.push_back(
        SbColor(std::fabs(std::fmod(p[0], 1.0f)), std::fabs(std::fmod(p[1], 1.0f)), 0.5f));
    root->materials.specularColor.push_back(SbColor(0, 0, 0));
    root->materials.emissiveColor.push_back(SbColor(0, 0, 0));
    root->materials.shininess.push_back(0.2f);
    root->materials.transparency.push_back(0.0f);
    root->texCoords.push_back(SbVec2f(p[0], p[2]));
    root->textureIndices.push_back(
        textureIndexPerTriangle.empty() ? 0 : textureIndexPerTriangle[i / 3]);
  }
  root->switchNode = new SoBSPSwitch;
  root->switchNode->ref();  // the tree's reference, released with the tree
  tree.harvestState().rootSwitchRef = root->switchNode;
  root->switchNode->whichChild = SO_SWITCH_ALL;
  root->switchNode->setPlane(nullptr, 0);
  tree.depth = 0;
  // These counters hold points (vertices), not triangles. nodeCount starts at zero before the
  // build.
  tree.origVertexCount = tree.bspVertexCount = static_cast<int>(root->triangles.size());
  tree.nodeCount = 0;
  if (build) tree.buildNode(root);
}

void loadTriangles(BspTree& tree, const std::vector<SbVec3f>& points, bool build) {
  loadAttributedTriangles(tree, points, {}, build);
}

namespace gen {

std::vector<SbVec3f> randomSoup(int triangles, unsigned seed, float extent) {
  // The same seed always gives the same soup. Each triangle's centre is uniform in [−extent,
  // extent]³, and each corner is offset up to 1.5 per axis, giving 3 × triangles points.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-extent, extent), off(-1.5f, 1.5f);
  std::vector<SbVec3f> out;
  for (int t = 0; t < triangles; ++t) {
    const SbVec3f c(pos(rng), pos(rng), pos(rng));
    for (int k = 0; k < 3; ++k) out.push_back(c + SbVec3f(off(rng), off(rng), off(rng)));
  }
  return out;
}

std::vector<SbVec3f> sphere(int rings, int segments, float radius) {
  auto at = [&](int r, int s) {
    // Ring r lies at angle π·r/rings from the +y pole. Each cell becomes two triangles, so the
    // result has rings × segments × 6 points.
    const float th = float(M_PI) * r / rings, ph = 2 * float(M_PI) * s / segments;
    return SbVec3f(radius * std::sin(th) * std::cos(ph), radius * std::cos(th),
                   radius * std::sin(th) * std::sin(ph));
  };
  std::vector<SbVec3f> out;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const SbVec3f a = at(r, s), b = at(r + 1, s), c = at(r + 1, s + 1), d = at(r, s + 1);
      out.insert(out.end(), {a, b, c, a, c, d});  // pole triangles come out degenerate
    }
  return out;
}

std::vector<SbVec3f> walls(int cells, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<SbVec3f> out;
  auto quad = [&](SbVec3f a, SbVec3f b, SbVec3f c, SbVec3f d) {
    out.insert(out.end(), {a, b, c, a, c, d});
  };
  // Each grid line gets two random bits that place walls of height 2. Each wall is a pair of quads
  // with opposite winding, so both faces are present. Each quad adds six points.
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j < cells; ++j) {
      const float x = float(i), z = float(j);
      if (rng() % 2) {  // wall along z at x = i, both faces
        quad({x, 0, z}, {x, 0, z + 1}, {x, 2, z + 1}, {x, 2, z});
        quad({x, 0, z}, {x, 2, z}, {x, 2, z + 1}, {x, 0, z + 1});
      }
      if (rng() % 2) {  // wall along x at z = i
        quad({z, 0, x}, {z, 2, x}, {z + 1, 2, x}, {z + 1, 0, x});
        quad({z, 0, x}, {z + 1, 0, x}, {z + 1, 2, x}, {z, 2, x});
      }
    }
  // A floor at y = 0 covering the whole square from 0 to cells, always present.
  quad({0, 0, 0}, {float(cells), 0, 0}, {float(cells), 0, float(cells)}, {0, 0, float(cells)});
  return out;
}

std::vector<SbVec3f> coplanar(int triangles, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10, 10);
  std::vector<SbVec3f> out;
  // All points lie on the plane y = 1, with x and z uniform in [−10, 10].
  for (int t = 0; t < 3 * triangles; ++t) out.push_back(SbVec3f(pos(rng), 1.0f, pos(rng)));
  return out;
}

std::vector<SbVec3f> degenerateHeavy(int triangles, unsigned seed) {
  std::vector<SbVec3f> out = randomSoup(triangles, seed);
  // Uses seed + 1 so the choice of degeneracy does not repeat the soup's own random stream. Each
  // triangle falls into one of four cases, one of which leaves it unchanged.
  std::mt19937 rng(seed + 1);
  for (size_t t = 0; t + 2 < out.size(); t += 3) {
    switch (rng() % 4) {
      case 0: out[t + 1] = out[t]; break;                                   // coincident corners
      // The third corner lands on the line through the first two, at twice the distance from the
      // first corner.
      case 1: out[t + 2] = out[t] + 2.0f * (out[t + 1] - out[t]); break;    // collinear
      case 2: out[t + 1] = out[t] + SbVec3f(0.00005f, 0, 0); break;         // nearly coincident
      default: break;
    }
  }
  return out;
}

}  // namespace gen
