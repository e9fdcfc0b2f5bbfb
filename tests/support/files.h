// Small file helpers shared by the tests.
#pragma once

#include <string>

// The whole content of a file, or an empty string when it cannot be read.
std::string readFile(const std::string& path);
