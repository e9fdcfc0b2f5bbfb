// Measuring one case in a child process of its own.
#pragma once

#include <functional>
#include <vector>

#include "case_result.h"

// Runs `bspbench --run-case ...` for `job`; ok = false if the child failed.
CaseResult measureInChild(const CaseJob& job);

// The same case `times` times; the result with the median selection time.
CaseResult medianOf(const CaseJob& job, int times);

// Several cases measured in turns, `times` rounds, so that all of them
// meet the same swings of the machine's speed; for each, the run with the
// median `key`. `onRun` (if any) hears of every run: the case's index and
// its result.
std::vector<CaseResult> mediansInTurn(const std::vector<CaseJob>& jobs, int times, double CaseResult::*key,
                                      const std::function<void(size_t, const CaseResult&)>& onRun = {});
