// Measuring one case in a child process of its own.
#pragma once

#include "case_result.h"

// Runs `bspbench --run-case ...` for `job`; ok = false if the child failed.
CaseResult measureInChild(const CaseJob& job);

// The same case `times` times; the result with the median selection time.
CaseResult medianOf(const CaseJob& job, int times);
