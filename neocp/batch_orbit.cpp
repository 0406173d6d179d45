/*
 * Runs one object of a batch orbit scan. The observation file is loaded into the host's session
 * while messages are collected, and the usable observations and their arc are counted. Long enough
 * arcs first try the automatic improvement; an accepted orbit goes on to covariance clones, and
 * otherwise systematic ranging runs. The same load, plus the stored solution, brings a scanned
 * object back, and it can then be improved three more times at the host's epoch. CollectingScope
 * brackets each collecting step, so messages turn interactive again on every return path.
 */
#include "neocp/batch_orbit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

#include "data/observation_record.h"
#include "determination/ai_session_run.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "determination/session_obs_loading.h"
#include "determination/solution_file.h"
#include "engine/ai_improvement.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/improvement_procedures.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "neocp/earth_screening.h"
#include "neocp/scan_object.h"
#include "neocp/scan_row.h"
#include "neocp/systematic_ranging.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {

// Any filesystem error counts as no file, because the error_code overload does not throw.
bool IsExistingFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The host's messages collected for this object's lifetime.
class CollectingScope {
public:
  // Collection starts here and ends in the destructor, so early returns inside the scope still end
  // it.
  explicit CollectingScope(ObjectLoadHost& host) : host_(host) { host_.CollectMessages(); }
  ~CollectingScope() { host_.EndCollecting(); }
  CollectingScope(const CollectingScope&) = delete;
  CollectingScope& operator=(const CollectingScope&) = delete;

private:
  ObjectLoadHost& host_;
};

// The file into the session while the host collects its messages. True when
// it was read: a file that cannot be read leaves the previous object's
// observations loaded, which must not pass for this object's.
bool LoadObservationsInBatch(OrbitSession& session, ObjectLoadHost& host, const std::string& path) {
  // BeginObject comes first, so the messages and file of the previous object are dropped before
  // this load reports.
  host.BeginObject();
  ObsLoadResult loaded;
  const int code = LoadObservationsIntoSession(session, path, host.ObservationLoading(), loaded);
  host.ObservationsLoaded(code, loaded);
  // Besides the taken code, the session must be in the loaded state and hold a non-null
  // observation array with at least one line.
  const DetClass* det = session.Observations();
  return code == kObsLoadTaken && session.Fit().m_nCalcState == kCalcLoaded && det->m_pOrbObs &&
         det->m_nObsCount > 0;
}

// The automatic improvement on the session, its display the host's; its
// code, or kBatchAiNotRun. undecided receives the two orbits of a run that
// ended undetermined between them.
int RunBatchAi(OrbitSession& session, BatchOrbitHost& host, std::string& undecided) {
  // The busy guard is only tried when improvement is possible. On refusal, EndAiRun still gets
  // kBatchAiNotRun, though BeginAiRun was never called.
  if (!AiImprovementPossible(session.Fit(), session.Observations()) || BeginBusyCommand(&session.Busy()) != 0) {
    host.EndAiRun(kBatchAiNotRun);
    return kBatchAiNotRun;
  }
  FitRun& run = host.BeginAiRun();
  const int code = RunAiImprovementOnSession(run, host.AiRunLog(), undecided);
  host.EndAiRun(code);
  return code;
}

}  // namespace

bool AiOrbitAcceptable(int aiResult, const OrbitSession& session) {
  const FitState& fit = session.Fit();
  // The checks run in this order: result code, then perturbed-improvement state, then a residual
  // in (0, kBatchAiMaxResidual], then a finite q above 0 and a finite e.
  if (aiResult != kEngineDone && aiResult != kEngineImpact) return false;
  if (fit.m_nCalcState != kCalcImprovedPerturbed) return false;
  const double rms = fit.m_dMeanResidual;
  if (!std::isfinite(rms) || rms <= 0.0 || rms > kBatchAiMaxResidual) return false;
  const ElementBlock& el = session.Context().m_state.m_el;
  return std::isfinite(el.m_dQ) && std::isfinite(el.m_dE) && el.m_dQ > 0.0;
}

bool BatchTriesAi(double arcDays, int usable) { return arcDays >= kBatchAiMinArc && usable >= kBatchAiMinObs; }

bool UsableInBatch(const ObservationRecord& o) { return KnownAndNotByHand(o); }

std::vector<std::string> ObservedObjectNames(const ObservationRecord* obs, int count) {
  struct Object {
    std::set<std::string> keys;  // "#" + number, "@" + provisional designation
    std::string name;
  };
  std::vector<Object> objects;
  // Lines give keys, and objects are key sets that merge. Objects A {#1} and B {@X} plus a line
  // with #1 and @X: A holds #1 and takes the line, B shares @X and is folded into A, and one
  // object named by A's name is left.
  for (int i = 0; obs && i < count; ++i) {
    const std::string_view desig(obs[i].m_szDesig);
    // The number is columns 1-5 and the provisional designation is the rest, both trimmed. A line
    // with neither is skipped.
    const std::string number(TrimSpace(desig.substr(0, std::min<size_t>(5, desig.size()))));
    const std::string provisional(TrimSpace(desig.size() > 5 ? desig.substr(5) : std::string_view()));
    std::vector<std::string> keys;
    if (!number.empty()) keys.push_back("#" + number);
    if (!provisional.empty()) keys.push_back("@" + provisional);
    if (keys.empty()) continue;
    // The first object that holds a key takes the line and every other such object.
    size_t into = objects.size();
    // k advances only when nothing is erased, because erase shifts the next object into slot k.
    // into is always below k, so erasing never moves it.
    for (size_t k = 0; k < objects.size();) {
      const bool shares = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return objects[k].keys.count(key) != 0; });
      if (!shares) {
        ++k;
      } else if (into == objects.size()) {
        into = k++;
      } else {
        objects[into].keys.insert(objects[k].keys.begin(), objects[k].keys.end());
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    // A new object is named once, by its first line: the number if present, else the provisional
    // designation.
    if (into == objects.size()) objects.push_back({{}, number.empty() ? provisional : number});
    objects[into].keys.insert(keys.begin(), keys.end());
  }
  std::vector<std::string> names;
  for (const Object& o : objects) names.push_back(o.name);
  return names;
}

std::string SeveralObjectsNote(const std::vector<std::string>& names) {
  if (names.size() < 2) return {};
  constexpr size_t kNamed = 3;
  std::string list;
  // At most three names are listed, with a suffix when there are more. Ten names give the first
  // three and the count 10.
  for (size_t i = 0; i < names.size() && i < kNamed; ++i) list += (i ? ", " : "") + names[i];
  if (names.size() > kNamed) list += " ほか";
  return FormatC(kMsgBatchSeveralObjects, static_cast<int>(names.size()), list.c_str());
}

namespace {

int ComputeLoadedOrbit(BatchOrbitHost& host, const NeocpScanSettings& settings, NeocpScanRow& row,
                       EngineWindow* window, ScanProgress* progress);

}  // namespace

int ComputeBatchOrbit(BatchOrbitHost& host, const std::string& obsPath, const NeocpScanSettings& settings,
                      NeocpScanRow& row, EngineWindow* window, ScanProgress* progress) {
  OrbitSession& session = host.Session();
  row.obs_path = obsPath;
  bool loaded = false;
  {
    // The scope closes before the check, so the messages below are read after collection ended.
    CollectingScope collect(host);
    loaded = LoadObservationsInBatch(session, host, obsPath);
  }
  if (!loaded) {
    row.status = kScanUnreadable;
    const std::string messages = host.CollectedMessages();
    // The fixed text is used only when the host collected no message.
    row.note = messages.empty() ? std::string(kMsgBatchObsUnreadable) : messages;
    return -1;
  }
  // Observations of several objects fit no one orbit: the row says first
  // that the file held them, whatever the computation then says.
  const DetClass* det = session.Observations();
  // The note is built from the loaded lines before the computation. Afterwards it is put in front
  // of the row's note, joined by " / ".
  const std::string several = SeveralObjectsNote(ObservedObjectNames(det->m_pOrbObs, det->m_nObsCount));
  const int code = ComputeLoadedOrbit(host, settings, row, window, progress);
  if (!several.empty()) row.note = row.note.empty() ? several : several + " / " + row.note;
  return code;
}

namespace {

int ComputeLoadedOrbit(BatchOrbitHost& host, const NeocpScanSettings& settings, NeocpScanRow& row,
                       EngineWindow* window, ScanProgress* progress) {
  OrbitSession& session = host.Session();
  const DetClass* det = session.Observations();

  int usable = 0;
  double first = 0.0, last = 0.0;
  // The arc spans only usable lines. Usable times 100.2, 100.9 and 101.0 give arc_days 0.8 and
  // usable 3.
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (!UsableInBatch(o)) continue;
    if (usable == 0 || o.m_dJdTt < first) first = o.m_dJdTt;
    if (usable == 0 || o.m_dJdTt > last) last = o.m_dJdTt;
    ++usable;
  }
  // n_obs counts every loaded line, usable or not.
  row.n_obs = det->m_nObsCount;
  row.arc_days = usable > 0 ? last - first : 0.0;

  if (usable < 3) {
    row.status = kScanNoOrbit;
    row.note = FormatC(kMsgBatchTooFewObs, usable);
    // The extra text is added whenever any line was unusable. That includes lines excluded by
    // hand.
    if (usable < det->m_nObsCount) row.note += kMsgBatchUnknownStations;
    return -1;
  }

  // The two orbits between which the AI run left the arc undetermined: the
  // row's note names them after the ranging's own.
  std::string undecided;
  // An arc of 0.8 days with 5 usable lines tries the improvement. An arc of 0.4 days goes straight
  // to ranging, with undecided left empty.
  if (BatchTriesAi(row.arc_days, usable)) {
    if (progress) progress->SetStatusText(FormatC(kStatusBatchAi, row.desig.c_str()));
    int aiResult = kBatchAiNotRun;
    {
      CollectingScope collect(host);
      // The scan counts as busy; its own procedure passes the busy test.
      ScanOwnCall own(&session.Busy());
      aiResult = RunBatchAi(session, host, undecided);
    }
    // A cancelled run ends the object with -9, and ranging does not run.
    if (aiResult == kEngineCancelled) {
      row.status = kScanAborted;
      return -9;
    }
    const bool accepted = AiOrbitAcceptable(aiResult, session);
    // The orbit goes into the row before the pump check, so an abort reported by the pump still
    // leaves it there.
    if (accepted) TakeEngineOrbit(session.Fit(), session.Context(), row);
    if (progress && progress->PumpAndCheckCancel() != 0) {
      row.status = kScanAborted;
      return -9;
    }
    if (accepted) {
      // The refit's options are read before the file context checks the
      // holder's reject thresholds.
      FitRun& refit = host.CloneRun();
      const SolutionFileContext context = host.FileContext();
      return MakeCovarianceClones(session, refit, context, settings, row, window, progress);
    }
  }

  if (progress) progress->SetStatusText(FormatC(kStatusBatchRanging, row.desig.c_str()));
  const int ranged = RunSystematicRanging(session, host.Ranging(), settings, row, window, progress);
  // The undecided orbits are noted after ranging unless ranging aborted.
  if (!undecided.empty() && ranged != -9) AppendScanNote(row.note, undecided);
  return ranged;
}

}  // namespace

int LoadScanObject(OrbitSession& session, ScanLoadHost& host, const std::string& obsPath,
                   const std::string& solutionPath, std::string& message) {
  message.clear();
  BusyState& busy = session.Busy();
  // Loading is refused while a command or an automatic run holds the engine, before any message is
  // collected.
  if (busy.m_bBusy == 1 || busy.m_bAutoRunning == 1) {
    message = kMsgOtherCalculationRunning;
    return -1;
  }
  // One scope covers both loads, so CollectedMessages holds the messages of both.
  CollectingScope collect(host);
  if (LoadObservationsInBatch(session, host, obsPath)) {
    // A missing or empty solution path keeps the observations and returns 1.
    if (!IsExistingFile(solutionPath)) {
      message = host.CollectedMessages();
      return 1;
    }
    const int result = LoadSolutionFile(session, solutionPath, host.SolutionLoading());
    message = host.CollectedMessages();
    if (result == 0) return 0;
    // The reader's own reason, collected in batch mode, after the path.
    std::string reason = message;
    message = std::string(kMsgScanSolutionUnreadable) + solutionPath;
    if (!reason.empty()) message += "\r\n" + reason;
    // Cancellation passes through as kEngineCancelled. Any other non-zero reader result becomes
    // -1.
    return result == kEngineCancelled ? kEngineCancelled : -1;
  }
  message = std::string(kMsgScanObsUnreadable) + obsPath;
  return -1;
}

int ReimproveNominalForBatch(OrbitSession& session, ScanLoadHost& host, const std::string& obsPath,
                             const std::string& solutionPath, double& meanResidual, int& usedCount) {
  meanResidual = 0.0;
  usedCount = 0;
  std::string message;
  // Only negative results stop here. Result 1 (no solution) still improves whatever orbit the load
  // left.
  if (LoadScanObject(session, host, obsPath, solutionPath, message) < 0) return -1;
  const double epoch = host.ImprovementEpochJd();
  FitState& fit = session.Fit();
  int result = 0;
  {
    CollectingScope collect(host);
    std::string log;
    result = IterateImprovement(host.QuietRun(), epoch, 3, log, 1);
  }
  // A cancelled improvement passes through as kEngineCancelled. Any other failure becomes -2, and
  // both outputs stay 0.
  if (result != 0) return result == kEngineCancelled ? kEngineCancelled : -2;
  meanResidual = fit.m_dMeanResidual;
  const DetClass* det = session.Observations();
  // usedCount uses UsableInFit, not UsableInBatch, so it follows the fit's own rule for rejected
  // lines.
  for (int i = 0; i < det->m_nObsCount; ++i)
    if (UsableInFit(det->m_pOrbObs[i])) ++usedCount;
  return 0;
}

