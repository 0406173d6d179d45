/*
 * Connects the engine's fit procedures to the orbit-determination view. ReadFitOptions copies the
 * view's controls into FitOptions once. ViewFitObserver turns each engine report into calls on the
 * view. ViewFitRun bundles the two with a pane sink into the FitRun a procedure is given. The
 * observer works on the session it was given, or on the view's own when it was given none.
 */
#include "determination/view_fit_run.h"

#include "data/step_texts.h"
#include "engine/approach_graph.h"
#include "determination/determination_host.h"
#include "determination/fit_texts.h"
#include "determination/view_epoch_fields.h"
#include "engine/differential_correction.h"
#include "engine/improvement_epoch.h"
#include "engine/integrator/integration_context.h"
#include "engine/step_setting.h"
#include "engine/two_body_correction.h"
#include "platform/numbers.h"

double EpochFieldsJd(CDetermination& view) {
  std::string year, month, day;
  view.GetEpochFields(year, month, day);
  return EpochOfFieldTexts(year, month, day);
}

FitOptions ReadFitOptions(CDetermination& view) {
  FitOptions o;
  o.nonGrav = view.NonGravChecked();
  o.nonGravA3 = view.NonGravA3Checked();
  o.autoStop = view.AutoStopChecked();
  o.rejectYear = view.m_nRejectYear;
  o.rejectOld = view.m_dRejectOld;
  o.rejectNew = view.m_dRejectNew;
  std::string year, month, day;
  view.GetEpochFields(year, month, day);
  o.epochFields = ReadImprovementEpochFields(year, month, day);
  // epochJdTT repeats the date the fields read as.
  o.epochJdTT = o.epochFields.jdTT;
  const std::string step = view.StepText();
  // stepDays is computed from the text even when the automatic step is chosen.
  o.automaticStep = step == kStepAutomatic ? 1 : 0;
  o.stepDays = StepDaysOfText(step);
  // fixedE is set only when the text parses; otherwise it keeps its default.
  if (double e = 0.0; ParseDouble(view.FixedEccentricityText(), e)) o.fixedE = e;
  o.messagePolicy = view.m_messagePolicy;
  o.epochRequest = view.m_epochRequest;
  o.quietRun = view.m_bQuietRun;
  o.designation = view.m_strDesignation;
  return o;
}

// A view's own observer is built before the view's engine: it takes the
// view's engine at each call.
ViewFitObserver::ViewFitObserver(CDetermination& view) : view_(view), session_(nullptr) {}

ViewFitObserver::ViewFitObserver(CDetermination& view, OrbitSession* session) : view_(view), session_(session) {
  // The field texts are saved now so that EpochFieldsChanged can put them back unchanged.
  view_.GetEpochFields(readFields_[0], readFields_[1], readFields_[2]);
}

// A null session means the view's own.
OrbitSession& ViewFitObserver::Session() const { return session_ ? *session_ : view_.m_session; }

void ViewFitObserver::ShowProgress(const char* text) { view_.ShowCalcLogProgress(text); }

void ViewFitObserver::LogEntry(const std::string& text) { view_.AppendCalcLog(text); }

void ViewFitObserver::ResidualsChanged(bool showResiduals) {
  // True forces the residuals on; false keeps whatever the view shows now.
  view_.RefreshResidualList(view_.m_pDetClass->m_pOrbObs, showResiduals ? 1 : view_.m_bResidualsShown);
}

void ViewFitObserver::ScrollTo(int index) { view_.ScrollObsListTo(index); }

void ViewFitObserver::StepUsed(double days) {
  view_.SetStepUsedText(StepUsedLabelText(days));
}

void ViewFitObserver::NonGravChanged() {
  // The check boxes and the model follow the settings of the session in use.
  const RunSettings& settings = Session().Context().m_settings;
  view_.SetNonGravChecks(settings.m_bNonGrav, settings.m_bNonGravA3);
  view_.SetNonGravModel(settings.m_nNonGravModel);
  view_.ShowNonGravParams();
}

void ViewFitObserver::UncertaintiesChanged(const AreaToMassEstimate& areaToMass, int verdictColour) {
  const int model = Session().Context().m_settings.m_nNonGravModel;
  view_.SetNonGravModelSelection(model);
  view_.ShowNonGravModelControls(model);
  std::string text, verdict;
  AreaToMassTexts(areaToMass, text, verdict);
  view_.SetAreaToMassTexts(text, verdict);
  // The labels are repainted only when the verdict colour differs from the stored one.
  if (verdictColour != view_.m_nNonGravVerdictColour) {
    view_.m_nNonGravVerdictColour = verdictColour;
    view_.RepaintNonGravLabels();
  }
}

void ViewFitObserver::ImprovementResultChanged(int withStepLog) {
  view_.ShowImprovementResult(view_.ResultWindow(), Session().Context(), Session().Fit(), withStepLog);
}

void ViewFitObserver::PicksChanged(int count) {
  view_.m_nPicked = count;
  // One redraw for each of the m_nObsCount observation rows.
  for (int i = 0; i < view_.m_pDetClass->m_nObsCount; ++i) view_.RedrawObsListItem(i);
}

void ViewFitObserver::PreliminaryOrbitFound() {
  view_.ShowElementText(view_.ResultWindow(), &Session().Context().m_state, 0);
}

void ViewFitObserver::EpochProposed(double jdTT) { WriteEpochFields(&view_, jdTT); }

void ViewFitObserver::Warning(const std::string& text) { view_.ReportWarning(text); }

std::string ViewFitObserver::ObjectName() { return view_.m_strObjectName; }

void ViewFitObserver::RunEnded(IntegrationState* state) { view_.ShowElementText(view_.ResultWindow(), state, 4); }

namespace {

// The pane the view's element report is written into for a caller's pane:
// the text, when the view wrote one.
class ReportCapture : public EngineWindow {
public:
  // text stays unset when the view never writes to the pane, and ElementReport then returns no
  // report.
  std::string GetText() const override { return text ? *text : std::string(); }
  void SetText(const std::string& written) override { text = written; }
  std::optional<std::string> text;
};

}  // namespace

std::optional<std::string> ViewFitObserver::ElementReport(IntegrationState* state, int mode) {
  ReportCapture capture;
  view_.ShowElementText(&capture, state, mode);
  return capture.text;
}

void ViewFitObserver::ElementsListed(const ListedElements& block) {
  view_.FormatElementBlock(block.kind, block.epoch, block.orbit, block.a, block.M, block.P, block.Q);
}

void ViewFitObserver::EpochFieldsChanged(std::optional<double> writtenFrom) {
  // A written date goes through WriteEpochFields; otherwise the texts saved at construction come
  // back.
  if (writtenFrom)
    WriteEpochFields(&view_, *writtenFrom);
  else
    view_.SetEpochFields(readFields_[0], readFields_[1], readFields_[2]);
}

void ViewFitObserver::EpochRequestTaken() {
  // Only a run on the view's own session clears the view's request, so a test on another session
  // leaves it in place.
  if (&Session() == &view_.m_session) view_.m_epochRequest = {};
}

void ViewFitObserver::IntegrationStarted() { view_.ClearElementBlockTexts(); }

void ViewFitObserver::CloseApproachesChanged(CloseApproachRecord* record) {
  ShowCloseApproaches(record, view_.ApproachWindow(), -1, 10, 0);
}

// Members are built in declared order: observer, then sink, then run. run_ then holds pointers to
// observer_ and sink_, which is why the class cannot be copied.
ViewFitRun::ViewFitRun(CDetermination& view)
    : observer_(view, &view.m_session), sink_(&view.m_session.Context(), view.ResultWindow()) {
  run_.session = &view.m_session;
  // Options are read once here, so later changes to the controls do not reach this run.
  run_.options = ReadFitOptions(view);
  run_.observer = &observer_;
  run_.sink = &sink_;
}
