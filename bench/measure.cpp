/*
 * Runs each benchmark case as a separate invocation of this program and reduces repeated runs to
 * medians. measureInChild turns a CaseJob into the internal command line that parseOptions reads
 * back. mediansInTurn calls it round-robin, then sorts each case's runs by the chosen key.
 */
#include "measure.h"

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "options.h"

CaseResult measureInChild(const CaseJob& job) {
  std::vector<std::string> args = {"--run-case", job.file, "--selection",
                                   selectionName(job.strategy), "--seed",
                                   std::to_string(job.seed)};
  if (job.literal) args.push_back("--literal");
  if (!job.emit) args.push_back("--no-emit");
  if (job.maxDepth > 0) {
    args.push_back("--max-depth");
    args.push_back(std::to_string(job.maxDepth));
  }
  const ChildOutput out = runSelf(args);
  CaseResult r = parseResult(out.stdoutText);
  // A failed child counts as failed even if its output parsed.
  if (out.status != 0) r.ok = false;
  return r;
}

std::vector<CaseResult> mediansInTurn(const std::vector<CaseJob>& jobs, int times, double CaseResult::*key,
                                      const std::function<void(size_t, const CaseResult&)>& onRun) {
  std::vector<std::vector<CaseResult>> runs(jobs.size());
  for (int k = 0; k < times; ++k)
    for (size_t j = 0; j < jobs.size(); ++j) {
      runs[j].push_back(measureInChild(jobs[j]));
      if (onRun) onRun(j, runs[j].back());
    }
  std::vector<CaseResult> medians;
  for (std::vector<CaseResult>& r : runs) {
    std::sort(r.begin(), r.end(), [key](const CaseResult& a, const CaseResult& b) { return a.*key < b.*key; });
    // The upper middle of the sorted runs: five runs and four runs both give index 2; times must
    // be at least 1.
    medians.push_back(r[r.size() / 2]);
  }
  return medians;
}

CaseResult medianOf(const CaseJob& job, int times) {
  return mediansInTurn({job}, times, &CaseResult::selectSeconds)[0];
}
