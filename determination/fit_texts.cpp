/*
 * Turns fit-run values into view strings: the area-to-mass estimate with its verdict, and a short
 * label for the step length.
 */
#include "determination/fit_texts.h"

#include <cmath>

#include "engine/fit_run.h"
#include "platform/numbers.h"

namespace {

std::string AreaToMassVerdict(double ratio, double significance) {
  if (significance < 1.0) return "未判定";
  std::string verdict = ratio <= 0.0 ? "不定" : ratio >= 0.01 ? "人工物" : ratio <= 0.001 ? "天然" : "中間";
  if (significance < 3.0) verdict += "?";
  return verdict;
}

}  // namespace

void AreaToMassTexts(const AreaToMassEstimate& estimate, std::string& text, std::string& verdict) {
  text.clear();
  verdict.clear();
  if (!estimate.shown) return;
  text = estimate.sigma > 0.0 ? FormatC("%.3g±%.3g", estimate.ratio, estimate.sigma) : FormatC("%.3g", estimate.ratio);
  verdict = AreaToMassVerdict(estimate.ratio, estimate.significance);
}

std::string StepUsedLabelText(double days) {
  const double d = std::fabs(days);
  if (d >= 0.25) return FormatC("%.3g日", d);
  // A tenth of a day (8640 s) gives "2.4時間". 0.01 day (864 s) gives "14.4分".
  const double s = d * 86400.0;
  if (s >= 7200.0) return FormatC("%.3g時間", s / 3600.0);
  if (s >= 100.0) return FormatC("%.3g分", s / 60.0);
  return FormatC("%.3g秒", s);
}
