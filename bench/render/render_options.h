// Command line of bspbench-render.
#pragma once

#include <string>
#include <vector>

struct BuildConfig;

struct RenderOptions {
  int width = 640, height = 480;  // about the viewer window's drawing area
  int frames = 60;                // per full turn of the camera
  bool flat = false;              // groups once each under one separator, no switches
  bool copyTextures = false;      // a texture node with its own image per group
  bool noFaces = false;           // traversal only: every group's face set removed
  int rootCaching = -1;           // renderCaching above the switch tree; -1: untouched
  std::string shot;               // write each case's last frame to SHOT-N.ppm
  // A walk along a corridor at eye height, in a tree built with empty
  // leaves, drawn whole and with the eye leaf's visible set (the viewer's
  // v); `cell` is the maze's cell size.
  bool walk = false;
  float cell = 2;
  std::vector<const BuildConfig*> configs;
  std::vector<std::string> files;
};

extern const char* const kRenderUsage;

// False on a malformed command line.
bool parseRenderOptions(int argc, char** argv, RenderOptions& options);
