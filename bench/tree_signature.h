// A fingerprint of a built tree: equal trees give equal strings, and a
// different splitter anywhere changes it.
#pragma once

#include <string>

class BspTree;

std::string treeSignature(const BspTree& tree);
