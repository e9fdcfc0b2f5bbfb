/*
 * Gathers figures about a built BSP tree and the run that made it into one InspectReport, then
 * writes that report as aligned text or as JSON. makeReport fills the tree part through
 * treeFigures, adds the scene, configuration, timings, overlay count and peak memory from the run,
 * and adds portal figures when the options ask for them. portalFigures finds the portals, floods
 * from the outside, and can also find a leak from a given point and compute visible sets.
 * formatText and formatJson read the same report, and each writes the optional sections (rays,
 * portals, eye, cost image) only when those are present. format and jsonString are the string
 * helpers both writers rely on.
 */
#include "report.h"

#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "bsp/bsp_tree.h"
#include "inspect_run.h"
#include "pipeline/scene_assembly.h"

namespace {

// Faces of the overlay's face set.
int overlayFaceCount(const SoSeparator* overlay) {
  // A null overlay counts as zero faces. Otherwise the first face-set child gives the count,
  // because numVertices holds one entry per face. A separator with no face set also gives 0.
  if (!overlay) return 0;
  for (int i = 0; i < overlay->getNumChildren(); i++) {
    const SoNode* child = overlay->getChild(i);
    if (child->isOfType(SoFaceSet::getClassTypeId()))
      return static_cast<const SoFaceSet*>(child)->numVertices.getNum();
  }
  return 0;
}

// A number without trailing zeros: 12, 12.5, 0.389.
std::string shortNumber(double v) { return format("%.4g", v); }

}  // namespace

// printf-style formatting into a std::string of any length. vsnprintf returns the length the
// result needs, not counting the terminator.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char buf[512];
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  // When n fits, buf already holds the whole result. For example, a 600-character result gives n =
  // 600, so the first pass was truncated and a second pass is needed.
  if (n < static_cast<int>(sizeof buf)) return buf;
  // The second pass writes into n + 1 characters to leave room for the terminator, then the size
  // is trimmed back to n. va_start is called again because the first vsnprintf used up the
  // argument list.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(&out[0], out.size(), fmt, args);
  va_end(args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // Reading each byte as unsigned char makes bytes of 128 and above compare as large rather than
  // negative, so multi-byte UTF-8 text is not taken for control characters.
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

// Peak resident memory of this process in MB, or 0 when getrusage fails. ru_maxrss is in kilobytes
// on Linux, so 524288 becomes 512.0.
double peakRssMb() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Copies the build settings out of the tree, then turns its counters into figures. Vertex counts
// divided by 3 give triangle counts. Leaf statistics come from collectTreeStats and cost figures
// from treeWorth. Rays are cast only when rays > 0; otherwise f.rays keeps its default value.
TreeFigures treeFigures(const BspTree& tree, int rays, unsigned raySeed, bool checkRays) {
  const TreeStats stats = collectTreeStats(tree);
  TreeFigures f;
  const char* name = strategyName(tree.splitterStrategy);
  f.strategy = name ? name : "exhaustive";  // the build treats other values so
  f.depthLimit = tree.maxBuildDepth;
  f.minSplitVertices = tree.minSplitVertices;
  f.candidateCount = tree.candidateCount;
  f.origPoly = tree.origVertexCount / 3;
  f.bspPoly = tree.bspVertexCount / 3;
  // For example, 1200 triangles harvested and 1500 after give a growth of 1.25. When no triangles
  // were harvested the result is 0 instead of a division by zero, and splitFraction below uses the
  // same guard.
  f.growth = f.origPoly > 0 ? static_cast<double>(f.bspPoly) / f.origPoly : 0.0;
  f.nodes = tree.nodeCount;
  f.innerNodes = stats.innerNodes;
  f.leaves = stats.leaves;
  f.leavesNoPlane = stats.leavesNoPlane;
  f.emptyLeaves = stats.emptyLeaves;
  f.depthReached = stats.maxDepth;
  f.trianglesSplit = tree.stats.trianglesSplit;
  f.splitFraction =
      f.origPoly > 0 ? static_cast<double>(f.trianglesSplit) / f.origPoly : 0.0;
  // For example, 100 triangles split with 260 pieces stored gives piecesDegenerate = 3·100 − 260 =
  // 40.
  f.piecesStored = tree.stats.piecesStored;
  // Every split tries three pieces; those not made had no area.
  f.piecesDegenerate = 3 * tree.stats.trianglesSplit - tree.stats.piecesStored;
  f.improperDropped = tree.stats.improperDropped;
  f.leafTriangles = spreadOf(stats.leafSizes);
  f.leafSizes = stats.leafSizes;
  f.leavesPerLevel = stats.leavesPerLevel;
  // weightedLevelSum divided by the number of triangles drawn. When no triangles are drawn the
  // result is 0 instead of a division by zero.
  f.meanLeafLevel =
      stats.drawTriangles > 0 ? stats.weightedLevelSum / static_cast<double>(stats.drawTriangles)
                              : 0.0;
  f.textureGroups = stats.textureGroups;
  f.balanceWeight = tree.heuristic.balanceWeight;
  f.cutWeight = tree.heuristic.cutWeight;
  f.sahTraversalCost = tree.sah.traversal;
  f.sahIntersectionCost = tree.sah.intersection;
  f.worth = treeWorth(tree, tree.sah);
  if (rays > 0) f.rays = castRays(tree, rays, raySeed, checkRays);
  return f;
}

// Dereferences run.tree and options.config, so both must be set. With no ray option, 0 rays are
// cast; with no seed option, the seed is 1.
InspectReport makeReport(const InspectOptions& options, const InspectRun& run) {
  const BspTree& tree = *run.tree;
  InspectReport r;
  // Assigning through a TreeFigures reference fills only the base part of the report. The fields
  // set below stay untouched by this assignment and are filled one by one.
  static_cast<TreeFigures&>(r) = treeFigures(tree, options.rays.value_or(0), options.seed.value_or(1),
                                            options.checkRays);
  r.title = sceneTitle(tree);
  r.scene = options.scene;
  r.config = options.config->name;
  r.textureRecords = static_cast<int>(tree.textures().size());
  r.overlayAttached = run.overlayAttached;
  // Faces are counted only when the overlay is attached; otherwise the count is 0.
  r.overlayFaces = run.overlayAttached ? overlayFaceCount(tree.overlayNode()) : 0;
  r.seed = run.seed;
  r.loadMs = run.times.readMs;
  r.harvestMs = run.times.harvestMs;
  r.buildMs = run.times.buildMs;
  r.emitMs = run.times.emitMs;
  r.emptyLeafBuild = tree.emptyLeaves;
  r.leavesWithInsideTriangles = tree.stats.leavesWithInsideTriangles;
  // Portal figures are computed only when options.portals is set. eye and costImage are not set
  // here.
  if (options.portals) r.portals = portalFigures(tree, options.inside, options.pvs, options.pvsFlood);
  r.peakRssMb = peakRssMb();
  return r;
}

// f.ms covers portal finding, the outside flood, the leak search and the leaf kinds. Visible sets
// record their own time. With no point given, insideLeaf stays −1 and is passed that way to
// leafKinds and floodFromLeaf.
PortalFigures portalFigures(const BspTree& tree, const std::optional<std::array<float, 3>>& inside, bool pvs,
                            bool pvsFlood, bool files) {
  PortalFigures f;
  const auto started = std::chrono::steady_clock::now();
  const PortalSet set = findPortals(tree);
  const Flood flood = floodFromOutside(set);
  int insideLeaf = -1;
  if (inside) {
    f.inside = inside;
    f.leak = findLeak(set, flood, SbVec3f((*inside)[0], (*inside)[1], (*inside)[2]));
    // findLeak gives a negative leaf when the point lies outside the scene's box; formatText
    // reports that case.
    insideLeaf = f.leak.leaf;
  }
  f.kinds = leafKinds(set, flood, insideLeaf);
  // The clock stops before the counts and the file texts are produced, so those are not part of
  // f.ms.
  f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  f.leaves = static_cast<int>(set.leafNodes.size());
  f.portals = set.leafPortals();
  f.area = set.leafPortalArea();
  f.outsidePortals = set.outsidePortals();
  if (files) f.portalFile = portalFileText(set);
  // The point file is made only when both files and an inside point are given.
  if (files && inside) f.pointFile = pointFileText(f.leak);
  if (pvs) {
    // From the empty leaves: those the outside or the point inside reaches.
    std::vector<unsigned char> empty = floodFromLeaf(set, insideLeaf);
    // A leaf is a source when the point's flood reaches it, or when the outside flood gave it a
    // step (a value of 0 or more means reached). It must also not be flat, since flat leaves have
    // no volume.
    for (size_t l = 0; l < empty.size(); ++l) empty[l] = (empty[l] || flood.steps[l] >= 0) && !set.flat[l];
    f.pvs = true;
    f.pvsFlood = pvsFlood;
    // Passes !pvsFlood, so portal flow is used unless the flood method was chosen.
    f.visible = visibleSets(set, !pvsFlood, false, &empty);
  }
  return f;
}

// Plain-text report. Each line puts its name left-aligned in 22 columns. Blank lines separate
// groups, and the optional sections appear only when their data exists.
std::string formatText(const InspectReport& r) {
  std::string s = r.title + "\n\n";
  auto line = [&s](const char* name, const std::string& value) {
    s += format("  %-22s %s\n", name, value.c_str());
  };
  line("scene", r.scene);
  line("configuration", r.config);
  line("strategy", format("%s (depth limit %d, min split vertices %d, candidates %d)",
                          r.strategy.c_str(), r.depthLimit, r.minSplitVertices,
                          r.candidateCount));
  line("seed", format("%u", r.seed));
  s += "\n";
  line("triangles harvested", format("%d", r.origPoly));
  line("triangles after", format("%d", r.bspPoly));
  line("growth", format("%.4f (triangles after / harvested)", r.growth));
  line("nodes built", format("%d", r.nodes));
  line("inner nodes", format("%d", r.innerNodes));
  line("leaves", format("%d (plain %d, without a plane %d; empty %d)", r.leaves,
                        r.leaves - r.leavesNoPlane, r.leavesNoPlane, r.emptyLeaves));
  line("depth reached", format("%d (limit %d; the root is level 1)", r.depthReached,
                               r.depthLimit));
  if (r.emptyLeafBuild)
    line("empty-leaf build",
         r.leavesWithInsideTriangles == 0
             ? std::string("every leaf's triangles lie on its cell's boundary")
             : format("%d leaves reached the depth ceiling with triangles inside their cells",
                      r.leavesWithInsideTriangles));
  line("triangles split", format("%ld (%.4f per harvested triangle; a piece cut again "
                                 "counts again)",
                                 r.trianglesSplit, r.splitFraction));
  line("pieces made", format("%ld; %ld more would have had no area and were not made "
                             "(each split tries 3)",
                             r.piecesStored, r.piecesDegenerate));
  line("degenerate input", format("%ld (triangles of the scene without area, dropped when "
                                  "partitioned)",
                                  r.improperDropped));
  s += "\n";
  const Spread& t = r.leafTriangles;
  line("triangles per leaf", "min " + shortNumber(t.min) + ", median " + shortNumber(t.median) +
                                 ", mean " + shortNumber(t.mean) + ", max " +
                                 shortNumber(t.max));
  line("mean leaf level", format("%.3f (weighted by the triangles each leaf draws)",
                                 r.meanLeafLevel));
  s += "  leaves per level\n";
  // The most leaves on any level. It stays 0 when there are no levels, which then draws no bars.
  const int most = r.leavesPerLevel.empty()
                       ? 0
                       : *std::max_element(r.leavesPerLevel.begin(), r.leavesPerLevel.end());
  for (size_t k = 0; k < r.leavesPerLevel.size(); k++) {
    const int n = r.leavesPerLevel[k];
    // Scales bars so the fullest level gets 40 marks, rounding up so any level with leaves shows
    // at least one. With most = 200, n = 3 gives (120 + 199) / 200 = 1, and n = 200 gives 40.
    const int bar = most > 0 ? (n * 40 + most - 1) / most : 0;
    // Level k + 1, because the root is level 1.
    s += format("    level %-3zu %8d", k + 1, n);
    s += bar > 0 ? "  " + std::string(size_t(bar), '#') + "\n" : "\n";
  }
  s += "\n";
  const TreeWorth& w = r.worth;
  // Weights, ray cost and the other tree-quality lines are written only when treeWorth marked them
  // valid.
  if (w.valid) {
    line("weights", format("balance %d, cut %d (sampled and exhaustive score)", r.balanceWeight, r.cutWeight));
    line("ray cost", format("%.4f (surface-area estimate, traversal %g, intersection %g)", w.rayCost,
                            r.sahTraversalCost, r.sahIntersectionCost));
    line("point location", format("%.4f (expected level of a random point's leaf)", w.pointDepth));
    line("balance", format("%.4f (root's smaller subtree over its larger, in nodes)", w.balance));
    line("depth merit", format("%.4f (leaf depths: 1 best, 0 worst for the leaf count)", w.depthMerit));
    line("cells", format("leaf volumes off the box's by %.2g (relative); triangles %s their cells "
                         "(farthest out %.2g, tolerance %.2g of the scene's size)",
                         w.leafVolumeError, w.trianglesInCells ? "within" : "NOT within", w.outsideRelative,
                         w.toleranceRelative));
  }
  // This section appears only when rays were cast.
  if (r.rays.rays > 0) {
    const RayStats& y = r.rays;
    line("rays", format("%d cast, %.1f%% hit, %.0f per second", y.rays, 100 * y.hitFraction, y.raysPerSecond));
    line("visits per ray", format("mean %.2f, 95th percentile %.0f", y.visitsMean, y.visitsP95));
    line("tests per ray", format("mean %.2f, 95th percentile %.0f", y.testsMean, y.testsP95));
    if (y.checked)
      line("rays checked", format("%d of %d differ from the brute force", y.mismatches, y.rays));
  }
  if (r.portals) {
    const PortalFigures& p = *r.portals;
    s += "\n";
    line("portals", format("%d between leaves (total area %.6g), %d to the outside; %.1f ms", p.portals, p.area,
                           p.outsidePortals, p.ms));
    line("leaf kinds", format("%d leaves: %d empty, %d solid (reached neither from the outside%s), "
                         "%d flat (no volume), %d holding triangles inside%s",
                         p.leaves, p.kinds.empty, p.kinds.solid, p.inside ? " nor from the point inside" : "",
                         p.kinds.flat, p.kinds.trianglesInside,
                         p.kinds.trianglesInside ? " (the figures are approximate there)" : ""));
    line("outside reaches", format("%d leaves", p.kinds.reachedFromOutside));
    if (p.pvs) {
      const VisibleSets& v = p.visible;
      line("visible sets", format("%s from %d empty leaves: mean %.1f leaves, largest %d; %.4f of the "
                                  "triangles drawn on average; %.1f ms",
                                  p.pvsFlood ? "flood" : "portal flow", v.sources, v.meanLeaves, v.maxLeaves,
                                  v.triangleFraction, v.ms));
    }
    if (p.inside) {
      const std::string at = format("%g,%g,%g", (*p.inside)[0], (*p.inside)[1], (*p.inside)[2]);
      // A negative leaf means the point lies outside the scene's box, so there is no leak result
      // to show.
      if (p.leak.leaf < 0)
        line("leak", at + " lies outside the scene's box");
      else if (p.leak.leaks)
        line("leak", format("the outside reaches %s (leaf %d) through %zu portals", at.c_str(), p.leak.leaf,
                            p.leak.chain.size()));
      else
        line("leak", format("none: the outside does not reach %s (leaf %d)", at.c_str(), p.leak.leaf));
    }
  }
  if (r.eye) {
    const EyeDrawing& e = *r.eye;
    s += "\n";
    if (e.culled)
      line("eye", format("leaf %d sees %d leaves: %ld of %ld triangles drawn; %.1f ms", e.leaf, e.visibleLeaves,
                         e.drawnTriangles, e.totalTriangles, e.ms));
    else
      line("eye", format("leaf %d%s: %ld triangles drawn", e.leaf, e.leaf < 0 ? " (outside the box)" : "",
                         e.drawnTriangles));
  }
  s += "\n";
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
  if (r.costImage)
    line("cost image", format("%s: mean %.2f, 95th percentile %g, max %d",
                              r.costMeasure == CostMeasure::Tests ? "triangles tested per pixel's ray"
                                                                  : "nodes visited per pixel's ray",
                              r.cost.mean, r.cost.p95, r.cost.max));
  return s;
}

// Builds the JSON object by hand. key puts a comma before every key except the first, so keys
// appear in the order of the calls. Values are inserted as given, so text must pass through
// jsonString, while true/false and the quoted cost measure are written as literal JSON. Unlike the
// text form, the tree-quality fields are written even when worth is not valid.
std::string formatJson(const InspectReport& r) {
  std::string s = "{";
  bool first = true;
  auto key = [&](const char* name, const std::string& value) {
    s += format("%s\n  \"%s\": ", first ? "" : ",", name) + value;
    first = false;
  };
  // Integers are written through long, so int and long counters share one helper. Reals are
  // written with six decimals.
  auto integer = [](long v) { return format("%ld", v); };
  auto real = [](double v) { return format("%.6f", v); };
  key("title", jsonString(r.title));
  key("scene", jsonString(r.scene));
  key("configuration", jsonString(r.config));
  key("strategy", jsonString(r.strategy));
  key("depth_limit", integer(r.depthLimit));
  key("min_split_vertices", integer(r.minSplitVertices));
  key("candidates", integer(r.candidateCount));
  key("seed", format("%u", r.seed));
  key("orig_poly", integer(r.origPoly));
  key("bsp_poly", integer(r.bspPoly));
  key("growth", real(r.growth));
  key("nodes", integer(r.nodes));
  key("inner_nodes", integer(r.innerNodes));
  key("leaves", integer(r.leaves));
  key("leaves_no_plane", integer(r.leavesNoPlane));
  key("empty_leaves", integer(r.emptyLeaves));
  key("depth_reached", integer(r.depthReached));
  key("triangles_split", integer(r.trianglesSplit));
  key("split_fraction", real(r.splitFraction));
  key("pieces_stored", integer(r.piecesStored));
  key("pieces_degenerate", integer(r.piecesDegenerate));
  key("improper_dropped", integer(r.improperDropped));
  key("leaf_triangles_min", real(r.leafTriangles.min));
  key("leaf_triangles_median", real(r.leafTriangles.median));
  key("leaf_triangles_mean", real(r.leafTriangles.mean));
  key("leaf_triangles_max", real(r.leafTriangles.max));
  // leaves_per_level is written as a JSON array of counts, the first entry being level 1.
  std::string levels = "[";
  for (size_t k = 0; k < r.leavesPerLevel.size(); k++)
    levels += (k ? ", " : "") + std::to_string(r.leavesPerLevel[k]);
  key("leaves_per_level", levels + "]");
  key("mean_leaf_level", real(r.meanLeafLevel));
  key("balance_weight", integer(r.balanceWeight));
  key("cut_weight", integer(r.cutWeight));
  key("ray_cost", real(r.worth.rayCost));
  key("point_location_depth", real(r.worth.pointDepth));
  key("balance", real(r.worth.balance));
  key("depth_merit", real(r.worth.depthMerit));
  key("cells_volume_error", format("%.3g", r.worth.leafVolumeError));
  key("cells_hold_triangles", r.worth.trianglesInCells ? "true" : "false");
  if (r.rays.rays > 0) {
    key("rays", integer(r.rays.rays));
    key("ray_visits_mean", real(r.rays.visitsMean));
    key("ray_visits_p95", real(r.rays.visitsP95));
    key("ray_tests_mean", real(r.rays.testsMean));
    key("ray_tests_p95", real(r.rays.testsP95));
    key("ray_hit_fraction", real(r.rays.hitFraction));
    key("rays_per_second", format("%.0f", r.rays.raysPerSecond));
    if (r.rays.checked) key("ray_mismatches", integer(r.rays.mismatches));
  }
  // Written only for an empty-leaf build, where that count applies.
  if (r.emptyLeafBuild) key("leaves_at_depth_ceiling", integer(r.leavesWithInsideTriangles));
  if (r.portals) {
    const PortalFigures& p = *r.portals;
    key("portals", integer(p.portals));
    key("portal_area", format("%.6g", p.area));
    key("outside_portals", integer(p.outsidePortals));
    key("portals_ms", format("%.3f", p.ms));
    key("portal_leaves", integer(p.leaves));
    key("leaves_empty", integer(p.kinds.empty));
    key("leaves_solid", integer(p.kinds.solid));
    key("leaves_flat", integer(p.kinds.flat));
    key("leaves_triangles_inside", integer(p.kinds.trianglesInside));
    key("leaves_reached_from_outside", integer(p.kinds.reachedFromOutside));
    if (p.pvs) {
      key("pvs_ms", format("%.3f", p.visible.ms));
      key("pvs_sources", integer(p.visible.sources));
      key("pvs_mean_leaves", format("%.3f", p.visible.meanLeaves));
      key("pvs_max_leaves", integer(p.visible.maxLeaves));
      key("pvs_triangle_fraction", format("%.6f", p.visible.triangleFraction));
    }
    if (p.inside) {
      key("inside_leaf", integer(p.leak.leaf));
      key("leak", p.leak.leaks ? "true" : "false");
      key("leak_portals", integer(static_cast<long>(p.leak.chain.size())));
    }
  }
  if (r.eye) {
    key("eye_leaf", integer(r.eye->leaf));
    key("drawn_triangles", integer(r.eye->drawnTriangles));
    key("scene_leaf_triangles", integer(r.eye->totalTriangles));
    if (r.eye->culled) {
      key("eye_visible_leaves", integer(r.eye->visibleLeaves));
      key("cull_ms", format("%.3f", r.eye->ms));
    }
  }
  key("texture_records", integer(r.textureRecords));
  key("texture_groups", integer(r.textureGroups));
  key("overlay_faces", integer(r.overlayFaces));
  key("load_ms", format("%.3f", r.loadMs));
  key("harvest_ms", format("%.3f", r.harvestMs));
  key("build_ms", format("%.3f", r.buildMs));
  key("emit_ms", format("%.3f", r.emitMs));
  key("peak_rss_mb", format("%.1f", r.peakRssMb));
  if (r.costImage) {
    key("cost_measure", r.costMeasure == CostMeasure::Tests ? "\"tests\"" : "\"visits\"");
    key("cost_mean", real(r.cost.mean));
    key("cost_p95", format("%g", r.cost.p95));
    key("cost_max", integer(r.cost.max));
    key("cost_ms", format("%.3f", r.costMs));
  }
  // Closes the object and ends the output with a newline.
  return s + "\n}\n";
}
