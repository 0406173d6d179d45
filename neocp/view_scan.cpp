// The view made into the roles of the batch's work on its session: of a
// scanned object's load, its loading hosts, its lists and fields of a new
// start, batch mode 1 and its collected messages, its Epoch fields and its
// quiet run; of the ranging, its switches, runs, calculation log and result
// pane; of the per-object driver, both and its AI command's display around
// the run; of the scan dialog, the rest it reads of the view. The view's
// members of the batch wrap the session's forms with them.
#include "neocp/view_scan.h"

#include <memory>
#include <optional>
#include <string>

#include "determination/ai_session_run.h"
#include "determination/determination_display.h"
#include "determination/host_roles.h"
#include "determination/obs_loading.h"
#include "determination/solution_file.h"
#include "determination/view_fit_run.h"
#include "engine/fit_state.h"
#include "ephemeris/ident_refine.h"
#include "neocp/batch_orbit.h"
#include "neocp/earth_screening.h"
#include "neocp/scan_row.h"
#include "neocp/systematic_ranging.h"

namespace {

class ViewScanLoadHost : public ScanLoadHost {
public:
  explicit ViewScanLoadHost(CDeterminationDisplay& view) : view_(view), obs_(view), solution_(view) {}
  ObsLoadHost& ObservationLoading() override { return obs_; }
  SolutionLoadHost& SolutionLoading() override { return solution_; }
  void BeginObject() override {
    view_.m_strBatchMessages.clear();
    view_.m_szObsFile.clear();
  }
  void CollectMessages() override { collecting_.emplace(view_, MessagePolicy::Collect); }
  void EndCollecting() override {
    if (quiet_) view_.m_bQuietRun = 0;
    quiet_ = false;
    collecting_.reset();
  }
  std::string CollectedMessages() const override { return view_.m_strBatchMessages; }
  void ObservationsLoaded(int code, const ObsLoadResult& loaded) override { ShowObsLoadOutcome(view_, code, loaded); }
  double ImprovementEpochJd() override { return EpochFieldsJd(view_); }
  FitRun& QuietRun() override {
    view_.m_bQuietRun = 1;
    quiet_ = true;
    run_.emplace(view_);
    return run_->Run();
  }

private:
  CDeterminationDisplay& view_;
  ViewObsLoadHost obs_;
  ViewSolutionLoadHost solution_;
  std::optional<MessagePolicyScope> collecting_;
  std::optional<ViewFitRun> run_;
  bool quiet_ = false;
};

// The view as the ranging's host: batch mode 2 while the trials run, its
// switches, its fit runs, its calculation log and result pane.
class ViewRangingHost : public RangingHost {
public:
  explicit ViewRangingHost(CDeterminationDisplay& view) : view_(view) {}
  void CollectWithoutLog() override { collecting_.emplace(view_, MessagePolicy::CollectWithoutLog); }
  void EndCollecting() override {
    if (collecting_) collecting_->End();
  }
  void GravityOnly() override { view_.SetNonGravChecks(0, view_.NonGravA3Checked()); }
  FitRun& TrialRun() override { return trials_.emplace(view_).Run(); }
  FitRun& NominalRun() override { return nominal_.emplace(view_).Run(); }
  void AppendCalcLog(const std::string& text) override { view_.AppendCalcLog(text); }
  void NominalOrbitFound() override {
    view_.ShowImprovementResult(view_.ResultWindow(), view_.m_session.Context(), view_.m_session.Fit(), 1);
    view_.UpdateControlsForState(view_.m_session.Fit().m_nCalcState);
  }
  SolutionFileContext FileContext() override { return SolutionFileContextOf(view_); }

private:
  CDeterminationDisplay& view_;
  std::optional<MessagePolicyScope> collecting_;
  std::optional<ViewFitRun> trials_, nominal_;
};

// The view as the per-object driver's host.
class ViewBatchOrbitHost : public BatchOrbitHost {
public:
  explicit ViewBatchOrbitHost(CDeterminationDisplay& view) : view_(view), load_(view) {}
  ObsLoadHost& ObservationLoading() override { return load_.ObservationLoading(); }
  void BeginObject() override { load_.BeginObject(); }
  void CollectMessages() override { load_.CollectMessages(); }
  void EndCollecting() override { load_.EndCollecting(); }
  std::string CollectedMessages() const override { return load_.CollectedMessages(); }
  void ObservationsLoaded(int code, const ObsLoadResult& loaded) override { load_.ObservationsLoaded(code, loaded); }
  OrbitSession& Session() override { return view_.m_session; }
  FitRun& BeginAiRun() override {
    ai_ = std::make_unique<ViewAiRun>(view_);
    return ai_->Run();
  }
  std::string& AiRunLog() override { return ai_->Log(); }
  void EndAiRun(int code) override {
    if (ai_)
      ai_->End(code);
    else
      view_.m_nAiResult = code;
    ai_.reset();
  }
  FitRun& CloneRun() override {
    FitRun& run = clone_.emplace(view_).Run();
    // A scan leaves the view's residual list alone.
    run.options.quietRun = 1;
    return run;
  }
  RangingHost& Ranging() override { return ranging_.emplace(view_); }
  SolutionFileContext FileContext() override { return SolutionFileContextOf(view_); }
  std::string CalcLog() const override { return view_.m_strCalcLog; }

private:
  CDeterminationDisplay& view_;
  ViewScanLoadHost load_;
  std::unique_ptr<ViewAiRun> ai_;
  std::optional<ViewFitRun> clone_;
  std::optional<ViewRangingHost> ranging_;
};

// The view as the scan dialog's; display: the same view as the one that
// shows what it holds, null for the headless host.
class ViewScan : public ScanView {
public:
  explicit ViewScan(CDetermination& view) : view_(view), display_(dynamic_cast<CDeterminationDisplay*>(&view)) {}
  OrbitSession& Session() override { return view_.m_session; }
  const std::string& ObjectName() override { return HostObjectName(view_); }
  void DialogClosed(const ControlsById* dialog) override {
    if (HostScanDialog(view_) == dialog) SetHostScanDialog(view_, nullptr);
  }
  int RefineCandidate(const IdentCandidate& candidate, const ObservationRecord* obs, int count, EngineWindow* window,
                      RefineResult* result) override {
    return RefineCandidatePerturbed(candidate, obs, count, window, &view_, result);
  }

  bool TakesObjects() override { return display_ != nullptr; }
  BatchOrbitHost& BatchHost() override {
    if (!batch_) batch_.emplace(*display_);
    return *batch_;
  }
  int ComputeBatchOrbit(const std::string& obsPath, const NeocpScanSettings& settings, NeocpScanRow& row,
                        EngineWindow* window, ScanProgress* progress) override {
    return ::ComputeBatchOrbit(*display_, obsPath, settings, row, window, progress);
  }
  std::unique_ptr<ScanLoadHost> LoadHost() override { return std::make_unique<ViewScanLoadHost>(*display_); }
  std::string ObservationFile() override { return display_->m_szObsFile; }
  SolutionFileContext FileContext() override { return SolutionFileContextOf(*display_); }
  void OpenObservations(const std::string& path) override {
    const MessagePolicyScope batch(*display_, MessagePolicy::Collect);
    display_->m_strBatchMessages.clear();
    OpenObsFile(*display_, path);
  }
  DetClass* Observations() override { return display_->m_pDetClass; }
  int LoadSolution(const std::string& path) override { return LoadSolutionFile(*display_, path); }
  void PublishElements(const IntegrationState* state, int mode) override {
    display_->PublishElementsToViews(state, mode);
  }

private:
  CDetermination& view_;
  CDeterminationDisplay* display_;
  std::optional<ViewBatchOrbitHost> batch_;
};

} // namespace

std::unique_ptr<ScanView> MakeScanView(CDetermination* view)
{
  if (!view)
    return nullptr;
  return std::make_unique<ViewScan>(*view);
}

int ComputeBatchOrbit(CDeterminationDisplay& view, const std::string& obsPath, const NeocpScanSettings& settings,
                      NeocpScanRow& row, EngineWindow* window, ScanProgress* progress)
{
  ViewBatchOrbitHost host(view);
  const int code = ComputeBatchOrbit(host, obsPath, settings, row, window, progress);
  // An object the scan found no orbit for, or none that fits its
  // observations, takes back what its run handed to the tool windows, as the
  // view's own failed runs do. A file not read leaves the view's last object.
  if (row.status != kScanUnreadable && ScanFoundNoFittingOrbit(row))
    view.WithdrawOrbitFromToolWindows();
  return code;
}

int MakeCovarianceClones(CDeterminationDisplay& view, const NeocpScanSettings& settings, NeocpScanRow& row,
                         EngineWindow* window, ScanProgress* progress)
{
  ViewBatchOrbitHost host(view);
  FitRun& refit = host.CloneRun();
  return MakeCovarianceClones(view.m_session, refit, host.FileContext(), settings, row, window, progress);
}

int RunSystematicRanging(CDeterminationDisplay& view, const NeocpScanSettings& settings, NeocpScanRow& row,
                         EngineWindow* window, ScanProgress* progress)
{
  ViewRangingHost host(view);
  return RunSystematicRanging(view.m_session, host, settings, row, window, progress);
}
