// Hostile and odd scene files, each read the way the viewer reads a scene
// (an SoFile) and run through the harvest, every selection, emission and
// the overlay. Whatever a file holds, nothing may crash, hang, run away, or
// put a non-finite coordinate or a triangle that is not in the file into
// what is shown.
#include <Inventor/nodes/SoSeparator.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harvest/texture.h"
#include "support/bad_scenes.h"
#include "support/files.h"
#include "support/pipeline_check.h"

namespace {

using namespace badscenes;

// What a case hands to the pipeline: a path, and for a FIFO the writer that
// feeds it while the library reads.
struct Input {
  std::string path;
  std::thread feeder;
};

// Expectations that hold for every selection. -1: not fixed by the case.
struct Case {
  const char* name;
  std::function<Input(const TempDir&)> make;
  long triangles;
  long drawn;
  // Further checks on one finished run.
  std::function<void(const PipelineRun&, const PipelineSummary&)> extra;
};

const char* const kStrategyNames[] = {"random", "sampled", "exhaustive"};

Input plain(const TempDir& dir, const char* name, const std::string& bytes) {
  return {dir.write(name, bytes), {}};
}

// The box of the given points.
SbBox3f boxOf(const std::vector<SbVec3f>& points) {
  SbBox3f b;
  for (const SbVec3f& p : points) b.extendBy(p);
  return b;
}

void expectBox(const SbBox3f& got, const SbBox3f& want) {
  ASSERT_FALSE(got.isEmpty());
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(got.getMin()[i], want.getMin()[i], 1e-5f) << i;
    EXPECT_NEAR(got.getMax()[i], want.getMax()[i], 1e-5f) << i;
  }
}

// Records of the harvest, as (width, height, components), in order.
std::vector<std::array<int, 3>> recordShapes(const BspTree& tree) {
  std::vector<std::array<int, 3>> out;
  for (const Texture* t : tree.textures()) out.push_back({t->size[0], t->size[1], t->components});
  return out;
}

// Nests directories below `base` with openat/mkdirat, so that the final
// path may be longer than the system's path limit; writes `bytes` into
// `name` at the bottom and returns the full path.
std::string deepPath(const std::string& base, int levels, int componentLength,
                     const std::string& name, const std::string& bytes) {
  std::string path = base;
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; i++) {
    const std::string component = "d" + std::to_string(i) + std::string(componentLength, 'x');
    mkdirat(fd, component.c_str(), 0700);
    const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + component;
  }
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    const int out = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(out, 0);
    if (out >= 0) {
      EXPECT_EQ(write(out, bytes.data(), bytes.size()), ssize_t(bytes.size()));
      close(out);
    }
    close(fd);
  }
  return path + "/" + name;
}

const std::vector<SbVec3f> kUnitTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

std::vector<Case> cases() {
  std::vector<Case> c;

  // --- Nothing to read ---------------------------------------------------
  c.push_back({"EmptyFile", [](const TempDir& d) { return plain(d, "empty.iv", ""); }, 0, 0, {}});
  c.push_back({"HeaderOnly",
               [](const TempDir& d) { return plain(d, "header.iv", "#Inventor V2.1 ascii\n"); },
               0, 0, {}});
  c.push_back({"Directory",
               [](const TempDir& d) {
                 const std::string p = d.path() + "/scene.iv";
                 mkdir(p.c_str(), 0700);
                 return Input{p, {}};
               },
               0, 0, {}});
  c.push_back({"MissingFile", [](const TempDir& d) { return Input{d.path() + "/nothing.iv", {}}; },
               0, 0, {}});
  // A pipe is read to its end like a file, once a writer has opened it.
  c.push_back({"FifoWithWriter",
               [](const TempDir& d) {
                 const std::string p = d.path() + "/pipe.iv";
                 EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
                 std::thread writer([p] {
                   const std::string text = inventorText(trianglesText(kUnitTriangle));
                   const int fd = open(p.c_str(), O_WRONLY);
                   if (fd >= 0) {
                     if (write(fd, text.data(), text.size()) < 0) std::perror("fifo");
                     close(fd);
                   }
                 });
                 return Input{p, std::move(writer)};
               },
               1, 1, {}});

  // --- Broken files ------------------------------------------------------
  // Cut in the middle of a coordinate list: whatever was read is used.
  c.push_back({"TruncatedAscii",
               [](const TempDir& d) {
                 const std::string full = inventorText(trianglesText(soup(200, 1)));
                 return plain(d, "cut.iv", full.substr(0, full.size() / 2));
               },
               -1, -1,
               [](const PipelineRun& run, const PipelineSummary&) {
                 EXPECT_LE(run.tree->origVertexCount, 3 * 200);
               }});
  c.push_back({"TruncatedBinary",
               [](const TempDir& d) {
                 const std::string full = binaryInventor(soup(200, 2));
                 return plain(d, "cut.iv", full.substr(0, full.size() / 2));
               },
               -1, -1,
               [](const PipelineRun& run, const PipelineSummary&) {
                 EXPECT_LE(run.tree->origVertexCount, 3 * 200);
               }});
  c.push_back({"TruncatedGzip",
               [](const TempDir& d) {
                 const std::string full = gzipInventor(soup(200, 3));
                 return plain(d, "cut.iv.gz", full.substr(0, full.size() / 2));
               },
               -1, -1,
               [](const PipelineRun& run, const PipelineSummary&) {
                 EXPECT_LE(run.tree->origVertexCount, 3 * 200);
               }});
  const std::pair<const char*, const char*> junkFiles[] = {
      {"JunkBytes", ""},
      {"JunkAfterInventorHeader", "#Inventor V2.1 ascii\n"},
      {"JunkAfterBinaryHeader", "#Inventor V2.1 binary\n"},
      {"JunkAfterVrml1Header", "#VRML V1.0 ascii\n"},
      {"JunkAfterVrml2Header", "#VRML V2.0 utf8\n"}};
  for (const auto& [name, header] : junkFiles) {
    const std::string h = header;
    c.push_back({name, [h](const TempDir& d) { return plain(d, "junk.wrl", h + junk(4096, 5)); },
                 -1, -1, {}});
  }

  // --- Sizes and shapes that challenge the build -------------------------
  c.push_back({"OneTriangle",
               [](const TempDir& d) {
                 return plain(d, "one.iv", inventorText(trianglesText(kUnitTriangle)));
               },
               1, 1,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 EXPECT_EQ(run.tree->bspVertexCount, 3);
                 EXPECT_EQ(s.leaves, 1);
                 expectBox(s.shownBox, boxOf(kUnitTriangle));
               }});
  // Every plane leaves every other triangle on one side: no split is ever
  // accepted by a score; the random selection keeps passing all of them on.
  c.push_back({"TwentyThousandIdentical",
               [](const TempDir& d) {
                 return plain(d, "same.iv", inventorText(repeatedTriangleText(kUnitTriangle, 20000)));
               },
               20000, 20000,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
                 expectBox(s.shownBox, boxOf(kUnitTriangle));
               }});
  // On an axis plane every corner is exactly on every candidate plane.
  c.push_back({"TwentyThousandCoplanarOnAxisPlane",
               [](const TempDir& d) {
                 return plain(d, "flat.iv", inventorText(trianglesText(coplanar(20000, 6, false))));
               },
               20000, -1,
               [](const PipelineRun& run, const PipelineSummary&) {
                 EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
               }});
  // On a slanted plane rounding puts corners on both sides of candidate
  // planes, so splits happen; the pieces must stay in the plane. (Fewer
  // triangles: the random selection splits them over and over.)
  c.push_back({"FiveThousandCoplanarOnSlantedPlane",
               [](const TempDir& d) {
                 return plain(d, "slant.iv", inventorText(trianglesText(coplanar(5000, 7, true))));
               },
               5000, -1,
               [](const PipelineRun& run, const PipelineSummary&) {
                 long off = 0;
                 const SbPlane plane = slantedPlane();
                 for (const BspNode* n : leavesOf(*run.tree))
                   for (const SbVec3f* p : n->leafTriangles)
                     if (std::fabs(plane.getDistance(*p)) > 1e-3f) off++;
                 EXPECT_EQ(off, 0) << "drawn corners off the plane";
                 // The scoring selections avoid cuts.
                 if (run.tree->splitterStrategy != STRATEGY_RANDOM) {
                   EXPECT_LE(run.tree->bspVertexCount, 2 * run.tree->origVertexCount);
                 }
               }});
  c.push_back({"TwentyThousandDegenerate",
               [](const TempDir& d) {
                 return plain(d, "degenerate.iv", inventorText(trianglesText(degenerate(20000, 8))));
               },
               20000, 0,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
                 EXPECT_EQ(s.innerNodes, 0) << "no degenerate triangle may become a plane";
               }});

  // --- Coordinates at and beyond the float range -------------------------
  // Corners of 1e30 and up to the end of the float range are finite, but
  // the view-all box of such a scene would overflow: those triangles are
  // not used, and the rest of the scene is shown as usual.
  const std::pair<const char*, std::vector<SbVec3f>> farAway[] = {
      {"LargeTriangleOf1e30", {{1e30f, 0, 0}, {-1e30f, 1e30f, 0}, {0, -1e30f, 1e30f}}},
      {"SmallTriangleAt1e30", {{1e30f, 0, 0}, {1e30f, 1, 0}, {1e30f, 0, 1}}},
      {"SmallTriangleAt1e20", {{1e20f, 0, 0}, {1e20f, 1e10f, 0}, {1e20f, 0, 1e10f}}},
      {"CoordinatesNearFloatMax", {{3e38f, 0, 0}, {-3e38f, 0, 0}, {0, 3e38f, 0}}}};
  for (const auto& [name, far] : farAway) {
    const std::vector<SbVec3f> points = far;
    c.push_back({name,
                 [points](const TempDir& d) {
                   return plain(d, "far.iv",
                                inventorText(trianglesText(points) + trianglesText(kUnitTriangle)));
                 },
                 2, 1,
                 [](const PipelineRun&, const PipelineSummary& s) {
                   expectBox(s.shownBox, boxOf(kUnitTriangle));
                 }});
  }
  // Still within range: shown.
  c.push_back({"SmallTriangleAt1e17",
               [](const TempDir& d) {
                 return plain(d, "far.iv",
                              inventorText(trianglesText({{1e17f, 0, 0}, {1e17f, 1e10f, 0},
                                                          {1e17f, 0, 1e10f}}) +
                                           trianglesText(kUnitTriangle)));
               },
               2, 2, {}});
  // A scale of 1e30 on 1e20 gives infinity after the transform; the file's
  // reader itself replaces non-finite numbers, so this is how they arrive.
  c.push_back({"InfinityAfterTransform",
               [](const TempDir& d) {
                 return plain(d, "inf.iv",
                              inventorText("Separator { Scale { scaleFactor 1e30 1e30 1e30 }\n" +
                                           trianglesText({{1e20f, 0, 0}, {1, 1e20f, 0}, {0, 1, 1}}) +
                                           "}\n" + trianglesText(kUnitTriangle)));
               },
               2, 1,
               [](const PipelineRun&, const PipelineSummary& s) {
                 expectBox(s.shownBox, boxOf(kUnitTriangle));
               }});
  // A projective matrix with w = 0 divides by zero: NaN and infinite corners.
  c.push_back({"NaNAfterTransform",
               [](const TempDir& d) {
                 return plain(d, "nan.iv",
                              inventorText("Separator { MatrixTransform { matrix 1 0 0 0 0 1 0 0 "
                                           "0 0 1 0 0 0 0 0 }\n" +
                                           trianglesText(soup(10, 9)) + "}\n" +
                                           trianglesText(kUnitTriangle)));
               },
               11, 1,
               [](const PipelineRun&, const PipelineSummary& s) {
                 expectBox(s.shownBox, boxOf(kUnitTriangle));
               }});
  // A NaN corner whose finite corners lie on both sides of the root's plane:
  // it is dropped, not split, so nothing else changes the count.
  c.push_back({"NaNTriangleAcrossThePlane",
               [](const TempDir& d) {
                 return plain(d, "nan-across.iv", inventorText(stackWithNaNTriangle()));
               },
               21, 20,
               [](const PipelineRun& run, const PipelineSummary&) {
                 EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
                 EXPECT_EQ(run.tree->stats.trianglesSplit, 0);
               }});
  c.push_back({"ScaleByZero",
               [](const TempDir& d) {
                 return plain(d, "zero.iv", inventorText("Scale { scaleFactor 0 0 0 } Cube {}\n"));
               },
               12, 0,
               [](const PipelineRun&, const PipelineSummary& s) {
                 EXPECT_TRUE(s.shownBox.isEmpty());
               }});
  // Flattened in z, the front and back faces remain (4 triangles, area 8);
  // the four sides collapse onto lines.
  c.push_back({"ScaleByZeroInOneAxis",
               [](const TempDir& d) {
                 return plain(d, "flat-cube.iv", inventorText("Scale { scaleFactor 1 1 0 } Cube {}\n"));
               },
               12, 4,
               [](const PipelineRun&, const PipelineSummary& s) {
                 EXPECT_NEAR(s.emitted.properArea, 8.0, 1e-4);
               }});

  // --- Textures ----------------------------------------------------------
  // 1 to 4 components, sizes that are no powers of two, inline.
  c.push_back({"InlineTexturesOneToFourComponents",
               [](const TempDir& d) {
                 return plain(d, "inline.iv", inventorText(inlineTexturesText()));
               },
               4, 4,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 const std::vector<std::array<int, 3>> want = {
                     {3, 5, 1}, {5, 3, 2}, {7, 1, 3}, {1, 9, 4}};
                 EXPECT_EQ(recordShapes(*run.tree), want);
                 EXPECT_EQ(s.texturedDrawn, 4);
                 EXPECT_EQ(s.emitted.images.size(), 4u);
               }});
  c.push_back({"PixelTexturesOneToFourComponents",
               [](const TempDir& d) {
                 return plain(d, "pixel.wrl", pixelTexturesVrml());
               },
               4, 4,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 const std::vector<std::array<int, 3>> want = {
                     {3, 5, 1}, {5, 3, 2}, {7, 1, 3}, {1, 9, 4}};
                 EXPECT_EQ(recordShapes(*run.tree), want);
                 EXPECT_EQ(s.emitted.images.size(), 4u);
               }});
  // Image files of 1 to 4 components and odd sizes, decoded by the
  // library's image loader.
  c.push_back({"ImageFilesOneToFourComponents",
               [](const TempDir& d) {
                 d.write("grey.rgb", sgiImage(3, 5, 1));
                 d.write("greyalpha.rgb", sgiImage(5, 3, 2));
                 d.write("rgb.rgb", sgiImage(7, 1, 3));
                 d.write("rgba.rgb", sgiImage(1, 9, 4));
                 return plain(d, "files.wrl",
                              imageTexturesVrml({"grey.rgb", "greyalpha.rgb", "rgb.rgb", "rgba.rgb"}));
               },
               4, 4,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 const std::vector<std::array<int, 3>> want = {
                     {3, 5, 1}, {5, 3, 2}, {7, 1, 3}, {1, 9, 4}};
                 EXPECT_EQ(recordShapes(*run.tree), want);
                 EXPECT_EQ(s.emitted.images.size(), 4u);
               }});
  // Missing or undecodable images: the shapes are still shown.
  c.push_back({"TextureFilesMissingOrBroken",
               [](const TempDir& d) {
                 d.write("broken.png", "\x89PNG\r\n\x1a\n but nothing more");
                 return plain(d, "missing.wrl",
                              imageTexturesVrml({"missing.png", "broken.png", "missing.jpg"}));
               },
               3, 3, {}});
  c.push_back({"Texture2FileMissing",
               [](const TempDir& d) {
                 return plain(d, "missing.iv",
                              inventorText("Texture2 { filename \"nowhere.png\" }\n" +
                                           trianglesText(kUnitTriangle)));
               },
               1, 1, {}});

  // --- Shapes the library would crash on, or never finish -----------------
  c.push_back({"MalformedInventorShapes",
               [](const TempDir& d) {
                 return plain(d, "shapes.iv", inventorText(malformedInventorShapes() +
                                                           trianglesText(kUnitTriangle)));
               },
               1, 1, {}});
  c.push_back({"MalformedVrmlShapes",
               [](const TempDir& d) { return plain(d, "shapes.wrl", malformedVrmlShapes()); }, 1, 1,
               {}});

  // An index list left at the library's default [-1] means "use coordIndex":
  // coordinate indices beyond the three texture coordinates (or normals) are
  // indices beyond those lists, and the shape goes; the good triangle stays.
  for (const auto& [name, attribute] :
       {std::pair<const char*, const char*>{"DefaultTexCoordIndexFarBeyond",
                                            "TextureCoordinate2 { point [0 0, 1 0, 0 1] }\n"},
        {"DefaultNormalIndexFarBeyond",
         "Normal { vector [0 0 1, 0 0 1, 0 0 1] }\n"
         "NormalBinding { value PER_VERTEX_INDEXED }\n"},
        {"DefaultTexCoordIndexJustBeyond", "TextureCoordinate2 { point [0 0, 1 0, 0 1] }\n"}}) {
    const bool far = std::string(name).find("Far") != std::string::npos;
    std::string points = "0 0 0, 1 0 0, 0 1 0";
    for (int i = 3; i < (far ? 1000004 : 4); i++) points += i % 3 ? ", 1 1 0" : ", 1 0 1";
    const std::string body = std::string("Separator {\n") + attribute +
                             "Coordinate3 { point [" + points + "] }\n" +
                             "IndexedFaceSet { coordIndex [0, 1, 2, -1, 0, 1, " +
                             (far ? "1000003" : "3") + ", -1] } }\n" +
                             trianglesText(kUnitTriangle);
    c.push_back({name,
                 [body](const TempDir& d) { return plain(d, "index.iv", inventorText(body)); }, 1,
                 1, {}});
  }

  // Material indices beyond the colours given read the last colour.
  c.push_back({"MaterialIndicesBeyondTheColours",
               [](const TempDir& d) {
                 return plain(d, "colours.iv",
                              inventorText("Material { diffuseColor [1 0 0, 0 1 0] }\n"
                                           "MaterialBinding { value PER_VERTEX_INDEXED }\n"
                                           "Coordinate3 { point [0 0 0, 1 0 0, 0 1 0] }\n"
                                           "IndexedFaceSet { coordIndex [0, 1, 2, -1]\n"
                                           "  materialIndex [0, 1, 4000000, -1] }\n"));
               },
               1, 1,
               [](const PipelineRun& run, const PipelineSummary&) {
                 const std::vector<SbColor> want = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
                 EXPECT_EQ(run.tree->root->materials.diffuseColor, want);
               }});

  // --- Instancing and names ----------------------------------------------
  // 14 levels of two USEs each: 16384 instances of one triangle in a row.
  c.push_back({"DeepUseInstancing",
               [](const TempDir& d) { return plain(d, "use.iv", inventorText(doublingUses(14))); },
               16384, 16384,
               [](const PipelineRun& run, const PipelineSummary& s) {
                 EXPECT_EQ(run.tree->bspVertexCount, run.tree->origVertexCount);
                 // One shape node reached over and over: one run, one record.
                 EXPECT_EQ(run.tree->textures().size(), 1u);
                 EXPECT_NEAR(s.shownBox.getMax()[0], 2.0f * 16383, 1e-3f);
               }});
  c.push_back({"VrmlDeepUseInstancing",
               [](const TempDir& d) { return plain(d, "use.wrl", doublingUsesVrml(12)); },
               4096, 4096, {}});
  // A name component of 5000 characters cannot be opened at all.
  c.push_back({"FileNameOf5000Characters",
               [](const TempDir& d) {
                 return Input{d.path() + "/" + std::string(5000, 'n') + ".iv", {}};
               },
               0, 0, {}});
  // A path of about 3000 characters in 200-character components opens.
  c.push_back({"PathOf3000Characters",
               [](const TempDir& d) {
                 return Input{deepPath(d.path(), 15, 200, "s.iv",
                                       inventorText(trianglesText(kUnitTriangle))),
                              {}};
               },
               1, 1, {}});
  // Beyond the system's path limit: not found, an empty scene.
  c.push_back({"PathBeyondTheSystemLimit",
               [](const TempDir& d) {
                 const std::string p = deepPath(d.path(), 25, 200, "s.iv",
                                                inventorText(trianglesText(kUnitTriangle)));
                 EXPECT_GT(p.size(), 4096u);
                 return Input{p, {}};
               },
               0, 0, {}});
  return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, EverySelectionShowsWhatCanBeShown) {
  const Case& k = GetParam();
  TempDir dir;
  Input input = k.make(dir);
  SoSeparator* loaded = loadSceneAsViewer(input.path);
  if (input.feeder.joinable()) input.feeder.join();
  const SceneCensus census = takeCensus(loaded);
  if (k.triangles >= 0) {
    EXPECT_EQ(census.triangles, k.triangles);
  }

  std::vector<std::unique_ptr<PipelineRun>> runs;
  for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE})
    runs.push_back(harvestWith(loaded, strategy, /*showPlanes=*/true, 11));
  loaded->unref();

  for (int strategy : {STRATEGY_RANDOM, STRATEGY_SAMPLED, STRATEGY_EXHAUSTIVE}) {
    SCOPED_TRACE(kStrategyNames[strategy]);
    PipelineRun& run = *runs[strategy];
    emitScene(run);
    const PipelineSummary s = checkPipeline(run, census);
    if (k.drawn >= 0) {
      EXPECT_EQ(s.drawn, k.drawn);
    }
    if (k.extra) k.extra(run, s);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
