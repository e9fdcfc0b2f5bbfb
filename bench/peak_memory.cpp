/*
 * Reads this process's memory fields from /proc/self/status lines of the form name, colon, value
 * in kB.
 */
#include "peak_memory.h"

#include <cstdio>
#include <cstring>

namespace {
long statusField(const char* name) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  const size_t len = std::strlen(name);
  while (std::fgets(line, sizeof line, f)) {
    // The colon check stops a name matching a longer field beginning with it.
    if (std::strncmp(line, name, len) == 0 && line[len] == ':') {
      std::sscanf(line + len + 1, "%ld", &value);
      break;
    }
  }
  std::fclose(f);
  return value;
}
}  // namespace

long peakResidentKiB() { return statusField("VmHWM"); }
long residentKiB() { return statusField("VmRSS"); }
