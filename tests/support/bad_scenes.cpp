/*
 * Builds scene texts, point lists and raw file bytes that feed odd input to the tests. The point
 * generators (soup, coplanar, degenerate) return flat lists of three corners per triangle, drawn
 * from a seeded std::mt19937, and trianglesText turns such a list into an ASCII face set through
 * pointList and num. binaryInventor and gzipInventor instead build a Coin graph with graphOf and
 * let written serialise it through SoOutput into a temporary file. The texture, VRML, malformed
 * and instancing texts are put together as strings directly, and leavesOf walks a built BSP tree.
 */
#include "support/bad_scenes.h"
#include "support/files.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace badscenes {

namespace {

// Enough digits to give back the same float.
std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Joins the points as "x y z" triples separated by ",\n", with nothing after the last one: two
// points give "0 0 0,\n1 0 0", and an empty list gives an empty string.
std::string pointList(const std::vector<SbVec3f>& points) {
  std::string s;
  s.reserve(points.size() * 36);
  for (size_t i = 0; i < points.size(); i++) {
    const SbVec3f& p = points[i];
    s += num(p[0]) + " " + num(p[1]) + " " + num(p[2]) + (i + 1 < points.size() ? ",\n" : "");
  }
  return s;
}

// Initialises Coin before creating nodes and returns the root with one reference held, which the
// caller must release with unref. Only whole triangles become faces: seven points give two faces
// of three vertices, and the seventh coordinate belongs to no face.
SoSeparator* graphOf(const std::vector<SbVec3f>& points) {
  SoDB::init();
  SoSeparator* root = new SoSeparator;
  root->ref();
  SoCoordinate3* coords = new SoCoordinate3;
  coords->point.setValues(0, static_cast<int>(points.size()), points.data());
  SoFaceSet* faces = new SoFaceSet;
  faces->numVertices.setNum(static_cast<int>(points.size() / 3));
  for (int i = 0; i < faces->numVertices.getNum(); i++) faces->numVertices.set1Value(i, 3);
  root->addChild(coords);
  root->addChild(faces);
  return root;
}

// Writes `root` with the output set up by `setup` into a temporary file
// and returns its bytes.
std::string written(SoSeparator* root, const std::function<void(SoOutput&)>& setup) {
  // mkstemp fills in the X's with a unique name and creates the file. The descriptor is closed at
  // once because SoOutput opens the file again by name.
  char name[] = "/tmp/bad_scenes-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  {
    // The setup callback runs before openFile, so the binary flag or compression is in place when
    // writing starts. The block ends the output and the write action before the bytes are read
    // back.
    SoOutput out;
    setup(out);
    out.openFile(name);
    SoWriteAction write(&out);
    write.apply(root);
    out.closeFile();
  }
  const std::string bytes = readFile(name);
  std::remove(name);
  return bytes;
}

// Pixel values as the file formats write them: one hex number per pixel,
// components packed most significant first.
std::string pixels(int width, int height, int components) {
  // Each pixel packs `components` bytes, first component highest, into one unsigned value. It is
  // printed as " 0x" and exactly two hex digits per component, so a 3-component pixel always shows
  // six digits even when its top byte is zero; four components fill 32 bits.
  std::string s;
  for (int i = 0; i < width * height; i++) {
    char buf[16];
    unsigned value = 0;
    for (int c = 0; c < components; c++) value = (value << 8) | ((37 * i + 91 * c + 13) & 0xff);
    std::snprintf(buf, sizeof buf, " 0x%0*x", 2 * components, value);
    s += buf;
  }
  return s;
}

const char* const kTriangleIfs =
    "geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } "
    "texCoord TextureCoordinate { point [0 0, 1 0, 0 1] } coordIndex [0 1 2 -1] }";

struct ImageSpec {
  int width, height, components;
};
const ImageSpec kImages[] = {{3, 5, 1}, {5, 3, 2}, {7, 1, 3}, {1, 9, 4}};

}  // namespace

std::string inventorText(const std::string& body) { return "#Inventor V2.1 ascii\n" + body; }

// The numVertices list holds one 3 per whole triangle: six points give "[3, 3]", and an empty
// point list gives "[]".
std::string trianglesText(const std::vector<SbVec3f>& points) {
  std::string s = "Separator {\n Coordinate3 { point [\n" + pointList(points) +
                  "] }\n FaceSet { numVertices [";
  for (size_t t = 0; t < points.size() / 3; t++) s += t ? ", 3" : "3";
  return s + "] }\n}\n";
}

// Only the first three points are indexed. Count 2 gives "0, 1, 2, -1, 0, 1, 2, -1", and count 0
// gives an empty coordIndex.
std::string repeatedTriangleText(const std::vector<SbVec3f>& triangle, int count) {
  std::string s = "Separator {\n Coordinate3 { point [" + pointList(triangle) +
                  "] }\n IndexedFaceSet { coordIndex [";
  for (int i = 0; i < count; i++) s += i ? ", 0, 1, 2, -1" : "0, 1, 2, -1";
  return s + "] }\n}\n";
}

std::vector<SbVec3f> soup(int triangles, unsigned seed) {
  // The same seed gives the same triangles within one build. Centres fall in [-10, 10) on each
  // axis and each corner moves by at most 1.5 per axis, so every coordinate lies within 11.5 of
  // the origin.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10, 10), off(-1.5f, 1.5f);
  std::vector<SbVec3f> out;
  for (int t = 0; t < triangles; t++) {
    const SbVec3f c(pos(rng), pos(rng), pos(rng));
    for (int k = 0; k < 3; k++) out.push_back(c + SbVec3f(off(rng), off(rng), off(rng)));
  }
  return out;
}

SbPlane slantedPlane() {
  // z = 0.37 x - 0.61 y + 2.3
  SbVec3f n(0.37f, -0.61f, -1.0f);
  n.normalize();
  return SbPlane(n, SbVec3f(0, 0, 2.3f));
}

std::vector<SbVec3f> coplanar(int triangles, unsigned seed, bool slanted) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10, 10);
  std::vector<SbVec3f> out;
  for (int i = 0; i < 3 * triangles; i++) {
    // In the flat case the two values become x and z, with y fixed at 1; in the slanted case z
    // comes from the plane equation.
    const float a = pos(rng), b = pos(rng);
    out.push_back(slanted ? SbVec3f(a, b, 0.37f * a - 0.61f * b + 2.3f) : SbVec3f(a, 1.0f, b));
  }
  return out;
}

std::vector<SbVec3f> degenerate(int triangles, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-10, 10);
  std::vector<SbVec3f> out;
  for (int t = 0; t < triangles; t++) {
    const SbVec3f a(pos(rng), pos(rng), pos(rng)), b(pos(rng), pos(rng), pos(rng));
    // The kinds cycle with the triangle index. Triangles 0, 3, 6 ... repeat a corner, triangles 1,
    // 4, 7 ... put the middle corner halfway along a-b, and the rest place it 0.00005 from the
    // first corner in x.
    switch (t % 3) {
      case 0: out.insert(out.end(), {a, a, b}); break;                              // coincident
      case 1: out.insert(out.end(), {a, a + 0.5f * (b - a), b}); break;            // collinear
      default: out.insert(out.end(), {a, a + SbVec3f(0.00005f, 0, 0), b}); break;  // nearly
    }
  }
  return out;
}

std::string binaryInventor(const std::vector<SbVec3f>& points) {
  SoSeparator* root = graphOf(points);
  // The unref afterwards releases the graph that graphOf returned with one reference.
  const std::string bytes = written(root, [](SoOutput& out) { out.setBinary(TRUE); });
  root->unref();
  return bytes;
}

std::string gzipInventor(const std::vector<SbVec3f>& points) {
  SoSeparator* root = graphOf(points);
  const std::string bytes =
      written(root, [](SoOutput& out) { out.setCompression(SbName("GZIP"), 0.5f); });
  root->unref();
  return bytes;
}

std::string junk(size_t bytes, unsigned seed) {
  // The output sequence of std::mt19937 is fixed by the standard, so a seed always gives the same
  // bytes. Each byte is the low eight bits of one output.
  std::mt19937 rng(seed);
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

std::string stackWithNaNTriangle() {
  std::vector<SbVec3f> squares;
  // Each square is two triangles sharing the diagonal from (0,0) to (1,1), giving 60 points for
  // ten squares. The squares are written before the extra Separator, so its MatrixTransform
  // reaches only the last triangle.
  for (int k = 0; k < 10; k++) {
    const float z = float(k);
    squares.insert(squares.end(), {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 0, z}, {1, 1, z}, {0, 1, z}});
  }
  // Row vectors: w' = x, so (0, 0, 0) divides 0 by 0 and the others by 1
  // and 2.
  return trianglesText(squares) +
         "Separator {\n MatrixTransform { matrix 1 0 0 1  0 1 0 0  0 0 1 0  0 0 0 0 }\n" +
         trianglesText({{0, 0, 0}, {1, 0, -100}, {2, 0, 100}}) + "}\n";
}

std::string inlineTexturesText() {
  std::string s;
  // Each image gets its own Separator, so a Texture2 applies only to the triangle written after
  // it. The image field lists width, height and component count, then the pixels.
  for (const ImageSpec& im : kImages)
    s += "Separator {\n Texture2 { image " + std::to_string(im.width) + " " +
         std::to_string(im.height) + " " + std::to_string(im.components) +
         pixels(im.width, im.height, im.components) + " }\n" +
         trianglesText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) + "}\n";
  return s;
}

std::string pixelTexturesVrml() {
  std::string s = "#VRML V2.0 utf8\n";
  for (const ImageSpec& im : kImages)
    s += "Shape { appearance Appearance { texture PixelTexture { image " +
         std::to_string(im.width) + " " + std::to_string(im.height) + " " +
         std::to_string(im.components) + pixels(im.width, im.height, im.components) + " } }\n " +
         kTriangleIfs + " }\n";
  return s;
}

std::string imageTexturesVrml(const std::vector<std::string>& urls) {
  std::string s = "#VRML V2.0 utf8\n";
  for (const std::string& url : urls)
    s += "Shape { appearance Appearance { texture ImageTexture { url \"" + url + "\" } }\n " +
         kTriangleIfs + " }\n";
  return s;
}

std::string sgiImage(int width, int height, int components) {
  // The 512-byte header starts zeroed, so every field not written here stays 0. put16 writes
  // big-endian, high byte first.
  std::string s(512, '\0');
  auto put16 = [&s](size_t at, int v) {
    s[at] = char((v >> 8) & 0xff);
    s[at + 1] = char(v & 0xff);
  };
  put16(0, 474);  // magic
  s[2] = 0;       // verbatim
  s[3] = 1;       // one byte per channel
  put16(4, components == 1 ? 2 : 3);
  put16(6, width);
  put16(8, height);
  put16(10, components);
  s[15] = 0;     // minimum pixel value 0 ...
  s[19] = char(255);  // ... maximum 255
  // Channel planes, rows bottom-up.
  for (int c = 0; c < components; c++)
    for (int i = 0; i < width * height; i++) s += char((29 * i + 71 * c + 7) & 0xff);
  // The result is 512 + width * height * components bytes; a 2x2 image with 3 channels is 524
  // bytes.
  return s;
}

std::string malformedInventorShapes() {
  return "Separator { Coordinate3 { point [0 0 0, 1 0 0] } FaceSet { numVertices 3 } }\n"
         "Separator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0, 1 1 0] }\n"
         "  FaceSet { numVertices [1, 3] } }\n"
         "Separator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }\n"
         "  FaceSet { startIndex -4 numVertices 3 } }\n"
         "Separator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0, 1 1 0] }\n"
         "  FaceSet { startIndex 2 numVertices -1 } }\n"
         "FaceSet { numVertices 6 vertexProperty VertexProperty { vertex [0 0 0, 1 0 0, 0 1 0] } }\n"
         "Separator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] } TriangleStripSet { numVertices -7 } }\n"
         "Separator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }\n"
         "  QuadMesh { verticesPerRow 30 verticesPerColumn 30 } }\n"
         "Separator { IndexedFaceSet { coordIndex [5, 1, 4, -1] } }\n"
         "Separator { Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }\n"
         "  IndexedFaceSet { coordIndex [0, 1, 4000000, -1] }\n"
         "  IndexedTriangleStripSet { coordIndex [0, 1, 4000000, -1] }\n"
         "  TextureCoordinate2 { point [0 0] }\n"
         "  IndexedFaceSet { coordIndex [0, 1, 2, -1] textureCoordIndex [0, 4000000, 0, -1] }\n"
         "  Normal { vector [0 0 1] } NormalBinding { value PER_VERTEX_INDEXED }\n"
         "  IndexedFaceSet { coordIndex [0, 1, 2, -1] normalIndex [0, 4000000, 0, -1] } }\n";
}

std::string malformedVrmlShapes() {
  return std::string("#VRML V2.0 utf8\n") +
         "Shape { geometry IndexedFaceSet { coordIndex [0 1 2 -1] } }\n"
         "Shape { geometry IndexedFaceSet { coord Normal { vector [0 0 1, 1 0 0, 0 1 0] }\n"
         "  coordIndex [0 1 2 -1] } }\n"
         "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
         "  color Normal { vector [0 0 1] } coordIndex [0 1 2 -1] } }\n"
         "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0] }\n"
         "  coordIndex [0 1 4000000 -1] } }\n"
         "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
         "  texCoord TextureCoordinate { point [0 0] } texCoordIndex [0 4000000 0 -1]\n"
         "  coordIndex [0 1 2 -1] } }\n"
         "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
         "  normal Normal { vector [0 0 1] } normalIndex [0 4000000 0 -1]\n"
         "  color Color { color [1 0 0] } colorIndex [0 4000000 0 -1] coordIndex [0 1 2 -1] } }\n"
         "Shape { " + kTriangleIfs + " }\n";
}

std::string doublingUses(int levels) {
  // 2L << (k - 1) is 2^k, computed as a long. With levels 2, L0 is the triangle at x = 0. L1 adds
  // a copy after a 2-unit shift (x = 0, 2), and L2 adds L1 after a 4-unit shift (x = 0, 2, 4, 6).
  // The text grows by one wrapper per level while the instances double.
  std::string s = "DEF L0 Separator { Coordinate3 { point [0 0 0, 0 1 0, 0 0 1] } "
                  "FaceSet { numVertices 3 } }";
  for (int k = 1; k <= levels; k++) {
    const std::string prev = "L" + std::to_string(k - 1);
    // The Translation comes after the previous definition inside the new Separator, so it moves
    // only the USE copy. The Separator keeps the shift from reaching later siblings.
    s = "DEF L" + std::to_string(k) + " Separator {\n" + s + "\nTranslation { translation " +
        std::to_string(2L << (k - 1)) + " 0 0 }\nUSE " + prev + "\n}";
  }
  return s + "\n";
}

std::string doublingUsesVrml(int levels) {
  std::string s = std::string("DEF L0 Transform { children Shape { ") + kTriangleIfs + " } }";
  for (int k = 1; k <= levels; k++) {
    const std::string prev = "L" + std::to_string(k - 1);
    s = "DEF L" + std::to_string(k) + " Transform { children [\n" + s +
        "\nTransform { translation " + std::to_string(2L << (k - 1)) + " 0 0 children USE " +
        prev + " }\n] }";
  }
  return "#VRML V2.0 utf8\n" + s + "\n";
}

std::vector<const BspNode*> leavesOf(const BspTree& tree) {
  std::vector<const BspNode*> out;
  // std::function lets the lambda call itself. The walk is depth-first with front before back, so
  // leaves come out in that order. A node with no child flags counts as a leaf.
  std::function<void(const BspNode*)> walk = [&](const BspNode* n) {
    if (n->childFlags == 0) out.push_back(n);
    if (n->childFlags & HAS_FRONT) walk(n->front);
    if (n->childFlags & HAS_BACK) walk(n->back);
  };
  walk(tree.root);
  return out;
}

}  // namespace badscenes
