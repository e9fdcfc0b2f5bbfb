// The cost view of one viewer of the window (k): see cost_view_keys.cpp.
// The window's first viewer has one (installCostView); the second tree of
// the split view has its own.
#pragma once

#include <memory>

class BspTree;
class CostView;
class SessionViewer;
class SoPerspectiveCamera;
class QObject;

class CostViewSwitch {
 public:
  // `program` names the program in the line written when a full image is
  // on show; the timer belongs to `parent`.
  CostViewSwitch(SessionViewer* viewer, const char* program, QObject* parent);
  ~CostViewSwitch();
  // On for the tree and camera on show in the viewer, or off again.
  void toggle(const BspTree* tree, SoPerspectiveCamera* camera);
  // Back to the scene (before the tree or the camera goes).
  void off();
  bool on() const;
  // The view while on (else null), for a scale shared with another.
  CostView* view() const;
  // Draws the view again (after a change of its scale).
  void redraw();

 private:
  struct State;
  std::shared_ptr<State> state_;
};
