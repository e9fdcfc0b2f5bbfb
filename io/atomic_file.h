// Writing output files so that a failure leaves nothing half-written: the
// bytes go to a temporary file beside the target, which is renamed over
// the target only when everything has been written and closed.
#pragma once

#include <string>

// Whether `path` can become an output file: its directory exists and is
// writable, and the path itself is not a directory. Checked before any
// work is done; writeFileAtomically still handles every failure.
bool checkOutputPath(const std::string& path, std::string& error);

// Writes `size` bytes to `path`. On failure returns false with a message
// naming the file and the reason, and leaves neither `path` changed nor a
// temporary file behind. A symbolic link stays a link: the file it names
// is replaced. A path that names a device or a FIFO (/dev/stdout, a pipe)
// is written directly.
bool writeFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error);

inline bool writeFileAtomically(const std::string& path, const std::string& text,
                                std::string& error) {
  return writeFileAtomically(path, text.data(), text.size(), error);
}
