// The eye's cell: where the camera is in the tree, followed as it moves.
// What the cell means for the picture (the other leaves dimmed, the walls
// among the planes) is the explorer's to draw.
#pragma once

#include <Inventor/SbVec3f.h>

#include <functional>
#include <string>
#include <vector>

#include "explore/tree_queries.h"

class SoCamera;
class SoNodeSensor;
class SoSensor;

class EyeCellView {
 public:
  // `moved` is called when the followed camera moves the eye into another
  // cell (or while it is in no cell at all).
  EyeCellView(const BspTree& tree, std::function<void()> moved);
  ~EyeCellView();
  EyeCellView(const EyeCellView&) = delete;
  EyeCellView& operator=(const EyeCellView&) = delete;

  // Follows `camera` while on; off drops the camera and the cell.
  void follow(bool on, SoCamera* camera);
  bool followed() const { return camera_ != nullptr; }
  // Puts the eye at `eye`; false when it stays in the cell it was in.
  bool setEye(const SbVec3f& eye);

  // The nodes met by the eye, root first (empty while not followed).
  const std::vector<const BspNode*>& chain() const { return chain_; }
  // The leaf that holds the eye; null when not followed, when the eye is
  // in a region that holds no triangle, or when it is outside the box the
  // leaves' cells fill (the space around the scene, where no cell of the
  // tree is drawn).
  const BspNode* leaf() const;
  // The eye is followed and outside that box.
  bool outsideCells() const { return camera_ != nullptr && outside_; }
  // The panel's line for the eye.
  std::string panelLine(const TreeIndex& index) const;

 private:
  static void cameraMoved(void* data, SoSensor*);

  const BspTree& tree_;
  std::function<void()> moved_;
  SoCamera* camera_ = nullptr;
  SoNodeSensor* sensor_ = nullptr;
  std::vector<const BspNode*> chain_;
  bool outside_ = false;
  // The box of the tree's cells (treeBounds), in world coordinates; lo >
  // hi for a tree without points.
  SbVec3f lo_{1, 1, 1}, hi_{0, 0, 0};
};
