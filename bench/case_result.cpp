/*
 * Turns a CaseResult into one "RESULT key=value ..." line and back. One table pairs each numeric
 * field's key with a pointer to its member, so both directions share the same names. formatResult
 * writes every table field and then the signature last. parseResult scans any output for lines
 * that start with the tag and reads the pairs it knows.
 */
#include "case_result.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {
struct Field {
  const char* name;
  double CaseResult::*member;
};
const Field kFields[] = {
    {"triangles", &CaseResult::triangles},
    {"bsp_triangles", &CaseResult::bspTriangles},
    {"nodes", &CaseResult::nodes},
    {"read_s", &CaseResult::readSeconds},
    {"harvest_s", &CaseResult::harvestSeconds},
    {"build_s", &CaseResult::buildSeconds},
    {"select_s", &CaseResult::selectSeconds},
    {"emit_s", &CaseResult::emitSeconds},
    {"groups", &CaseResult::groups},
    {"texture_nodes", &CaseResult::textureNodes},
    {"kib_read", &CaseResult::kibAfterRead},
    {"kib_harvest", &CaseResult::kibAfterHarvest},
    {"kib_build", &CaseResult::kibAfterBuild},
    {"kib_emit", &CaseResult::kibAfterEmit},
};
const char kTag[] = "RESULT";
}  // namespace

std::string formatResult(const CaseResult& r) {
  std::ostringstream out;
  out << kTag;
  char buf[64];
  for (const Field& f : kFields) {
    // %.9g keeps nine significant digits, so counts below a billion and the timings come back
    // through strtod without loss of digits that matter.
    std::snprintf(buf, sizeof buf, "%.9g", r.*f.member);
    out << ' ' << f.name << '=' << buf;
  }
  out << " signature=" << r.signature;
  return out.str();
}

CaseResult parseResult(const std::string& output) {
  CaseResult r;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines beginning with the tag count; any other output the child prints is skipped.
    if (line.compare(0, sizeof kTag - 1, kTag) != 0) continue;
    std::istringstream words(line.substr(sizeof kTag - 1));
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "signature") r.signature = value;
      for (const Field& f : kFields)
        if (key == f.name) r.*f.member = std::strtod(value.c_str(), nullptr);
    }
    // Any tagged line sets ok, even one that lacks keys; unknown keys are ignored, a non-number
    // parses as 0, and a later tagged line overwrites the fields it names.
    r.ok = true;
  }
  return r;
}
