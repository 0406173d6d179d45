/*
 * Builds the element text of an orbit for the result pane and for report files. FormatMpcElements
 * copies an ElementBlock into an ElementLineInput, adding a, the P/Q orientation vectors and the
 * 1/a sigma. FormatElementLines then picks the parabolic, near-parabolic, comet or minor-planet
 * layout from e and the minor-planet flag. The report adds, depending on the mode, an epoch line,
 * residual means, derived quantities, an orbit class, uncertainties and the view's stored element
 * block. FormatMpcElements reads and writes view.m_nReportMode, so a kReportRepeat call replays
 * the last pane mode.
 */
#include "determination/element_text.h"

#include "astro/angle_units.h"

#include <cmath>

#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/time_scales.h"
#include "data/designation.h"
#include "data/observation_record.h"
#include "determination/determination_display.h"
#include "engine/ai_improvement.h"
#include "engine/ai_rules.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/nongrav.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {

// Together with kGaussK, converts a speed in AU/day to km/s in DerivedQuantities.
constexpr double kKmPerAu = 149597871.0;
// Jupiter's semi-major axis in AU. It is the reference for the Tisserand parameter and for the
// tests that place q beyond Jupiter.
constexpr double kJupiterA = 5.2044;
constexpr double kAuPerDay2ToMs2 = 20.040009685249487;
constexpr double kRadiationPressure1Au = 4.53980733564685e-6;
// Matches the 19-character width of the z column and the +/- column, so Peri. and Node stay
// aligned when either value is absent.
constexpr const char* kBlankColumn = "                   ";  // 19 blanks

// CalendarParts gets the same decimal count that is printed (8 extended, 5 otherwise), so the
// day's rounding and any carry into the next month agree with the text.
std::string TLine(double T, bool extended) {
  int y = 0;
  const char* m = nullptr;
  double d = 0;
  CalendarParts(T, extended ? 8 : 5, y, m, d);
  return FormatC(extended ? "T %d %s %.8f TT" : "T %d %s %.5f TT", y, m, d);
}

// Mean anomaly at the epoch in degrees, in (0, 360].
double MeanAnomalyDeg(double epoch, double T, double a) {
  // Mean motion in rad/day, k / a^1.5. For a = 1 it is 0.0172021 rad/day, so an epoch 100 days
  // after T gives 1.72 rad, about 98.56 degrees.
  const double n = kGaussK / std::pow(a, 1.5);
  // NormalizeAngle can return a negative angle, which the next line moves up by 360 degrees.
  double m = NormalizeAngle((epoch - T) * n) * kDegPerRad;
  if (m < 0) m += 360.0;
  return m;
}

// The lines "n ... Peri.", "a ... Node" of the comet and minor-planet forms.
void EllipseMiddleLines(const ElementLineInput& in, bool mpForm, std::vector<std::string>& lines) {
  // The same mean motion as MeanAnomalyDeg, converted to degrees per day.
  const double nDeg = kGaussK / std::pow(in.a, 1.5) * kDegPerRad;
  const double peri = in.peri * kDegPerRad, node = in.node * kDegPerRad;
  lines.push_back(FormatC(in.extended ? "n %12.8f     Peri.  %13.9f %+11.8f     %+11.8f"
                                      : "n %12.8f     Peri.  %9.5f     %+11.8f     %+11.8f",
                          nDeg, peri, in.P[0], in.Q[0]));
  // In the extended layout, the minor-planet form prints a with 10 decimals, while the comet form
  // keeps 7 decimals and widens only the Node angle.
  const char* aFormat = !in.extended ? "a %11.7f      Node   %9.5f     %+11.8f     %+11.8f"
                        : mpForm     ? "a %14.10f   Node   %13.9f %+11.8f     %+11.8f"
                                     : "a %11.7f      Node   %13.9f %+11.8f     %+11.8f";
  lines.push_back(FormatC(aFormat, in.a, node, in.P[1], in.Q[1]));
}

std::string ELine(const ElementLineInput& in) {
  return FormatC(in.extended ? "e   %12.10f   Incl.  %13.9f %+11.8f     %+11.8f"
                             : "e   %9.7f      Incl.  %9.5f     %+11.8f     %+11.8f",
                 in.e, in.incl * kDegPerRad, in.P[2], in.Q[2]);
}

// Besides q, this line carries the column headers of the P and Q vectors.
std::string QLine(const ElementLineInput& in) {
  return FormatC(in.extended ? "q  %13.10f         (2000.0)            P               Q"
                             : "q  %10.7f            (2000.0)            P               Q",
                 in.q);
}

// "軌道分類: ..." of the orbit, or "" when q <= 0.
std::string OrbitClassLine(double q, double e, double incl, bool minorPlanet) {
  if (q <= 0) return {};
  // With e >= 1 there is no semi-major axis, so only parabolic (e exactly 1) or hyperbolic is
  // reported. Only minor planets get the interstellar wording.
  if (e >= 1.0) {
    if (minorPlanet) return e == 1.0 ? "軌道分類: 放物線軌道" : "軌道分類: 双曲線軌道(恒星間天体の可能性)";
    return e == 1.0 ? "軌道分類: 放物線軌道の彗星" : "軌道分類: 双曲線軌道の彗星(非周期)";
  }
  // Semi-major axis a and aphelion distance Q from q and e.
  const double a = q / (1.0 - e);
  const double Q = (1.0 + e) * a;
  // Tisserand parameter with respect to Jupiter, with incl in radians. For a = 2.5, e = 0.1, i =
  // 0: 5.2044/2.5 = 2.082, plus 2*sqrt(0.99*2.5/5.2044) = 1.379, giving TJ = 3.46.
  const double tj = kJupiterA / a + 2.0 * std::cos(incl) * std::sqrt((1.0 - e * e) * a / kJupiterA);
  const double iDeg = incl * kDegPerRad;
  if (!minorPlanet) {
    // Tested in order, and the first match wins: a period (a^1.5 years) over 200, then TJ < 2,
    // then TJ <= 3, then q beyond Jupiter, then aphelion inside 4.6 AU.
    const char* label = a * std::sqrt(a) > 200 ? "長周期彗星"
                        : tj < 2           ? "ハレー型彗星"
                        : tj <= 3          ? "木星族彗星"
                        : q > kJupiterA    ? "ケンタウルス族(キロン型)彗星"
                        : Q < 4.6          ? "エンケ型彗星(遠日点が木星に届かない)"
                                           : "短周期彗星";
    return FormatC("軌道分類: %s (TJ = %.2f)", label, tj);
  }
  // First match wins. Beyond 30.1 AU and beyond-Jupiter q come before the Trojan range, and the
  // Earth-approach tests come before the belt ranges. For a = 2.5, e = 0.1, i = 0 (q = 2.25, Q =
  // 2.75), every earlier test fails and the middle main belt label applies.
  const char* label = a > 30.1                          ? "太陽系外縁天体(TNO)"
                      : q > kJupiterA                   ? "ケンタウルス族"
                      : tj < 2                          ? "ダモクレス族(彗星的軌道)"
                      : a >= 5.05 && a <= 5.35          ? "木星のトロヤ群"
                      : Q < 0.983                       ? "アティラ群(軌道全体が地球軌道の内側)"
                      : a < 1                           ? "アテン群(地球接近小惑星)"
                      : q < 1.017                       ? "アポロ群(地球接近小惑星)"
                      : q < 1.3                         ? "アモール群(地球接近小惑星)"
                      : q < 1.666 && a < 3.2            ? "火星横断小惑星"
                      : a < 2.06 && e < 0.18 && iDeg > 14 ? "ハンガリア群"
                      : a >= 3.7 && a <= 4.2            ? "ヒルダ群(木星と3:2共鳴)"
                      : a >= 3.27 && a < 3.7            ? "キベレ族(メインベルト最外縁)"
                      : a >= 2.82 && a < 3.27           ? "メインベルト小惑星(外側)"
                      : a >= 2.5 && a < 2.82            ? "メインベルト小惑星(中間)"
                      : a >= 2.0 && a < 2.5 && iDeg > 18 ? "フォカエア群"
                      : a >= 2.0 && a < 2.5             ? "メインベルト小惑星(内側)"
                                                        : "分類外の軌道";
  return FormatC("軌道分類: %s (a = %.2f AU, TJ = %.2f)", label, a, tj);
}

// The result pane's word on an undetermined orbit (three observations, or a
// covariance that leaves the distance unbounded): its residual is no
// measure of it.
std::string UndeterminedNote(const std::string& why, const char* eol) {
  // An empty reason comes back as it is. Otherwise the reason is folded to the pane width and ends
  // with a line end.
  return why.empty() ? why : FoldDisplayLines(why, kResultPaneColumns, eol) + eol;
}

// Why the pane's orbit is undetermined, empty when it is not. A preliminary
// orbit is measured by the observations an improvement of it could use: a
// file of three observations gives no more than its three picks.
std::string UndeterminedWhy(const OrbitSession& session, const DetClass& det, bool fixE, int mode) {
  // Normally this is the fit's count of used observations. A preliminary orbit has no fit, so its
  // observation records are counted with UsableInFit instead; with no record array the count stays
  // 0.
  int used = session.Fit().m_nUsedObs;
  if (mode == kReportPreliminary) {
    used = 0;
    for (int i = 0; det.m_pOrbObs && i < det.m_nObsCount; ++i)
      if (UsableInFit(det.m_pOrbObs[i])) ++used;
  }
  // With no usable observation, the orbit is not reported as undetermined.
  if (used <= 0) return {};
  return UndeterminedOrbitText(session.Context(), session.Fit(), det, fixE, used);
}

// 1/a, r, Q, the period and the speed (none for an undetermined orbit).
std::string DerivedQuantities(const FitState& fit, const ElementBlock& el, int mode, bool undetermined,
                              const char* eol) {
  const double q = el.m_dQ, e = el.m_dE;
  double invA = 0, sigma = 0;
  // invA is always set (0 when q <= 0). haveSigma only decides whether "+/-" and the period range
  // can be printed.
  const bool haveSigma = InverseASigma(fit, q, e, invA, sigma);
  std::string out = haveSigma ? FormatC("%s1/a = %11.10f +/- %11.10f", eol, invA, sigma)
                              : FormatC("%s1/a = %11.10f", eol, invA);
  // Heliocentric distance at the epoch, from the time since perihelion.
  const double r = HeliocentricDistanceAt(el.m_dEpoch - el.m_dT, q, e);
  out += FormatC(", r = %.1f AU", r);
  // No distance (q <= 0 or no solution), no speed.
  const bool haveV = r > 0 && !undetermined;
  // Vis-viva speed: v^2 = k^2 (2/r - 1/a) in AU^2/day^2, clamped at 0 and converted to km/s. For r
  // = 1 and 1/a = 1 this gives about 29.78 km/s.
  const double v = haveV ? std::sqrt(std::max(0.0, 2.0 / r - invA)) * kGaussK * kKmPerAu / 86400.0 : 0.0;
  const std::string speedLine = haveV ? FormatC("V = %.3f km/s%s", v, eol) : std::string();
  // Open orbits have no aphelion or period. Every mode except the full report file gets the speed
  // line.
  if (e >= 1.0) {
    out += eol;
    if (mode != kReportFileFull) out += speedLine;
    return out;
  }
  const double a = q / (1.0 - e);
  out += FormatC(", Q = %.1f AU%s", (1.0 + e) * a, eol);
  const double period = a * std::sqrt(a);
  // Periods of 1e8 years or more get no P line.
  if (period >= 1e8) {
    if (mode != kReportFileFull) out += speedLine;
    return out;
  }
  // The period itself sets the decimals, so the +/- parts below use the same precision as P.
  const std::string p = FormatPeriodValue(period, period);
  std::string line;
  if (!haveSigma) {
    line = "P = " + p + " years";
  } else if (invA - sigma > 0 && std::pow(invA - sigma, -1.5) < 1e8) {
    const std::string plus = FormatPeriodValue(std::pow(invA - sigma, -1.5) - period, period);
    const std::string minus = FormatPeriodValue(period - std::pow(invA + sigma, -1.5), period);
    line = plus == minus ? FormatC("P = %s +/- %s years", p.c_str(), plus.c_str())
                         : FormatC("P = %s (+%s/-%s) years", p.c_str(), plus.c_str(), minus.c_str());
  } else {
    // The upper limit either passes 1e8 years or does not exist (1/a - sigma <= 0), so only the
    // lower limit from 1/a + sigma is printed.
    const double lower = std::pow(invA + sigma, -1.5);
    const std::string low = FormatPeriodValue(lower, lower);
    line = invA - sigma > 0 ? FormatC("P = %s years (1-sigma: %s - over 1e8)", p.c_str(), low.c_str())
                            : FormatC("P = %s years (1-sigma: %s - unbounded, e>=1 possible)", p.c_str(),
                                      low.c_str());
  }
  // The station report file gets only the speed, and the full report file gets neither line. Pane
  // modes get P with the speed appended.
  if (mode == kReportFileStation)
    out += speedLine;
  else if (mode != kReportFileFull)
    out += line + (haveV ? FormatC(", V = %.3f km/s", v) : std::string()) + eol;
  return out;
}

std::string Uncertainties(const FitState& fit, const RunSettings& settings, double e, bool fixE, const char* eol) {
  std::string out = eol;
  auto add = [&](const std::string& line) { out += line + eol; };
  add(FormatC("Delta(T)    = +/- %11.8f", fit.m_dErrT));
  add(FormatC("Delta(Peri) = +/- %11.8f", fit.m_dErrPeri));
  add(FormatC("Delta(Node) = +/- %11.8f", fit.m_dErrNode));
  add(FormatC("Delta(Inc)  = +/- %11.8f", fit.m_dErrIncl));
  add(FormatC("Delta(q)    = +/- %13.10f AU", fit.m_dErrQ));
  // With e held fixed, the label is printed with no value.
  add(fixE ? std::string("Delta(e)    = ") : FormatC("Delta(e)    = +/- %13.10f", fit.m_dErrE));
  // The limit 0.97 matches the element layouts: elliptic forms show errors for a, n and P. Above
  // it, m_dErrA is printed under the 1/a label.
  if (e <= 0.97) {
    add(FormatC("Delta(a)    = +/- %13.10f AU", fit.m_dErrA));
    add(FormatC("Delta(n)    = +/- %14.11f", fit.m_dErrN));
    add(FormatC("Delta(P)    = +/- %13.10f years", fit.m_dErrP));
    add(FormatC("            = +/- %11.8f   days", fit.m_dErrP * 365.25));
  } else {
    add(fixE ? std::string("Delta(1/a)  = ") : FormatC("Delta(1/a)  = +/- %13.10f 1/AU", fit.m_dErrA));
  }
  if (settings.m_bNonGrav) {
    // The non-gravitational parameter errors are shown multiplied by 1e8.
    const double s1 = fit.m_dErrA1 * 1e8, s2 = fit.m_dErrA2 * 1e8, s3 = fit.m_dErrA3 * 1e8;
    // Model 3 has only A1. Model 1 uses Y labels and the other models use A labels, and the third
    // parameter appears only when m_bNonGravA3 is set.
    if (settings.m_nNonGravModel == 3) {
      add(FormatC("Delta(A1)   = +/- %9.6f", s1));
    } else {
      const bool co = settings.m_nNonGravModel == 1;
      add(FormatC(co ? "Delta(Y1)   = +/- %6.3f" : "Delta(A1)   = +/- %6.3f", s1));
      add(FormatC(co ? "Delta(Y2)   = +/- %8.5f" : "Delta(A2)   = +/- %8.5f", s2));
      if (settings.m_bNonGravA3) add(FormatC(co ? "Delta(Y3)   = +/- %8.5f" : "Delta(A3)   = +/- %8.5f", s3));
    }
  }
  return out;
}

}  // namespace

void CalendarParts(double jd, int decimals, int& year, const char*& month, double& day) {
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(jd, decimals, y, m, d);
  year = static_cast<int>(y);
  const int mi = static_cast<int>(m);
  // A month index outside 1..12 falls back to the first abbreviation.
  month = g_aszMonthAbbrev[mi >= 1 && mi <= 12 ? mi - 1 : 0];
  day = d;
}

std::string FormatEpochLine(double epoch) {
  int y = 0;
  const char* m = nullptr;
  double d = 0;
  CalendarParts(epoch, 1, y, m, d);
  return FormatC("Epoch %d %s %.1f TT = JDT %.1f", y, m, d, epoch);
}

std::string FormatPeriodValue(double value, double magnitude) {
  const double mag = std::fabs(magnitude);
  // Examples: a magnitude of 31.6 prints "31.623", 5000 prints "5000.0" and 20000 prints "20000".
  return FormatC(mag < 100 ? "%.3f" : mag < 10000 ? "%.1f" : "%.0f", value);
}

bool InverseASigma(const FitState& fit, double q, double e, double& invA, double& sigma) {
  invA = sigma = 0;
  if (q <= 0) return false;
  // invA is set before the covariance checks, so callers get it even when the function returns
  // false.
  invA = (1.0 - e) / q;
  const int m = fit.m_nCovarianceSize;
  if (!fit.m_bCovarianceValid || m < 5) return false;
  // d(1/a)/dq = -(1 - e)/q^2. Covariance indices 4 and 5 are q and e. With a size of 5 (e not
  // fitted), only the q variance contributes.
  const double d1 = -(1.0 - e) / (q * q);
  double var = d1 * d1 * fit.m_covariance[4][4];
  if (m >= 6) {
    // d(1/a)/de = -1/q, combined with the q-e cross term.
    const double d2 = -1.0 / q;
    var += 2.0 * d1 * d2 * fit.m_covariance[4][5] + d2 * d2 * fit.m_covariance[5][5];
  }
  // Also rejects a NaN variance, which compares false.
  if (!(var > 0)) return false;
  sigma = std::sqrt(var);
  return true;
}

std::vector<std::string> FormatElementLines(const ElementLineInput& in) {
  std::vector<std::string> lines;
  const double peri = in.peri * kDegPerRad, node = in.node * kDegPerRad, incl = in.incl * kDegPerRad;
  // An exact parabola uses its own fixed-precision layout, whatever the extended flag, and prints
  // e as a literal 1.0.
  if (in.e == 1.0) {
    lines.push_back(TLine(in.T, false));
    lines.push_back(FormatC("q  %9.6f             (2000.0)            P               Q", in.q));
    lines.push_back(FormatC("                   Peri.  %8.4f      %+10.7f      %+10.7f", peri, in.P[0], in.Q[0]));
    lines.push_back(FormatC("                   Node   %8.4f      %+10.7f      %+10.7f", node, in.P[1], in.Q[1]));
    lines.push_back(FormatC("e   1.0            Incl.  %8.4f      %+10.7f      %+10.7f", incl, in.P[2], in.Q[2]));
    return lines;
  }
  // Near-parabolic and hyperbolic orbits (e > 0.97) replace n and a with z = 1/a beside Peri. and
  // its sigma beside Node. Without q > 0 or a sigma, blanks fill those places.
  if (in.e > 0.97) {
    std::string zColumn = kBlankColumn, sigmaColumn = kBlankColumn;
    if (in.q > 0) zColumn = FormatC("z  %+10.7f      ", (1.0 - in.e) / in.q);
    if (in.haveSigma) sigmaColumn = FormatC(" +/-%9.7f      ", in.invASigma);
    lines.push_back(TLine(in.T, in.extended));
    lines.push_back(QLine(in));
    lines.push_back(zColumn + FormatC(in.extended ? "Peri.  %13.9f %+11.8f     %+11.8f"
                                                  : "Peri.  %9.5f     %+11.8f     %+11.8f",
                                      peri, in.P[0], in.Q[0]));
    lines.push_back(sigmaColumn + FormatC(in.extended ? "Node   %13.9f %+11.8f     %+11.8f"
                                                      : "Node   %9.5f     %+11.8f     %+11.8f",
                                          node, in.P[1], in.Q[1]));
    lines.push_back(ELine(in));
    return lines;
  }
  // The minor-planet form replaces T and q with the epoch and the mean anomaly at that epoch.
  const bool mpForm = in.mpOrbit != 0;
  if (mpForm) {
    int y = 0;
    const char* m = nullptr;
    double d = 0;
    CalendarParts(in.epoch, 1, y, m, d);
    lines.push_back(FormatC("Epoch %d %s %4.1f TT = JDT %9.1f", y, m, d, in.epoch));
    lines.push_back(FormatC(in.extended ? "M %14.10f         (2000.0)            P               Q"
                                        : "M %9.5f              (2000.0)            P               Q",
                            MeanAnomalyDeg(in.epoch, in.T, in.a)));
  } else {
    lines.push_back(TLine(in.T, in.extended));
    lines.push_back(QLine(in));
  }
  EllipseMiddleLines(in, mpForm, lines);
  lines.push_back(ELine(in));
  // Period in years from Kepler's third law, a^1.5 with a in AU.
  lines.push_back(FormatC("P%7.2f", in.a * std::sqrt(in.a)));
  return lines;
}

std::string FormatMpcElements(CDeterminationDisplay& view, const ElementBlock& el, int mode) {
  const bool repeat = mode == kReportRepeat;
  // File modes leave the pane's stored mode untouched and use LF line ends.
  const bool fileMode = mode == kReportFileFull || mode == kReportFileStation;
  // The remembered mode is the pane's: a repeat shows again the report the
  // pane showed, which writing a report file does not change.
  if (repeat)
    mode = view.m_nReportMode;
  else if (!fileMode)
    view.m_nReportMode = mode;
  const char* eol = fileMode ? "\n" : "\r\n";
  const FitState& fit = view.m_session.Fit();
  const IntegrationContext& context = view.m_session.Context();

  ElementLineInput in;
  in.epoch = el.m_dEpoch;
  in.T = el.m_dT;
  in.q = el.m_dQ;
  in.e = el.m_dE;
  in.peri = el.m_dPeri;
  in.node = el.m_dNode;
  in.incl = el.m_dIncl;
  // a is filled only for an ellipse with positive q. Otherwise it stays 0.
  in.a = el.m_dE < 1.0 && el.m_dQ > 0 ? el.m_dQ / (1.0 - el.m_dE) : 0.0;
  OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, in.P, in.Q);
  in.mpOrbit = context.m_state.m_bAsteroid;
  in.extended = view.m_bExtendedDisplay != 0;
  double invA = 0;
  // Only the sigma is kept. invA is recomputed where it is printed.
  in.haveSigma = InverseASigma(fit, el.m_dQ, el.m_dE, invA, in.invASigma);

  // The readable form of a comet's or an "A/" object's columns starts with
  // the blanks that align it there; the name line of the elements does not.
  const std::string_view name = view.m_strObjectName;
  // Leading blanks are dropped from the name line. A name of only blanks is printed unchanged.
  const size_t nameStart = name.find_first_not_of(' ');
  std::string out = std::string("Orbital elements:") + eol +
                    std::string(nameStart == std::string_view::npos ? name : name.substr(nameStart)) + eol;
  const bool fixE = view.m_pDetClass->m_bFixEcc != 0;
  // The fixed-eccentricity note is left out for a parabola.
  if (fixE && el.m_dE != 1.0) out += std::string("Eccentricity assumed") + eol;

  std::vector<std::string> lines = FormatElementLines(in);
  // The first element line is cut or padded to 56 characters, counted in UTF-8 characters rather
  // than bytes, and the application's signature follows it.
  if (view.m_bSignature == 1) {
    std::string& first = lines.front();
    first = std::string(Utf8Prefix(first, 56));
    first.append(56 - std::min<size_t>(56, Utf8Length(first)), ' ');
    first += TheApp().m_szSignature;
  }
  // The minor-planet layout already opens with an Epoch line. It applies only for e <= 0.97, so
  // that limit is repeated here to avoid a second epoch line.
  const bool mpForm = el.m_dE <= 0.97 && in.mpOrbit != 0;
  const bool perturbed = fit.m_bPerturbations == 1;
  if (!mpForm && (mode == kReportMovedEpoch || (mode != kReportPreliminary && perturbed)))
    out += FormatEpochLine(el.m_dEpoch) + eol;
  for (const std::string& line : lines) out += line + eol;

  // The pane gives an undetermined orbit neither a class nor a speed: both
  // would read as properties of an orbit the observations do not fix.
  const std::string undetermined = fileMode ? std::string() : UndeterminedWhy(view.m_session, *view.m_pDetClass, fixE, mode);
  // The residual means and the undetermined note appear only in the two-body and perturbed modes.
  if (mode == kReportTwoBody || mode == kReportPerturbed) {
    out += FormatC("Mean %7.5f arc seconds.    Mean residual %8.6f arc seconds.", fit.m_dMeanSignedResidual,
                   fit.m_dMeanResidual) +
           eol;
    out += UndeterminedNote(undetermined, eol);
  }
  if (mode == kReportPerturbed || (mode != kReportPreliminary && perturbed))
    out += DerivedQuantities(fit, el, mode, !undetermined.empty(), eol);

  if (!fileMode && undetermined.empty()) {
    const bool packedEmpty = view.m_strPackNames.empty();
    // A packed designation, when present, decides comet versus minor planet. Otherwise the
    // engine's asteroid flag decides.
    const bool minorPlanet = packedEmpty ? in.mpOrbit == 1 : !IsPackedCometDesignation(view.m_strPackNames);
    const std::string cls = OrbitClassLine(el.m_dQ, el.m_dE, el.m_dIncl, minorPlanet);
    if (!cls.empty()) out += cls + eol;
  }
  // A preliminary report ends before the uncertainties and the element block.
  if (mode == kReportPreliminary) return out;

  if (mode != kReportMovedEpoch && fit.m_bErrValid == 1)
    out += Uncertainties(fit, context.m_settings, el.m_dE, fixE, eol);

  // The element block is the file version in file modes and the pane version otherwise.
  if (mode == kReportMovedEpoch || mode == kReportPerturbed || fileMode || perturbed) {
    out += eol;
    out += fileMode ? view.m_strElementBlockFile : view.m_strElementBlock;
  }
  return out;
}
