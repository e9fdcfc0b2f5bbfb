// Reading the mesh formats that Coin does not read (OBJ, STL, PLY, glTF,
// COLLADA, 3DS, FBX and OFF, through Assimp) into an ordinary Coin
// subgraph: transforms, materials, per-vertex colours, texture coordinates,
// textures and indexed face sets, which the harvest walks like any file
// Coin read itself.
#pragma once

#include <string>

class SoSeparator;

// How a scene file is to be read, judged by its first bytes.
enum class SceneReader { Coin, Assimp };

// Inventor and VRML (text, binary or gzipped) and empty files go to Coin,
// everything else to Assimp. `head` holds the file's first bytes.
SceneReader readerForContent(const std::string& head);

// The formats the programs read, for messages ("Inventor, VRML, OBJ, ...").
std::string formatsRead();

// Reads `file` through Assimp, triangulated, into a new unreferenced
// separator. On failure returns null and sets `problem` to the reason (not
// naming the file); `unknownFormat` tells a file no reader recognised from
// one that a reader rejected.
// `note`, when given, gets a warning about a model that was read but holds
// vertices and no triangles (points or lines only), and stays empty
// otherwise. A PLY file that stores triangle strips is read by the
// program's own reader (io/ply_tristrips.h).
SoSeparator* importModel(const std::string& file, std::string& problem, bool& unknownFormat,
                         std::string* note = nullptr);

// The same for bytes in memory; `hint` is an extension without the dot
// ("obj", "glb", ...) that Assimp tries first. Files the model names
// (materials, images) are not found.
SoSeparator* importModelFromMemory(const void* data, size_t size, const std::string& hint,
                                   std::string& problem);
