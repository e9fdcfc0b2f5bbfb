// The settings in which the five programs differ. Each program's entry fixes
// one of these values; the core never looks at which program it is in.
#pragma once

#include "bsp/bsp_tree.h"
#include "pipeline/run_options.h"
#include "scene/scene_emission.h"

struct BuildParameters {
  int maxBuildDepth;
  int minSplitVertices;
  int splitterStrategy;
  int candidateCount;
  bool showPlanes;
};

struct BuildConfig {
  const char* name;           // "reference", "untextured", ...
  const char* programName;    // "bspmaze", "bspmaze-untextured", ...
  bool callsSetParameters;    // the entry sets the parameters through setParameters
  BuildParameters parameters;
  EmissionStyle emission;
  OverlayMode overlay;
  bool stillWireframeOverlay; // still draw style VIEW_WIREFRAME_OVERLAY
};

namespace configs {
// clang-format off
//                            name               program                     setParams  depth min strategy             cand planes   textured vtxDiffuse attach   overlay                wireframe
inline constexpr BuildConfig reference      {"reference",      "bspmaze",                  true,  {10, 20, STRATEGY_EXHAUSTIVE, 50, false}, {true,  false, true },  OverlayMode::Parameter, false};
inline constexpr BuildConfig untextured     {"untextured",     "bspmaze-untextured",       true,  {10, 20, STRATEGY_SAMPLED,    50, false}, {false, false, true },  OverlayMode::Parameter, false};
inline constexpr BuildConfig unpartitioned  {"unpartitioned",  "bspmaze-unpartitioned",    false, { 1, 20, STRATEGY_SAMPLED,    50, false}, {true,  true,  true },  OverlayMode::Never,     true };
inline constexpr BuildConfig planesOnly     {"planes-only",    "bspmaze-planes-only",      false, {10, 20, STRATEGY_SAMPLED,    50, false}, {true,  true,  false},  OverlayMode::Always,    false};
inline constexpr BuildConfig fixedParameter {"fixed-parameter","bspmaze-fixed-parameter",  false, {10, 20, STRATEGY_SAMPLED,    50, false}, {true,  true,  true },  OverlayMode::Never,     false};
// clang-format on
inline constexpr const BuildConfig* all[] = {&reference, &untextured, &unpartitioned, &planesOnly,
                                             &fixedParameter};
}  // namespace configs

// The configuration's build parameters with the overrides written over them.
BuildParameters buildParameters(const BuildConfig& config, const BuildOverrides& overrides = {});

// Puts a configuration's settings, with the overrides, into a fresh tree:
// the parameters through setParameters where the configuration does so,
// otherwise as the fixed values of its build, and its emission style.
void configureTree(BspTree& tree, const BuildConfig& config, const BuildOverrides& overrides = {});

// Looks a configuration up by name; null if there is none.
const BuildConfig* findConfig(const char* name);
