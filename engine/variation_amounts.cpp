/*
 * Keeps the run's element variation amounts, the step sizes of the finite-difference partial
 * derivatives, and converts them to and from the text of the variation dialog's edits. Amounts at
 * index 6 and above are shown in the edits times 1e8, so VariationValuesFromAmounts multiplies by
 * that and ReadVariationEdits divides. Resetting also returns the fit's calibration, damping and
 * step-scale state to its starting values.
 */
#include "engine/variation_amounts.h"

#include <cmath>

#include "engine/fit_state.h"
#include "platform/numbers.h"
#include "resources/info_topics.h"

void ResetVariationAmounts(RunSettings& settings, FitState& fit) {
  for (int i = 0; i < kVariationCount; ++i) settings.m_dVariation[i] = kStandardVariation[i];
  fit.m_strPendingNote.clear();
  fit.m_strVariationChanges.clear();
  fit.m_bAutoCalibrate = 1;
  fit.m_nCalibrationRounds = 0;
  fit.m_bDampingActive = 0;
  fit.m_bNonlinearReduced = 0;
  fit.m_dDamping = 1.0;
  fit.m_dStateStepScale = 1.0;
}

void NoteVariationChange(FitState& fit, const std::string& note) { fit.m_strVariationChanges += note; }

double GetVariationAmount(const RunSettings& settings, int index) {
  // An index out of range reads as 0 and a write to one is ignored.
  if (index < 0 || index >= kVariationCount) return 0.0;
  return settings.m_dVariation[index];
}

void SetVariationAmount(RunSettings& settings, int index, double value) {
  if (index < 0 || index >= kVariationCount) return;
  settings.m_dVariation[index] = value;
}

namespace {

// A1-A3 are shown in units of 1e-8 AU/day².
constexpr double kNonGravEditScale = 1e8;
bool IsNonGravIndex(int i) { return i >= 6; }

}  // namespace

std::string FormatVariationEdit(double value) {
  // Trailing zeros are cut off after fourteen decimals: 0.001 gives "0.00100000000000" and then
  // "0.001", while 1.0 ends as "1." with its point kept.
  std::string text = FormatC("%.14f", value);
  while (!text.empty() && (text.back() == '0' || text.back() == ' ')) text.pop_back();
  return text;
}

VariationDialogValues VariationValuesFromAmounts(const double amounts[kVariationCount], int bAutoCalibrate) {
  VariationDialogValues values;
  values.bAutoCalibrate = bAutoCalibrate;
  for (int i = 0; i < kVariationCount; ++i)
    values.edits[i] = FormatVariationEdit(IsNonGravIndex(i) ? amounts[i] * kNonGravEditScale : amounts[i]);
  return values;
}

void FillStandardVariationEdits(VariationDialogValues& values) {
  values.edits[0] = "0.001";
  values.edits[1] = values.edits[2] = values.edits[3] = "0.00001";
  values.edits[4] = values.edits[5] = "0.000001";
  // "%f" prints six decimals, so this edit reads "0.010000", which ReadVariationEdits turns into
  // 1e-10 after dividing by 1e8.
  values.edits[6] = FormatC("%f", 0.01);
  values.edits[7] = FormatC("%f", 0.001);
  values.edits[8] = FormatC("%f", 0.001);
}

void FillSmallVariationEdits(VariationDialogValues& values) {
  FillStandardVariationEdits(values);
  values.edits[0] = "0.000000001";
  // Only T and the five elements after it get smaller amounts; the non-gravitational edits keep
  // their standard text.
  for (int i = 1; i <= 5; ++i) values.edits[i] = "0.0000000000001";
}

int ReadVariationEdits(const VariationDialogValues& values, double amounts[kVariationCount], std::string& error) {
  // Values go into a scratch array first, so a bad field leaves every amount as it was.
  double read[kVariationCount];
  for (int i = 0; i < kVariationCount; ++i) {
    double v = 0.0;
    const bool isNumber = ParseDouble(values.edits[i], v);
    // Only a value that parsed is divided; a failed parse goes straight to the error below.
    if (isNumber && IsNonGravIndex(i)) v /= kNonGravEditScale;
    // An amount of 0 would make the partial derivatives divide by zero.
    if (!isNumber || !std::isfinite(v) || v == 0.0) {
      error = FormatC("要素変化量「%s」の値が正しくありません。\r\n0以外の数値を入力してください。",
                      kVariationLabels[i]);
      // Returns the index of the first bad field, so the caller can tell which edit it was; -1
      // means all were read.
      return i;
    }
    read[i] = v;
  }
  for (int i = 0; i < kVariationCount; ++i) amounts[i] = read[i];
  error.clear();
  return -1;
}

const char* const kVariationHelpText = kTopicVariation.text;
