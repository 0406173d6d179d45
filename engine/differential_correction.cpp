#include "engine/differential_correction.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "data/numerics.h"
#include "data/observation_record.h"
#include "data/step_texts.h"
#include "engine/integrator/close_approach.h"
#include "engine/correction_step.h"
#include "engine/deep_encounter_fit.h"
#include "engine/epoch_placement.h"
#include "engine/fit_run.h"
#include "engine/integrator/force_model.h"
#include "engine/improvement_covariance.h"
#include "engine/improvement_epoch.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/observation_set.h"
#include "engine/busy_heartbeat.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/run_preparation.h"
#include "engine/step_setting.h"
#include "engine/step_trial_memo.h"
#include "engine/tool_sinks.h"
#include "platform/numbers.h"

namespace {

constexpr double kFirstCallMoveDays = 180.0;
constexpr double kLaterCallToleranceDays = 60.0;
constexpr double kSameEpochDays = 0.01;
constexpr double kTrialStepsBeyond = 5.5;
constexpr int kSolveMaskFree = 0x7F, kSolveMaskFixedE = 0x3F;


// The elements and epoch a failed first call puts back.
struct CallStart {
  ElementBlock el;
  double epoch, direction, obsFirst, obsLast;
  char mode;
  int calcState;
  EpochFieldValues fields;
};

CallStart TakeCallStart(const FitRun& run, const IntegrationContext& context, const FitState& fit) {
  const IntegrationState& s = context.m_state;
  return {s.m_el, s.m_dEpoch, s.m_dDirection, s.m_dObsFirst, s.m_dObsLast, s.m_chMode, fit.m_nCalcState,
          run.options.epochFields};
}

void PutBack(FitRun& run, IntegrationContext& context, FitState& fit, const CallStart& c) {
  IntegrationState& s = context.m_state;
  s.m_el = c.el;
  s.m_dEpoch = c.epoch;
  s.m_dDirection = c.direction;
  s.m_dObsFirst = c.obsFirst;
  s.m_dObsLast = c.obsLast;
  s.m_chMode = c.mode;
  fit.m_nCalcState = c.calcState;
  run.options.epochFields = c.fields;
  run.observer->EpochFieldsChanged(c.fields.writtenFrom);
}

void ClearCorrectionHistory(FitState& fit) {
  fit.m_bHaveSaved = 0;
  fit.m_bCorrectionStopped = 0;
  fit.m_nWorsenRetries = 0;
  fit.m_bDampingActive = 0;
}

// Bodies and solve mask of a correcting call.
void SetBodiesAndMask(const IntegrationContext& context, IntegrationState& state) {
  const bool fixE = context.m_pObservations && context.m_pObservations->m_bFixEcc;
  int bodies = fixE ? 6 : 7, mask = fixE ? kSolveMaskFixedE : kSolveMaskFree;
  if (context.m_settings.m_bNonGrav) {
    if (context.m_settings.m_nNonGravModel == 3) {
      bodies += 1;
      mask += 0x80;
    } else if (!context.m_settings.m_bNonGravA3) {
      bodies += 2;
      mask += 0x180;
    } else {
      bodies += 3;
      mask += 0x380;
    }
  }
  state.m_nBodies = bodies;
  state.m_nSolveMask = mask;
}

// The element checks before integrating: "" when the elements can be integrated.
const char* ElementProblem(const ElementBlock& el) {
  for (double v : {el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl})
    if (!std::isfinite(v)) return kMsgElementsNotFinite;
  if (el.m_dQ < 0.0 || el.m_dE < 0.0 || el.m_dIncl > kPi) return kMsgImpossibleElements;
  return "";
}

// The engine's row table serves the runs of one improvement call while the
// object lives.
class RowTableScope {
public:
  explicit RowTableScope(IntegrationContext& context) : context_(context) {
    if (!context_.m_bReuseWork) return;
    if (!context_.m_pRowTable) context_.m_pRowTable.reset(new (std::nothrow) PerturberRowTable);
    context_.m_bRowTableActive = context_.m_pRowTable ? 1 : 0;
  }
  ~RowTableScope() { context_.m_bRowTableActive = 0; }
  RowTableScope(const RowTableScope&) = delete;
  RowTableScope& operator=(const RowTableScope&) = delete;

private:
  IntegrationContext& context_;
};

class Improvement {
public:
  Improvement(FitRun& run, double x, int correct)
      : run_(run), context_(run.session->Context()), fit_(run.session->Fit()), busy_(run.session->Busy()),
        state_(context_.m_state), x_(x), correct_(correct) {}
  // The table's storage stays with the engine: Eros's is 2 MB, and a fresh
  // one was cleared and faulted in page by page at every call.
  ~Improvement() { fit_.m_passTable.swap(table_); }
  Improvement(const Improvement&) = delete;
  Improvement& operator=(const Improvement&) = delete;

  int Run();

private:
  int Prepare();
  int PlaceEpoch();
  void MeasureStep();
  void AttachApproachRecord();
  int IntegratePasses();
  int Residuals();
  int Fail(int code, const char* message, bool revert);

  FitRun& run_;
  IntegrationContext& context_;
  FitState& fit_;
  BusyState& busy_;
  IntegrationState& state_;
  DetClass* det_ = nullptr;
  RunSink* sink_ = nullptr;
  double x_;
  int correct_;
  double O_ = 0.0, F_ = 0.0;
  double ttFirst_ = 0.0, ttLast_ = 0.0;
  std::vector<double> table_;
  int split_ = -1;  // first observation of the forward pass when split, else -1
  double h_ = 0.0;  // |step| of the passes
  CloseApproachRecord* spareApproach_ = nullptr;  // the last call's record, between MeasureStep and the new one
  std::string subdivisionNote_, splitNote_;
  bool firstCall_ = false;
  bool restoreOnFailure_ = false;
  CallStart start_{};
};

int Improvement::Fail(int code, const char* message, bool revert) {
  if (message) context_.m_strMessage = message;
  if (revert) RevertLastCorrection(context_, fit_, &state_);
  if (restoreOnFailure_) PutBack(run_, context_, fit_, start_);
  return code;
}

int Improvement::Prepare() {
  const EpochRequest request = run_.options.epochRequest;
  run_.options.epochRequest = {};
  run_.observer->EpochRequestTaken();
  O_ = request.osculating;
  F_ = request.field;
  if (run_.options.messagePolicy != MessagePolicy::Interactive) F_ = 0.0;
  // A trial orbit is measured from its own epoch, whatever the placement rules
  // would choose: near the Earth a far epoch needs steps the trial never gets.
  if (request.pending != 0.0) F_ = request.pending;
  context_.m_nRingEntries = 0;
  context_.m_dEphSeconds = context_.m_dProducerCpu = context_.m_dWorkerCpu = context_.m_dCallerCpu = 0.0;
  context_.m_strMessage.clear();
  // The track this run records into starts afresh unless it is kept; a run
  // with no track (the ranging's trial orbits) leaves the shared one alone.
  if (!g_bKeepGeoTrack && state_.m_pGeoTrack) state_.m_pGeoTrack->Reset();
  if (state_.m_pGeoTrack) state_.m_pGeoTrack->m_nSegment += 1;

  const int count = det_ && det_->m_pOrbObs ? det_->m_nObsCount : 0;
  if (count <= 0) {
    context_.m_strMessage = kMsgAllRejected;
    return kEngineFailed;
  }
  try {
    table_.swap(fit_.m_passTable);
    table_.assign(static_cast<size_t>(count) * kVariedResidualStride, 0.0);
  } catch (const std::bad_alloc&) {
    return kEnginePerturbersFailed;
  }

  const ObservationRecord* obs = det_->m_pOrbObs;
  KnownStationSpan(obs, count, context_.m_settings.m_nFirstObs, context_.m_settings.m_nLastObs);
  if (context_.m_settings.m_bApophis) {
    int first = -1, last = -1;
    for (int i = 0; i < count; ++i)
      if (UsableInFit(obs[i]) && !obs[i].m_bByHand) {
        if (first < 0) first = i;
        last = i;
      }
    if (first < 0) {
      context_.m_strMessage = kMsgApophisNoObservation;
      return kEngineFailed;
    }
    context_.m_settings.m_nFirstObs = first;
    context_.m_settings.m_nLastObs = last;
  }
  ttFirst_ = obs[context_.m_settings.m_nFirstObs].m_dJdTt;
  ttLast_ = obs[context_.m_settings.m_nLastObs].m_dJdTt;
  return kEngineDone;
}

int Improvement::PlaceEpoch() {
  const EpochPlacement p{&run_.options, run_.observer, run_.session, det_, &state_, sink_, ttFirst_, ttLast_};
  // E0 (with its Earth check and log line) only where the epoch is placed.
  auto targetEpoch = [&] { return F_ != 0.0 ? F_ : DefaultImprovementEpoch(p); };
  bool placed = false;
  double epoch = 0.0;

  if (firstCall_) {
    const double target = epoch = targetEpoch();
    SetupIntegrationState(context_, fit_, &state_);
    fit_.m_nCalcState = kCalcImprovedPerturbed;
    // The two-body elements are taken at the fields' epoch; fields that
    // name no date (x 0) leave them at their own: a move from JD 0 would
    // integrate millennia from nowhere.
    const double x = x_ != 0.0 ? x_ : state_.m_el.m_dEpoch;
    const double from = (F_ != 0.0 && O_ == 0.0) ? F_ : x;
    const bool move = target - from > kFirstCallMoveDays || (O_ != 0.0 && std::fabs(target - from) > kSameEpochDays);
    if (move) {
      const int r = MoveElementsToEpoch(p, target, from, F_ != 0.0, O_ == 0.0 && F_ == 0.0, epoch);
      if (r != 0) return r;
    }
    WriteEpochFields(run_, epoch);
    CheckEpochFieldRange(run_, &state_);
    placed = true;
  } else if (context_.m_settings.m_bApophis || fit_.m_bApophisPlaced || O_ != 0.0 || F_ != 0.0) {
    ResetApproachBookkeeping(&state_);
    const double target = epoch = targetEpoch();
    // An improved orbit is osculating at its own epoch, which the fields
    // were given at its last placement. The epoch x its caller read before
    // the step is stale once a call of the step moved the orbit: a redone
    // call (or the next step of a run that read x once) would move it again
    // from there.
    const double from = O_ != 0.0 ? O_ : state_.m_el.m_dEpoch;
    const double tolerance = (O_ == 0.0 && F_ == 0.0) ? kLaterCallToleranceDays : kSameEpochDays;
    if (std::fabs(target - from) <= tolerance) {
      if (F_ != 0.0) WriteEpochFields(run_, F_);
    } else {
      const int r = MoveElementsToEpoch(p, target, from, F_ != 0.0, false, epoch);
      if (r != 0) return r;
      WriteEpochFields(run_, epoch);
      if (F_ != 0.0) {
        ClearCorrectionHistory(fit_);
        run_.observer->LogEntry("計算者の指定により、元期を " + EpochDateText(from) + " から " + EpochDateText(epoch) +
                                " へ移動しました(摂動積分)。\r\n");
      }
    }
    CheckEpochFieldRange(run_, &state_);
    placed = true;
  }

  // Fields that hold text but name no date would stay on screen as typed
  // though the step ignored them: they show the epoch in force, with the
  // note that names the field.
  const EpochFieldValues& typed = run_.options.epochFields;
  if (!placed && !typed.HasDate() && (typed.unreadable >= 0 || typed.partlyEmpty >= 0))
    WriteEpochFields(run_, state_.m_el.m_dEpoch);

  if (placed) {
    if (F_ != 0.0) {
      state_.m_dEpoch = epoch;
      state_.m_el.m_dEpoch = epoch;
      state_.m_dDirection = epoch <= ttLast_ ? 1.0 : -1.0;
    }
    fit_.m_bApophisPlaced = context_.m_settings.m_bApophis;
  }
  return kEngineDone;
}

// With the automatic step: nominal-orbit trials towards each end measure the
// step the approaches to perturbers need, and the passes use it fixed.
void Improvement::MeasureStep() {
  // The last call's record is prepared again for the passes; until then no
  // run writes into it and the graph no longer shows it.
  spareApproach_ = state_.m_pApproach;
  state_.m_pApproach = nullptr;
  if (spareApproach_) {
    if (context_.m_bReuseWork) {
      spareApproach_->LeaveGraph();
    } else {
      delete spareApproach_;
      spareApproach_ = nullptr;
    }
  }
  fit_.m_strStepLog.clear();
  h_ = std::fabs(state_.m_dStep);
  // Every text that takes the automatic step measures it, not only "自動":
  // an empty text left the passes on the plain automatic step, fixed, and
  // 2009 FD's whole file, integrated through its pass 0.0062 AU from the
  // Earth at half a day, put its 2009 lines 6-260" off the orbit that fits
  // them to 0.36".
  if (run_.options.stepDays != 0.0) return;

  struct Trial {
    double direction, end;
  };
  std::vector<Trial> trials;
  if (split_ >= 0) {
    trials.push_back({-1.0, ttFirst_});
    trials.push_back({1.0, ttLast_});
  } else {
    trials.push_back({state_.m_dDirection, state_.m_dDirection > 0 ? ttLast_ : ttFirst_});
  }
  int deepest = 0;
  std::string reports;
  std::vector<KeptStepTrial> kept;
  for (const Trial& t : trials) {
    if (split_ >= 0 && h_ * kTrialStepsBeyond >= std::fabs(t.end - state_.m_dEpoch)) continue;
    int level = 0;
    std::string report;
    if (KeptStepTrialRun(*run_.session, state_, t.direction, t.end, h_, level, report, kept) == 0)
      deepest = std::max(deepest, level);
    reports += report;
  }
  fit_.m_keptTrials = std::move(kept);
  if (deepest > 0) {
    const double old = h_;
    h_ = h_ / std::ldexp(1.0, deepest);
    state_.m_dStep = h_ * (state_.m_dDirection < 0 ? -1.0 : 1.0);
    state_.m_dStep2 = state_.m_dStep * state_.m_dStep;
    state_.m_nStepClass = h_ >= 1.0 ? 0 : h_ >= 0.5 ? 1 : h_ >= 0.25 ? 2 : 3;
    subdivisionNote_ = "摂動天体への接近を検出: 改良の積分間隔を " + CTessaruneLib::FormatStepLengthWithDays(old) + " から " +
                       CTessaruneLib::FormatStepLengthWithDays(h_) + " に細分化しました\r\n";
  }
  fit_.m_strStepLog = reports + "改良本番の積分間隔: " + CTessaruneLib::FormatStepLengthWithDays(h_) + " (固定)\r\n";
}

// The approach record covers every time the passes integrate through.
void Improvement::AttachApproachRecord() {
  CloseApproachRecord* record = spareApproach_ ? spareApproach_ : new (std::nothrow) CloseApproachRecord;
  spareApproach_ = nullptr;
  if (!record) return;
  if (split_ >= 0) {
    record->Init(std::min(ttFirst_, ttLast_), std::max(ttFirst_, ttLast_), -h_);
  } else {
    const double farEnd = state_.m_dDirection > 0 ? ttLast_ : ttFirst_;
    record->Init(farEnd, state_.m_dEpoch, state_.m_dStep);
  }
  state_.m_pApproach = record;
  run_.observer->IntegrationStarted();
}

int Improvement::IntegratePasses() {
  double* output = table_.data();
  int result = 0;
  PassRequest pass;
  pass.m_bPassFixedE = run_.options.fixedE ? 1 : 0;
  pass.m_dPassFixedE = run_.options.fixedE.value_or(0.0);
  pass.m_bPassStepMeasured = run_.options.stepDays == 0.0 ? 1 : 0;
  pass.m_bStatePartials = fit_.m_bStatePartials;
  pass.m_dStateStepScale = fit_.m_dStateStepScale;
  if (split_ >= 0) {
    pass.m_nPassFirst = context_.m_settings.m_nFirstObs;
    pass.m_nPassLast = split_ - 1;
    state_.m_dDirection = -1.0;
    state_.m_dStep = -h_;
    state_.m_dStep2 = h_ * h_;
    result = StartAndIntegrate(&context_, pass, sink_, output, &state_);
    if (result == 0) {
      state_.m_dLastGridEpoch = 0.0;
      state_.m_dPrevStepTime = 0.0;
      if (state_.m_pGeoTrack) state_.m_pGeoTrack->m_nSegment += 1;
      if (CloseApproachRecord* record = state_.m_pApproach) record->BeginLeg(h_);
      pass.m_nPassFirst = split_;
      pass.m_nPassLast = context_.m_settings.m_nLastObs;
      state_.m_dDirection = 1.0;
      state_.m_dStep = h_;
      state_.m_dStep2 = h_ * h_;
      result = StartAndIntegrate(&context_, pass, sink_, output, &state_);
    }
  } else {
    pass.m_nPassFirst = context_.m_settings.m_nFirstObs;
    pass.m_nPassLast = context_.m_settings.m_nLastObs;
    state_.m_dStep = h_ * state_.m_dDirection;
    state_.m_dStep2 = h_ * h_;
    result = StartAndIntegrate(&context_, pass, sink_, output, &state_);
  }

  if (result == kEngineCancelled) return Fail(kEngineCancelled, nullptr, false);
  if (result == kEngineFailed || result == kEngineInitialStatesFailed) return Fail(kEngineFailed, kMsgPassesFailed, true);
  if (result == kEnginePerturbersFailed) return Fail(kEnginePerturbersFailed, kMsgPlanetaryData, false);
  if (split_ >= 0)
    splitNote_ = "元期(" + EpochDateText(state_.m_dEpoch) +
                 FormatC(")が観測期間の中にあるため、残差の積分を2回に分けました(元期より前の観測 %d個を逆行、元期以後の観測 %d個を順行)\r\n",
                         split_ - context_.m_settings.m_nFirstObs, context_.m_settings.m_nLastObs - split_ + 1);
  return kEngineDone;
}

int Improvement::Residuals() {
  const ObservationRecord* obs = det_->m_pOrbObs;
  int usable = 0;
  for (int i = 0; i < det_->m_nObsCount; ++i)
    if (UsableInFit(obs[i])) ++usable;
  // Nothing to fit or to average: fail rather than report a mean residual that is not a number.
  if (usable == 0) return Fail(kEngineFailed, kMsgAllRejected, false);

  if (state_.m_nBodies == 1) {
    fit_.m_nUsedObs = 0;
    state_.m_dResidualSum[0] = state_.m_dResidualSum[1] = 0.0;
    fit_.m_strStepNotes.clear();
    for (int i = 0; i < det_->m_nObsCount; ++i) {
      if (!UsableInFit(obs[i])) continue;
      const double ra = obs[i].m_dResRa * kArcsecPerRad, dec = obs[i].m_dResDec * kArcsecPerRad;
      fit_.m_nUsedObs += 1;
      state_.m_dResidualSum[0] += ra + dec;
      state_.m_dResidualSum[1] += ra * ra + dec * dec;
    }
  } else if (correct_ == kImproveFormOnly) {
    FormNormalEquationsOnly(context_, fit_, table_.data(), &state_);
  } else if (ApplyCorrection(context_, fit_, table_.data(), &state_) == 1) {
    return kEngineRedoStep;
  }
  const double used = 2.0 * fit_.m_nUsedObs;
  const double mean = std::sqrt(state_.m_dResidualSum[1] / used);
  if (!std::isfinite(mean)) return Fail(kEngineFailed, kMsgPassesFailed, true);
  fit_.m_dMeanSignedResidual = state_.m_dResidualSum[0] / used;
  fit_.m_dMeanResidual = mean;
  return kEngineDone;
}

int Improvement::Run() {
  det_ = run_.session->Observations();
  sink_ = run_.sink;
  firstCall_ = fit_.m_nCalcState != kCalcImprovedPerturbed;
  start_ = TakeCallStart(run_, context_, fit_);

  // 1. Preparation.
  int r = Prepare();
  if (r != kEngineDone) return r;

  // 2.-5. The epoch; a first call that fails puts everything back.
  restoreOnFailure_ = firstCall_;
  r = PlaceEpoch();
  if (r != kEngineDone) return Fail(r, nullptr, false);

  // 6. Bodies, mask and the settings snapshot.
  if (correct_ == 0) {
    state_.m_nBodies = 1;
    ClearCorrectionHistory(fit_);
  } else {
    SetBodiesAndMask(context_, state_);
    const int fixE = det_->m_bFixEcc;
    if (context_.m_settings.m_bNonGrav != fit_.m_nSnapNonGrav ||
        context_.m_settings.m_nNonGravModel != fit_.m_nSnapModel ||
        context_.m_settings.m_bNonGravA3 != fit_.m_nSnapA3 || fixE != fit_.m_nSnapFixE) {
      ClearCorrectionHistory(fit_);
      fit_.m_nSnapNonGrav = context_.m_settings.m_bNonGrav;
      fit_.m_nSnapModel = context_.m_settings.m_nNonGravModel;
      fit_.m_nSnapA3 = context_.m_settings.m_bNonGravA3;
      fit_.m_nSnapFixE = fixE;
    }
  }
  state_.m_nObsIndex = state_.m_nPrevObsIndex = 0;
  state_.m_chElementForm = state_.m_bAsteroid ? 'M' : 'C';
  state_.m_chMode = kModeImprovement;

  // 7. Split at the epoch.
  const ObservationRecord* obs = det_->m_pOrbObs;
  int k = context_.m_settings.m_nFirstObs;
  while (k <= context_.m_settings.m_nLastObs && obs[k].m_dJdTt < state_.m_dEpoch) ++k;
  split_ = (context_.m_settings.m_nFirstObs < k && k <= context_.m_settings.m_nLastObs) ? k : -1;
  if (split_ < 0) state_.m_dDirection = k > context_.m_settings.m_nLastObs ? -1.0 : 1.0;
  ApplyStepDays(run_.options.stepDays, &state_);

  // 8.-9. Step, approach record. From here on the runs share their planetary rows.
  const RowTableScope rows(context_);
  MeasureStep();
  AttachApproachRecord();

  // 10. Elements that cannot be integrated.
  if (const char* problem = ElementProblem(state_.m_el); *problem) return Fail(kEngineFailed, problem, true);

  // 11. The passes; 12. residuals and correction. The choice of state
  // partials holds for this step's passes and normal equations only.
  fit_.m_bStatePartials = correct_ != 0 && WantsStatePartials(context_, fit_, &state_) ? 1 : 0;
  r = IntegratePasses();
  if (r == kEngineDone) r = Residuals();
  fit_.m_bStatePartials = 0;
  if (r != kEngineDone) return r;
  restoreOnFailure_ = false;

  // 13. Covariance and uncertainties.
  if (state_.m_nBodies > 1) {
    ComputeImprovementCovariance(context_, fit_, &state_);
  } else {
    fit_.m_dErrT = fit_.m_dErrPeri = fit_.m_dErrNode = fit_.m_dErrIncl = fit_.m_dErrQ = 0.0;
    fit_.m_dErrE = fit_.m_dErrA = fit_.m_dErrP = fit_.m_dErrN = 0.0;
    fit_.m_dErrA1 = fit_.m_dErrA2 = fit_.m_dErrA3 = 0.0;
    fit_.m_bErrValid = 0;
  }

  // 14. Notes and display.
  fit_.m_strStepNotes += subdivisionNote_ + splitNote_;
  if (!RunsQuiet(busy_, fit_)) run_.observer->ImprovementResultChanged(1);
  return kEngineDone;
}

}  // namespace

int ImproveOrbitIteration(FitRun& run, double epochJdTT, int correct) {
  Improvement step(run, epochJdTT, correct);
  return step.Run();
}

uint32_t ComputeObservationSignature(const IntegrationContext* context) {
  constexpr uint32_t kPrime = 16777619u;
  uint32_t h = 2166136261u;
  const ObservationList* det = context->m_pObservations;
  if (det && det->m_pOrbObs) {
    for (int i = 0; i < det->m_nObsCount; ++i) {
      const ObservationRecord& o = det->m_pOrbObs[i];
      const double scaled = o.m_dWeight * 1000.0 + 0.5;
      // trunc into 32 bits; a weight that is no number counts as 0.
      const uint32_t w = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0
                             ? static_cast<uint32_t>(static_cast<int32_t>(scaled))
                             : 0u;
      uint32_t v = w;
      v = v * 2u + static_cast<uint32_t>(o.m_nUnknownStation);
      v = v * 2u + o.m_bStationRejected;
      v = v * 2u + o.m_bByHand;
      v = v * 2u + o.m_bRejected;
      h = (h ^ v) * kPrime;
    }
  }
  h = (h ^ static_cast<uint32_t>(context->m_settings.m_bNonGrav)) * kPrime;
  h = (h ^ static_cast<uint32_t>(context->m_settings.m_bNonGravA3)) * kPrime;
  h = (h ^ static_cast<uint32_t>(context->m_settings.m_nNonGravModel)) * kPrime;
  if (det) h = (h ^ static_cast<uint32_t>(det->m_bFixEcc)) * kPrime;
  return h;
}
