/*
 * Prints the benchmark's result tables as Markdown to standard output, formatting every number
 * through the small helpers fmt, seconds, rate, mib and count. The phase and memory tables print
 * one row per case and mark a failed case with the remaining cells left empty. The ratio, growth
 * and per-triangle functions also compare the measurements with their targets and return whether
 * all were met, so a caller can turn the result into a pass or a fail.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

namespace {

std::string fmt(const char* format, double v) {
  // 64 bytes is ample for one formatted double; snprintf truncates anything longer rather than
  // overrunning.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Three decimals below ten seconds and one above: 0.0421 prints 0.042, and 12.34 prints 12.3.
std::string seconds(double s) { return fmt(s < 10 ? "%.3f" : "%.1f", s); }

// Triangles per second, with a k or M suffix.
std::string rate(double triangles, double s) {
  // A phase timed at zero or less has no rate and prints a dash.
  if (s <= 0) return "-";
  const double r = triangles / s;
  // For example, 2,500,000 triangles in 2 s is 1.25e6 per second and prints "1.25 M"; 45,000 in
  // 1.5 s prints "30 k".
  if (r >= 1e6) return fmt("%.2f M", r / 1e6);
  if (r >= 1e3) return fmt("%.0f k", r / 1e3);
  return fmt("%.0f", r);
}

// The input is in KiB: 307200 KiB prints 300.
std::string mib(double kib) { return fmt("%.0f", kib / 1024.0); }

std::string count(double v) {
  // Rounds to the nearest integer, then puts a comma before every group of three digits counted
  // from the right: 1234567 becomes 1,234,567.
  const long long n = std::llround(v);
  std::string s = std::to_string(n), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s.size() - i) % 3 == 0) out += ',';
    out += s[i];
  }
  return out;
}

}  // namespace

void printPhaseTable(const std::vector<PhaseRow>& rows) {
  std::printf(
      "| scene | selection | triangles | BSP triangles | read s | harvest s | harvest tri/s "
      "| build s | build tri/s | selection s | emit s | emit tri/s | groups | peak RSS MiB |\n"
      "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const PhaseRow& row : rows) {
    const CaseResult& r = row.result;
    if (!r.ok) {
      // Only the scene and selection are shown for a failed case; the other columns stay empty.
      std::printf("| %s | %s | failed |||||||||||\n", row.scene.c_str(), row.selection.c_str());
      continue;
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                row.scene.c_str(), row.selection.c_str(), count(r.triangles).c_str(),
                count(r.bspTriangles).c_str(), seconds(r.readSeconds).c_str(),
                seconds(r.harvestSeconds).c_str(), rate(r.triangles, r.harvestSeconds).c_str(),
                seconds(r.buildSeconds).c_str(), rate(r.triangles, r.buildSeconds).c_str(),
                seconds(r.selectSeconds).c_str(), seconds(r.emitSeconds).c_str(),
                rate(r.bspTriangles, r.emitSeconds).c_str(), count(r.groups).c_str(),
                mib(r.kibAfterEmit).c_str());
  }
  std::printf("\n");
}

bool printRatioTable(const std::vector<RatioRow>& rows) {
  bool allMet = true;
  std::printf(
      "| selection | literal selection s | fast selection s | ratio | target | literal build s "
      "| fast build s | same tree |\n"
      "|---|--:|--:|--:|--:|--:|--:|---|\n");
  for (const RatioRow& row : rows) {
    const CaseResult &l = row.literal, &f = row.fast;
    const bool ok = l.ok && f.ok;
    // A fast selection time of zero leaves the ratio at 0, which fails any positive target.
    const double ratio = ok && f.selectSeconds > 0 ? l.selectSeconds / f.selectSeconds : 0;
    // Both runs must build trees with the same signature; a ratio that meets its target still
    // counts as missed when they differ.
    const bool same = ok && l.signature == f.signature;
    const bool met = ok && same && ratio >= row.target;
    allMet = allMet && met;
    const std::string target =
        row.target > 0 ? fmt(">= %.0f x", row.target) + (met ? "" : " (missed)") : "-";
    std::printf("| %s | %s | %s | %s x | %s | %s | %s | %s |\n", row.what.c_str(),
                seconds(l.selectSeconds).c_str(), seconds(f.selectSeconds).c_str(),
                fmt("%.1f", ratio).c_str(), target.c_str(),
                seconds(l.buildSeconds).c_str(), seconds(f.buildSeconds).c_str(),
                same ? "yes" : "NO");
  }
  std::printf("\n");
  return allMet;
}

bool printGrowth(const GrowthRow& row) {
  const CaseResult &a = row.small, &b = row.large;
  // The ratios and logarithms below need a positive build time and triangle count for the small
  // case; otherwise nothing is measured and false is returned.
  if (!a.ok || !b.ok || a.buildSeconds <= 0 || a.triangles <= 0) {
    std::printf("Growth %s -> %s: not measured\n\n", row.from.c_str(), row.to.c_str());
    return false;
  }
  const double n = b.triangles / a.triangles, t = b.buildSeconds / a.buildSeconds;
  // The exponent k solves t = n^k: four times the triangles built in eight times the time gives
  // log 8 / log 4 = 1.5.
  const double exponent = std::log(t) / std::log(n);
  const bool met = exponent <= row.maxExponent;
  std::printf(
      "| reference build (exhaustive) | triangles | build s | peak RSS MiB |\n"
      "|---|--:|--:|--:|\n"
      "| %s | %s | %s | %s |\n"
      "| %s | %s | %s | %s |\n"
      "| ratio | %s x | %s x | |\n\n",
      row.from.c_str(), count(a.triangles).c_str(), seconds(a.buildSeconds).c_str(),
      mib(a.kibAfterEmit).c_str(), row.to.c_str(), count(b.triangles).c_str(),
      seconds(b.buildSeconds).c_str(), mib(b.kibAfterEmit).c_str(), fmt("%.1f", n).c_str(),
      fmt("%.1f", t).c_str());
  std::printf("Growth exponent of the build time: n^%.2f (target <= n^%.1f, that is a time ratio "
              "<= %.0f)%s\n\n",
              exponent, row.maxExponent, std::pow(n, row.maxExponent), met ? "" : "  MISSED");
  return met;
}

void printMemoryTable(const std::vector<MemoryRow>& rows) {
  std::printf(
      "| scene | triangles | texture groups | SoTexture2 nodes | peak RSS after reading MiB "
      "| after harvest | after build | after emission |\n"
      "|---|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const MemoryRow& row : rows) {
    const CaseResult& r = row.result;
    if (!r.ok) {
      std::printf("| %s | failed |||||||\n", row.scene.c_str());
      continue;
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", row.scene.c_str(),
                count(r.triangles).c_str(), count(r.groups).c_str(),
                count(r.textureNodes).c_str(), mib(r.kibAfterRead).c_str(),
                mib(r.kibAfterHarvest).c_str(), mib(r.kibAfterBuild).c_str(),
                mib(r.kibAfterEmit).c_str());
  }
  std::printf("\n");
}

bool printPerTriangleMemory(const std::vector<MemoryRow>& rows, double maxBytes) {
  bool allMet = true;
  std::printf("| scene | triangles | peak RSS MiB | bytes per triangle | target |\n"
              "|---|--:|--:|--:|--:|\n");
  for (const MemoryRow& row : rows) {
    const CaseResult& r = row.result;
    // A failed case, or one with no triangles, gives no per-triangle figure and counts as missed.
    if (!r.ok || r.triangles <= 0) {
      std::printf("| %s | failed ||||\n", row.scene.c_str());
      allMet = false;
      continue;
    }
    // KiB are turned into bytes and divided per triangle: 512000 KiB over 1,000,000 triangles
    // prints 524.
    const double perTriangle = r.kibAfterEmit * 1024.0 / r.triangles;
    const bool met = perTriangle <= maxBytes;
    allMet = allMet && met;
    std::printf("| %s | %s | %s | %s | <= %s%s |\n", row.scene.c_str(), count(r.triangles).c_str(),
                mib(r.kibAfterEmit).c_str(), fmt("%.0f", perTriangle).c_str(),
                fmt("%.0f", maxBytes).c_str(), met ? "" : " (missed)");
  }
  std::printf("\n");
  return allMet;
}
