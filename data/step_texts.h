#pragma once
// Integration step lengths as the Japanese texts of the progress line, the
// run report and the logs.
#include <string>

// The step combo boxes (the orbit-determination view's, the forecast's and
// the epoch move's): "自動" and 18 fixed steps, each half the one before.
struct StepChoice {
  const char* text;
  double days;
};
inline constexpr const char* kStepAutomatic = "自動";
inline constexpr int kStepChoiceCount = 18;
inline constexpr StepChoice kStepChoices[kStepChoiceCount] = {
    {"8日", 8.0},
    {"4日", 4.0},
    {"2日", 2.0},
    {"1日", 1.0},
    {"0.5日", 0.5},
    {"0.25日", 0.25},
    {"3時間", 0.125},
    {"1.5時間", 0.0625},
    {"45分", 0.03125},
    {"22分30秒", 0.015625},
    {"11分15秒", 0.0078125},
    {"5分37.5秒", 0.00390625},
    {"2分48.75秒", 0.001953125},
    {"1分24.375秒", 0.0009765625},
    {"42.2秒", 0.00048828125},
    {"21.1秒", 0.000244140625},
    {"10.5秒", 0.0001220703125},
    {"5.3秒", 6.103515625e-05},
};

// The days of a step-combo text: one of the 18 steps, a number (its
// absolute value); 0, the automatic step, for "自動" and for an empty or
// unreadable text, which names no step.
double StepDaysOfText(const std::string& text);

namespace CTessaruneLib {

// |days| as "%.6g日" from a quarter day up, else in hours, minutes and
// seconds ("1時間", "1分", "2分48.75秒", "59.9616秒").
std::string FormatStepLength(double days);
void FormatStepLength(double days, std::string& text);

// The same; below a quarter day the value in days follows in parentheses
// ("3時間" stays, "45分(0.03125日)").
std::string FormatStepLengthWithDays(double days);
void FormatStepLengthWithDays(double days, std::string& text);

}  // namespace CTessaruneLib
