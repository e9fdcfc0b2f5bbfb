// Reading small inline scenes for tests.
#pragma once

#include <string>

class SoNode;
class SoSeparator;

// Reads Inventor or VRML text (with its header line) into a new separator,
// referenced once; the caller unrefs it. Initialises the library first.
// Returns null when the text cannot be read.
SoSeparator* readSceneText(const std::string& text);

// The node named `name` (DEF) below `root`, or null.
SoNode* findNamed(SoNode* root, const char* name);
