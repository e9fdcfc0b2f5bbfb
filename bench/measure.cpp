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
  if (out.status != 0) r.ok = false;
  return r;
}

CaseResult medianOf(const CaseJob& job, int times) {
  std::vector<CaseResult> runs;
  for (int k = 0; k < times; ++k) runs.push_back(measureInChild(job));
  std::sort(runs.begin(), runs.end(), [](const CaseResult& a, const CaseResult& b) {
    return a.selectSeconds < b.selectSeconds;
  });
  return runs[runs.size() / 2];
}
