// A refused allocation told from a crash. Under its memory limit the reader
// is refused large requests, and a library that gets a null pointer for
// one often writes into it (an image decoder's buffer) instead of failing:
// the reader would end by a fault that names the file, not the memory. The
// reader counts refusals in its own malloc, calloc and realloc (passing
// each on to the C library's), and a crash after one ends it with the
// status of memory run out.
#pragma once

// Installs the crash handlers that read the count; called once the limit
// is set.
void watchAllocations();
