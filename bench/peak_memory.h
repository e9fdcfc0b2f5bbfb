// Memory figures of this process, from /proc/self/status.
#pragma once

// Highest resident set size so far (VmHWM), in kibibytes; 0 if unknown.
long peakResidentKiB();

// Current resident set size (VmRSS), in kibibytes; 0 if unknown.
long residentKiB();
