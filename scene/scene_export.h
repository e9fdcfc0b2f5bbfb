// Writing the displayed scene to a file, in the format its extension names.
#pragma once

#include <string>
#include <vector>

class SoSeparator;

// The extensions exportScene writes, with the dot (".iv", ...).
std::vector<std::string> exportExtensions();

// True when `path` ends in one of exportExtensions() (case-insensitive).
bool isExportable(const std::string& path);

// Writes the scene below `root` (the root the viewer shows: camera, light,
// hints, the root switch and the attached overlay) to `path`, atomically:
// on failure nothing is left at `path` and `error` says why.
bool exportScene(SoSeparator* root, const std::string& path, std::string& error);
