// Writing the displayed scene to a file, in the format its extension names.
#pragma once

#include <string>
#include <vector>

class SoSeparator;

// The extensions exportScene writes, with the dot (".iv", ".wrl", ".obj",
// ".ply", ".stl", ".glb", ".gltf").
std::vector<std::string> exportExtensions();

// The same as one line for messages: ".iv, .wrl, ...".
std::string exportExtensionList();

// True when `path` ends in one of exportExtensions() (case-insensitive).
bool isExportable(const std::string& path);

// Writes the scene below `root` (the root the viewer shows: camera, light,
// hints, the root switch and the attached overlay) to `path`, atomically:
// on failure nothing is left at `path` and `error` says why.
//
// ".iv" is the scene graph as the library writes it. Every other format
// holds the triangles the scene draws (the leaves' draw sets, and the
// overlay's when it is attached), in world space, one mesh per drawn group
// with the group's material (its tint) and, where the format has them, the
// per-vertex colours. A group's texture goes into a PNG file beside `path`
// ("NAME-texN.png"), or into the file itself for ".glb" and ".wrl". The
// ".obj" file's materials go to "NAME.mtl", the ".gltf" file's buffer to
// "NAME.bin".
bool exportScene(SoSeparator* root, const std::string& path, std::string& error);
