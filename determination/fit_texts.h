#pragma once
// The view's texts of what a fit run hands over as values.
#include <string>

struct AreaToMassEstimate;

// The area-to-mass field ("%.3g", with "±%.3g" when its uncertainty is known)
// and its verdict: "未判定" below significance 1, else "不定" (ratio ≤ 0),
// "人工物" (≥ 0.01), "天然" (≤ 0.001) or "中間", with "?" added below
// significance 3. Both empty when the estimate is not shown.
void AreaToMassTexts(const AreaToMassEstimate& estimate, std::string& text, std::string& verdict);

// The step an automatic step chose, for the narrow label beside "決定値": at
// most three significant digits in the largest unit that keeps them ("%.3g"
// of days from a quarter day, of hours from two hours, of minutes from 100
// seconds, else of seconds: "0.5日", "3時間", "22.5分", "84.4秒", "21.1秒").
// The step-length text of the logs ("1分24.375秒", "21.0938秒") is too wide
// for the label from 1.5 hours down: cut at its edge, 21.0938 seconds read
// "21.093" and 22 minutes 30 seconds "22分3".
std::string StepUsedLabelText(double days);
