/*
 * Produces the benchmark's scene files and their table labels. Generated mazes and sphere fields
 * are written under a work directory, with their triangle counts known in advance. Existing .iv
 * and .wrl files are gathered from a shared directory tree without setting a triangle count.
 */
#include "scene_files.h"

#include <algorithm>
#include <filesystem>

#include "mazegen.h"
#include "spheregen.h"

namespace fs = std::filesystem;

namespace {
std::string shortCount(long long n) {
  // Truncates rather than rounds: 1,999,999 gives "1M" and 20,500 gives "20k".
  if (n >= 1000000) return std::to_string(n / 1000000) + "M";
  if (n >= 1000) return std::to_string(n / 1000) + "k";
  return std::to_string(n);
}
// Long file names (the connector's) are cut to keep the tables narrow.
std::string shortLabel(const std::string& name) {
  if (name.size() <= 28) return name;
  const size_t dot = name.rfind('.');
  // Keeps the first 12 characters and the extension, so a 40-character name ending in .wrl becomes
  // those 12 characters, "..." and ".wrl".
  return name.substr(0, 12) + "..." + (dot == std::string::npos ? "" : name.substr(dot));
}
}  // namespace

BenchScene generateMaze(const std::string& workDir, long long targetTriangles, int textureSize) {
  mazegen::MazeOptions options;
  options.textureSize = textureSize;
  BenchScene s;
  // The count comes from fitting the maze options to the target, so it can differ from
  // targetTriangles, which only names the directory and the label.
  s.triangles = mazegen::fitTriangles(options, targetTriangles);
  const std::string dir =
      (fs::path(workDir) / ("maze-" + shortCount(targetTriangles) + "-tex" +
                            std::to_string(textureSize))).string();
  s.file = mazegen::writeMaze(options, dir, "maze.wrl");
  s.label = "maze " + shortCount(targetTriangles);
  // Only a texture size other than 256 is added to the label.
  if (textureSize != 256) s.label += ", " + std::to_string(textureSize) + " px textures";
  return s;
}

BenchScene generateSpheres(const std::string& workDir, int spheres) {
  spheregen::SphereOptions options;
  options.spheres = spheres;
  BenchScene s;
  s.triangles = spheres * spheregen::trianglesPerSphere(options);
  s.file = (fs::path(workDir) / ("spheres-" + std::to_string(spheres) + ".iv")).string();
  spheregen::writeSphereFile(options, s.file);
  s.label = "spheres " + shortCount(s.triangles);
  return s;
}

std::vector<BenchScene> sharedScenes(const std::string& dir) {
  std::vector<BenchScene> scenes;
  std::error_code ec;
  // Errors end the walk without a report: a missing directory gives an empty list, and an error
  // midway keeps the files found so far.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!it->is_regular_file() || (p.extension() != ".iv" && p.extension() != ".wrl")) continue;
    BenchScene s;
    s.file = p.string();
    s.label = shortLabel(p.filename().string());
    scenes.push_back(s);
  }
  // Sorted by full path so the order does not depend on the order of directory iteration.
  std::sort(scenes.begin(), scenes.end(),
            [](const BenchScene& a, const BenchScene& b) { return a.file < b.file; });
  return scenes;
}
