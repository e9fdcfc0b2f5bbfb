/*
 * Picks the output format from the lowercased extension, of which only ".iv" is known, and writes
 * the scene atomically as Inventor text.
 */
#include "scene/scene_export.h"

#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <cctype>

#include "scene/atomic_file.h"
#include "scene/scene_output.h"

namespace {

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The dot must come after the last slash: "out/Scene.IV" gives ".iv", while "dir.v2/scene" gives
  // "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::vector<std::string> exportExtensions() { return {".iv"}; }

bool isExportable(const std::string& path) {
  const std::vector<std::string> known = exportExtensions();
  return std::find(known.begin(), known.end(), lowerExtension(path)) != known.end();
}

bool exportScene(SoSeparator* root, const std::string& path, std::string& error) {
  // The extension is checked first, so nothing is written for an unknown one.
  if (!isExportable(path)) {
    error = "cannot export \"" + path + "\": unknown extension";
    return false;
  }
  return writeFileAtomically(path, sceneAsInventor(root), error);
}
