#pragma once
// The distance scan, a developer's way to a first orbit for a short arc
// without picking observations: the direction and angular motion of the
// object at the middle of the arc are fitted, then a grid of geocentric
// distances ρ and range rates ρ̇ is tried; each trial state at the middle
// time becomes an orbit whose mean residual over all observations comes from
// the full perturbed model (ImproveOrbitIteration without correction). The
// best trial is left in the engine for a manual improvement; with none the
// user's orbit stays as it was.
//
// The steps run on a FitRun and report through its observer (a warning, a
// log entry, progress); the command (RunDistanceScan) is the view's. The grid
// runs under the caller's busy guard and keeps events flowing; Esc (the latch
// of the windows' Esc event filter) or the engine's cancel flag stops it.
#include <string>

struct FitRun;

inline constexpr double kKmPerSecondInAuPerDay = 0.0005775483273639938;
inline constexpr double kScanRejected = 1e9;  // cost of a rejected trial

// Texts of the scan.
inline constexpr const char* kMsgScanNoObservations = "先に観測ファイルを読み込んでください。";
inline constexpr const char* kMsgScanTooFew = "有効な観測が5個未満です。距離走査には足りません。";
inline constexpr const char* kMsgScanFitFailed =
    "可観測量(方向と角速度)のあてはめに失敗しました。\r\n中央時刻の付近に同一観測所の観測が2個以上必要です。";

// What the scan needs of the arc: the usable count, the arc, the middle time
// t0 and the sample fitted around it, the direction L and its rate, the
// observer's position and velocity, the angular rates.
struct ScanGeometry {
  int usable = 0, sampleSize = 0;
  double arc = 0, t0 = 0, w = 0;
  double L[3] = {}, Ldot[3] = {}, obsPos[3] = {}, obsVel[3] = {};
  double raRate = 0, decRate = 0, dec0 = 0;
};

// Steps 1-5 of the scan on the run's observations; false after a warning to
// the observer. An observer velocity taken from the planetary file is noted
// as a log entry.
bool PrepareScanGeometry(FitRun& run, ScanGeometry& g);
// The log's heading of a scan.
std::string ScanHeader(const ScanGeometry& g);
// Steps 6-11: the grid and its refinement, a line per row appended to rows
// (progress shown after each row). True with the best trial left in the
// engine; false with the user's orbit, residuals and bookkeeping put back.
// Either way rows ends with the result's lines; the engine runs quiet meanwhile.
bool ScanDistanceGrid(FitRun& run, const ScanGeometry& g, std::string& rows);

// Least squares of y against x: a straight line for 2 to 4 points, a
// parabola for 5 or more. value and rate at x = 0. 0, or -1 for fewer than
// 2 points or singular normal equations. The abscissa is scaled by its
// largest magnitude first, so that a tracklet of minutes fits as well as one
// of days.
int FitValueAndRate(const double* x, const double* y, int count, double& value, double& rate);

// Mean residual (arcsec) of the orbit through the heliocentric state
// (AU, AU/day, J2000 equatorial) at t0 (JD TT), left in the run's engine;
// kScanRejected unless 0.2 ≤ q ≤ 2 AU and 0 ≤ e ≤ 0.9 and the residual step
// on the run succeeds.
double DistanceScanCost(FitRun& run, double t0, const double position[3], const double velocity[3]);
