#include "data/step_texts.h"

#include <cmath>

#include "platform/numbers.h"

// An empty or unreadable text would give a step of 0 and a run that never
// ends: it means the automatic step.
double StepDaysOfText(const std::string& text) {
  for (const StepChoice& c : kStepChoices)
    if (text == c.text) return c.days;
  if (text == kStepAutomatic) return 0.0;
  const double x = std::fabs(StringToDouble(text));
  return std::isfinite(x) && x > 0.0 ? x : 0.0;
}

namespace CTessaruneLib {

std::string FormatStepLength(double days) {
  const double d = std::fabs(days);
  if (d >= 0.25) return FormatC("%.6g日", d);
  const double s = d * 86400.0;
  if (s >= 3600.0) return FormatC("%.6g時間", s / 3600.0);
  int m = s >= 60.0 ? static_cast<int>(s / 60.0) : 0;
  const double rest = s - 60.0 * m;
  // Seconds that print as "60" (from 59.99995 on) are the next whole minute,
  // and 60 such minutes the hour: never "1分60秒" or "59分60秒".
  const std::string seconds = FormatC("%.6g", rest);
  const bool carried = seconds == "60";
  if (carried) ++m;
  if (m >= 60) return "1時間";
  if (m == 0) return seconds + "秒";
  if (carried || rest < 0.005) return FormatC("%d分", m);
  return FormatC("%d分%s秒", m, seconds.c_str());
}

void FormatStepLength(double days, std::string& text) { text = FormatStepLength(days); }

std::string FormatStepLengthWithDays(double days) {
  std::string text = FormatStepLength(days);
  const double d = std::fabs(days);
  if (d < 0.25) text = FormatC("%s(%s)", text.c_str(), FormatC("%.6g日", d).c_str());
  return text;
}

void FormatStepLengthWithDays(double days, std::string& text) { text = FormatStepLengthWithDays(days); }

}  // namespace CTessaruneLib
