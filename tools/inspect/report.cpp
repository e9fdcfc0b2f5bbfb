#include "report.h"

#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>

#include "bsp/bsp_tree.h"
#include "inspect_run.h"
#include "scene/scene_assembly.h"
#include "tree_stats.h"

namespace {

// Faces of the overlay's face set.
int overlayFaceCount(const SoSeparator* overlay) {
  if (!overlay) return 0;
  for (int i = 0; i < overlay->getNumChildren(); i++) {
    const SoNode* child = overlay->getChild(i);
    if (child->isOfType(SoFaceSet::getClassTypeId()))
      return static_cast<const SoFaceSet*>(child)->numVertices.getNum();
  }
  return 0;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20)
          out += format("\\u%04x", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

double peakRssMb() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

InspectReport makeReport(const InspectOptions& options, const InspectRun& run) {
  const BspTree& tree = *run.tree;
  const TreeStats stats = collectTreeStats(tree);
  InspectReport r;
  r.title = sceneTitle(tree);
  r.scene = options.scene;
  r.config = options.config->name;
  r.origPoly = tree.origVertexCount / 3;
  r.bspPoly = tree.bspVertexCount / 3;
  r.nodes = tree.nodeCount;
  r.innerNodes = stats.innerNodes;
  r.leaves = stats.leaves;
  r.leavesNoPlane = stats.leavesNoPlane;
  r.emptyLeaves = stats.emptyLeaves;
  r.maxDepth = stats.maxDepth;
  r.trianglesSplit = tree.stats.trianglesSplit;
  r.piecesStored = tree.stats.piecesStored;
  // Every split tries three pieces; those not stored were improper.
  r.piecesDropped = 3 * tree.stats.trianglesSplit - tree.stats.piecesStored;
  r.improperDropped = tree.stats.improperDropped;
  r.textureRecords = static_cast<int>(tree.textures().size());
  r.textureGroups = stats.textureGroups;
  r.overlayAttached = run.overlayAttached;
  r.overlayFaces = run.overlayAttached ? overlayFaceCount(tree.overlayNode()) : 0;
  r.growth = r.origPoly > 0 ? static_cast<double>(r.bspPoly) / r.origPoly : 0.0;
  r.seed = run.seed;
  r.strategy = strategyName(tree.splitterStrategy);
  r.maxBuildDepth = tree.maxBuildDepth;
  r.minSplitVertices = tree.minSplitVertices;
  r.candidateCount = tree.candidateCount;
  r.loadMs = run.times.loadMs;
  r.harvestMs = run.times.harvestMs;
  r.buildMs = run.times.buildMs;
  r.emitMs = run.times.emitMs;
  r.peakRssMb = peakRssMb();
  return r;
}

std::string formatText(const InspectReport& r) {
  std::string s = r.title + "\n\n";
  auto line = [&s](const char* name, const std::string& value) {
    s += format("  %-22s %s\n", name, value.c_str());
  };
  line("scene", r.scene);
  line("configuration", r.config);
  line("strategy", format("%s (max depth %d, min split vertices %d, candidates %d)",
                          r.strategy.c_str(), r.maxBuildDepth, r.minSplitVertices,
                          r.candidateCount));
  line("seed", format("%u", r.seed));
  s += "\n";
  line("triangles harvested", format("%d", r.origPoly));
  line("triangles after", format("%d", r.bspPoly));
  line("growth", format("%.4f", r.growth));
  line("nodes built", format("%d", r.nodes));
  line("inner nodes", format("%d", r.innerNodes));
  line("leaves", format("%d (plain %d, without a plane %d; empty %d)", r.leaves,
                        r.leaves - r.leavesNoPlane, r.leavesNoPlane, r.emptyLeaves));
  line("deepest level", format("%d", r.maxDepth));
  line("triangles split", format("%ld", r.trianglesSplit));
  line("pieces stored", format("%ld", r.piecesStored));
  line("pieces dropped", format("%ld", r.piecesDropped));
  line("improper dropped", format("%ld", r.improperDropped));
  line("texture records", format("%d", r.textureRecords));
  line("texture groups", format("%d", r.textureGroups));
  line("overlay faces", r.overlayAttached ? format("%d", r.overlayFaces)
                                          : std::string("0 (overlay not attached)"));
  s += "\n";
  line("load", format("%.1f ms", r.loadMs));
  line("harvest", format("%.1f ms", r.harvestMs));
  line("build", format("%.1f ms", r.buildMs));
  line("emission", format("%.1f ms", r.emitMs));
  line("peak memory", format("%.1f MB", r.peakRssMb));
  return s;
}

std::string formatJson(const InspectReport& r) {
  std::string s = "{";
  bool first = true;
  auto key = [&](const char* name, const std::string& value) {
    s += format("%s\n  \"%s\": ", first ? "" : ",", name) + value;
    first = false;
  };
  auto integer = [](long v) { return format("%ld", v); };
  key("title", jsonString(r.title));
  key("orig_poly", integer(r.origPoly));
  key("bsp_poly", integer(r.bspPoly));
  key("nodes", integer(r.nodes));
  key("inner_nodes", integer(r.innerNodes));
  key("leaves", integer(r.leaves));
  key("leaves_no_plane", integer(r.leavesNoPlane));
  key("empty_leaves", integer(r.emptyLeaves));
  key("max_depth", integer(r.maxDepth));
  key("triangles_split", integer(r.trianglesSplit));
  key("pieces_stored", integer(r.piecesStored));
  key("pieces_dropped", integer(r.piecesDropped));
  key("improper_dropped", integer(r.improperDropped));
  key("texture_records", integer(r.textureRecords));
  key("texture_groups", integer(r.textureGroups));
  key("overlay_faces", integer(r.overlayFaces));
  key("growth", format("%.6f", r.growth));
  key("seed", format("%u", r.seed));
  key("strategy", jsonString(r.strategy));
  key("load_ms", format("%.3f", r.loadMs));
  key("harvest_ms", format("%.3f", r.harvestMs));
  key("build_ms", format("%.3f", r.buildMs));
  key("emit_ms", format("%.3f", r.emitMs));
  key("peak_rss_mb", format("%.1f", r.peakRssMb));
  return s + "\n}\n";
}
