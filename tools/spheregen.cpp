// spheregen: writes scattered UV spheres as an Inventor scene.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>

#include "spheregen.h"

#ifndef BSPMAZE_VERSION
// Printed only by --version; a build that defines BSPMAZE_VERSION replaces it.
#define BSPMAZE_VERSION "unknown"
#endif

namespace {

// The figures follow from 960 triangles per sphere: 40000 / 960 is about 41.7, which rounds to 42
// spheres, or 40,320 triangles.
const char* const kUsage =
    "Usage: spheregen [OPTION]...\n"
    "Write UV spheres scattered in a cube as an Inventor V2.1 scene: curved\n"
    "geometry where nearly every triangle lies in a plane of its own. The\n"
    "output depends only on the options.\n"
    "\n"
    "  --seed N         seed of positions, radii and colours (default 1)\n"
    "  --spheres N      number of spheres (default 40)\n"
    "  --triangles N    the sphere count whose triangle total is closest to N\n"
    "                   (replaces --spheres)\n"
    "  --segments N     vertices around each parallel (default 32)\n"
    "  --rings N        bands from pole to pole (default 16)\n"
    "  --out FILE       scene file (default spheres.iv); \"-\" for standard output\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "With the defaults a sphere has 960 triangles: --triangles 40000 gives 42\n"
    "spheres (40,320), 200000 gives 208 (199,680), 1000000 gives 1042\n"
    "(1,000,320).\n";

// Marks a usage error: main prints it with a pointer to --help and exits with status 2, unlike
// other exceptions.
struct Failure {
  std::string message;
};

long long number(const std::string& option, const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, v);
  // Accepts only a whole string of decimal digits: "12x" fails the end check, "-3" fails v < 0,
  // "+3" and a value beyond long long fail in from_chars.
  if (text.empty() || res.ec != std::errc() || res.ptr != end || v < 0)
    throw Failure{"invalid value for " + option + ": '" + text + "'"};
  return v;
}

// Options are read in pairs and a later value replaces an earlier one; --help and --version return
// as soon as they are reached, before anything is validated.
int run(int argc, char** argv) {
  spheregen::SphereOptions o;
  std::string out = "spheres.iv";
  long long triangles = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("spheregen %s\n", BSPMAZE_VERSION);
      return 0;
    }
    // A last argument starting with "--" is reported as needing a value ("--seed" alone), anything
    // else, a bare "--" included, as unknown.
    if (k + 1 >= argc) throw Failure{a.rfind("--", 0) == 0 && a != "--" ? a + " needs a value"
                                                                         : "unknown option '" + a + "'"};
    const std::string v = argv[++k];
    if (a == "--seed") o.seed = static_cast<unsigned long long>(number(a, v));
    else if (a == "--spheres") o.spheres = static_cast<int>(std::min(number(a, v), 1LL << 30));
    else if (a == "--triangles") triangles = number(a, v);
    else if (a == "--segments") o.segments = static_cast<int>(std::min(number(a, v), 1LL << 30));
    else if (a == "--rings") o.rings = static_cast<int>(std::min(number(a, v), 1LL << 30));
    else if (a == "--out") out = v;
    else throw Failure{"unknown option '" + a + "'"};
  }
  // A positive --triangles replaces --spheres whichever came first; 0 leaves --spheres as given.
  if (triangles > 0) o.spheres = spheregen::spheresFor(o, triangles);
  // Validating here means invalid options produce no output; the std::invalid_argument reaches
  // main's second handler and gives status 1.
  spheregen::validate(o);
  if (out == "-") {
    std::fputs(spheregen::sphereScene(o).c_str(), stdout);
  } else {
    spheregen::writeSphereFile(o, out);
    // Multiplying by the long long triangle count makes the product long long, matching %lld.
    std::fprintf(stderr, "spheregen: %d spheres, %lld triangles -> %s\n", o.spheres,
                 o.spheres * spheregen::trianglesPerSphere(o), out.c_str());
  }
  return 0;
}

}  // namespace

// Exit status is 0 on success, 2 for usage errors and 1 for any other failure.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::fprintf(stderr, "spheregen: %s\nTry 'spheregen --help' for more information.\n",
                 f.message.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spheregen: %s\n", e.what());
    return 1;
  }
}
