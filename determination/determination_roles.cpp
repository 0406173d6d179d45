// The roles the engine addresses in CDetermination, on the form's controls:
// the window's widgets, or the headless map of a test or a batch run.
#include "determination/determination_display.h"

#include "engine/improvement_staging.h"
#include "engine/integrator/integration_context.h"
#include "platform/numbers.h"

EngineWindow* CDeterminationDisplay::ResultWindow() { return Window(kIdResultEdit); }
EngineWindow* CDeterminationDisplay::ApproachWindow() { return Window(kIdApproachEdit); }
EngineWindow* CDeterminationDisplay::CalcLogWindow() { return Window(kIdCalcLogEdit); }
std::string CDeterminationDisplay::FixedEccentricityText() { return GetItemText(kIdFixEEdit); }
void CDeterminationDisplay::SetFixedEccentricityText(const std::string& text) { SetItemText(kIdFixEEdit, text); }

void CDeterminationDisplay::GetEpochFields(std::string& year, std::string& month, std::string& day) {
  year = GetItemText(kIdEpochYear);
  month = GetItemText(kIdEpochMonth);
  day = GetItemText(kIdEpochDay);
}

void CDeterminationDisplay::SetEpochFields(const std::string& year, const std::string& month,
                                           const std::string& day) {
  SetItemText(kIdEpochYear, year);
  SetItemText(kIdEpochMonth, month);
  SetItemText(kIdEpochDay, day);
}

std::string CDeterminationDisplay::StepText() { return GetItemText(kIdStepCombo); }
void CDeterminationDisplay::SetStepText(const std::string& text) { SetItemText(kIdStepCombo, text); }

void CDeterminationDisplay::ShowResultPage(int page) {
  SetSelection(kIdTabs, page);
  ShowItem(kIdResultEdit, page == 0);
  ShowItem(kIdCalcLogEdit, page != 0);
}

int CDeterminationDisplay::NonGravChecked() { return IsChecked(kIdNonGravCheck) ? 1 : 0; }
int CDeterminationDisplay::NonGravA3Checked() { return IsChecked(kIdNonGravA3Check) ? 1 : 0; }
int CDeterminationDisplay::AutoStopChecked() { return IsChecked(kIdAutoStopCheck) ? 1 : 0; }

void CDeterminationDisplay::SetNonGravChecks(int nonGrav, int nonGravA3) {
  SetCheck(kIdNonGravCheck, nonGrav);
  SetCheck(kIdNonGravA3Check, nonGravA3);
}

void CDeterminationDisplay::SetAutoStopCheck(int checked) { SetCheck(kIdAutoStopCheck, checked); }
std::string CDeterminationDisplay::StepUsedText() { return GetItemText(kIdStepUsedLabel); }
void CDeterminationDisplay::SetStepUsedText(const std::string& text) { SetItemText(kIdStepUsedLabel, text); }

void CDeterminationDisplay::SetNonGravModelSelection(int model) {
  if (GetSelection(kIdNonGravModelCombo) != model) SetSelection(kIdNonGravModelCombo, model);
}

void CDeterminationDisplay::SetAreaToMassTexts(const std::string& value, const std::string& verdict) {
  SetItemText(kIdAreaToMassText, value);
  SetItemText(kIdAreaToMassVerdict, verdict);
}

void CDeterminationDisplay::EnableImproveButtons(int enable) {
  for (int id : {kIdAutoImprove, kIdManualImprove, kIdAiImprove}) EnableItem(id, enable != 0);
}

void CDeterminationDisplay::SetNonGravModel(int model) {
  IntegrationContext& context = m_session.Context();
  SelectNonGravModel(&context, model);
  model = context.m_settings.m_nNonGravModel;
  SetSelection(kIdNonGravModelCombo, model);
  if (model == 3) SetCheck(kIdNonGravA3Check, 0);
  static constexpr const char* kLabels[2][3] = {{"A1", "A2", "A3"}, {"Y1", "Y2", "Y3"}};
  for (int i = 0; i < 3; ++i) SetItemText(static_cast<int>(kIdA1Label) + i, kLabels[model == 1 ? 1 : 0][i]);
  ShowNonGravModelControls(model);
}

void CDeterminationDisplay::ShowNonGravModelControls(int model) {
  const bool pressure = model == 3;
  for (int id : {static_cast<int>(kIdA2Label), static_cast<int>(kIdA2Value), static_cast<int>(kIdA3Label),
                 static_cast<int>(kIdA3Value), static_cast<int>(kIdNonGravA3Check)})
    ShowItem(id, !pressure);
  for (int id : {1506, 1507, 1508, 1509}) ShowItem(id, pressure);
}

void CDeterminationDisplay::GetRejectThresholds(int& year, double& before, double& after) {
  long y = 0;
  if (ParseInt(GetItemText(kIdRejectYear), y) && y >= 1000 && y <= 3000) m_nRejectYear = static_cast<int>(y);
  double v = 0.0;
  if (ParseDouble(GetItemText(kIdRejectOld), v) && v > 0.0) m_dRejectOld = v;
  if (ParseDouble(GetItemText(kIdRejectNew), v) && v > 0.0) m_dRejectNew = v;
  SetItemText(kIdRejectYear, FormatC("%d", m_nRejectYear));
  SetItemText(kIdRejectOld, FormatC("%.1f", m_dRejectOld));
  SetItemText(kIdRejectNew, FormatC("%.1f", m_dRejectNew));
  CDetermination::GetRejectThresholds(year, before, after);
}
