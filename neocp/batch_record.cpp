/*
 * Keeps a batch's per-object state in a BatchRecord and drives the engine on an OrbitSession
 * without a view. BatchRecordHost installs an ObserverPart as the session context's observer for
 * as long as the host lives, so log entries, epoch proposals, non-gravitational switches and
 * warnings from every run land in the record. LoadPart and RangingPart adapt observation loading
 * and systematic ranging to the same record. Each run comes from NewRun, which copies the record's
 * current settings into the run's options, so the record must already hold the epoch fields,
 * reject thresholds and switches a run should read. Messages follow record.policy: boxes when
 * Interactive, collected text otherwise.
 */
#include "neocp/batch_record.h"

#include <ctime>

#include "data/obscode_update.h"
#include "data/step_texts.h"
#include "determination/calc_log.h"
#include "determination/host_roles.h"
#include "determination/session_obs_loading.h"
#include "determination/solution_file.h"
#include "determination/view_epoch_fields.h"
#include "engine/ai_improvement.h"
#include "engine/engine_transfer.h"
#include "engine/fit_state.h"
#include "engine/improvement_staging.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/run_panes.h"
#include "neocp/systematic_ranging.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

// localtime_r fills a local copy, so each call stamps the moment it runs.
std::string CalcLogStampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatCalcLogStamp(local);
}

void AppendCalcLogEntry(BatchRecord& record, const std::string& stamp, const std::string& text) {
  // While ranging has set CollectWithoutLog, entries are dropped, so the calculation log stays as
  // it was before ranging.
  if (record.policy == MessagePolicy::CollectWithoutLog) return;
  AppendCalcLogText(record.calcLog, stamp, text);
}

MsgAnswer ReportMessage(BatchRecord& record, const std::string& caption, const std::string& text, MsgIcon icon,
                        MsgButtons buttons, MsgAnswer batchAnswer) {
  // Only Interactive shows a box and returns the user's answer; both collecting policies return
  // batchAnswer. Collected texts are joined by " / " with line breaks turned into blanks, so the
  // whole collection stays on one line.
  if (record.policy == MessagePolicy::Interactive) return Ui().ShowMessage(caption, text, icon, buttons);
  if (!record.messages.empty()) record.messages += " / ";
  record.messages += ReplaceLineBreaksWithBlanks(text);
  return batchAnswer;
}

// What the view's result display leaves of an improvement: the close
// approaches of a two-body result emptied, the step notes (and the step
// log) as a calculation-log entry.
void TakeImprovementResult(BatchRecord& record, OrbitSession& session, int withStepLog) {
  IntegrationState& state = session.Context().m_state;
  // withStepLog 0 empties the close approaches; a nonzero value keeps them, as NominalOrbitFound
  // does for ranging's nominal orbit.
  if (!withStepLog && state.m_pApproach) state.m_pApproach->Reset();
  const FitState& fit = session.Fit();
  std::string log = fit.m_strStepNotes;
  // The step log is added only when asked for and not empty; an empty result adds no entry, since
  // AppendBatchCalcLog ignores empty text.
  if (withStepLog && !fit.m_strStepLog.empty()) log += "【積分間隔のログ】\r\n" + fit.m_strStepLog;
  AppendBatchCalcLog(record, log);
}

}  // namespace

void AppendBatchCalcLog(BatchRecord& record, const std::string& text) {
  // An empty text adds no stamped entry.
  if (text.empty()) return;
  AppendCalcLogEntry(record, CalcLogStampNow(), text);
}

void PrepareBatchSession(OrbitSession& session, BatchRecord& record, const BatchFitOptions& options) {
  FitState& fit = session.Fit();
  fit.m_bEpochFromField = options.epochFromField;
  fit.m_bPerturbations = options.perturbations;
  fit.m_bAutoStop = options.autoStop;
  fit.m_dStopResidual = kNoStopResidual;
  fit.m_nCalcState = 0;
  record.reject = options.reject;
}

// The record as the runs' observer: what the next run reads goes into it,
// what only a display shows is dropped.
class BatchRecordHost::ObserverPart : public FitObserver {
public:
  // readFields_ snapshots the epoch fields as they stand when the observer is built;
  // EpochFieldsChanged restores this snapshot when no epoch was written.
  ObserverPart(BatchRecord& record, OrbitSession& session)
      : record_(record), session_(session), readFields_{record.epochFields[0], record.epochFields[1],
                                                        record.epochFields[2]} {}
  // Display-only notifications are ignored, since a batch has nothing to show.
  void ShowProgress(const char*) override {}
  void LogEntry(const std::string& text) override { AppendBatchCalcLog(record_, text); }
  void ResidualsChanged(bool) override {}
  void ScrollTo(int) override {}
  void StepUsed(double) override {}
  void NonGravChanged() override {
    IntegrationContext& context = session_.Context();
    // The record takes the context's switches so the next NewRun passes them on; when model 3 is
    // selected, the record's A3 switch is cleared after SelectNonGravModel.
    record_.nonGrav = context.m_settings.m_bNonGrav;
    record_.nonGravA3 = context.m_settings.m_bNonGravA3;
    SelectNonGravModel(&context, context.m_settings.m_nNonGravModel);
    if (context.m_settings.m_nNonGravModel == 3) record_.nonGravA3 = 0;
  }
  void UncertaintiesChanged(const AreaToMassEstimate&, int) override {}
  void ImprovementResultChanged(int withStepLog) override {
    TakeImprovementResult(record_, session_, withStepLog);
  }
  void PicksChanged(int) override {}
  void PreliminaryOrbitFound() override {}
  void EpochProposed(double jdTT) override { WriteFields(jdTT); }
  // With a value, the fields are rewritten from that JD (TT); without one, the run's changes are
  // undone by restoring the snapshot.
  void EpochFieldsChanged(std::optional<double> writtenFrom) override {
    if (writtenFrom)
      WriteFields(*writtenFrom);
    else
      for (int i = 0; i < 3; ++i) record_.epochFields[i] = readFields_[i];
  }
  void IntegrationStarted() override {}
  void CloseApproachesChanged(CloseApproachRecord*) override {}
  void Warning(const std::string& text) override {
    // Warnings go through ReportMessage with OK as the batch answer.
    ReportMessage(record_, "", text, MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok);
  }
  std::string ObjectName() override { return record_.objectName; }

private:
  void WriteFields(double jdTT) {
    EpochFieldTexts(jdTT, record_.epochFields[0], record_.epochFields[1], record_.epochFields[2]);
  }

  BatchRecord& record_;
  OrbitSession& session_;
  std::string readFields_[3];  // the fields as the run read them
};

class BatchRecordHost::RunPart {
public:
  RunPart(BatchRecord& record, OrbitSession& session)
      : observer(record, session), sink(&session.Context(), &record.resultPane) {}
  // Members are built in declaration order, so observer and sink exist before run; NewRun points
  // the run at both, and all three are destroyed together when the slot is replaced.
  ObserverPart observer;
  PaneRunSink sink;  // the runs' texts in the record's result pane
  FitRun run;
};

class BatchRecordHost::LoadPart : public ObsLoadHost {
public:
  LoadPart(BatchRecord& record, OrbitSession& session) : record_(record), session_(session) {}
  // Collect and CollectWithoutLog both count as collecting.
  bool Collecting() const override { return record_.policy != MessagePolicy::Interactive; }
  MsgAnswer Message(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons,
                    MsgAnswer batchAnswer) override {
    return ReportMessage(record_, caption, text, icon, buttons, batchAnswer);
  }
  int UpdateStationCodes() override {
    EngineTransfer transfer(&session_.Busy());
    // In a collecting batch, the update gets no busy-state control, so no interface is driven;
    // interactively, it gets the transfer's control.
    return RunStationCodeUpdate(nullptr, Collecting() ? nullptr : transfer.Control());
  }
  void FileAccepted(const std::string& file) override {
    record_.obsFile = file;
    // A newly accepted file starts a fresh calculation log.
    record_.calcLog.clear();
  }

private:
  BatchRecord& record_;
  OrbitSession& session_;
};

class BatchRecordHost::RangingPart : public RangingHost {
public:
  explicit RangingPart(BatchRecordHost& host) : host_(host), record_(host.record_) {}
  void CollectWithoutLog() override {
    record_.policy = MessagePolicy::CollectWithoutLog;
    // collecting_ records that this part set the policy, so EndCollecting resets it only in that
    // case and leaves a policy set by the host alone.
    collecting_ = true;
  }
  void EndCollecting() override {
    if (collecting_) record_.policy = MessagePolicy::Interactive;
  }
  void GravityOnly() override { record_.nonGrav = 0; }
  FitRun& TrialRun() override { return host_.NewRun(RunSlot::Trial); }
  FitRun& NominalRun() override { return host_.NewRun(RunSlot::Nominal); }
  void AppendCalcLog(const std::string& text) override { AppendBatchCalcLog(record_, text); }
  // Passes 1, so the nominal orbit keeps its close approaches and its step log joins the
  // calculation log.
  void NominalOrbitFound() override { TakeImprovementResult(record_, host_.session_, 1); }
  SolutionFileContext FileContext() override { return host_.FileContext(); }

private:
  BatchRecordHost& host_;
  BatchRecord& record_;
  bool collecting_ = false;
};

BatchRecordHost::BatchRecordHost(OrbitSession& session, BatchRecord& record, const BatchFitOptions& options)
    : session_(session), record_(record), options_(options),
      load_(std::make_unique<LoadPart>(record, session)),
      engineObserver_(std::make_unique<ObserverPart>(record, session)) {
  // From here on, every run of this session's engine reports into this host's record.
  session_.Context().m_pObserver = engineObserver_.get();
}

BatchRecordHost::~BatchRecordHost() {
  // Clears the pointer only if it still points at this host's observer, so an observer installed
  // later by another host is not removed.
  if (session_.Context().m_pObserver == engineObserver_.get()) session_.Context().m_pObserver = nullptr;
}

ObsLoadHost& BatchRecordHost::ObservationLoading() { return *load_; }

void BatchRecordHost::BeginObject() {
  // The calculation log is not cleared here; FileAccepted clears it when a new file is taken.
  record_.messages.clear();
  record_.obsFile.clear();
}

void BatchRecordHost::ObservationsLoaded(int code, const ObsLoadResult& loaded) {
  // kObsLoadNoPath forgets the file; any code other than kObsLoadTaken leaves the rest of the
  // record unchanged.
  if (code == kObsLoadNoPath) record_.obsFile.clear();
  if (code != kObsLoadTaken) return;
  record_.objectName = loaded.objectName;
  record_.packNames = loaded.packNames;
  // An empty designation keeps the previous one; nonGrav is reset, so each object's first runs are
  // gravity only.
  if (!loaded.designation.empty()) record_.designation = loaded.designation;
  record_.nonGrav = 0;
  // The proposed epoch is written into the fields only when observations were counted.
  if (loaded.count > 0)
    EpochFieldTexts(loaded.proposedEpochJd, record_.epochFields[0], record_.epochFields[1], record_.epochFields[2]);
  record_.opLogLines.push_back(
      FormatC("観測ファイルを読み込み: %s  %d観測  弧 %.2f日", record_.obsFile.c_str(), loaded.count, loaded.arcDays));
}

FitRun& BatchRecordHost::NewRun(RunSlot slot) {
  // Replacing runs_[slot] destroys that slot's previous RunPart, so a FitRun reference from an
  // earlier call for the same slot must not be used afterwards; runs in other slots stay alive.
  auto part = std::make_unique<RunPart>(record_, session_);
  FitRun& run = part->run;
  run.session = &session_;
  run.observer = &part->observer;
  run.sink = &part->sink;
  FitOptions& o = run.options;
  // Options are copied now, so later changes to the record don't reach this run.
  o.nonGrav = record_.nonGrav;
  o.nonGravA3 = record_.nonGravA3;
  o.autoStop = options_.autoStop;
  o.rejectYear = record_.reject.year;
  o.rejectOld = record_.reject.before;
  o.rejectNew = record_.reject.after;
  // The epoch is read from the record's field texts, as a view would read its Epoch fields.
  o.epochFields = ReadImprovementEpochFields(record_.epochFields[0], record_.epochFields[1], record_.epochFields[2]);
  o.epochJdTT = o.epochFields.jdTT;
  // automaticStep is 1 only when the step option equals kStepAutomatic; stepDays is derived from
  // the text either way.
  o.automaticStep = options_.step == kStepAutomatic ? 1 : 0;
  o.stepDays = StepDaysOfText(options_.step);
  o.messagePolicy = record_.policy;
  o.designation = record_.designation;
  runs_[static_cast<int>(slot)] = std::move(part);
  return run;
}

FitRun& BatchRecordHost::BeginAiRun() {
  record_.opLogLines.emplace_back("[AI]自動改良 開始");
  FitRun& run = NewRun(RunSlot::Ai);
  // aiLog_ restarts at its heading and the stamp is taken now, so the entry that EndAiRun writes
  // bears the run's start time; the driver appends to aiLog_ through AiRunLog.
  aiLog_ = kAiLogHeading;
  aiStamp_ = CalcLogStampNow();
  return run;
}

void BatchRecordHost::EndAiRun(int code) {
  record_.aiResult = code;
  // kBatchAiNotRun is recorded but adds neither the log entry nor the closing operation line.
  if (code == kBatchAiNotRun) return;
  AppendCalcLogEntry(record_, aiStamp_, aiLog_);
  record_.opLogLines.emplace_back("[AI]自動改良 終了");
}

FitRun& BatchRecordHost::CloneRun() {
  FitRun& run = NewRun(RunSlot::Clone);
  // Clone runs are marked quiet.
  run.options.quietRun = 1;
  return run;
}

RangingHost& BatchRecordHost::Ranging() {
  // Each call builds a new RangingPart and destroys the previous one along with its collecting_
  // flag, so a reference from an earlier call must not be kept.
  ranging_ = std::make_unique<RangingPart>(*this);
  return *ranging_;
}

SolutionFileContext BatchRecordHost::FileContext() {
  return {record_.objectName, record_.packNames, record_.obsFile, record_.reject};
}
