#pragma once
// The orbit-determination view of a batch run or a worker: the headless
// view with its display, whose fits take the settings of one
// BatchFitOptions value. The step, the auto-stop switch and the reject
// thresholds are this object's own fields, not its form's controls: the
// procedures read them through the view's roles, so nothing a batch sets
// goes through a control id, and an empty form field is never parsed for a
// threshold.
#include "determination/batch_fit_options.h"
#include "determination/determination_display.h"

class CBatchDetermination : public CDeterminationDisplay {
public:
  using CDeterminationDisplay::CDeterminationDisplay;

  std::string StepText() override { return CDetermination::StepText(); }
  void SetStepText(const std::string& text) override { CDetermination::SetStepText(text); }
  int AutoStopChecked() override { return CDetermination::AutoStopChecked(); }
  void SetAutoStopCheck(int checked) override { CDetermination::SetAutoStopCheck(checked); }
  void GetRejectThresholds(int& year, double& before, double& after) override {
    CDetermination::GetRejectThresholds(year, before, after);
  }
};

// The view's engine and settings as the options give them; the engine's
// calculation state 0.
void ApplyBatchFitOptions(CBatchDetermination& view, const BatchFitOptions& options);
