#include "measure.h"

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "options.h"

CaseResult measureInChild(const CaseSpec& spec) {
  std::vector<std::string> args = {"--run-case", spec.file, "--selection",
                                   selectionName(spec.strategy), "--seed",
                                   std::to_string(spec.seed)};
  if (spec.literal) args.push_back("--literal");
  if (!spec.emit) args.push_back("--no-emit");
  const ChildOutput out = runSelf(args);
  CaseResult r = parseResult(out.stdoutText);
  if (out.status != 0) r.ok = false;
  return r;
}

CaseResult medianOf(const CaseSpec& spec, int times) {
  std::vector<CaseResult> runs;
  for (int k = 0; k < times; ++k) runs.push_back(measureInChild(spec));
  std::sort(runs.begin(), runs.end(), [](const CaseResult& a, const CaseResult& b) {
    return a.selectSeconds < b.selectSeconds;
  });
  return runs[runs.size() / 2];
}
