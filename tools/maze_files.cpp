// Writing a maze scene and its images to disk.
#include "mazegen.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace mazegen {
namespace {

// A bare file name has an empty parent and needs no folder; a failure throws with the system's
// message.
void makeParent(const fs::path& file) {
  const fs::path dir = file.parent_path();
  if (dir.empty()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
}

// Binary mode writes the text byte for byte; the file is closed before either failure throws.
void writeText(const std::string& text, const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot open " + path.string() + " for writing");
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// The scene text is made first, so invalid options throw before any folder or image exists; the
// textures are written before the scene.
void writeMazeFile(const MazeOptions& options, const std::string& path, MazeStats* stats) {
  const std::string text = mazeVrml(options, stats);  // validates before touching files
  const fs::path scene(path);
  makeParent(scene);
  if (options.textures) {
    const fs::path dir = scene.parent_path();
    // Texture paths are taken relative to the scene's folder.
    const fs::path wall = dir / wallTextureUrl(options);
    const fs::path floor = dir / floorTextureUrl(options);
    makeParent(wall);
    writePng(brickTexture(options.textureSize), wall.string());
    writePng(floorTexture(options.textureSize), floor.string());
  }
  writeText(text, scene);
}

std::string writeMaze(const MazeOptions& options, const std::string& dir,
                      const std::string& fileName) {
  // Without a name, one comes from size and seed: width 20, height 10, seed 7 give
  // "maze-20x10-s7.wrl".
  const std::string name = !fileName.empty()
      ? fileName
      : "maze-" + std::to_string(options.width) + "x" + std::to_string(options.height) +
            "-s" + std::to_string(options.seed) + ".wrl";
  const std::string path = (fs::path(dir) / name).string();
  writeMazeFile(options, path);
  return path;
}

}  // namespace mazegen
