// The scenes the benchmark reads: generated mazes and the shared scene set.
#pragma once

#include <string>
#include <vector>

struct BenchScene {
  std::string label;  // for the tables
  std::string file;
  long long triangles = 0;  // expected count where known (mazes), else 0
};

// Writes the square maze closest to `targetTriangles` (seed 1) with its
// images of `textureSize` pixels into its own folder below `workDir`.
BenchScene generateMaze(const std::string& workDir, long long targetTriangles,
                        int textureSize = 256);

// Writes `spheres` scattered UV spheres (seed 1, 960 triangles each) into
// `workDir`.
BenchScene generateSpheres(const std::string& workDir, int spheres);

// Every .iv and .wrl file below `dir`, in path order.
std::vector<BenchScene> sharedScenes(const std::string& dir);
