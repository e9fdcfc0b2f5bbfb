// Stanford PLY files whose mesh is stored as triangle strips ("element
// tristrips", one list of vertex indices per strip element, -1 restarting
// the strip), as several classic scanned models are. Assimp's PLY reader
// takes such a file for one triangle; this reader gives its triangles.
// ASCII and binary (little and big endian) files; the vertices' x, y and z
// are read, other vertex properties and other elements are skipped, and
// "face" elements, when present too, add their polygons as fans.
#pragma once

#include <cstddef>
#include <string>

class SoSeparator;

// Whether `data` (the file's first bytes, at least its header) is a PLY
// file whose header declares an element named "tristrips".
bool plyDeclaresTristrips(const char* data, size_t size);

// Reads a whole PLY file held in `data` into a new unreferenced separator
// (coordinates and an indexed face set of its triangles). On failure
// returns null and sets `problem` to the reason. `triangles` gets the
// number of triangles read and `vertices` the vertex count.
SoSeparator* readPlyTristrips(const char* data, size_t size, std::string& problem,
                              size_t* vertices = nullptr, size_t* triangles = nullptr);
