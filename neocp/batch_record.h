#pragma once
// A batch's own record of the object it computes, kept where a view keeps
// its controls and logs, and the host that runs the per-object driver on an
// orbit session with it: what a worker holds in place of a view. The record
// takes what the view would show as the texts and numbers the next run
// reads (the Epoch fields, the non-gravitational switches, the reject
// thresholds), and nothing of the display.
#include <memory>
#include <string>
#include <vector>

#include "determination/batch_fit_options.h"
#include "engine/fit_run.h"
#include "neocp/batch_orbit.h"
#include "platform/controls_by_id.h"

class OrbitSession;

struct BatchRecord {
  // Messages in boxes (Interactive: through the interface services) or
  // collected; CollectWithoutLog also keeps the calculation log as it is.
  MessagePolicy policy = MessagePolicy::Interactive;
  std::string messages;  // collected, joined by " / ", each on one line
  std::string calcLog;   // stamped entries, trimmed as the view's log is
  std::vector<std::string> opLogLines;  // the operation-log lines, unstamped
  // The loaded file and its names, as the object's files name them.
  std::string obsFile, objectName, packNames, designation;
  RejectThresholds reject;
  std::string epochFields[3];  // year, month, day as the Epoch fields would hold them
  int nonGrav = 0, nonGravA3 = 0;
  int aiResult = 0;  // the last automatic improvement's code, or kBatchAiNotRun
  HostControl resultPane;  // where the runs write their messages
};

// The session's engine as a batch starts it from the options: the epoch
// source, perturbations, the automatic stop with no stop residual yet,
// calculation state 0; the record takes their reject thresholds.
void PrepareBatchSession(OrbitSession& session, BatchRecord& record, const BatchFitOptions& options);

// Appends a stamped entry to the record's calculation log (nothing for an
// empty text or while it is kept as it is).
void AppendBatchCalcLog(BatchRecord& record, const std::string& text);

// The per-object driver's host on a session and a record: the session's
// engine reports its runs into the record while the host lives.
class BatchRecordHost : public BatchOrbitHost {
public:
  BatchRecordHost(OrbitSession& session, BatchRecord& record, const BatchFitOptions& options);
  ~BatchRecordHost() override;
  BatchRecordHost(const BatchRecordHost&) = delete;
  BatchRecordHost& operator=(const BatchRecordHost&) = delete;

  ObsLoadHost& ObservationLoading() override;
  void BeginObject() override;
  void CollectMessages() override { record_.policy = MessagePolicy::Collect; }
  void EndCollecting() override { record_.policy = MessagePolicy::Interactive; }
  std::string CollectedMessages() const override { return record_.messages; }
  void ObservationsLoaded(int code, const ObsLoadResult& loaded) override;
  OrbitSession& Session() override { return session_; }
  FitRun& BeginAiRun() override;
  std::string& AiRunLog() override { return aiLog_; }
  void EndAiRun(int code) override;
  FitRun& CloneRun() override;
  RangingHost& Ranging() override;
  SolutionFileContext FileContext() override;
  std::string CalcLog() const override { return record_.calcLog; }

  // A run on the record's settings as they are now, the record as its
  // observer; it lives until the slot's next run or the host's end.
  enum class RunSlot { Ai, Clone, Trial, Nominal };
  FitRun& NewRun(RunSlot slot);

private:
  class LoadPart;
  class ObserverPart;
  class RangingPart;
  class RunPart;

  OrbitSession& session_;
  BatchRecord& record_;
  BatchFitOptions options_;
  std::unique_ptr<LoadPart> load_;
  std::unique_ptr<ObserverPart> engineObserver_;
  std::unique_ptr<RangingPart> ranging_;
  std::unique_ptr<RunPart> runs_[4];
  std::string aiLog_, aiStamp_;
};
