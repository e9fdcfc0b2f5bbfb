// The program's entry, shared by the five programs: builds the scene, has
// the BSP tree harvest, partition and emit it, and shows the result in an
// examiner viewer until the window is closed.
#pragma once

struct BuildConfig;

// Runs one viewing session with the settings of `config`. argv[1], when
// given, names the scene file; otherwise "bludiste.wrl" in the current
// directory is read. Returns the process exit status: 0 after the window
// has been closed, 1 when no window can be opened.
int runViewer(int argc, char** argv, const BuildConfig& config);
