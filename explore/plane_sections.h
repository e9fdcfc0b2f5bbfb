// Where each splitting plane cuts space: the plane of an inner node
// clipped to the node's cell, a convex polygon. This is the part of the
// plane the node actually divides, so drawing these shows the partition of
// space itself (a plane drawn as its triangle's rectangle lies on the
// scene's surface and hides in it).
#pragma once

#include <Inventor/SbVec3f.h>

#include <unordered_map>
#include <vector>

class BspTree;
struct BspNode;

// The section of every inner node with a cell of some area, its corners in
// order around it (world coordinates). Nodes whose cell the plane only
// touches are left out.
std::unordered_map<const BspNode*, std::vector<SbVec3f>> planeSections(const BspTree& tree);
