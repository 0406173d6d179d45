/*
 * Computes the search-range table and the points of its chart for a target date. SetObject puts
 * the view in mode 0 with one orbit, and SetVaisalaFamily puts it in mode 1 with a copied family
 * of candidates. Either one recomputes at once only when a window exists. Compute reads the edits
 * and checks, in order, the orbit, the date and the planetary file's Sun. It then hands the Julian
 * date to ComputeShifts or ComputeFamily. Both fill m_aPoints, m_nNominal and m_strTable, and put
 * the table into the table edit; the help topic follows the same mode.
 */
#include "views/search_range.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/sexagesimal.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "views/mag_curve.h"

namespace {

const char* const kShiftHelpTitle = "変差線とは";
const char* const kShiftHelpText =
    "■変差線とは\n"
    "周期彗星の回帰を予報するとき、予報位置の誤差はおもに近日点通過時刻Tのずれとして現れます。"
    "Tを前後にずらした軌道で対象日時の位置を計算し、それを結んだ線が変差線です。"
    "天体は予報位置のまわりではなく、この線に沿って見つかることが多くなります。\n\n"
    "■T±と刻み\n"
    "T±には、Tの不確かさの見積もりの3倍から5倍ほどを入れてください。刻みはTをずらす間隔(日)です。"
    "点が401を超えるときは、刻みを倍にして範囲全体が収まるようにします。\n\n"
    "■視野\n"
    "視野(分)の円を図に破線で描きます。変差線のどこまでが一度の撮影で覆えるかの目安にしてください。\n\n"
    "■表の見かた\n"
    "ΔTはTのずれ(日)、離角と位置角(PA)は予報位置(ΔT=0)から測ったものです。"
    "m1は光度パラメータがあるときの全光度です。\n\n"
    "■バイサラ軌道から開いたとき\n"
    "バイサラ軌道計算の画面から開くと、同じ画面で距離変差線(地心距離を仮定した軌道の族)を表示します。"
    "その見かたは、その画面から開いたときの説明をご覧ください。\n";

const char* const kFamilyHelpTitle = "距離変差線の見かた";
const char* const kFamilyHelpText =
    "■距離変差線とは\n"
    "発見直後の天体は地心距離がわからないため、距離を0.1AUずつ仮定したバイサラ軌道の族を求め、"
    "対象日時のそれぞれの位置を結んで線にしています。天体はこの線の近くで見つかります。\n\n"
    "■点と色\n"
    "青い点がそれぞれの候補で、添えた数値は仮定した地心距離(AU)です。橙の点は最良の候補です。\n\n"
    "■使う入力\n"
    "この表示では対象日時と視野だけが使われ、T±と刻みは使われません。"
    "対象日時は、はじめは最後の観測の翌日になっています。表にm1の列はありません。\n\n"
    "■図の操作\n"
    "視野の円は図の高さの3分の1の大きさで描きます。マウスのホイールか右下の[+][−]ボタンで拡大・縮小できます。\n\n"
    "■表の見かた\n"
    "離角と位置角(PA)は最良の候補の位置から測ったものです。\n";

// The sky position at t of an orbit with perihelion time T; false when it
// cannot be computed (q <= 0, no solution, no distance).
bool PositionAt(double T, double q, double e, const double P[3], const double Q[3], double t, const double sun[3],
                double& ra, double& dec, double& delta, double& r) {
  // The negated test also rejects a NaN q.
  if (!(q > 0)) return false;
  double nu = 0;
  // A nonzero return is a failure; the true anomaly nu is not used here.
  if (TwoBodyGeocentricPosition(T, q, e, P, Q, t, sun, ra, dec, delta, r, nu) != 0) return false;
  // Zero distances and non-finite angles are refused, so no NaN reaches the table or the chart.
  return delta > 0 && r > 0 && std::isfinite(ra) && std::isfinite(dec);
}

// An edit as a number: empty text, text and values that are not finite give 0.
double ReadNumberText(const std::string& text) {
  // Non-finite values become 0, which the callers treat as a missing date part or as a default.
  const double v = StringToDouble(text);
  return std::isfinite(v) ? v : 0.0;
}

// The T shifts from -s to +s: the grid of the step, with the shift 0 always
// among them (a grid point within a millionth of a step of it becomes it).
std::vector<double> ShiftGrid(double s, double step) {
  std::vector<double> shifts;
  bool bZero = false;
  for (int i = 0;; ++i) {
    // Each shift is computed from i * step rather than summed, so rounding does not drift along
    // the grid. The half-step slack in the break lets the end point +s through despite rounding.
    double dT = -s + i * step;
    if (dT > s + step / 2) break;
    // Snapping to exactly 0 lets ComputeShifts find the nominal point with dT == 0.
    if (std::fabs(dT) < step * 1e-6) {
      dT = 0;
      bZero = true;
    }
    shifts.push_back(dT);
  }
  // For example, s = 5 and step = 2 give -5, -3, -1, 1, 3, 5 with no zero. upper_bound puts 0
  // after -1, which keeps the seven shifts ascending.
  if (!bZero) shifts.insert(std::upper_bound(shifts.begin(), shifts.end(), 0.0), 0.0);
  return shifts;
}

}  // namespace

std::string SearchRangePositionText(double raRad, double decRad) {
  // fmod keeps the sign of a negative RA, so 24 is added back.
  double hours = std::fmod(raRad * kDegPerRad / 15.0, 24.0);
  if (hours < 0) hours += 24.0;
  int rh = 0, rm = 0, dd = 0, dm = 0;
  double rs = 0, ds = 0;
  SplitSexagesimal(hours, 1, rh, rm, rs);
  SplitSexagesimal(std::fabs(decRad) * kDegPerRad, 0, dd, dm, ds);
  // rh % 24 prints a rounding carry up to 24 h as 00. The sign comes from decRad because the
  // degrees are split from the absolute value, so -0.5° keeps its minus.
  return FormatC("%02d %02d %04.1f  %c%02d %02d %02.0f", rh % 24, rm, rs, decRad < 0 ? '-' : '+', dd, dm, ds);
}

// ---- feeders ----

void CSearchRangeDlg::SetObject(const std::string& name, const OrbitElements& orbit, double H, double K) {
  // Mode 0 drops any family and resets the zoom. The orbit counts as valid only for q > 0.
  m_strName = std::string(TrimSpace(name));
  SetElements(orbit);
  m_dH = H;
  m_dSlope = K;
  m_bValid = orbit.q > 0 ? 1 : 0;
  m_nMode = 0;
  m_nFamily = 0;
  m_aFamily.clear();
  m_dZoom = 1.0;
  if (HasWindow()) Compute();
}

void CSearchRangeDlg::WithdrawObject(const std::string& name) {
  // Only a valid mode-0 object of the same trimmed name is withdrawn; any other call is ignored.
  if (m_nMode != 0 || !m_bValid || m_strName != TrimSpace(name)) return;
  m_bValid = 0;
  // The table was the withdrawn orbit's: a copy of it would pass for the object's.
  m_strTable.clear();
  m_aPoints.clear();
  m_nPoints = 0;
  m_nNominal = -1;
  if (HasWindow()) Compute();
}

void CSearchRangeDlg::SetVaisalaFamily(const SearchRangeFamily& family) {
  m_strName = std::string(TrimSpace(family.m_strName));
  // The copy is capped at kMaxFamily candidates.
  const size_t n = std::min(family.m_family.size(), static_cast<size_t>(SearchRangeFamily::kMaxFamily));
  m_aFamily.assign(family.m_family.begin(), family.m_family.begin() + static_cast<long>(n));
  m_nFamily = static_cast<int>(n);
  // The best index refers to the copied candidates only.
  m_nBest = family.m_nBest >= 0 && family.m_nBest < m_nFamily ? family.m_nBest : 0;
  m_nMode = 1;
  m_bValid = m_nFamily > 0 ? 1 : 0;
  m_dH = 0;
  m_dZoom = 1.0;
  m_dSlope = 10.0;
  if (!HasWindow()) return;
  // The date edits are overwritten only when the family carries a month; otherwise the user's date
  // stays.
  if (family.m_nMonth > 0) {
    SetItemText(kRangeYear, FormatC("%d", family.m_nYear));
    SetItemText(kRangeMonth, FormatC("%d", family.m_nMonth));
    SetItemText(kRangeDay, FormatC("%d", family.m_nDay));
  }
  Compute();
}

void CSearchRangeDlg::SetVaisalaFamily(const std::string& name, const VaisalaCandidate* family, int count, int best,
                                       double lastObsTT) {
  SetVaisalaFamily(MakeSearchRangeFamily(name, family, count, best, lastObsTT));
}

// ---- controls ----

void CSearchRangeDlg::OnInitDialog() {
  int year = 0, month = 0, day = 0;
  Today(year, month, day);
  SetItemText(kRangeYear, FormatC("%d", year));
  SetItemText(kRangeMonth, FormatC("%d", month));
  SetItemText(kRangeDay, FormatC("%d", day));
  SetItemText(kRangeHalfSpan, "5");
  SetItemText(kRangeStep, "1");
  SetItemText(kRangeFov, "60");
}

void CSearchRangeDlg::Today(int& year, int& month, int& day) const {
  year = month = day = 0;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // On failure all three parts stay 0, so a later Compute reports the missing date.
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return;
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
}

std::string CSearchRangeDlg::HelpTitle() const { return m_nMode == 1 ? kFamilyHelpTitle : kShiftHelpTitle; }

const char* CSearchRangeDlg::HelpText() const { return m_nMode == 1 ? kFamilyHelpText : kShiftHelpText; }

// ---- the computation ----

void CSearchRangeDlg::ShowMessage(const char* text) { SetItemText(kRangeTable, text); }

namespace {

std::string DayText(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jd, y, m, d);
  return FormatC("%d/%d/%d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

// Why the planetary file gives no Sun for the date (none open, or the date
// outside it), or empty. Without the Sun the places would be heliocentric
// ones printed as the sky's.
std::string PlanetaryFileRefusal(double jd) {
  // The negated range test also refuses an empty or NaN range of the file.
  if (!g_pJplEph || !g_pJplEph->IsOpen() || !(g_dJplEnd > g_dJplStart))
    return "惑星暦ファイルが開かれていないため、太陽の位置が求められず、位置を計算できません。"
           "惑星暦ファイルを設定してください。";
  // Both ends are inclusive; an empty result means the Sun can be taken for jd.
  if (jd >= g_dJplStart && jd <= g_dJplEnd) return {};
  return "対象日時が惑星暦ファイルの範囲(" + DayText(g_dJplStart) + "～" + DayText(g_dJplEnd) +
         ")を外れているため、位置を計算できません。";
}

} // namespace

void CSearchRangeDlg::Compute() {
  // The points are cleared first, so any message that follows leaves an empty chart.
  m_aPoints.clear();
  m_nPoints = 0;
  m_nNominal = -1;
  const double year = ReadNumberText(GetItemText(kRangeYear));
  const double month = ReadNumberText(GetItemText(kRangeMonth));
  const double day = ReadNumberText(GetItemText(kRangeDay));
  // Negative entries count as their magnitude. Zeros are replaced by the defaults in
  // ComputeShifts.
  const double s = std::fabs(ReadNumberText(GetItemText(kRangeHalfSpan)));
  const double step = std::fabs(ReadNumberText(GetItemText(kRangeStep)));
  m_dFovArcmin = std::fabs(ReadNumberText(GetItemText(kRangeFov)));
  // A year, month or day of 0, including unreadable text, counts as no date.
  if (!m_bValid)
    ShowMessage(kRangeNoOrbit);
  else if (year == 0 || month == 0 || day == 0)
    ShowMessage(kRangeNoDate);
  else if (const std::string refusal = PlanetaryFileRefusal(CalendarToJd(year, month, day)); !refusal.empty())
    SetItemText(kRangeTable, refusal);
  else if (m_nMode == 1)
    ComputeFamily(CalendarToJd(year, month, day));
  else
    ComputeShifts(CalendarToJd(year, month, day), s, step);
  // The window is repainted on every path, messages included.
  InvalidateAll();
}

CSearchRangeDlg::MagnitudeLaw CSearchRangeDlg::LawForTable() const {
  const MagnitudeLaw handed{m_dH, m_dSlope, 0};
  // A nonzero H handed over wins. Otherwise the magnitude curve's law is asked for. With no curve,
  // or no law for the name, the handed law with H 0 is returned, so m1 shows --.-.
  if (m_dH != 0) return handed;
  // Without a magnitude handed over (the orbit-determination view hands none,
  // a list none for an asteroid), the law the magnitude curve holds for the
  // object.
  MagnitudeLaw fitted;
  const MagCurveSink* curve = ToolSinks().MagCurve();
  return curve && curve->LawOf(m_strName, fitted.H, fitted.slope, fitted.bAsteroid) ? fitted : handed;
}

double CSearchRangeDlg::LawMagnitude(const MagnitudeLaw& law, double r, double delta, double sunDist) {
  // The comet law is H + 5 log Δ + slope · log r.
  if (!law.bAsteroid) return law.H + 5 * std::log10(delta) + law.slope * std::log10(r);
  // Phase angle by the law of cosines over r, Δ and the Sun–Earth distance, clamped against
  // rounding. For example, r = Δ = sunDist = 1 gives c = 0.5, a phase of 60°.
  const double c = std::clamp((r * r + delta * delta - sunDist * sunDist) / (2 * r * delta), -1.0, 1.0);
  const double phaseDeg = std::acos(c) * kDegPerRad;
  return law.H - 2.5 * std::log10((1 - law.slope) * PhaseFunction1(phaseDeg) + law.slope * PhaseFunction2(phaseDeg)) +
         5 * std::log10(r * delta);
}

void CSearchRangeDlg::ComputeShifts(double t, double s, double step) {
  // The defaults match the first texts OnInitDialog writes.
  if (s <= 0) s = 5;
  if (step <= 0) step = 1;
  // Twice a half range near the largest double is infinite: the step would
  // double to infinity and the grid never end.
  s = std::min(s, kMaxHalfSpanDays);
  while (1 + std::trunc(2 * s / step) > kMaxPoints) step *= 2;

  double P[3], Q[3], sun[3], sunOfDate[3], lambda = 0, beta = 0, dist = 0;
  // The orientation and the Sun are computed once; only T changes between shifts.
  OrbitOrientationVectors(m_dPeri, m_dNode, m_dIncl, P, Q);
  GeocentricSun(t, sun, sunOfDate, lambda, beta, dist);
  double ra0 = 0, dec0 = 0, delta = 0, r = 0;
  // The unshifted position is the reference of every separation and angle, so without it there is
  // no table.
  if (!PositionAt(m_dT, m_dQ, m_dE, P, Q, t, sun, ra0, dec0, delta, r)) {
    ShowMessage(kRangeNoPosition);
    return;
  }

  double ty = 0, tm = 0, td = 0;
  JdToCalendarForDecimals(m_dT, 5, ty, tm, td);
  std::string table = FormatC("捜索範囲(変差線)  %s\r\n", m_strName.c_str());
  table += FormatC("対象日時: %s/%s", GetItemText(kRangeYear).c_str(), GetItemText(kRangeMonth).c_str());
  table += FormatC("/%s TT   T=%s  q=%.5f  e=%.5f\r\n", GetItemText(kRangeDay).c_str(),
                   FormatC("%d/%d/%.5f", static_cast<int>(ty), static_cast<int>(tm), td).c_str(), m_dQ, m_dE);
  table += "  ΔT日    R.A. (2000.0) Decl.       離角′   PA°    m1\r\n";

  const MagnitudeLaw law = LawForTable();
  for (const double dT : ShiftGrid(s, step)) {
    // This cap covers the one extra shift ShiftGrid can insert for zero.
    if (m_nPoints >= kMaxPoints) break;
    double ra = 0, dec = 0;
    // Shifts without a position are skipped, so m_aPoints can be shorter than the grid.
    if (!PositionAt(m_dT + dT, m_dQ, m_dE, P, Q, t, sun, ra, dec, delta, r)) continue;
    double m1 = 99.9;
    // m1 stays 99.9 without H and is floored at -10. The table prints any value of 99 or more as
    // --.-.
    if (law.H != 0) m1 = std::max(-10.0, LawMagnitude(law, r, delta, dist));
    // The exact comparison works because ShiftGrid snaps the nominal shift to exactly 0.
    const bool bNominal = dT == 0;
    if (bNominal) m_nNominal = m_nPoints;
    m_aPoints.push_back({dT, ra, dec, m1});
    ++m_nPoints;
    const std::string pos = SearchRangePositionText(ra, dec);
    if (bNominal) {
      table += FormatC("%+7.2f  %s      0.0    ---", dT, pos.c_str());
    } else {
      double pa = 0, sep = 0;
      PositionAngleAndSeparation(ra0, dec0, ra, dec, pa, sep);
      // The separation is converted from radians to arcminutes, and the position angle to degrees.
      table += FormatC("%+7.2f  %s  %7.1f  %5.1f", dT, pos.c_str(), sep * kDegPerRad * 60, pa * kDegPerRad);
    }
    table += m1 < 99 ? FormatC("  %5.1f", m1) : std::string("   --.-");
    if (bNominal) table += "  ←予報位置";
    table += "\r\n";
  }
  // The table is kept for the copy buttons.
  m_strTable = table;
  SetItemText(kRangeTable, table);
}

void CSearchRangeDlg::ComputeFamily(double t) {
  double sun[3], sunOfDate[3], lambda = 0, beta = 0, dist = 0;
  GeocentricSun(t, sun, sunOfDate, lambda, beta, dist);
  // Each candidate has its own orientation, so P and Q are built per call while the Sun is shared.
  auto position = [&](const VaisalaCandidate& c, double& ra, double& dec) {
    double P[3], Q[3], delta = 0, r = 0;
    OrbitOrientationVectors(c.peri, c.node, c.incl, P, Q);
    return PositionAt(c.T, c.q, c.e, P, Q, t, sun, ra, dec, delta, r);
  };
  double ra0 = 0, dec0 = 0;
  // The best candidate is the reference, so it must have a position.
  if (m_nFamily <= 0 || m_nBest < 0 || m_nBest >= m_nFamily || !position(m_aFamily[m_nBest], ra0, dec0)) {
    ShowMessage(kRangeNoFamily);
    return;
  }

  std::string table = FormatC("捜索範囲(距離変差線)  %s\r\n", m_strName.c_str());
  table += FormatC("対象日時: %s/%s", GetItemText(kRangeYear).c_str(), GetItemText(kRangeMonth).c_str());
  table += FormatC("/%s TT   バイサラ軌道の候補 %d個(地心距離を仮定した軌道の族)\r\n",
                   GetItemText(kRangeDay).c_str(), m_nFamily);
  table += "  Δ(AU)   R.A. (2000.0) Decl.       離角′   PA°\r\n";

  for (int i = 0; i < m_nFamily && m_nPoints < kMaxPoints; ++i) {
    const VaisalaCandidate& c = m_aFamily[i];
    double ra = 0, dec = 0;
    if (!position(c, ra, dec)) continue;
    // m_nNominal indexes m_aPoints, not m_aFamily, since skipped candidates shift the positions.
    if (i == m_nBest) m_nNominal = m_nPoints;
    // The label is the assumed geocentric distance; this mode has no magnitude.
    m_aPoints.push_back({c.dDelta, ra, dec, 99.9});
    ++m_nPoints;
    const std::string pos = SearchRangePositionText(ra, dec);
    if (i == m_nBest) {
      table += FormatC("%7.2f  %s      0.0    ---  ←最良の候補\r\n", c.dDelta, pos.c_str());
    } else {
      double pa = 0, sep = 0;
      PositionAngleAndSeparation(ra0, dec0, ra, dec, pa, sep);
      table += FormatC("%7.2f  %s  %7.1f  %5.1f\r\n", c.dDelta, pos.c_str(), sep * kDegPerRad * 60,
                       pa * kDegPerRad);
    }
  }
  m_strTable = table;
  SetItemText(kRangeTable, table);
}
