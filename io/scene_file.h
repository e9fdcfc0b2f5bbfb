// Reading a scene file into a subgraph, by the library or the model importer.
#pragma once

#include <string>

class SoSeparator;

// A new separator holding the scene of `file`, returned unreferenced.
// Inventor and VRML files (also gzipped) go into an SoFile, as the library
// reads them (texture names inside them resolve beside the file); other
// files are read by the model importer (io/model_import.h), chosen by content,
// and their subgraph takes the SoFile's place. An empty `file` gives an
// empty SoFile. When the file cannot be read as a scene (missing, a
// directory, empty, not a format that is read, or a parse error, given
// with its line) `problem`, when given, gets one line naming the file and
// the reason; otherwise it is left as it is. The library still reports its
// own errors as usual. A FIFO is read like a file (which waits for a
// writer): callers that must not block check the kind of file first.
SoSeparator* loadSceneFile(const std::string& file, std::string* problem = nullptr);

// Whether `path` lies on one of the kernel's own file systems (/proc, /sys
// and those mounted under it). Such a file may look regular and yet never
// end, or take what it gives from others (reading /proc/kmsg consumes the
// kernel's log); no scene or image is kept there.
bool kernelFile(const std::string& path);
// The reason given for refusing such a file.
extern const char* const kKernelFileReason;

// Checks that `file` names a regular file that can be opened for reading;
// otherwise returns false with a message naming it.
bool checkSceneFile(const std::string& file, std::string& problem);

// The library reads a file named in an SoFile until it ends, and opening a
// FIFO waits for a writer: a pipe, socket or device (/dev/zero) would hang
// the reader forever. False, with a message, for such a file; missing
// files and directories pass (the library reports them itself).
bool readableAsScene(const std::string& file, std::string& problem);
