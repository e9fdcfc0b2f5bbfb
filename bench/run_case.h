// One benchmark case, measured in this process: the scene is read as the
// viewer reads it, then harvested, built and emitted, each phase timed.
#pragma once

#include "case_result.h"

CaseResult runCase(const CaseJob& job);
