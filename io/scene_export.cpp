/*
 * Writes a Coin scene to a file whose extension picks the format. Inventor is written straight
 * from the graph. Every other format first flattens the graph with an SoCallbackAction into a
 * DrawnScene: one Group of world-space triangles per run of triangles from the same shape, plus
 * each distinct texture image once. VRML 2.0 rebuilds those groups as VRML nodes for Coin to
 * write, with textures as PNG files beside the model. The other formats go through an Assimp scene
 * and exporter into a temporary folder, and are then moved into place file by file, the model
 * last.
 */
#include "io/scene_export.h"

#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/VRMLnodes/SoVRMLAppearance.h>
#include <Inventor/VRMLnodes/SoVRMLColor.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLMaterial.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/VRMLnodes/SoVRMLTextureCoordinate.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "io/atomic_file.h"
#include "io/scene_output.h"

namespace {

// Returns the extension with its dot, lowercased, or empty when the last dot belongs to a
// directory: "Out/Maze.OBJ" gives ".obj", and "out.d/maze" gives "".
std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// One texture image as the library holds it (rows bottom-up).
struct Image {
  SbVec2s size;
  int components = 0;
  // Holds size[0] * size[1] * components bytes, copied from the library during traversal.
  std::vector<unsigned char> bytes;
};

// The triangles of one drawn shape, in world space, with what they look like.
struct Group {
  std::vector<SbVec3f> points;   // three per triangle
  std::vector<SbColor> colours;  // diffuse, one per point
  std::vector<SbVec2f> texCoords;
  SbColor ambient, diffuse, specular, emissive;
  float shininess = 0.2f, transparency = 0.0f;
  int image = -1;  // index into DrawnScene::images
};

struct DrawnScene {
  std::vector<Group> groups;
  std::vector<Image> images;
  // Keyed by the library's image pointer, so shapes sharing a texture share one Image and one PNG
  // file.
  std::map<const unsigned char*, int> imageIndex;
  const SoNode* lastShape = nullptr;
};

void collectTriangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                     const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3) {
  DrawnScene& scene = *static_cast<DrawnScene*>(data);
  const SoNode* shape = action->getCurPathTail();
  const SbMatrix& mm = action->getModelMatrix();
  // A new group starts whenever a triangle comes from a different path tail than the one before,
  // so a shape's consecutive triangles share a group. The group's material comes from the first
  // triangle's first corner, and its texture from the state at that triangle.
  if (shape != scene.lastShape || scene.groups.empty()) {
    scene.lastShape = shape;
    scene.groups.emplace_back();
    Group& g = scene.groups.back();
    action->getMaterial(g.ambient, g.diffuse, g.specular, g.emissive, g.shininess,
                        g.transparency, v1->getMaterialIndex());
    SbVec2s size;
    int components = 0;
    const unsigned char* bytes = action->getTextureImage(size, components);
    if (bytes && size[0] > 0 && size[1] > 0 && components > 0) {
      auto found = scene.imageIndex.find(bytes);
      if (found == scene.imageIndex.end()) {
        Image image;
        image.size = size;
        image.components = components;
        image.bytes.assign(bytes, bytes + size_t(size[0]) * size[1] * components);
        found = scene.imageIndex.emplace(bytes, int(scene.images.size())).first;
        scene.images.push_back(std::move(image));
      }
      g.image = found->second;
    }
  }
  Group& g = scene.groups.back();
  for (const SoPrimitiveVertex* v : {v1, v2, v3}) {
    SbVec3f p;
    // Points are taken to world space here, so groups need no transforms of their own.
    mm.multVecMatrix(v->getPoint(), p);
    g.points.push_back(p);
    SbColor a, d, s, e;
    float shininess, transparency;
    // Each corner's diffuse colour is looked up by its own material index, so per-face or
    // per-vertex materials survive as vertex colours although the group keeps one material.
    action->getMaterial(a, d, s, e, shininess, transparency, v->getMaterialIndex());
    g.colours.push_back(d);
    const SbVec4f& t = v->getTextureCoords();
    g.texCoords.emplace_back(t[0], t[1]);
  }
}

DrawnScene drawnScene(SoSeparator* root) {
  DrawnScene scene;
  SoCallbackAction action;
  // Registered for SoShape's type, so triangles from every shape class reach collectTriangle.
  action.addTriangleCallback(SoShape::getClassTypeId(), collectTriangle, &scene);
  action.apply(root);
  return scene;
}

// An image as PNG (top row first), its components kept.
bool imageAsPng(const Image& image, std::string& png, std::string& error) {
  const int w = image.size[0], h = image.size[1], c = image.components;
  std::vector<unsigned char> rows(image.bytes.size());
  for (int y = 0; y < h; y++)
    std::memcpy(&rows[size_t(y) * w * c], &image.bytes[size_t(h - 1 - y) * w * c], size_t(w) * c);
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(w);
  out.height = static_cast<png_uint_32>(h);
  // Four or more components are written as RGBA.
  out.format = c == 1   ? PNG_FORMAT_GRAY
               : c == 2 ? PNG_FORMAT_GA
               : c == 3 ? PNG_FORMAT_RGB
                        : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // libpng is called twice. With no buffer, the first call only reports the encoded size; the
  // second encodes into a buffer of that size. The final resize trims to the bytes actually
  // written.
  if (!png_image_write_to_memory(&out, nullptr, &size, 0, rows.data(), w * c, nullptr)) {
    error = std::string("cannot encode a texture as PNG: ") + out.message;
    return false;
  }
  png.resize(size);
  if (!png_image_write_to_memory(&out, &png[0], &size, 0, rows.data(), w * c, nullptr)) {
    error = std::string("cannot encode a texture as PNG: ") + out.message;
    return false;
  }
  png.resize(size);
  return true;
}

aiColor3D ai(const SbColor& c) { return aiColor3D(c[0], c[1], c[2]); }

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- VRML 2.0: the groups as VRML nodes, written by Coin -----------------

// One Shape per group; a texture is an ImageTexture naming the PNG file
// beside the model (`textureFiles`), one node shared by its groups.
std::string sceneAsVrml2(const DrawnScene& scene, const std::vector<std::string>& textureFiles) {
  SoVRMLGroup* top = new SoVRMLGroup;
  top->ref();
  std::vector<SoVRMLImageTexture*> textures;
  for (const std::string& file : textureFiles) {
    SoVRMLImageTexture* t = new SoVRMLImageTexture;
    // Without notification the node does not try to load the image now
    // (relative to the current directory); it only names it.
    t->url.enableNotify(FALSE);
    t->url.setValue(file.c_str());
    textures.push_back(t);
  }
  for (const Group& g : scene.groups) {
    const int n = static_cast<int>(g.points.size());
    SoVRMLMaterial* mat = new SoVRMLMaterial;
    mat->diffuseColor = g.diffuse;
    mat->specularColor = g.specular;
    mat->emissiveColor = g.emissive;
    mat->shininess = g.shininess;
    mat->transparency = g.transparency;
    const float d = g.diffuse[0] + g.diffuse[1] + g.diffuse[2];
    const float a = g.ambient[0] + g.ambient[1] + g.ambient[2];
    // VRML has one ambient intensity relative to diffuse, so it is taken as the ratio of summed
    // ambient to summed diffuse, capped at 1. Ambient 0.2 and diffuse 0.8 in each channel give 0.6
    // / 2.4 = 0.25. Black diffuse gives 0.
    mat->ambientIntensity = d > 0.0f ? std::min(1.0f, a / d) : 0.0f;
    SoVRMLAppearance* look = new SoVRMLAppearance;
    look->material = mat;
    // Groups using one image share one ImageTexture node.
    if (g.image >= 0) look->texture = textures[g.image];

    SoVRMLIndexedFaceSet* faces = new SoVRMLIndexedFaceSet;
    SoVRMLCoordinate* coords = new SoVRMLCoordinate;
    coords->point.setValues(0, n, g.points.data());
    faces->coord = coords;
    SoVRMLColor* colours = new SoVRMLColor;
    colours->color.setValues(0, n, g.colours.data());
    faces->color = colours;
    faces->colorPerVertex = TRUE;
    if (g.image >= 0) {
      SoVRMLTextureCoordinate* tc = new SoVRMLTextureCoordinate;
      tc->point.setValues(0, n, g.texCoords.data());
      faces->texCoord = tc;
    }
    std::vector<int32_t> index;
    index.reserve(size_t(n) / 3 * 4);
    // Points come three per triangle and are never shared, so the index is consecutive triples: n
    // = 6 gives 0 1 2 -1 3 4 5 -1.
    for (int i = 0; i + 2 < n; i += 3) index.insert(index.end(), {i, i + 1, i + 2, -1});
    faces->coordIndex.setValues(0, static_cast<int>(index.size()), index.data());
    // solid FALSE tells viewers not to cull back faces.
    faces->solid = FALSE;

    SoVRMLShape* shape = new SoVRMLShape;
    shape->appearance = look;
    shape->geometry = faces;
    top->addChild(shape);
  }

  // top holds a reference from its creation, so the nodes live through writing; unref then frees
  // the whole VRML graph.
  std::string text = sceneAsInventor(top, "#VRML V2.0 utf8");
  top->unref();
  return text;
}

// ---- Assimp's exporters ---------------------------------------------------

// The PNG file beside `path` that holds texture `i`.
std::string textureFileName(const std::string& path, size_t i) {
  // "/out/maze.obj" with i = 0 gives "maze-tex0.png". The name is relative, so the model refers to
  // it while the file itself is written into the model's directory.
  return baseName(path) + "-tex" + std::to_string(i) + ".png";
}

// The groups as an Assimp scene: one node holding one mesh per group.
// Textures are named by `texturePath` (a file name beside the model, or
// "*N" for an embedded one).
std::unique_ptr<aiScene> groupsAsAssimp(const DrawnScene& scene,
                                        const std::vector<std::string>& texturePath,
                                        const std::vector<std::string>& pngs, bool embed) {
  auto out = std::make_unique<aiScene>();
  const unsigned count = static_cast<unsigned>(scene.groups.size());
  out->mRootNode = new aiNode("bspmaze");
  out->mNumMeshes = count;
  out->mNumMaterials = count;
  // At least one slot is allocated even for an empty scene, while the counts stay zero. The
  // aiScene owns these arrays and everything put into them.
  out->mMeshes = new aiMesh*[count == 0 ? 1 : count];
  out->mMaterials = new aiMaterial*[count == 0 ? 1 : count];
  out->mRootNode->mNumMeshes = count;
  out->mRootNode->mMeshes = new unsigned[count == 0 ? 1 : count];

  for (unsigned k = 0; k < count; k++) {
    const Group& g = scene.groups[k];
    aiMaterial* mat = new aiMaterial;
    const aiString name("group" + std::to_string(k));
    mat->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor3D a = ai(g.ambient), d = ai(g.diffuse), s = ai(g.specular), e = ai(g.emissive);
    mat->AddProperty(&a, 1, AI_MATKEY_COLOR_AMBIENT);
    mat->AddProperty(&d, 1, AI_MATKEY_COLOR_DIFFUSE);
    mat->AddProperty(&s, 1, AI_MATKEY_COLOR_SPECULAR);
    mat->AddProperty(&e, 1, AI_MATKEY_COLOR_EMISSIVE);
    const aiColor4D base(g.diffuse[0], g.diffuse[1], g.diffuse[2], 1.0f - g.transparency);
    mat->AddProperty(&base, 1, AI_MATKEY_BASE_COLOR);
    // Coin's shininess runs from 0 to 1 and is scaled by 128, so the default 0.2 becomes 25.6.
    // Opacity is one minus transparency, as in the base colour's alpha.
    const float shininess = g.shininess * 128.0f, opacity = 1.0f - g.transparency;
    mat->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    mat->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    if (g.image >= 0) {
      const aiString file(texturePath[g.image]);
      // The texture is named in both the diffuse and base-colour slots, so an exporter reading
      // either one finds it.
      mat->AddProperty(&file, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
      mat->AddProperty(&file, AI_MATKEY_TEXTURE(aiTextureType_BASE_COLOR, 0));
    }
    out->mMaterials[k] = mat;

    const unsigned n = static_cast<unsigned>(g.points.size());
    aiMesh* mesh = new aiMesh;
    mesh->mName = name;
    mesh->mMaterialIndex = k;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = n;
    mesh->mVertices = new aiVector3D[n];
    mesh->mColors[0] = new aiColor4D[n];
    for (unsigned i = 0; i < n; i++) {
      mesh->mVertices[i] = aiVector3D(g.points[i][0], g.points[i][1], g.points[i][2]);
      mesh->mColors[0][i] = aiColor4D(g.colours[i][0], g.colours[i][1], g.colours[i][2],
                                      1.0f - g.transparency);
    }
    if (g.image >= 0) {
      mesh->mTextureCoords[0] = new aiVector3D[n];
      mesh->mNumUVComponents[0] = 2;
      for (unsigned i = 0; i < n; i++)
        mesh->mTextureCoords[0][i] = aiVector3D(g.texCoords[i][0], g.texCoords[i][1], 0.0f);
    }
    mesh->mNumFaces = n / 3;
    mesh->mFaces = new aiFace[n / 3];
    for (unsigned f = 0; f < n / 3; f++) {
      mesh->mFaces[f].mNumIndices = 3;
      // As in the VRML path, face f uses vertices 3f, 3f+1 and 3f+2.
      mesh->mFaces[f].mIndices = new unsigned[3]{3 * f, 3 * f + 1, 3 * f + 2};
    }
    out->mMeshes[k] = mesh;
    out->mRootNode->mMeshes[k] = k;
  }

  if (embed && !pngs.empty()) {
    out->mNumTextures = static_cast<unsigned>(pngs.size());
    out->mTextures = new aiTexture*[pngs.size()];
    for (size_t i = 0; i < pngs.size(); i++) {
      aiTexture* t = new aiTexture;
      t->mWidth = static_cast<unsigned>(pngs[i].size());
      // mHeight 0 marks compressed data whose byte length is mWidth, the form Assimp uses for
      // embedded images. A material's "*N" name picks texture N of this array.
      t->mHeight = 0;
      std::strcpy(t->achFormatHint, "png");
      t->pcData = reinterpret_cast<aiTexel*>(new unsigned char[pngs[i].size()]);
      std::memcpy(t->pcData, pngs[i].data(), pngs[i].size());
      out->mTextures[i] = t;
    }
  }
  return out;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Exports through Assimp into a fresh folder beside `path`, then moves each
// file the exporter wrote (the model and its .mtl or .bin) into place, the
// model last.
bool exportThroughAssimp(const DrawnScene& scene, const std::string& path, const char* format,
                         bool embed, std::string& error) {
  // All PNGs are encoded before anything is written, so an encoding failure leaves no files
  // behind.
  std::vector<std::string> pngs(scene.images.size());
  std::vector<std::string> names(scene.images.size());
  for (size_t i = 0; i < scene.images.size(); i++) {
    if (!imageAsPng(scene.images[i], pngs[i], error)) return false;
    names[i] = embed ? "*" + std::to_string(i) : textureFileName(path, i);
  }
  std::unique_ptr<aiScene> model = groupsAsAssimp(scene, names, pngs, embed);

  const std::string dir = directoryOf(path);
  // The work folder is made in the target's directory, its name starting with a dot; mkdtemp
  // replaces the X's with a unique suffix.
  std::string tmpl = (dir.empty() ? std::string("./") : dir) + ".bspmaze-export-XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  if (!mkdtemp(tmp.data())) {
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  const std::string work(tmp.data());
  const std::string name = path.substr(dir.size());
  const std::string stem = baseName(path);

  Assimp::Exporter exporter;
  const bool exported =
      exporter.Export(model.get(), format, work + "/" + name) == aiReturn_SUCCESS;
  std::vector<std::string> produced;
  if (exported)
    for (const char* companion : {".mtl", ".bin"})
      if (access((work + "/" + stem + companion).c_str(), F_OK) == 0)
        produced.push_back(stem + companion);

  bool ok = exported;
  if (!exported) error = "cannot write \"" + path + "\": " + exporter.GetErrorString();
  // No PNGs are written for STL or for embedding formats; the latter carry their textures inside
  // the model.
  if (ok && !embed && std::string(format) != "stlb")
    for (size_t i = 0; ok && i < pngs.size(); i++)
      ok = writeFileAtomically(dir + names[i], pngs[i], error);
  for (size_t i = 0; ok && i < produced.size(); i++)
    ok = writeFileAtomically(dir + produced[i], readWhole(work + "/" + produced[i]), error);
  // The model goes last, so it is written only after the textures and companion files it names are
  // in place, and not at all if one of them failed.
  if (ok) ok = writeFileAtomically(path, readWhole(work + "/" + name), error);

  // The work folder is emptied and removed whether or not the export succeeded.
  for (const std::string& f : produced) unlink((work + "/" + f).c_str());
  unlink((work + "/" + name).c_str());
  rmdir(work.c_str());
  return ok;
}

struct Format {
  const char* extension;
  const char* assimpId;  // null: written by Coin
  bool embedsTextures;
};

// Each extension maps to an Assimp exporter id: "stlb" for binary STL, "glb2" and "gltf2" for glTF
// 2. embedsTextures selects "*N" names and aiTextures over PNG files beside the model.
const Format kFormats[] = {
    {".iv", nullptr, true},      {".wrl", nullptr, true},     {".obj", "obj", false},
    {".ply", "ply", false},     {".stl", "stlb", false},     {".glb", "glb2", true},
    {".gltf", "gltf2", false},
};

}  // namespace

std::vector<std::string> exportExtensions() {
  std::vector<std::string> out;
  for (const Format& f : kFormats) out.push_back(f.extension);
  return out;
}

std::string exportExtensionList() {
  std::string list;
  for (const Format& f : kFormats) list += (list.empty() ? "" : ", ") + std::string(f.extension);
  return list;
}

bool isExportable(const std::string& path) {
  const std::vector<std::string> known = exportExtensions();
  // The extension is lowercased before comparing, so "MAZE.GLB" is exportable.
  return std::find(known.begin(), known.end(), lowerExtension(path)) != known.end();
}

bool exportScene(SoSeparator* root, const std::string& path, std::string& error) {
  const std::string ext = lowerExtension(path);
  const Format* format = nullptr;
  for (const Format& f : kFormats)
    if (ext == f.extension) format = &f;
  if (!format) {
    error = "cannot export \"" + path + "\": unknown extension (it writes " +
            exportExtensionList() + ")";
    return false;
  }
  // Inventor is written from the graph as it stands, with no flattening.
  if (ext == ".iv") return writeFileAtomically(path, sceneAsInventor(root), error);
  if (!checkOutputPath(path, error)) return false;
  // The graph is flattened once here and serves both the VRML and the Assimp paths.
  const DrawnScene scene = drawnScene(root);
  if (ext == ".wrl") {
    std::vector<std::string> names;
    for (size_t i = 0; i < scene.images.size(); i++) {
      std::string png;
      names.push_back(textureFileName(path, i));
      // Each PNG is written before the model, so a failing image stops the export before the model
      // is written.
      if (!imageAsPng(scene.images[i], png, error) ||
          !writeFileAtomically(directoryOf(path) + names.back(), png, error))
        return false;
    }
    return writeFileAtomically(path, sceneAsVrml2(scene, names), error);
  }
  return exportThroughAssimp(scene, path, format->assimpId, format->embedsTextures, error);
}
