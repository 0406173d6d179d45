#include "determination/fit_texts.h"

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
