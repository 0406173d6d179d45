#pragma once
// The batch orbit engine's entry points: the per-object driver of the NEOCP
// scan (observations, the automatic improvement or the systematic ranging,
// clones and the Earth screening), the loading of a scanned object back,
// and the three further improvement steps of a stored nominal orbit. Each
// runs on an orbit session and asks whoever holds it (a view, or a batch
// record in a worker) for what it shows and keeps; the view's driver wraps
// the first, and the scan dialog loads into its view through the view's
// roles (scan_view.h). They run on the calling thread; long steps keep their
// host alive through the scan's progress pump. Messages are collected only
// inside the steps that collect them: every function leaves them interactive.
#include <string>
#include <vector>

#include "engine/ai_rules.h"

class CDeterminationDisplay;
class ObsLoadHost;
class OrbitSession;
class RangingHost;
class ScanProgress;
class SolutionLoadHost;
struct FitRun;
struct ObsLoadResult;
struct SolutionFileContext;
class EngineWindow;
struct NeocpScanRow;
struct NeocpScanSettings;

// Texts of the driver.
inline constexpr const char* kMsgBatchObsUnreadable = "観測ファイルを読み込めませんでした";
inline constexpr const char* kMsgBatchTooFewObs = "使える観測が%d個しかありません(3個必要)";
inline constexpr const char* kMsgBatchUnknownStations = "。観測所コードの分からない観測があります";
inline constexpr const char* kStatusBatchAi = "%s: 軌道を求めています([AI軌道改良])...";
inline constexpr const char* kStatusBatchRanging = "%s: 距離走査で軌道を探しています...";
inline constexpr const char* kMsgScanObsUnreadable = "観測ファイルを読み込めませんでした。\r\n";
inline constexpr const char* kMsgScanSolutionUnreadable = "観測は読み込みましたが、名目軌道を読み込めませんでした。\r\n";
inline constexpr const char* kMsgBatchSeveralObjects = "観測ファイルに%d個の天体の観測があります(%s)。全部を1個の天体として計算しました";

// The automatic improvement's orbit is kept up to this mean residual
// (arcsec): the bound above which the run itself calls its orbit doubtful.
inline constexpr double kBatchAiMaxResidual = kDoubtfulResidual;
// The automatic improvement is tried from this arc (days) and usable count on.
inline constexpr double kBatchAiMinArc = 0.5;
inline constexpr int kBatchAiMinObs = 5;

// The automatic improvement is tried on arcs of at least half a day with at
// least five usable observations.
bool BatchTriesAi(double arcDays, int usable);
// The session's orbit is kept when the run (aiResult: its code) finished (0
// or the impact code), improved with perturbations, to a finite mean
// residual above 0 and at most 3", with finite q > 0 and e.
bool AiOrbitAcceptable(int aiResult, const OrbitSession& session);

// An observation the batch engine may use: station known, not excluded by hand.
struct ObservationRecord;
bool UsableInBatch(const ObservationRecord& o);

// The objects a set of observations is of, each by the name its first line
// gives (its number, columns 1-5, else its provisional designation, 6-12), in
// the order of the observations (a loaded set: by time). Lines that share a number or a provisional
// designation are of one object, so a line that gives both joins them.
std::vector<std::string> ObservedObjectNames(const ObservationRecord* obs, int count);
// The row's note on a file of several objects ("観測ファイルに10個の天体の観測
// があります(99516, L7488, J6666 ほか)。…"); empty for one or none.
std::string SeveralObjectsNote(const std::vector<std::string>& names);

// What loading one object's observations asks of whoever holds the
// session: the load's own host, what it shows of the load, its collected
// messages.
class ObjectLoadHost {
public:
  virtual ~ObjectLoadHost() = default;
  virtual ObsLoadHost& ObservationLoading() = 0;
  // A new object: the messages collected so far and the last object's file
  // are forgotten.
  virtual void BeginObject() = 0;
  // Messages collected from now until EndCollecting.
  virtual void CollectMessages() = 0;
  virtual void EndCollecting() = 0;
  virtual std::string CollectedMessages() const = 0;
  // What the holder shows of the observations' load that ended with code.
  virtual void ObservationsLoaded(int code, const ObsLoadResult& loaded) = 0;
};

// What the per-object driver asks of whoever holds the session besides the
// load: the automatic improvement's run around the session's, the refit of
// a stale covariance, the ranging's host, what the object's files say of it
// and the calculation log written beside them.
class BatchOrbitHost : public ObjectLoadHost {
public:
  virtual OrbitSession& Session() = 0;
  // The automatic improvement begins (the busy guard held, messages
  // collected): its run, options read now, and its log with the heading.
  virtual FitRun& BeginAiRun() = 0;
  virtual std::string& AiRunLog() = 0;
  // It ended with code.
  virtual void EndAiRun(int code) = 0;
  // The covariance clones' refit, its residual list left alone.
  virtual FitRun& CloneRun() = 0;
  virtual RangingHost& Ranging() = 0;
  virtual SolutionFileContext FileContext() = 0;
  virtual std::string CalcLog() const = 0;
};

// The automatic improvement's code when it did not run (no observations to
// start from, or another calculation holds the engine).
inline constexpr int kBatchAiNotRun = -100;

// The per-object driver. The caller resets the row and sets best_path,
// closest_path and clones_path to the files it wants (cleared when a file is
// not written). window: the host's engine text window; progress: the scan's
// status line and pump, null for none.
//  0: nominal orbit found and screened (row status 8 or 9);
// -1: failure (status 3, 4, 5 or 6, with a note but where the time limit
//     ended the ranging before its first sample);
// -9: the scan's pump reported an abort (or the time limit right after the
//     automatic improvement), status 7; the caller turns it into 6 when its
//     time-limit flag is set.
int ComputeBatchOrbit(BatchOrbitHost& host, const std::string& obsPath, const NeocpScanSettings& settings,
                      NeocpScanRow& row, EngineWindow* window, ScanProgress* progress);
// The same on the view: its messages, logs, fields and result pane (defined
// with the view's roles, view_scan.cpp).
int ComputeBatchOrbit(CDeterminationDisplay& view, const std::string& obsPath, const NeocpScanSettings& settings,
                      NeocpScanRow& row, EngineWindow* window, ScanProgress* progress);

// What loading a scanned object and improving it again ask of whoever holds
// the session: the solution load's host, the improvement's epoch and run.
class ScanLoadHost : public ObjectLoadHost {
public:
  virtual SolutionLoadHost& SolutionLoading() = 0;
  // The improvement epoch (JD TT) the holder asks for; 0 none.
  virtual double ImprovementEpochJd() = 0;
  // The improvement's run, its residual list left alone (asked for while
  // messages are collected).
  virtual FitRun& QuietRun() = 0;
};

// A scanned object's observation file and stored nominal solution back into
// the session. 0 both loaded; 1 observations loaded and no solution file
// given or found; -1 engine busy, observations or solution unreadable; -9
// the solution reader was cancelled. message: the collected batch messages,
// or the failure text followed by them (the solution reader's reason: no box
// is shown).
int LoadScanObject(OrbitSession& session, ScanLoadHost& host, const std::string& obsPath,
                   const std::string& solutionPath, std::string& message);

// LoadScanObject, then three improvement steps at the host's epoch (the
// view's Epoch fields). 0 with the mean residual (arcsec) and the used count
// (neither rejected nor of an unknown station); -1 LoadScanObject failed;
// -2 the improvement failed; -9 cancelled.
int ReimproveNominalForBatch(OrbitSession& session, ScanLoadHost& host, const std::string& obsPath,
                             const std::string& solutionPath, double& meanResidual, int& usedCount);
