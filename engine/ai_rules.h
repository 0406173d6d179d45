#pragma once
// The AI improvement's thresholds and verdicts, as plain rules: residuals in
// arcseconds.
#include <algorithm>
#include <cmath>

// Staged extension: the residual below which set-aside observations come
// back, from the mean residual and the count of rounds in a row that took
// none back (a second round waits at 300", later ones at 1000").
inline double StageReadmitThreshold(double meanResidual, int idleRounds) {
  double w = std::max(10.0, 5.0 * meanResidual);
  if (idleRounds == 1 && w < 300.0) w = 300.0;
  if (idleRounds >= 2) w = std::max(1000.0, w);
  return w;
}

// A run ends without an orbit when its final mean residual reaches 1000": the
// size at which the staging calls two observations in a row a jump off the
// orbit it holds. An orbit whose mean observation lies that far off fits none
// of them, whatever the iterations settled on (raw 2024 PT5's first hundred
// lines ended "完了" at 41,659"); the observations' weights, never below 0.1,
// allow errors of a few arcseconds. Not a number ends without one too.
inline constexpr double kNoOrbitResidual = 1000.0;
inline bool EndsWithoutOrbit(double meanResidual) { return !(meanResidual < kNoOrbitResidual); }

// An orbit that ends with fewer than half of the usable observations (known
// station, not excluded by hand) still in the fit, or above 3", does not
// represent its observations: the rejection that follows a diverging
// correction cuts them down to the few the wrong orbit happens to pass near
// (raw 2007 VV7 ended "完了" with 6 of 21 at 7.36"). The NEOCP scan keeps an
// automatic orbit only up to the same 3".
inline constexpr double kDoubtfulResidual = 3.0;
inline bool DoubtfulOrbit(double meanResidual, int used, int usable) {
  return 2 * used < usable || !(meanResidual <= kDoubtfulResidual);
}

// A fit with no more numbers than unknowns (two per observation in the fit;
// six elements, five with the eccentricity fixed, plus the non-gravitational
// parameters solved: A1 of radiation pressure, A1 and A2, or A1 to A3)
// leaves nothing to measure the orbit by: three observations of a 22-minute
// arc fitted to 0.06" with e = 536. Such an orbit is undetermined, whatever
// its residual.
inline int FitUnknowns(bool fixedEccentricity, bool nonGrav, int nonGravModel, bool nonGravA3) {
  const int nonGravParameters = !nonGrav ? 0 : nonGravModel == 3 ? 1 : nonGravA3 ? 3 : 2;
  return (fixedEccentricity ? 5 : 6) + nonGravParameters;
}
inline bool UndeterminedFit(int used, int unknowns) { return 2 * used <= unknowns; }
// On one night (the fit's observations within half a day) an orbit's
// covariance rests on the scatter of the numbers left over after the
// unknowns, through σ0: with two of them σ0² is a chi-square of two degrees
// of freedom, as likely as not half the true variance or less and once in
// ten a tenth, and a night's orbit has nothing else to bound its distance
// and motion. 2005 TM173's four observations over 28 minutes, ending at 41
// Earth radii, fit 0.40-0.47" on the best iterates of corrections that
// never lowered the residual from there, a different one with each rounding
// of the arithmetic, whose covariances put the distance's uncertainty at
// 0.7 % or at 500-600 %; each orbit runs into the Earth, which the object
// passed. One night's fit with two numbers or fewer to spare is
// undetermined.
inline bool OneNightSpareTooFew(int used, int unknowns) { return 2 * used - unknowns <= 2; }
// A covariance leaves the distance unbounded when the distance's
// uncertainty (1σ, a share of the distance) is a third of it or more, so
// that three of them reach down to no distance at all, or is no number.
// One night's tracklet is no more: (23662)'s six observations over 3.7
// hours 0.44, 2021 VW32's five 0.41 (q ± 0.38 AU, a ± 86 AU), and neither
// are 2015 TF202's first two nights, 0.40, where orbits from q 1.16 AU,
// e 0.67 to q 1.47 AU, e 0.01 fit all ten within 0.25". Arcs that decide
// their orbit stay far below: 2023 QR6's two nights 0.035, 2015 TF202's
// first 17 observations 0.028, 2009 FD's first night (22 observations)
// 0.008, 2007 VV7 0.0019, 2018 LA 0.0019, 2014 AA 0.00025, 2009 FD's 2009
// lines 0.0001, 2008 TC3 and 2024 BX1 7e-6.
inline constexpr double kUndeterminedDistanceShare = 1.0 / 3.0;
inline bool UndeterminedDistance(double distanceShare) { return !(distanceShare < kUndeterminedDistanceShare); }
// A distance the arc fixes leaves the motion open when the object's
// direction from the Earth three weeks after the arc is uncertain by 500"
// (1σ) or more: the orbit no longer tells the following weeks where to look
// within a few fields. Three weeks rather than days: a week after 2009 FD's
// nights of March 16-17 the object passes the Earth at 0.1 AU, and an
// orbit near its long arc's measures 323" there, 182" three weeks on. On the first one to three dates of the shared
// files the runs that end near their long arcs' orbits (within 1 % of the
// distance three weeks on) stay below with every rounding of the
// arithmetic: 2009 FD's first two and three dates 35" and 13", its two
// nights of March 182", 2023 DW's first night 83", 2015 DU's first two
// dates 246-259", 523599's first two nights 207-218", 2007 VV7's first two
// nights 105-266" and its first night 180-227"; the arcs that decide their
// orbit far below: 2007 VV7 4.3-4.8", 2009 FD's 2009 lines 0.10", 2018 LA
// 2.3", 2008 TC3 0.14", 2024 BX1 0.11". Above are arcs whose finished orbit
// lay 4 % to 300 % of the distance from their long arc's, or moved that far
// with the last bits: 2015 AB's first two dates 2099-2108", (1862)'s first
// two and three 4316-4409" and 599-610", 2015 TF202's first two nights
// 929-2110", its second file's 2161-8633", 523599's first night
// 3968-5627", C/1998 P1's first night 5982-8129", 2020 NB1's first night
// 978-981" (an orbit 120 million km off), 2008 EK68's night 1733-2771".
// Not every wrong orbit shows in its covariance: 99942's first two dates
// (4.6 % off) measure 414-428", 2024 PT5's first three 93-107".
inline constexpr double kUndeterminedSkyDays = 21.0;
inline constexpr double kUndeterminedSkyArcsec = 500.0;
inline bool UndeterminedMotion(double skyArcsec) { return !(skyArcsec < kUndeterminedSkyArcsec); }

// Solutions of one arc from different starts are compared by their sum of
// squared residuals over every usable observation, one left out of the fit
// counted at the doubtful 3": a solution that keeps observations beats one
// that cut them to settle lower (2023 QR6's first two nights: 12 of 15 at
// 0.84" against 15 of 15 at 0.21"), while cutting a few observations far
// off still pays. Another start replaces the kept solution only below 0.8 of
// its measure; a different orbit within 1.25 of the best fits comparably.
inline double StartMeasure(double meanResidual, int used, int usable) {
  return used * meanResidual * meanResidual + (usable - used) * kDoubtfulResidual * kDoubtfulResidual;
}
inline bool ClearlyBetterStart(double measure, double keptMeasure) { return measure < 0.8 * keptMeasure; }
inline bool ComparableStart(double measure, double bestMeasure) { return measure <= 1.25 * bestMeasure; }
// Within one night another start's lower minimum replaces the stall only
// when the fit it gains is significant: the drop of the sum of squares, in
// units of the variance the lower fit leaves per degree of freedom (the
// residual components less the unknowns), above 6.63, the 99 % point of
// chi-square with one degree of freedom. 2007 VV7's first night (12
// observations over 2.4 hours), 0.225" against 0.177", gives 11 to 14 as its
// observations are read: the lower orbit is its long arc's; 2015 DU's night
// of February 18 (ten over 7.9 hours), 0.264" against 0.205", gives 9, the
// lower orbit nearer its long arc's in q, e and i. Below stay 2014
// AA's seven over 69 minutes, 0.109" against 0.093" (2.9 to 3.8), an orbit
// that enters the atmosphere an hour before the observed entry where the
// run's own enters within minutes of it; 523599's fourth night, 0.080"
// against 0.067" (2.6), a hyperbola where its long arc is an ellipse of
// e 0.60; 2008 EK68's night (4.2 to 4.6), which nothing here can check.
inline constexpr double kSignificantFitDrop = 6.63;
inline bool SignificantlyBetterFit(double measure, double keptMeasure, int freedom) {
  return freedom > 0 && measure > 0 && (keptMeasure / measure - 1.0) * freedom > kSignificantFitDrop;
}
// A start that ends on the kept solution's orbit replaces it when it fits
// the observations clearly better, its measure below 0.99 of the kept one's:
// the rejections of a short arc can end before their fit settles (2007 VV7
// with one observation's last digit lowered: 19 of 21 at 0.546", where four
// other starts fit the same 19 with the same orbit at 0.214"), and the
// margin keeps starts that settled in one minimum from taking turns on its
// noise.
inline bool SettlesTheKeptOrbitBetter(double measure, double keptMeasure) { return measure < 0.99 * keptMeasure; }
// Two solutions are different orbits when q differs by more than a
// hundredth of itself, e by more than 0.01 or the inclination by more than a
// hundredth of a radian (q in AU, angles in radians): starts that end in one
// minimum of a short arc still differ along its weak direction (2018 LA's
// four: e 0.4337-0.4350).
inline bool DifferentOrbits(double q1, double e1, double i1, double q2, double e2, double i2) {
  return std::fabs(q1 - q2) > 1e-2 * q1 || std::fabs(e1 - e2) > 1e-2 || std::fabs(i1 - i2) > 1e-2;
}
// Two solutions that fit comparably, even within those margins of each
// other, are different orbits too when they lie more than 12.5σ apart in
// the kept solution's covariance of i, q and e: where the sum of squares is
// near quadratic in the elements, solutions within 1.25 of the kept one's
// measure lie within a few σ of it (about the square root of a quarter of
// the degrees of freedom), and a spread far beyond says that the arc's
// minimum is no ellipsoid the covariance describes, so that the distance
// and the motion the covariance measures are not the arc's. A fixed share
// of the margins cannot say it: the comparable solutions spread
// continuously along a short arc's weak direction, and where the rounding
// stops them decides (2014 AA's night 0.18-1.14 of the margins apart, 2007
// VV7's whole file, finished, 0.46). On the first one to three dates of the
// shared files, their short files whole and the nights the tests hold, read
// as the window opens them and as the tests read them, under three
// roundings of the arithmetic, the runs whose comparable solutions lie
// within the margins measure up to 9.95σ (2024 PT5's first three dates,
// 0.01 of the margins apart; 2007 VV7's whole file 6.6σ; 2009 FD's first
// two dates 0.36σ), or from 15.8σ up: 2015 DU's night of February 18
// 15.8-56σ, 2007 VV7's first night 21-276σ, its first two nights 39-182σ,
// 2014 AA's night 134-825σ. Not a number (no covariance) is no spread.
inline constexpr double kComparableApartSigmas = 12.5;
inline bool BeyondKeptCovariance(double sigmas) { return sigmas > kComparableApartSigmas; }
// How far apart two solutions are in units of those margins: the largest
// of the three differences over its margin (q's taken from the first).
inline double MarginsApart(double q1, double e1, double i1, double q2, double e2, double i2) {
  return std::max({std::fabs(q1 - q2) / (1e-2 * q1), std::fabs(e1 - e2) / 1e-2, std::fabs(i1 - i2) / 1e-2});
}

// A non-gravitational model is taken only when it lowers the mean residual
// below 95 % of the gravity-only one.
inline bool ModelBeatsGravity(double modelResidual, double gravityResidual) {
  return modelResidual < 0.95 * gravityResidual;
}

// A rejection pass is undone when it would leave fewer than 5 usable
// observations, or fewer than a fifth of those before it.
inline bool RejectionLeavesTooFew(int usable, int usableBefore) { return usable < 5 || 5 * usable < usableBefore; }

// The rejection's threshold of the later years holds for an observation
// (its JD TT) of a year after the user's year; the year's own observations
// take the earlier one.
bool AfterRejectYear(double jdTT, int year);

// The next rejection threshold on the way down to the user's own: halved
// above 6" (not below 6"), one arcsecond less from there, never below the
// user's, raised to a tenth of an arcsecond.
double NextRejectThreshold(double threshold, double userThreshold);
