/*
 * Reads a PLY file from memory in two passes. parseHeader turns the header text into a Header of
 * elements, their typed properties and the body's start offset. readPlyTristrips then walks every
 * element in header order, pulling each value through Body, which hides whether the body is ASCII
 * or binary. Vertex x, y and z become points, and strip and face index lists become triangles;
 * every other value is read only to keep the position. plyDeclaresTristrips looks only at header
 * text, so it can choose this reader before the whole file is read.
 */
#include "io/ply_tristrips.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

enum class Format { Ascii, LittleEndian, BigEndian };

// A scalar type's size in bytes, 0 for an unknown name.
int scalarSize(const std::string& type) {
  if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
  if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
  if (type == "int" || type == "uint" || type == "int32" || type == "uint32" ||
      type == "float" || type == "float32")
    return 4;
  if (type == "double" || type == "float64") return 8;
  return 0;
}

// For a list, countType is the length prefix's type and type the items'; "property list uchar int
// vertex_indices" gives countType "uchar" and type "int".
struct Property {
  std::string name;
  std::string type;       // the value's, or the list items'
  std::string countType;  // a list's count; empty for a scalar
};

struct Element {
  std::string name;
  uint64_t count = 0;
  std::vector<Property> properties;
};

struct Header {
  Format format = Format::Ascii;
  std::vector<Element> elements;
  size_t bodyStart = 0;
};

bool parseHeader(const char* data, size_t size, Header& h, std::string& problem) {
  std::string text(data, size);
  const size_t end = text.find("end_header");
  if (text.compare(0, 3, "ply") != 0 || end == std::string::npos) {
    problem = "not a PLY file with a complete header";
    return false;
  }
  // The body begins after the first newline at or after "end_header", so anything else on that
  // line is skipped. Without that newline the body's start is unknown, so the file is refused.
  size_t body = text.find('\n', end);
  if (body == std::string::npos) {
    problem = "PLY header without an end_header line";
    return false;
  }
  h.bodyStart = body + 1;
  // Only text before "end_header" is parsed, so that line is never taken for a keyword. Lines
  // starting with other words, such as comment or obj_info, match no branch and are ignored.
  std::istringstream lines(text.substr(0, end));
  std::string line;
  bool formatSeen = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "format") {
      std::string f;
      words >> f;
      if (f == "ascii") h.format = Format::Ascii;
      else if (f == "binary_little_endian") h.format = Format::LittleEndian;
      else if (f == "binary_big_endian") h.format = Format::BigEndian;
      else {
        problem = "unknown PLY format \"" + f + "\"";
        return false;
      }
      formatSeen = true;
    } else if (word == "element") {
      Element e;
      // count starts at -1, so a missing or unparsable number fails the check below just as a
      // negative one does.
      long long count = -1;
      words >> e.name >> count;
      if (!words || count < 0) {
        problem = "PLY element line \"" + line + "\" without a count";
        return false;
      }
      e.count = static_cast<uint64_t>(count);
      h.elements.push_back(e);
    } else if (word == "property") {
      if (h.elements.empty()) {
        problem = "PLY property before any element";
        return false;
      }
      Property p;
      std::string type;
      words >> type;
      if (type == "list") words >> p.countType >> p.type >> p.name;
      else {
        p.type = type;
        words >> p.name;
      }
      if (!words || scalarSize(p.type) == 0 ||
          (!p.countType.empty() && scalarSize(p.countType) == 0)) {
        problem = "PLY property line \"" + line + "\" not understood";
        return false;
      }
      h.elements.back().properties.push_back(p);
    }
  }
  if (!formatSeen) {
    problem = "PLY header without a format line";
    return false;
  }
  return true;
}

// Reads the values of the body one at a time, whatever the format.
class Body {
 public:
  Body(const char* data, size_t size, Format format)
      : at_(data), end_(data + size), format_(format) {}

  // In ASCII the type is ignored and the next whitespace-separated word is parsed. In binary
  // exactly scalarSize(type) bytes are consumed, reversed for big endian, reinterpreted as that
  // type and widened to double. When fewer bytes remain than the value needs, it returns false
  // without moving.
  bool read(const std::string& type, double& out) {
    if (format_ == Format::Ascii) return readText(out);
    const int n = scalarSize(type);
    if (end_ - at_ < n) return false;
    unsigned char b[8];
    std::memcpy(b, at_, n);
    at_ += n;
    const bool swap = format_ == Format::BigEndian;
    if (swap)
      for (int i = 0; i < n / 2; i++) std::swap(b[i], b[n - 1 - i]);
    if (type == "char" || type == "int8") out = static_cast<int8_t>(b[0]);
    else if (type == "uchar" || type == "uint8") out = b[0];
    else if (type == "short" || type == "int16") out = load<int16_t>(b);
    else if (type == "ushort" || type == "uint16") out = load<uint16_t>(b);
    else if (type == "int" || type == "int32") out = load<int32_t>(b);
    else if (type == "uint" || type == "uint32") out = load<uint32_t>(b);
    else if (type == "float" || type == "float32") out = load<float>(b);
    else out = load<double>(b);
    return true;
  }
  // Bytes not yet consumed; readPlyTristrips uses this to bound a list's length before allocating
  // it.
  size_t left() const { return static_cast<size_t>(end_ - at_); }

 private:
  template <typename T>
  static T load(const unsigned char* b) {
    T v;
    std::memcpy(&v, b, sizeof v);  // the host is little endian
    return v;
  }
  bool readText(double& out) {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    if (at_ >= end_) return false;
    const char* start = at_;
    while (at_ < end_ && !(*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    const std::string word(start, at_);
    char* stop = nullptr;
    out = std::strtod(word.c_str(), &stop);
    // A word counts only if strtod consumes all of it, so "1.5x" or a lone "-" fails and is
    // reported as the file ending inside an element.
    return stop != word.c_str() && *stop == '\0';
  }

  const char* at_;
  const char* end_;
  Format format_;
};

// The fewest bytes an element can take in the body.
uint64_t leastBytes(const Element& e, Format format) {
  // In ASCII each property needs at least one character and a separator, so 2 bytes. In binary a
  // scalar costs its size, and a list at least its count prefix (an empty list). A binary vertex
  // with float x, y and z gives 12.
  uint64_t per = 0;
  for (const Property& p : e.properties)
    per += format == Format::Ascii ? 2 : static_cast<uint64_t>(scalarSize(p.countType.empty() ? p.type : p.countType));
  return per;
}

}  // namespace

bool plyDeclaresTristrips(const char* data, size_t size) {
  if (size < 3 || std::memcmp(data, "ply", 3) != 0) return false;
  const std::string head(data, size);
  // When "end_header" is absent, npos makes substr keep all of data, so a truncated header is
  // still searched.
  const size_t end = head.find("end_header");
  const std::string header = head.substr(0, end);
  // A match counts only right after a newline, so the words inside a comment line do not count.
  for (size_t at = header.find("element tristrips"); at != std::string::npos;
       at = header.find("element tristrips", at + 1))
    if (at > 0 && header[at - 1] == '\n') return true;
  return false;
}

SoSeparator* readPlyTristrips(const char* data, size_t size, std::string& problem,
                              size_t* vertexCount, size_t* triangleCount) {
  Header h;
  if (!parseHeader(data, size, h, problem)) return nullptr;
  const size_t bodySize = size - h.bodyStart;
  uint64_t least = 0;
  for (const Element& e : h.elements) {
    const uint64_t per = leastBytes(e, h.format);
    // Refuses a count that no body of this size could hold, before anything is allocated from it.
    // A 100-byte binary body with 12-byte vertices allows (100 + 12) / 12 = 9, so a count of 10 is
    // refused. Each element is checked on its own, not against the others' total.
    if (per > 0 && e.count > (bodySize + per) / per) {
      problem = "PLY header announces more " + e.name + " elements than the file holds";
      return nullptr;
    }
    least += per * e.count;
  }
  (void)least;

  Body body(data + h.bodyStart, bodySize, h.format);
  std::vector<SbVec3f> points;
  std::vector<int32_t> coordIndex;
  size_t triangles = 0;
  auto addTriangle = [&](int64_t a, int64_t b, int64_t c) {
    if (a == b || b == c || a == c) return;  // a strip's joining triangles
    coordIndex.insert(coordIndex.end(), {int32_t(a), int32_t(b), int32_t(c), -1});
    ++triangles;
  };
  for (const Element& e : h.elements) {
    // Elements other than vertex, tristrips and face are still read value by value, since their
    // bytes lie between the ones used.
    const bool vertex = e.name == "vertex", strips = e.name == "tristrips", faces = e.name == "face";
    if (vertex) points.reserve(static_cast<size_t>(e.count));
    for (uint64_t k = 0; k < e.count; k++) {
      SbVec3f point(0, 0, 0);
      for (const Property& p : e.properties) {
        double value = 0;
        if (p.countType.empty()) {
          if (!body.read(p.type, value)) {
            problem = "PLY file ends inside its " + e.name + " elements";
            return nullptr;
          }
          if (vertex && (p.name == "x" || p.name == "y" || p.name == "z"))
            point[p.name[0] - 'x'] = static_cast<float>(value);
          continue;
        }
        double countValue = 0;
        // Each list item takes at least one byte in either format, so a longer length cannot be
        // genuine. This bound keeps the vector below from outgrowing the body.
        if (!body.read(p.countType, countValue) || countValue < 0 ||
            countValue > static_cast<double>(body.left())) {
          problem = "PLY file ends inside its " + e.name + " elements";
          return nullptr;
        }
        const size_t count = static_cast<size_t>(countValue);
        std::vector<int64_t> list(count);
        for (size_t i = 0; i < count; i++) {
          if (!body.read(p.type, value)) {
            problem = "PLY file ends inside its " + e.name + " elements";
            return nullptr;
          }
          list[i] = static_cast<int64_t>(value);
        }
        const bool indices = p.name == "vertex_indices" || p.name == "vertex_index";
        // Index lists outside strips and faces, and all other lists, are read and dropped.
        if (!indices || !(strips || faces)) continue;
        for (int64_t v : list)
          if (v < -1 || (v >= 0 && static_cast<uint64_t>(v) >= points.size() && !points.empty()) ||
              (v == -1 && faces)) {
            problem = "PLY " + e.name + " index " + std::to_string(v) + " outside the " +
                      std::to_string(points.size()) + " vertices";
            return nullptr;
          }
        if (strips) {
          // Each index after the first two closes a triangle with the two
          // before it, the winding alternating; -1 starts a new strip.
          size_t run = 0;
          for (size_t i = 0; i < list.size(); i++) {
            if (list[i] < 0) {
              run = 0;
              continue;
            }
            // For 0 1 2 3 -1 4 5 6: run 3 gives (0,1,2), and run 4 gives (2,1,3), keeping the
            // winding. The -1 resets the run, and 4 5 6 then gives (4,5,6).
            if (++run >= 3) {
              if (run % 2 == 1)
                addTriangle(list[i - 2], list[i - 1], list[i]);
              else
                addTriangle(list[i - 1], list[i - 2], list[i]);
            }
          }
        } else {
          // Polygons are split as fans around their first index: 0 1 2 3 gives (0,1,2) and
          // (0,2,3). A list of fewer than three indices adds nothing.
          for (size_t i = 2; i < list.size(); i++) addTriangle(list[0], list[i - 1], list[i]);
        }
      }
      if (vertex) points.push_back(point);
    }
  }
  // Indices were checked against the vertices read before them; the vertex
  // element may also come after the strips.
  for (int32_t v : coordIndex)
    if (v >= static_cast<int64_t>(points.size())) {
      problem = "PLY index " + std::to_string(v) + " outside the " +
                std::to_string(points.size()) + " vertices";
      return nullptr;
    }
  if (vertexCount) *vertexCount = points.size();
  if (triangleCount) *triangleCount = triangles;

  SoSeparator* sep = new SoSeparator;
  // A model without triangles, such as vertices only, yields an empty separator rather than null,
  // so it is not reported as a failure.
  if (triangles == 0) return sep;
  SoCoordinate3* coords = new SoCoordinate3;
  // Every vertex is kept, including ones no triangle uses, so indices match the file's vertex
  // order.
  coords->point.setValues(0, static_cast<int>(points.size()), points.data());
  SoIndexedFaceSet* faceSet = new SoIndexedFaceSet;
  faceSet->coordIndex.setValues(0, static_cast<int>(coordIndex.size()), coordIndex.data());
  sep->addChild(coords);
  sep->addChild(faceSet);
  return sep;
}
