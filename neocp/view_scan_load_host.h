#pragma once
// The view as the host of a scanned object's load: its loading hosts, its
// lists and fields of a new start, batch mode 1 and its collected messages,
// its Epoch fields and its quiet run. The view's forms of the scan's loads
// and the in-program searches that load into the view hand it over.
#include <optional>
#include <string>

#include "determination/determination_display.h"
#include "determination/host_roles.h"
#include "determination/obs_loading.h"
#include "determination/solution_file.h"
#include "determination/view_fit_run.h"
#include "neocp/batch_orbit.h"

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
