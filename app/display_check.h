// Finding out, before Qt is started, whether a window can be opened at all.
#pragma once

// True when Qt can be expected to reach its display. Qt aborts the whole
// process when it finds none, so the entry asks first; on false a line
// saying why has been printed on stderr, prefixed with `program`.
bool displayAvailable(const char* program);
