// Measuring one case in a child process of its own.
#pragma once

#include "case_result.h"

// Runs `bspbench --run-case ...` for `spec`; ok = false if the child failed.
CaseResult measureInChild(const CaseSpec& spec);

// The same case `times` times; the result with the median selection time.
CaseResult medianOf(const CaseSpec& spec, int times);
