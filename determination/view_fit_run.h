#pragma once
// The orbit-determination view as the improvement procedures' observer, and
// a fit's options read from its controls: what a handler needs to run a
// procedure on the view (window or headless host) and to show what it does.
#include "engine/fit_run.h"
#include "engine/run_panes.h"

class CDetermination;
class OrbitSession;

// The improvement epoch (JD TT) of the Epoch fields; 0 when they name no
// date (ReadImprovementEpochFields).
double EpochFieldsJd(CDetermination& view);

// The fit's options from the view: its two non-gravitational switches, the
// auto-stop box, the reject thresholds it last accepted (GetRejectThresholds
// checks the fields), the Epoch fields, the step combo box, the message
// policy, quiet mode, the epoch request and the designation. Reads only.
FitOptions ReadFitOptions(CDetermination& view);

// Shows a run's reports through the view's own writers. The engine is the
// run's (another than the view's: a test's), whose own result is shown.
class ViewFitObserver : public FitObserver {
public:
  explicit ViewFitObserver(CDetermination& view);
  // The observer of one run: the Epoch fields' texts now are those the run's
  // options are read from, and those the fields show again when a failed
  // call puts them back.
  ViewFitObserver(CDetermination& view, OrbitSession* session);
  void ShowProgress(const char* text) override;
  void LogEntry(const std::string& text) override;
  void ResidualsChanged(bool showResiduals) override;
  void ScrollTo(int index) override;
  void StepUsed(double days) override;
  void NonGravChanged() override;
  void UncertaintiesChanged(const AreaToMassEstimate& areaToMass, int verdictColour) override;
  void ImprovementResultChanged(int withStepLog) override;
  void PicksChanged(int count) override;
  void PreliminaryOrbitFound() override;
  void EpochProposed(double jdTT) override;
  void EpochFieldsChanged(std::optional<double> writtenFrom) override;
  void IntegrationStarted() override;
  void CloseApproachesChanged(CloseApproachRecord* record) override;
  void EpochRequestTaken() override;
  void Warning(const std::string& text) override;
  std::string ObjectName() override;
  void RunEnded(IntegrationState* state) override;
  std::optional<std::string> ElementReport(IntegrationState* state, int mode) override;
  void ElementsListed(const ListedElements& block) override;

private:
  OrbitSession& Session() const;

  CDetermination& view_;
  OrbitSession* session_;
  std::string readFields_[3];
};

// A run on the view: its engine and observation set, the options read now,
// the view as observer.
class ViewFitRun {
public:
  explicit ViewFitRun(CDetermination& view);
  ViewFitRun(const ViewFitRun&) = delete;
  ViewFitRun& operator=(const ViewFitRun&) = delete;
  FitRun& Run() { return run_; }

private:
  ViewFitObserver observer_;
  PaneRunSink sink_;  // the runs' texts in the view's result pane
  FitRun run_;
};
