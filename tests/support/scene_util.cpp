/*
 * Reads scene text from memory into a referenced graph and finds DEF-named nodes within it by
 * search.
 */
#include "support/scene_util.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoSeparator.h>

SoSeparator* readSceneText(const std::string& text) {
  SoDB::init();
  SoInput in;
  in.setBuffer(text.data(), text.size());
  SoSeparator* root = SoDB::readAll(&in);
  // The reference is taken only when reading succeeded. On failure, null is returned.
  if (root) root->ref();
  return root;
}

SoNode* findNamed(SoNode* root, const char* name) {
  SoSearchAction search;
  search.setName(SbName(name));
  search.setInterest(SoSearchAction::FIRST);
  search.apply(root);
  // Returns the first match in traversal order, or null when no node has the name.
  return search.getPath() ? search.getPath()->getTail() : nullptr;
}
