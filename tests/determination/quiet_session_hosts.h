/*
 * Stubs for running observation loading and a fit with no window: the load host reports that it
 * collects messages and answers each one itself, and the observer drops every progress and change
 * notice. A test hands them to LoadObservationsIntoSession and FitRun.
 */
#pragma once
// What a batch hands a session's loading and runs when no view holds it:
// messages kept with the batch's answer, nothing shown.
#include <optional>
#include <string>

#include "determination/session_obs_loading.h"
#include "engine/fit_run.h"

class QuietLoadHost : public ObsLoadHost {
public:
  bool Collecting() const override { return true; }
  // Returns the answer the caller passed in, so no prompt waits for a user.
  MsgAnswer Message(const std::string&, const std::string&, MsgIcon, MsgButtons, MsgAnswer answer) override {
    return answer;
  }
  // Updates nothing and always returns -1.
  int UpdateStationCodes() override { return -1; }
  void FileAccepted(const std::string&) override {}
};

class QuietObserver : public FitObserver {
public:
  void ShowProgress(const char*) override {}
  void LogEntry(const std::string&) override {}
  void ResidualsChanged(bool) override {}
  void ScrollTo(int) override {}
  void StepUsed(double) override {}
  void NonGravChanged() override {}
  void UncertaintiesChanged(const AreaToMassEstimate&, int) override {}
  void ImprovementResultChanged(int) override {}
  void PicksChanged(int) override {}
  void PreliminaryOrbitFound() override {}
  void EpochProposed(double) override {}
  void EpochFieldsChanged(std::optional<double>) override {}
  void IntegrationStarted() override {}
  void CloseApproachesChanged(CloseApproachRecord*) override {}
};
