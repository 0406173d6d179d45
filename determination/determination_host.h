#pragma once
// The orbit-determination view as the engine sees it: its observation set
// (DetClass), the members and controls the engine reads and writes, and the
// view operations the engine calls. CDetermination itself is the headless
// host: the controls the engine addresses are plain fields, named by their
// role; the view's form (determination/) maps them to its controls by id.
// Tests, batch runs, worker processes and the application's never-shown
// object use it as it is.
#include <ctime>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls_by_id.h"
#include "determination/host_roles.h"
#include "data/oplog_cleanup.h"
#include "data/observation_record.h"
#include "engine/observation_set.h"
#include "data/step_texts.h"
#include "engine/orbit_session.h"
#include "engine/step_setting.h"
#include "determination/view_fit_run.h"
#include "platform/ui_services.h"

struct FitState;
struct IntegrationContext;
struct StationRecord;

// ---- the view ----
class CDetermination : public ControlsById {
public:
  // Its session's engine reports through the view; registers itself as the
  // application's current view when bRegister (the never-shown object does not).
  explicit CDetermination(bool bRegister = true);
  virtual ~CDetermination();
  CDetermination(const CDetermination&) = delete;
  CDetermination& operator=(const CDetermination&) = delete;

  // The observations and the engine's parts this view works on, and the
  // view's handle on the observations.
  OrbitSession m_session;
  DetClass* m_pDetClass = m_session.Observations();
  int m_nPicked = 0;
  int m_bForecastTookControls = 0;  // the forecast dialog disabled the view's controls
  // Whether message boxes are shown or collected (the batch mode).
  MessagePolicy m_messagePolicy = MessagePolicy::Interactive;
  bool Collecting() const { return m_messagePolicy != MessagePolicy::Interactive; }
  // The epochs the next improvement step on this view's engine takes; the
  // step's run forgets them here when it takes them.
  EpochRequest m_epochRequest;
  std::string m_strBatchMessages;  // collected messages, joined by " / "
  int m_bQuietRun = 0;
  int m_nAiResult = 0;
  // The open NEOCP scan dialog, or null: the scan's library, above this one,
  // makes it and clears this when it goes; the view only holds it.
  ControlsById* m_pNeocpScanDlg = nullptr;
  std::string m_strDesignation;
  std::string m_strObjectName;
  std::string m_strCalcLog;         // calculation log (memory only)
  std::string m_strCalcLogProgressStamp;    // stamp of the running procedure
  const std::string* m_pCalcLogProgress = nullptr;  // progress text shown after the log while it runs
  int m_bOpLog = 0;
  std::string m_strOpLogPath;       // operation-log file while the log is on
  int m_bOpLogLossNoted = 0;        // a lost block was noted in the calculation log since switching on
  OperationLogWriter m_opLogWriter; // marks the log as written while it is on
  int m_bResidualsShown = 0;
  int m_nRejectYear = 1820;         // boundary year of the reject thresholds
  double m_dRejectOld = 6.0;        // arcsec, observations up to the boundary year
  double m_dRejectNew = 2.0;        // arcsec, later observations
  // What the runs on this object's engine alone report (EngineObserver) is
  // shown through this object's own writers.
  ViewFitObserver m_engineObserver{*this};

  // ---- the controls the engine's procedures address, by their role ----
  // Headless, each is a plain field of this object; the view's form
  // (determination/) maps them to its controls.
  // The result, close-approach and calculation-log panes as windows for the writers.
  virtual EngineWindow* ResultWindow() { return &m_resultPane; }
  virtual EngineWindow* ApproachWindow() { return &m_approachPane; }
  virtual EngineWindow* CalcLogWindow() { return &m_calcLogPane; }
  void SetResultText(const std::string& text);
  // The fixed-eccentricity field as typed.
  virtual std::string FixedEccentricityText() { return m_strFixedE; }
  virtual void SetFixedEccentricityText(const std::string& text) { m_strFixedE = text; }
  // The three Epoch fields (year, month, day) as typed, and written back.
  virtual void GetEpochFields(std::string& year, std::string& month, std::string& day);
  virtual void SetEpochFields(const std::string& year, const std::string& month, const std::string& day);
  // The step combo box's text ("自動", one of the steps, or a typed number).
  virtual std::string StepText() { return m_strStep; }
  virtual void SetStepText(const std::string& text) { m_strStep = text; }
  // True while the step combo box is on "自動".
  bool AutomaticStepSelected();
  // Brings the result page (0) or the calculation-log page (1) to the front.
  virtual void ShowResultPage(int page) { m_nResultPage = page; }
  // A warning box (batch: the text collected).
  void ReportWarning(const std::string& text);
  // The "非重力効果", A3 and "自動停止" check boxes.
  virtual int NonGravChecked() { return m_bNonGravCheck; }
  virtual int NonGravA3Checked() { return m_bNonGravA3Check; }
  virtual int AutoStopChecked() { return m_bAutoStopCheck; }
  virtual void SetNonGravChecks(int nonGrav, int nonGravA3);
  virtual void SetAutoStopCheck(int checked) { m_bAutoStopCheck = checked; }
  // The label of the step the automatic step used.
  virtual std::string StepUsedText() { return m_strStepUsed; }
  virtual void SetStepUsedText(const std::string& text) { m_strStepUsed = text; }
  // Selects the model in the model combo box unless it is selected already.
  virtual void SetNonGravModelSelection(int model) { m_nNonGravModelSelection = model; }
  // The area-to-mass value and its verdict (model 3).
  virtual void SetAreaToMassTexts(const std::string& value, const std::string& verdict);

  // The headless host's controls.
  HostControl m_resultPane, m_approachPane, m_calcLogPane;
  std::string m_strFixedE;
  std::string m_strEpochFields[3];
  std::string m_strStep;  // empty: the automatic step, though not "自動" selected
  std::string m_strStepUsed;
  int m_nResultPage = 0;
  int m_bNonGravCheck = 0, m_bNonGravA3Check = 0, m_bAutoStopCheck = 0;
  int m_nNonGravModelSelection = 0;
  int m_nNonGravControlsModel = 0;  // the model whose parameter controls are shown
  std::string m_strAreaToMass, m_strAreaToMassVerdict;
  int m_bImproveButtonsEnabled = 1;

  // ---- operations the engine calls ----
  // Enables the controls for a calculation state (the window's layout).
  virtual void UpdateControlsForState(int state) { (void)state; }
  // A calculation of the view ended without an orbit (a failed
  // determination): the orbit last handed to the tool windows is no longer
  // the view's, and they stop showing it.
  virtual void WithdrawOrbitFromToolWindows() {}
  // Element report of the state's ElementBlock into the edit; hands the
  // orbit to the tool windows unless mode is 2.
  virtual void ShowElementText(EngineWindow* edit, IntegrationState* state, int mode) {
    (void)edit, (void)state, (void)mode;
  }
  // The view's two element-block texts (the report's blocks and the file's),
  // emptied by the improvement before each integration.
  std::string m_strElementBlock;
  std::string m_strElementBlockFile;
  virtual void ClearElementBlockTexts() {
    m_strElementBlock.clear();
    m_strElementBlockFile.clear();
  }
  // Formats one element block into the view's element-block texts.
  virtual void FormatElementBlock(int kind, double epoch, const OrbitElements& orbit, double a, double M,
                                  const double P[3], const double Q[3]) {
    (void)kind, (void)epoch, (void)orbit, (void)a, (void)M, (void)P, (void)Q;
  }
  // Writes the result into the result edit and appends the engine's step
  // notes (and with bWithStepLog its step log) to the calculation log.
  virtual void ShowImprovementResult(EngineWindow* result, IntegrationContext& context, const FitState& fit,
                                     int bWithStepLog);
  // Residual display of the observation list on (1) or off (0).
  virtual void RefreshResidualList(ObservationRecord* obs, int shown);
  virtual void ComputeStationStats() {}
  virtual void ScrollObsListTo(int index) { (void)index; }
  // Repaints one row of the observation list (its pick mark changed).
  virtual void RedrawObsListItem(int index) { (void)index; }
  // Number of rows of the (virtual) observation list, kept without
  // scrolling; the list is repainted.
  virtual void SetObsListItemCount(int count) { m_nObsListItemCount = count; }
  int m_nObsListItemCount = 0;
  // Caption of the view's frame.
  virtual void SetViewCaption(const std::string& text) { m_strViewCaption = text; }
  std::string m_strViewCaption;
  // The three improvement buttons (自動, 手動, AI) together.
  virtual void EnableImproveButtons(int enable) { m_bImproveButtonsEnabled = enable; }
  // Appends a stamped entry (nothing for an empty text or batch mode 2+);
  // trims; shows the log scrolled to its end.
  virtual void AppendCalcLog(const std::string& text);
  // The same with a stamp line made earlier (a procedure stamps its entry
  // with its start time).
  void AppendCalcLogEntry(const std::string& stamp, const std::string& text);
  // While a procedure registered m_pCalcLogProgress: shows the log, the
  // stamp, the pending text and text (may be null); stores nothing. With
  // m_bCalcLogProgressDeferred the edit takes it only at the next
  // ShowPendingCalcLogProgress, unless an entry or a clear replaces it first.
  virtual void ShowCalcLogProgress(const char* text);
  // Writes the progress held back since the last call into the edit.
  void ShowPendingCalcLogProgress();
  // A window serves its events a few times a second while a procedure may
  // report progress dozens of times: rewriting the edit for each report
  // (its text layout, its scrolling) is work no one sees between servings.
  bool m_bCalcLogProgressDeferred = false;
  // Empties the calculation log; the log edit shows kCalcLogPlaceholder.
  virtual void ClearCalcLog();
  // One stamped operation-log line (text may be null) while the log is on.
  void WriteOpLogLine(const char* text);
  // Appends the text to the operation-log file (UTF-8, BOM when new) while
  // the log is on. The first block lost since switching on is noted in the
  // calculation log; the log stays on.
  virtual void WriteOpLog(const std::string& text);
  // One block into the log file whatever the switch says; false with the
  // reason when it could not be written (nothing of it is left in the file).
  bool AppendOpLogBlock(const std::string& text, std::string* error);
  virtual void WriteOpLogCalcStart(const char* title) { (void)title; }
  virtual void WriteOpLogCalcEnd(const char* title, int result) { (void)title, (void)result; }
  // "T=... 元期JD=... " with the mean residual and used count or "----", and
  // the non-gravitational values.
  virtual std::string FormatElementSummaryLine(int bWithResidual);
  // "T=%g Peri=%g ..." of the engine's nine variation amounts.
  virtual std::string FormatVariationLine();
  // After the variation-amount dialog's OK: the amounts into the engine's
  // state, the correction's history flags cleared, an operation-log block.
  virtual void OnVariationAmountsConfirmed();
  // Step from the step combo box into the state (automatic-step flag, step
  // class, signed step and its square); a text that is not a positive number
  // gives the automatic step. Returns 0.
  virtual int ApplyStepSetting(IntegrationState* state);
  // Stores the model (0 for one outside 0-3) in the engine, selects it in the
  // combo box, names the parameters (Y1-Y3 for model 1) and shows those that
  // belong to it; radiation pressure (3) clears A2, A3 and the A3 switch.
  virtual void SetNonGravModel(int model);
  // Shows the A2/A3 labels, values and check box unless the model is 3 (solar
  // radiation pressure), and the area-to-mass controls only for it.
  virtual void ShowNonGravModelControls(int model) { m_nNonGravControlsModel = model; }
  virtual void ShowNonGravParams() {}
  // Verdict colour of the non-gravitational labels: 0 none, 1 significant,
  // 2 significant and cometary. Stored by RestoreSolutionDisplay, which
  // repaints the labels when it changes.
  int m_nNonGravVerdictColour = 0;
  virtual void RepaintNonGravLabels() {}
  // A1 = 1e-10, A2 = A3 = 1e-11 (0 for model 3) in the engine.
  virtual void ResetNonGravParameters();
  // The observatory-code update (RunStationCodeUpdate) for this view: 0 when
  // the station file was rewritten (the caller may read its observations
  // again), -1 on failure or refusal; every outcome is shown.
  int UpdateStationCodes();
  // AppendCometName for this view: a wait for the comet list keeps the
  // windows served and gives way to the engine's cancel dialog (a batch run
  // shows none and waits within the unattended bound).
  void AppendCometNameStoppably(std::string_view packed, std::string& text);
  // Reads and checks the three reject fields, keeps valid values, writes all back.
  virtual void GetRejectThresholds(int& year, double& before, double& after);
  // Every message box of the view, as Ui().ShowMessage takes it. Interactive:
  // the box, and the button chosen. Collecting: no box; the text (line breaks
  // as blanks) joins m_strBatchMessages and batchAnswer stands for the choice.
  MsgAnswer ReportMessage(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons,
                          MsgAnswer batchAnswer);
  // A notice: an OK box, nothing asked.
  void ReportMessage(const std::string& caption, const std::string& text, MsgIcon icon) {
    ReportMessage(caption, text, icon, MsgButtons::Ok, MsgAnswer::Ok);
  }

  // Local time for the stamps of both logs and the log's file name (tests fix it).
  virtual std::tm LocalTimeNow();

protected:
  // The log edit shows exactly the pane's copy (CalcLogPaneText) of
  // m_strCalcLog followed by m_strCalcLogTailShown, the copy of
  // m_strCalcLogTail (a running procedure's progress, else empty), so an
  // entry can be appended to it.
  bool m_bCalcLogShown = false;
  std::string m_strCalcLogTail, m_strCalcLogTailShown;
  // The edit's end m_strCalcLogTailShown replaced by newShown in place;
  // false when the edit cannot (the tails are left to the caller).
  bool ReplaceCalcLogEnd(EngineWindow& edit, const std::string& newShown);

private:
  // The running procedure's progress, the pieces joined, in the edit.
  void ShowCalcLogTail(std::span<const std::string_view> tail);
  // The edit's end oldEnd, which began at keep of the shown tail, replaced
  // by the tail's end from keep in place; false when the edit cannot.
  bool ReplaceShownEnd(EngineWindow& edit, const std::string& oldEnd, size_t keep);
  bool m_bCalcLogPending = false;
  std::string m_strCalcLogPending;
};
