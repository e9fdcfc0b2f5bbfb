// The displayed scene as an Inventor file and as a PNG image.
#pragma once

#include <string>
#include <vector>

class SoNode;

// The scene written by the library's write action (Inventor 2.1 ASCII).
// `header` replaces the file's first line: "#VRML V2.0 utf8" for a graph of
// VRML 2.0 nodes.
std::string sceneAsInventor(SoNode* root, const char* header = nullptr);

// Renders `root` once offscreen, width x height pixels on the viewer's
// background grey, and encodes the image as PNG into `png`. False with a
// message when no offscreen context can be made or the encoding fails.
bool sceneAsPng(SoNode* root, int width, int height, std::string& png, std::string& error);

// Encodes width x height RGB pixels, rows from the top down, as PNG.
bool encodePng(const std::vector<unsigned char>& rgb, int width, int height, std::string& png,
               std::string& error);
