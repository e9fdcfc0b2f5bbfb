// The command line that builds a tree again: the program, every build
// setting the tree was made with (the configuration's own values written
// out, so that the line does not depend on defaults) and the scene file.
#pragma once

#include <string>

struct BuildConfig;
struct BuildOverrides;

// "PROGRAM --strategy S --max-depth D ... --seed N -- FILE", with the file
// quoted for a POSIX shell where it needs it. The seed is left out when
// none was planted by the settings (the time seeded the build).
std::string repeatCommand(const BuildConfig& config, const BuildOverrides& overrides,
                          const std::string& file);

// `word` as a POSIX shell reads it back: as it is when it holds only safe
// characters, else in single quotes.
std::string shellWord(const std::string& word);
