#pragma once
// The view's texts of what a fit run hands over as values.
#include <string>

struct AreaToMassEstimate;

// The area-to-mass field ("%.3g", with "±%.3g" when its uncertainty is known)
// and its verdict: "未判定" below significance 1, else "不定" (ratio ≤ 0),
// "人工物" (≥ 0.01), "天然" (≤ 0.001) or "中間", with "?" added below
// significance 3. Both empty when the estimate is not shown.
void AreaToMassTexts(const AreaToMassEstimate& estimate, std::string& text, std::string& verdict);
