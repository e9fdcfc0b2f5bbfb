// The reader's gate on the files the libraries open while a scene is read:
// a FIFO, a device or a socket named inside a scene (an Inventor File, a
// VRML Inline, a texture) would block the reader or never end, and a file
// of the kernel's (/proc, /sys) may look regular and do the same; each is
// refused as if it could not be opened.
#pragma once

#include <string>

// Opens or closes the gate's watch; while it watches, every refused name is
// kept.
void watchFiles(bool on);
// The first file refused while the gate watched, or "".
std::string firstRefusedFile();
// Why it was refused, as the end of a sentence naming it.
std::string firstRefusalReason();
