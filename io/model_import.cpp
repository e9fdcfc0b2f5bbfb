#include "io/model_import.h"

#include <Inventor/SbImage.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoMatrixTransform.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>
#include <Inventor/nodes/SoTextureCoordinate2.h>
#include <Inventor/nodes/SoTextureCoordinateBinding.h>

#include <assimp/BaseImporter.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "io/ply_tristrips.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Debian's Assimp is built with its internal checks on, and its handler
// for a failed check aborts the whole process: a PLY with a damaged header
// line reaches one in the triangulation step
// (fuzz/known-library-crashes/assimp-ply-triangulate-assert.ply). The
// library calls this exported function for every failed check, so a
// definition in the program takes its place; it throws, Importer::ReadFile
// catches the exception, drops the scene and keeps the message, and the
// file is refused like any other it cannot read.
namespace Assimp {
void aiAssertViolation(const char* expression, const char* /*file*/, int /*line*/) {
  throw std::runtime_error(std::string("the model reader's internal check failed (") + expression +
                           ")");
}
}  // namespace Assimp

namespace {

// Triangulation only: no step that joins, drops or reorders faces, so the
// triangles are the model's own. The validation rejects models whose
// indices leave their vertex lists instead of letting them through.
constexpr unsigned kImportSteps = aiProcess_Triangulate | aiProcess_ValidateDataStructure;

// Node trees deeper than this are refused: Coin's traversal recurses once
// per level, and a hostile file could exhaust the stack.
constexpr int kMaxNodeDepth = 512;

// The readers used: those of the formats the programs claim. Assimp has
// forty more, and several of those crash or leak on their own test files
// (tests/models/known-assimp-faults.txt); a file in such a format is
// refused as unknown instead.
const char* const kReadExtensions[] = {"obj", "stl", "ply", "gltf", "glb",
                                       "dae", "zae", "3ds", "fbx", "off"};

// An Assimp importer that has only the readers above. The others are taken
// out of it and deleted with it.
class ModelImporter {
 public:
  ModelImporter() {
    std::vector<Assimp::BaseImporter*> all;
    for (size_t i = 0; i < importer.GetImporterCount(); i++) all.push_back(importer.GetImporter(i));
    for (Assimp::BaseImporter* reader : all) {
      std::set<std::string> extensions;
      reader->GetExtensionList(extensions);
      const bool wanted = std::any_of(extensions.begin(), extensions.end(), [](const std::string& e) {
        return std::find_if(std::begin(kReadExtensions), std::end(kReadExtensions),
                            [&](const char* k) { return e == k; }) != std::end(kReadExtensions);
      });
      if (!wanted && importer.UnregisterLoader(reader) == aiReturn_SUCCESS) removed_.push_back(reader);
    }
    // Lines and points stay in their meshes (they are skipped below); no
    // skeleton meshes are made up for bone-only files.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
  }
  ~ModelImporter() {
    for (Assimp::BaseImporter* reader : removed_) delete reader;
  }
  ModelImporter(const ModelImporter&) = delete;
  ModelImporter& operator=(const ModelImporter&) = delete;

  Assimp::Importer importer;

 private:
  std::vector<Assimp::BaseImporter*> removed_;
};

SbColor colourOf(const aiColor3D& c) { return SbColor(c.r, c.g, c.b); }

std::string directoryOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Decodes an image file through the same library Coin reads textures with.
bool readImageFile(const std::string& path, SoTexture2* texture) {
  SbImage image;
  if (!image.readFile(path.c_str())) return false;
  SbVec2s size;
  int components = 0;
  const unsigned char* bytes = image.getValue(size, components);
  if (!bytes || size[0] <= 0 || size[1] <= 0 || components <= 0) return false;
  texture->image.setValue(size, components, bytes);
  return true;
}

// An embedded image: compressed bytes (PNG, JPEG, ...) decoded through a
// temporary file, since the image library reads files only; raw texels
// (BGRA, top row first) converted to Coin's RGBA, bottom row first.
bool readEmbeddedImage(const aiTexture& t, SoTexture2* texture) {
  if (t.mHeight == 0) {
    std::string hint(t.achFormatHint, strnlen(t.achFormatHint, sizeof t.achFormatHint));
    if (hint.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
      hint.clear();
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bspmaze-texture-XXXXXX";
    const int suffix = hint.empty() ? 0 : static_cast<int>(hint.size() + 1);
    if (!hint.empty()) path += "." + hint;
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), suffix);
    if (fd < 0) return false;
    const char* data = reinterpret_cast<const char*>(t.pcData);
    size_t left = t.mWidth;
    bool written = true;
    while (left > 0) {
      const ssize_t n = write(fd, data, left);
      if (n <= 0) {
        written = false;
        break;
      }
      data += n;
      left -= static_cast<size_t>(n);
    }
    close(fd);
    const bool ok = written && readImageFile(name.data(), texture);
    unlink(name.data());
    return ok;
  }
  if (t.mWidth > 32767 || t.mHeight > 32767) return false;
  const int w = static_cast<int>(t.mWidth), h = static_cast<int>(t.mHeight);
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const aiTexel& s = t.pcData[static_cast<size_t>(h - 1 - y) * w + x];
      unsigned char* d = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      d[0] = s.r, d[1] = s.g, d[2] = s.b, d[3] = s.a;
    }
  texture->image.setValue(SbVec2s(short(w), short(h)), 4, rgba.data());
  return true;
}

class SceneBuilder {
 public:
  SceneBuilder(const aiScene& scene, std::string directory,
               std::map<std::string, float> opacities = {})
      : scene_(scene), directory_(std::move(directory)), opacities_(std::move(opacities)) {}

  ~SceneBuilder() {
    for (auto& m : meshes_)
      if (m) m->unref();
    for (auto& t : textures_)
      if (t.second) t.second->unref();
  }

  SoSeparator* build(std::string& problem) {
    meshes_.assign(scene_.mNumMeshes, nullptr);
    SoSeparator* top = new SoSeparator;
    top->ref();
    if (scene_.mRootNode && !addNode(top, *scene_.mRootNode, 0)) {
      top->unref();
      problem = "its node tree is nested deeper than " + std::to_string(kMaxNodeDepth) + " levels";
      return nullptr;
    }
    top->unrefNoDelete();
    return top;
  }

 private:
  bool addNode(SoSeparator* parent, const aiNode& node, int depth) {
    if (depth > kMaxNodeDepth) return false;
    SoSeparator* group = new SoSeparator;
    parent->addChild(group);
    if (!node.mTransformation.IsIdentity()) {
      // Assimp's matrices act on column vectors, Coin's on row vectors.
      const aiMatrix4x4& m = node.mTransformation;
      SoMatrixTransform* transform = new SoMatrixTransform;
      transform->matrix.setValue(SbMatrix(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3,
                                          m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4));
      group->addChild(transform);
    }
    for (unsigned i = 0; i < node.mNumMeshes; i++) {
      const unsigned index = node.mMeshes[i];
      if (index >= scene_.mNumMeshes) continue;
      if (SoSeparator* mesh = meshNode(index)) group->addChild(mesh);
    }
    for (unsigned i = 0; i < node.mNumChildren; i++)
      if (node.mChildren[i] && !addNode(group, *node.mChildren[i], depth + 1)) return false;
    return true;
  }

  // One separator per mesh, shared by every node that places the mesh.
  SoSeparator* meshNode(unsigned index) {
    if (meshes_[index]) return meshes_[index];
    const aiMesh* mesh = scene_.mMeshes[index];
    if (!mesh || !mesh->mVertices) return nullptr;

    std::vector<int32_t> coordIndex;
    for (unsigned f = 0; f < mesh->mNumFaces; f++) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines
      if (face.mIndices[0] >= mesh->mNumVertices || face.mIndices[1] >= mesh->mNumVertices ||
          face.mIndices[2] >= mesh->mNumVertices)
        continue;
      coordIndex.insert(coordIndex.end(),
                        {int32_t(face.mIndices[0]), int32_t(face.mIndices[1]),
                         int32_t(face.mIndices[2]), -1});
    }
    if (coordIndex.empty()) return nullptr;
    const int n = static_cast<int>(mesh->mNumVertices);

    SoSeparator* sep = new SoSeparator;
    sep->ref();
    meshes_[index] = sep;

    const aiMaterial* material =
        mesh->mMaterialIndex < scene_.mNumMaterials ? scene_.mMaterials[mesh->mMaterialIndex]
                                                    : nullptr;
    SoMaterial* mat = materialNode(material);
    if (mesh->mColors[0]) {
      mat->diffuseColor.setNum(n);
      SbColor* dst = mat->diffuseColor.startEditing();
      for (int i = 0; i < n; i++) {
        const aiColor4D& c = mesh->mColors[0][i];
        dst[i].setValue(c.r, c.g, c.b);
      }
      mat->diffuseColor.finishEditing();
      SoMaterialBinding* binding = new SoMaterialBinding;
      binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
      sep->addChild(binding);
    }
    sep->addChild(mat);

    // The coordinates come along also without an image of the model's
    // own: --texture gives such a model one.
    SoTexture2* texture = material ? textureNode(*material) : nullptr;
    if (mesh->mTextureCoords[0]) {
      SoTextureCoordinate2* tc = new SoTextureCoordinate2;
      tc->point.setNum(n);
      SbVec2f* dst = tc->point.startEditing();
      for (int i = 0; i < n; i++)
        dst[i].setValue(mesh->mTextureCoords[0][i].x, mesh->mTextureCoords[0][i].y);
      tc->point.finishEditing();
      SoTextureCoordinateBinding* binding = new SoTextureCoordinateBinding;
      binding->value = SoTextureCoordinateBinding::PER_VERTEX_INDEXED;
      if (texture) sep->addChild(texture);
      sep->addChild(tc);
      sep->addChild(binding);
    }

    SoCoordinate3* coords = new SoCoordinate3;
    coords->point.setNum(n);
    SbVec3f* p = coords->point.startEditing();
    for (int i = 0; i < n; i++) p[i].setValue(mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z);
    coords->point.finishEditing();
    sep->addChild(coords);

    SoIndexedFaceSet* faces = new SoIndexedFaceSet;
    faces->coordIndex.setValues(0, static_cast<int>(coordIndex.size()), coordIndex.data());
    sep->addChild(faces);
    return sep;
  }

  SoMaterial* materialNode(const aiMaterial* material) {
    SoMaterial* mat = new SoMaterial;
    if (!material) return mat;
    aiColor3D c;
    if (material->Get(AI_MATKEY_COLOR_AMBIENT, c) == AI_SUCCESS) mat->ambientColor = colourOf(c);
    if (material->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) mat->diffuseColor = colourOf(c);
    if (material->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS) mat->specularColor = colourOf(c);
    if (material->Get(AI_MATKEY_COLOR_EMISSIVE, c) == AI_SUCCESS) mat->emissiveColor = colourOf(c);
    float f = 0.0f;
    // Assimp gives the Phong exponent; Coin's shininess is that over 128.
    // Without an exponent, or with 0, Assimp means no highlight (PLY and STL
    // give a white specular colour with none); in Coin that colour would
    // light the whole surface white.
    if (material->Get(AI_MATKEY_SHININESS, f) == AI_SUCCESS && f > 0.0f)
      mat->shininess = std::min(1.0f, f / 128.0f);
    else
      mat->specularColor = SbColor(0.0f, 0.0f, 0.0f);
    aiString name;
    auto decided = material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS
                       ? opacities_.find(name.C_Str())
                       : opacities_.end();
    if (decided != opacities_.end())
      mat->transparency = std::min(1.0f, std::max(0.0f, 1.0f - decided->second));
    else if (material->Get(AI_MATKEY_OPACITY, f) == AI_SUCCESS)
      mat->transparency = std::min(1.0f, std::max(0.0f, 1.0f - f));
    return mat;
  }

  // The diffuse (or base colour) image of a material, decoded once.
  SoTexture2* textureNode(const aiMaterial& material) {
    aiString path;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS &&
        material.GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS)
      return nullptr;
    const std::string name(path.C_Str());
    if (name.empty()) return nullptr;
    auto found = textures_.find(name);
    if (found != textures_.end()) return found->second;

    SoTexture2* texture = new SoTexture2;
    texture->ref();
    texture->model = SoTexture2::MODULATE;
    bool ok = false;
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(name.c_str())) {
      ok = readEmbeddedImage(*embedded, texture);
    } else {
      std::string file = name;
      std::replace(file.begin(), file.end(), '\\', '/');
      if (file.compare(0, 7, "file://") == 0) file = file.substr(7);
      ok = readImageFile(!file.empty() && file[0] == '/' ? file : directory_ + file, texture);
    }
    if (!ok) {
      texture->unref();
      texture = nullptr;
    }
    textures_[name] = texture;
    return texture;
  }

  const aiScene& scene_;
  std::string directory_;
  std::map<std::string, float> opacities_;  // by material name, where the MTL rule decided
  std::vector<SoSeparator*> meshes_;
  std::map<std::string, SoTexture2*> textures_;
};

SoSeparator* sceneFrom(const aiScene* scene, const std::string& directory, std::string& problem,
                       std::map<std::string, float> opacities = {}) {
  SceneBuilder builder(*scene, directory, std::move(opacities));
  return builder.build(problem);
}

// What an MTL file says of a material's opacity: `d` is the opacity, `Tr`
// the transparency (1 - opacity) by the format's own description.
struct MtlOpacity {
  bool hasD = false, hasTr = false;
  float d = 1.0f, tr = 0.0f;
};

// The opacity statements of the materials of the MTL files an OBJ file
// names (`mtllib`, beside the OBJ file), by material name.
std::map<std::string, MtlOpacity> mtlOpacities(const std::string& objFile) {
  std::map<std::string, MtlOpacity> out;
  std::ifstream obj(objFile);
  std::string line;
  std::vector<std::string> libraries;
  while (std::getline(obj, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 7, "mtllib ") != 0) continue;
    std::istringstream names(line.substr(at + 7));
    for (std::string name; names >> name;) libraries.push_back(name);
  }
  for (const std::string& library : libraries) {
    std::ifstream mtl(library.front() == '/' ? library : directoryOf(objFile) + library);
    MtlOpacity* current = nullptr;
    while (std::getline(mtl, line)) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "newmtl") {
        std::string name;
        std::getline(words >> std::ws, name);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        current = &out[name];
      } else if (current && key == "d") {
        std::string value;
        words >> value;
        if (value == "-halo") words >> value;
        current->hasD = true;
        current->d = std::strtof(value.c_str(), nullptr);
      } else if (current && key == "Tr") {
        words >> current->tr;
        current->hasTr = true;
      }
    }
  }
  return out;
}

// The opacity of each material as the common tools read an MTL file:
// - `d` decides where it is given, whatever a `Tr` beside it says (the two
//   disagree in many files, and `d` is the one every reader knows);
// - a material with only `Tr` is 1 - Tr opaque, unless that would leave
//   every material of the model fully transparent: then its writer meant
//   `Tr` as the opacity (mesh editors write "Tr 1" for opaque), and it is
//   read so.
// Only materials the rule decides differently from the importer are listed.
std::map<std::string, float> objOpacities(const std::string& objFile) {
  const std::map<std::string, MtlOpacity> said = mtlOpacities(objFile);
  bool anyVisible = false, anyTrOnly = false;
  for (const auto& [name, m] : said) {
    const float opacity = m.hasD ? m.d : m.hasTr ? 1.0f - m.tr : 1.0f;
    anyVisible = anyVisible || opacity > 0.0f;
    anyTrOnly = anyTrOnly || (m.hasTr && !m.hasD);
  }
  const bool trIsOpacity = anyTrOnly && !anyVisible;
  std::map<std::string, float> out;
  for (const auto& [name, m] : said) {
    if (m.hasD)
      out[name] = m.d;
    else if (m.hasTr)
      out[name] = trIsOpacity ? m.tr : 1.0f - m.tr;
  }
  return out;
}

bool endsWithObj(const std::string& file) {
  if (file.size() < 4) return false;
  std::string tail = file.substr(file.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".obj";
}

constexpr const char* kProbeSuffix = ".bspmaze-content";

// The file system, with one more name for one file.
class AliasIOSystem : public Assimp::DefaultIOSystem {
 public:
  AliasIOSystem(std::string alias, std::string file)
      : alias_(std::move(alias)), file_(std::move(file)) {}
  bool Exists(const char* name) const override {
    return DefaultIOSystem::Exists(alias_ == name ? file_.c_str() : name);
  }
  Assimp::IOStream* Open(const char* name, const char* mode) override {
    return DefaultIOSystem::Open(alias_ == name ? file_.c_str() : name, mode);
  }

 private:
  std::string alias_, file_;
};

// A file system without files: a model read from memory finds nothing it
// names (buffers, materials, images), whatever names it holds.
class NoFiles : public Assimp::IOSystem {
 public:
  bool Exists(const char*) const override { return false; }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
  void Close(Assimp::IOStream* stream) override { delete stream; }
};

// Assimp's PLY reader loops for ever on a header whose "end_header" line
// is damaged or not on a line of its own
// (fuzz/known-library-crashes/assimp-ply-header-loop*.ply), so a PLY file
// must show that line within its first megabyte.
constexpr size_t kPlyHeaderLimit = 1 << 20;

bool plyHeaderUnfinished(const char* data, size_t size) {
  if (size < 3 || std::memcmp(data, "ply", 3) != 0) return false;
  const std::string head(data, std::min(size, kPlyHeaderLimit));
  for (size_t at = head.find("\nend_header"); at != std::string::npos;
       at = head.find("\nend_header", at + 1)) {
    const size_t after = at + 11;
    if (after < head.size() && (head[after] == '\n' || head[after] == '\r')) return false;
  }
  return true;
}

bool plyHeaderUnfinished(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<char> head(kPlyHeaderLimit);
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  return plyHeaderUnfinished(head.data(), n);
}

constexpr const char* kNoPlyHeaderEnd = "PLY header without an end_header line";

bool plyWithTristrips(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<char> head(kPlyHeaderLimit);
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  return plyDeclaresTristrips(head.data(), n);
}

bool readWhole(const std::string& file, std::vector<char>& out) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// A model read whole that gives nothing to partition.
std::string noTrianglesNote(size_t vertices) {
  return "its meshes hold " + std::to_string(vertices) +
         " vertices but no triangles (points or lines only)";
}

// An OFF header names its vertex and face counts, and Assimp's reader
// allocates and reads that many before it notices the file is short: 309
// bytes announcing 3.5 billion vertices keep it busy for minutes. Every
// vertex takes at least five bytes ("0 0 0" and a separator) and every
// face at least four ("1 0" and a separator), so counts the file cannot hold are
// refused before the reader starts. Returns false where the header does
// not parse: the reader then says what is wrong.
bool offCountsImpossible(const char* data, size_t size, size_t fileSize) {
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < size) {
      if (data[at] == '#') {
        while (at < size && data[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
      } else {
        break;
      }
    }
  };
  // The keyword: OFF with optional prefixes (ST, C, N, 4, n).
  size_t word = 0;
  while (word < size && word < 8 && std::isalnum(static_cast<unsigned char>(data[word]))) ++word;
  if (word < 3 || std::string(data + word - 3, 3) != "OFF") return false;
  at = word;
  unsigned long long counts[2] = {0, 0};
  for (unsigned long long& count : counts) {
    skipBlanks();
    if (at >= size || !std::isdigit(static_cast<unsigned char>(data[at]))) return false;
    while (at < size && std::isdigit(static_cast<unsigned char>(data[at]))) {
      if (count > (1ull << 40)) return true;  // far beyond any file
      count = count * 10 + static_cast<unsigned>(data[at++] - '0');
    }
  }
  return counts[0] * 5 > fileSize + 5 || counts[1] * 4 > fileSize + 4;
}

bool offCountsImpossible(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char head[4096];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fseek(f, 0, SEEK_END);
  const long end = std::ftell(f);
  std::fclose(f);
  return end > 0 && offCountsImpossible(head, n, static_cast<size_t>(end));
}

constexpr const char* kOffCountsTooLarge =
    "OFF header announces more vertices or faces than the file holds";

bool noReaderFound(const std::string& error) {
  return error.find("No suitable reader") != std::string::npos;
}

std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// The model reader's words about a file it refused, said as what they
// mean for the file, with the reader's own words after it for experts.
std::string refusal(const std::string& readerWords) {
  const std::string words = oneLine(readerWords.empty() ? "the model reader failed" : readerWords);
  static const struct {
    const char* pattern;
    const char* meaning;
  } kMeanings[] = {
      {"mNumMeshes is 0", "the file holds no mesh"},
      {"file is too small", "the file holds no mesh"},
      {"contains no vertices", "the file holds no triangles"},
      {"contains no faces", "the file holds no triangles"},
      {"end of file", "the file ends early"},
      {"unexpected eof", "the file ends early"},
      {"premature", "the file ends early"},
      {"truncated", "the file ends early"},
      {"invalid number of vertices", "the file ends early"},
      {"mindices is nullptr", "the file ends early"},
      {"is out of range", "its faces name vertices the file does not hold"},
      {"invalid face index", "its faces name vertices the file does not hold"},
      {"storage representation", "it is neither ASCII nor binary STL"},
  };
  std::string lower = words;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& m : kMeanings)
    if (lower.find(m.pattern) != std::string::npos)
      return std::string(m.meaning) + " (the model reader: " + words + ")";
  return words;
}

}  // namespace

SceneReader readerForContent(const std::string& head) {
  if (head.empty()) return SceneReader::Coin;
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
      static_cast<unsigned char>(head[1]) == 0x8b)
    return SceneReader::Coin;
  if (head.compare(0, 9, "#Inventor") == 0 || head.compare(0, 5, "#VRML") == 0)
    return SceneReader::Coin;
  return SceneReader::Assimp;
}

std::string formatsRead() {
  return "Inventor, VRML 1.0/2.0 (also gzipped), OBJ, STL, PLY, glTF 2.0 (.gltf, .glb), "
         "COLLADA, 3DS, FBX, OFF";
}

SoSeparator* importModel(const std::string& file, std::string& problem, bool& unknownFormat,
                         std::string* note) {
  unknownFormat = false;
  if (note) note->clear();
  if (plyHeaderUnfinished(file)) {
    problem = kNoPlyHeaderEnd;
    return nullptr;
  }
  if (plyWithTristrips(file)) {
    std::vector<char> bytes;
    if (!readWhole(file, bytes)) {
      problem = "the file could not be read";
      return nullptr;
    }
    size_t vertices = 0, triangles = 0;
    SoSeparator* model = readPlyTristrips(bytes.data(), bytes.size(), problem, &vertices, &triangles);
    if (model && note && vertices > 0 && triangles == 0) *note = noTrianglesNote(vertices);
    return model;
  }
  if (offCountsImpossible(file)) {
    problem = kOffCountsTooLarge;
    return nullptr;
  }
  ModelImporter reader;
  Assimp::Importer& importer = reader.importer;
  const aiScene* scene = importer.ReadFile(file, kImportSteps);
  std::string error = scene ? std::string() : importer.GetErrorString();
  if (!scene && !noReaderFound(error)) {
    // Assimp trusts a known extension; a file named wrongly (a PLY called
    // .stl) is read again under a name with no known extension, which has
    // every reader look at the content.
    importer.SetIOHandler(new AliasIOSystem(file + kProbeSuffix, file));
    scene = importer.ReadFile(file + kProbeSuffix, kImportSteps);
  }
  if (!scene) {
    unknownFormat = noReaderFound(error);
    problem = unknownFormat ? "it is not a scene format this program reads (" + formatsRead() + ")"
                            : refusal(error);
    return nullptr;
  }
  if (note) {
    size_t vertices = 0, triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; m++) {
      const aiMesh* mesh = scene->mMeshes[m];
      if (!mesh) continue;
      vertices += mesh->mNumVertices;
      for (unsigned f = 0; f < mesh->mNumFaces; f++) triangles += mesh->mFaces[f].mNumIndices == 3;
    }
    if (vertices > 0 && triangles == 0) *note = noTrianglesNote(vertices);
  }
  return sceneFrom(scene, directoryOf(file), problem,
                   endsWithObj(file) ? objOpacities(file) : std::map<std::string, float>{});
}

SoSeparator* importModelFromMemory(const void* data, size_t size, const std::string& hint,
                                   std::string& problem) {
  if (plyHeaderUnfinished(static_cast<const char*>(data), size)) {
    problem = kNoPlyHeaderEnd;
    return nullptr;
  }
  if (plyDeclaresTristrips(static_cast<const char*>(data), std::min(size, kPlyHeaderLimit)))
    return readPlyTristrips(static_cast<const char*>(data), size, problem);
  if (offCountsImpossible(static_cast<const char*>(data), size, size)) {
    problem = kOffCountsTooLarge;
    return nullptr;
  }
  ModelImporter reader;
  Assimp::Importer& importer = reader.importer;
  importer.SetIOHandler(new NoFiles);
  const aiScene* scene = importer.ReadFileFromMemory(data, size, kImportSteps, hint.c_str());
  if (!scene) {
    problem = refusal(importer.GetErrorString());
    return nullptr;
  }
  return sceneFrom(scene, std::string(), problem);
}
