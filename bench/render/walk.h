// A walk through a maze at eye height, for the frame times with the eye
// leaf's visible set (the viewer's v) against drawing everything.
#pragma once

#include <Inventor/SbVec3f.h>

#include <vector>

class VisibleSetQuery;

struct WalkPath {
  std::vector<SbVec3f> eyes;  // one per frame
  SbVec3f direction{1, 0, 0};  // the way the eye looks, along the corridor
  float length = 0;
};

// The longest straight corridor along +x at half the scene's height, among
// the lines through the centres of a grid of `cell`-wide cells from the
// box's corner (mazegen's mazes: cells 2 wide, the maze centred): a run of
// open leaves (leaves with portals; the inside of a wall has none), less
// half a cell at either end, in `frames` even steps. Empty when there is
// no run longer than a cell.
WalkPath corridorWalk(const VisibleSetQuery& query, float cell, int frames);
