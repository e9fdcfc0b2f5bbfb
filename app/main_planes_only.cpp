// The planes-only program.
#include "pipeline/build_config.h"
#include "app/viewer.h"

// Hands the command line to runViewer with the configs::planesOnly settings and exits with its
// result.
int main(int argc, char** argv) { return runViewer(argc, argv, configs::planesOnly); }
