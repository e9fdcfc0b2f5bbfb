// PLY files whose mesh is stored as triangle strips: written here in the
// three encodings, read through the program's scene reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bsp/bsp_tree.h"
#include "pipeline/pipeline.h"
#include "support/files.h"

namespace {

// A 3x2 grid of vertices; one strip of four triangles around a restart:
// 0 3 1 4 -1 1 4 2 5 gives (0,3,1) (3,1,4)->(1,3,4) | (1,4,2) (4,2,5)->(2,4,5).
const float kPoints[6][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
const std::vector<int32_t> kStrip = {0, 3, 1, 4, -1, 1, 4, 2, 5};

// The vertex element carries an extra uchar property that the reader has to step over. The strip
// list has an int count and int indices.
std::string header(const char* format) {
  return std::string("ply\nformat ") + format +
         " 1.0\ncomment strips\nelement vertex 6\nproperty float x\nproperty float y\n"
         "property float z\nproperty uchar intensity\nelement tristrips 1\n"
         "property list int int vertex_indices\nend_header\n";
}

// The value's bytes are copied as the host holds them and then reversed when big is set. For a
// 4-byte value, bytes 0↔3 and 1↔2 are swapped.
template <typename T>
void put(std::string& out, T value, bool big) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof b);
  if (big)
    for (size_t i = 0; i < sizeof b / 2; i++) std::swap(b[i], b[sizeof b - 1 - i]);
  out.append(b, sizeof b);
}

std::string plyFile(const char* format) {
  std::string out = header(format);
  const bool ascii = std::strcmp(format, "ascii") == 0;
  // Any format other than ascii and big-endian is written without the swap, as little-endian.
  const bool big = std::strcmp(format, "binary_big_endian") == 0;
  for (const auto& p : kPoints) {
    if (ascii) {
      // Every vertex line ends with the intensity 7.
      out += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " 7\n";
    } else {
      // Each binary vertex is three 4-byte floats plus one byte, 13 bytes in all.
      for (float c : p) put(out, c, big);
      put(out, uint8_t(7), big);
    }
  }
  if (ascii) {
    // The ascii list is the count 9 followed by the nine indices.
    out += std::to_string(kStrip.size());
    for (int32_t v : kStrip) out += " " + std::to_string(v);
    out += "\n";
  } else {
    // The binary list is an int32 count followed by nine int32 indices, 40 bytes in all.
    put(out, int32_t(kStrip.size()), big);
    for (int32_t v : kStrip) put(out, v, big);
  }
  return out;
}

TEST(PlyTristrips, EveryEncodingGivesTheStripsTriangles) {
  TempDir dir;
  for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
    SCOPED_TRACE(format);
    const std::string file = dir.write(std::string(format) + ".ply", plyFile(format));
    PipelineSettings s;
    s.overrides.seed = 1;
    const auto built = runPipeline(file, s);
    EXPECT_EQ(built->problem, "");
    // The strip with its restart gives the four triangles listed above kStrip, whatever the
    // encoding.
    EXPECT_EQ(built->tree->origVertexCount / 3, 4);
  }
}

TEST(PlyTristrips, DamagedFilesAreRefusedWithAReason) {
  TempDir dir;
  std::string outside = plyFile("ascii");
  // No digit 5 appears in the header, in the vertex values or in the count, so the last '5' in the
  // file is the strip's final index. Changing it to 9 points past the six vertices.
  outside.replace(outside.rfind("5"), 1, "9");  // an index past the vertices
  std::string shortFile = plyFile("binary_little_endian");
  // Cutting 6 bytes off the 40-byte list removes the last index and half of the one before it, so
  // the file ends inside its tristrips element.
  shortFile.resize(shortFile.size() - 6);
  for (const auto& [name, bytes, reason] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"outside.ply", outside, "outside the 6 vertices"},
           {"short.ply", shortFile, "ends inside its tristrips"}}) {
    const auto built = runPipeline(dir.write(name, bytes), PipelineSettings());
    EXPECT_EQ(built->tree->origVertexCount, 0) << name;
    EXPECT_NE(built->problem.find(reason), std::string::npos) << name << ": " << built->problem;
  }
}

TEST(PlyTristrips, VerticesWithoutTrianglesAreSaidSo) {
  TempDir dir;
  // The fourth body line is the strip "2 0 1": two indices, too few for a triangle.
  const std::string points =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement tristrips 1\nproperty list int int vertex_indices\n"
      "end_header\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n";
  const auto built = runPipeline(dir.write("points.ply", points), PipelineSettings());
  EXPECT_EQ(built->tree->origVertexCount, 0);
  EXPECT_NE(built->problem.find("3 vertices but no triangles"), std::string::npos)
      << built->problem;
}

}  // namespace
