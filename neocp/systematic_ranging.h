#pragma once
// The systematic ranging of the batch engine: for an object whose
// observations are too few or too short for the automatic improvement, the
// nominal orbit from an attributable, a grid of geocentric distances and
// range rates and a six-parameter fit; the clones from the fit's covariance
// or from the samples of the plausible region; then the Earth screening.
#include <string>

class CDeterminationDisplay;
class OrbitSession;
class ScanProgress;
class EngineWindow;
struct FitRun;
struct SolutionFileContext;
struct NeocpScanRow;
struct NeocpScanSettings;

inline constexpr const char* kMsgRangingNoAttributable =
    "可観測量(方向と角速度)を求められません。同じ観測所の観測が2個以上要ります";
inline constexpr const char* kMsgRangingNoOrbit = "距離走査で観測に合う軌道が見つかりませんでした";
inline constexpr const char* kMsgRangingNominalFailed = "いちばん合う軌道を計算し直せませんでした";

// The fit's covariance gives the clones when the fit converged (code 0) to
// at most 3", its distance is known to better than 2 % and clones are wanted.
bool UseCovarianceClones(int fitCode, double fitRms, double relError, int clones);
// Those clones stay unless failures and clones beyond 5σ make more than 20 %
// of them; a loop that the pump ended keeps what it made.
bool KeepCovarianceClones(int failures, int beyond, int clones, int pumpCode);

// What the ranging asks of whoever holds the session, in the order it asks:
// the trial orbits' messages collected and their options without the
// non-gravitational model, the runs (options read when each is asked for),
// the calculation log, the nominal orbit shown and the file context.
class RangingHost {
public:
  virtual ~RangingHost() = default;
  // Messages collected, the calculation log kept empty, until EndCollecting
  // (also called once more when the ranging returns).
  virtual void CollectWithoutLog() = 0;
  virtual void EndCollecting() = 0;
  // Runs asked for from now on read no non-gravitational model.
  virtual void GravityOnly() = 0;
  // The trial orbits' run, asked for once while messages are collected.
  virtual FitRun& TrialRun() = 0;
  // The nominal orbit's run, asked for once after collecting ended.
  virtual FitRun& NominalRun() = 0;
  virtual void AppendCalcLog(const std::string& text) = 0;
  // The session's engine holds the nominal orbit.
  virtual void NominalOrbitFound() = 0;
  // What the closest clone's file says of its object.
  virtual SolutionFileContext FileContext() = 0;
};

// The screening's result (0, -1 or -9); -1 on its own failures (status 4, 5
// or 6), -9 when the scan was aborted (status 7). The engine's quiet pair,
// cancel flag and geocentric track buffer are restored on every path; the
// session ends with the ranging's nominal orbit, gravity only, every usable
// observation in use.
int RunSystematicRanging(OrbitSession& session, RangingHost& host, const NeocpScanSettings& settings,
                         NeocpScanRow& row, EngineWindow* window, ScanProgress* progress);
// The same on the view's session: its messages, calculation log and result
// pane; its non-gravitational switches end off (defined with the view's
// roles, view_scan.cpp).
int RunSystematicRanging(CDeterminationDisplay& view, const NeocpScanSettings& settings, NeocpScanRow& row,
                         EngineWindow* window, ScanProgress* progress);
