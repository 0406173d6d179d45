// The plot band of the magnitude curve: title, observed magnitudes against
// time, the law as a curve, perihelion, oppositions or earlier perihelia,
// today and the curve's drag handles; the law formula as rich text.
#include <algorithm>
#include <cmath>
#include <vector>

#include "astro/frames.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "views/mag_curve.h"
#include "views/mag_point_runs.h"

namespace {

// Magnitudes at or below this make a law segment dashed in DrawSampledLaw, and the nucleus curve
// is raised to it, so its clamped stretches are the dashed ones.
constexpr double kMagFloor = -10;
// Left edge of the plot area in pixels; the magnitude numbers are drawn at x = 4, to the left of
// it, and the title starts at the same x of 50.
constexpr double kPlotLeft = 50;

constexpr uint32_t kBandColour = 0xFF14141E;
constexpr uint32_t kTitleColour = 0xFFDCDCDC;
constexpr uint32_t kLabelColour = 0xFF969696;
constexpr uint32_t kEventDateColour = 0xFF82DC96;
constexpr uint32_t kTotalColour = 0xFF00D0AD;
constexpr uint32_t kOtherColour = 0xFFFFEB8C;
constexpr uint32_t kAxisColour = 0xFF787878;
constexpr uint32_t kCurveColour = 0xFF5AC8FF;
constexpr uint32_t kManualCurveColour = 0xFFEB6238;
constexpr uint32_t kPerihelionColour = 0xFFFF8C8C;
constexpr uint32_t kEventColour = 0xDC6ED282;  // alpha 220
constexpr uint32_t kTodayColour = 0xFF78C878;
constexpr uint32_t kTodayTextColour = 0xFF3C963C;
constexpr uint32_t kNucleusColour = 0xFFCD9128;
constexpr uint32_t kHandleColour = 0xFFFFA028;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int y)
{
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int MonthLength(int y, int m)
{
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Expects a month from 1 to 12, as JdToCalendar's month is used; February gets 29 days in a leap
  // year.
  return m == 2 && IsLeapYear(y) ? 29 : days[(m - 1) % 12];
}

// "%d/%d/%d" of the calendar day of a local clock time, its hours dropped.
std::string LocalDateText(double localJd)
{
  double y = 0, m = 0, d = 0;
  JdToCalendar(localJd, y, m, d);
  // The day is floored, not rounded as in PlotDate, so a late evening stays on its own date.
  return FormatC("%d/%d/%d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(std::floor(d)));
}

void FillRect(ISceneCanvas& g, float x, float y, float w, float h, uint32_t argb)
{
  // Corners go clockwise from (x, y), giving a w by h rectangle.
  g.FillPolygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, argb);
}

// A sample is added halfway where the law leaves the straight line between
// two samples by more than this (mag), down to an interval of kFinestSplit
// of the even spacing: a pass near the Earth brightens the object by
// magnitudes in days, between samples months apart.
constexpr double kCurveTolerance = 0.03;
// Example: 121 even samples over 1200 days are 10 days apart, so no interval is split below about
// 0.0098 days, at most ten halvings deep.
constexpr int kFinestSplit = 1024;

// Magnitudes of the law over [t0, t1] at n evenly spaced times, with samples
// added between them where the line would cut the law short; ok[i] says
// whether the geometry held.
void SampleLaw(CMagCurveDlg& c, double t0, double t1, int n, std::vector<double>& t, std::vector<double>& m,
               std::vector<char>& ok)
{
  // The outputs are rebuilt from empty, so t, m and ok always have the same length and index the
  // same samples.
  t.clear();
  m.clear();
  ok.clear();
  // Needs n of at least 2, as the even spacing divides by n − 1.
  const double finest = (t1 - t0) / (n - 1) / kFinestSplit;
  // A failed sample is still appended, with magnitude 0 and ok 0, so the drawer can break the line
  // there instead of losing the time.
  auto add = [&](double ti) {
    double mi = 0;
    const char oki = static_cast<char>(c.ModelMagnitude(ti, mi));
    t.push_back(ti);
    m.push_back(oki ? mi : 0);
    ok.push_back(oki);
  };
  // The samples strictly between (ta, ma) and (tb, mb), in time order.
  auto refine = [&](auto& self, double ta, double ma, double tb, double mb) -> void {
    // This bound keeps the recursion finite even where the law never comes back to a straight
    // line.
    if (tb - ta <= finest)
      return;
    const double tm = (ta + tb) / 2;
    double mm = 0;
    // A failed midpoint ends the split too. Example: ma = 10, mb = 12, mm = 10.5 against the
    // line's 11 is 0.5 off, far over the tolerance, so both halves are split further.
    if (!c.ModelMagnitude(tm, mm) || std::fabs(mm - (ma + mb) / 2) <= kCurveTolerance)
      return;
    // Left half, then the midpoint, then right half: the added samples come out in time order,
    // before the even sample at tb is appended by add.
    self(self, ta, ma, tm, mm);
    add(tm);
    self(self, tm, mm, tb, mb);
  };
  for (int i = 0; i < n; ++i) {
    // Each time comes from its index, not a running sum, so the last sample lands on t1 exactly.
    const double ti = t0 + (t1 - t0) * i / (n - 1);
    // Refinement needs both ends valid; ok.back() is the previous even sample, the last one
    // appended before this iteration.
    if (i > 0 && ok.back()) {
      double mi = 0;
      if (c.ModelMagnitude(ti, mi))
        refine(refine, t.back(), m.back(), ti, mi);
    }
    add(ti);
  }
}
} // namespace

// Rounds the day to the nearest whole one, but never past the month's end: a day of 31.7 in
// January would round to 32 and is floored to 31 instead of rolling into February.
void PlotDate(double jd, int& year, int& month, int& day)
{
  double y = 0, m = 0, d = 0;
  JdToCalendar(jd, y, m, d);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  const int rounded = static_cast<int>(std::floor(d + 0.5));
  day = rounded > MonthLength(year, month) ? static_cast<int>(std::floor(d)) : rounded;
}

std::string PlotDateText(double jd)
{
  int y = 0, m = 0, d = 0;
  PlotDate(jd, y, m, d);
  return FormatC("%d/%d/%d", y, m, d);
}

// ---- geometry and ranges ----

void CMagCurveDlg::GetPlotLayout(int width, int height, MagPlotLayout& L)
{
  // Reset first, so fields the layout does not set, such as bRangesValid and the ranges, start at
  // zero.
  L = MagPlotLayout{};
  L.bHasGroup = ItemRect(kMagParamGroup, L.rcGroup) ? 1 : 0;
  // The band ends 6 px above the parameter group when the dialog has it, otherwise 70 px above the
  // bottom. Example: a group at y = 400 gives a band of 394 and a plot bottom of 374.
  L.dBand = L.bHasGroup ? L.rcGroup.y - 6 : height - 70;
  L.dLeft = kPlotLeft;
  L.dRight = width - 20;
  L.dTop = 30;
  L.dBottom = L.dBand - 20;
}

void CMagCurveDlg::ApplyTimeZoom(double& t0, double& t1) const
{
  // Both bounds replace the span outright, widened to at least 2 days; a single bound moves only
  // its own side, and only if at least 2 days remain. Example: t0 = 100, t1 = 200 and a right
  // bound of 101 are ignored, since 101 is not past 102.
  if (m_bLeftBound && m_bRightBound) {
    t0 = m_dLeftJd;
    t1 = m_dRightJd;
    if (t1 < t0 + 2)
      t1 = t0 + 2;
  } else if (m_bRightBound) {
    if (m_dRightJd > t0 + 2)
      t1 = m_dRightJd;
  } else if (m_bLeftBound) {
    if (m_dLeftJd < t1 - 2)
      t0 = m_dLeftJd;
  }
}

void CMagCurveDlg::ExtendRangeToCurve(double t0, double t1, double& mmin)
{
  // 121 samples over the span; only the bright end is lowered, so the curve's brightest part stays
  // in view, and failed samples are skipped.
  for (int i = 0; i <= 120; ++i) {
    double m = 0;
    if (ModelMagnitude(t0 + (t1 - t0) * i / 120, m) && m < mmin)
      mmin = m;
  }
}

bool CMagCurveDlg::PointRanges(double& t0, double& t1, double& m0, double& m1, bool bCurve)
{
  // Only shown points count, and the time range is built from them, not from the zoom.
  bool bAny = false;
  double tmin = 0, tmax = 0;
  for (const MagCurvePoint& p : m_pPoints) {
    if (!IsShown(p))
      continue;
    if (!bAny) {
      tmin = tmax = p.dJd;
      m0 = m1 = p.dMag;
      bAny = true;
    }
    tmin = std::min(tmin, p.dJd), tmax = std::max(tmax, p.dJd);
    m0 = std::min(m0, p.dMag), m1 = std::max(m1, p.dMag);
  }
  if (!bAny)
    return false;
  // Symmetric about perihelion, reaching the farther shown point plus 8%, at least a day each
  // side. Example: T = 1000 with points from 900 to 1050 gives 100 × 1.08 = 108, so 892 to 1108.
  const double half = std::max(std::max(std::fabs(tmax - m_dT), std::fabs(m_dT - tmin)) * 1.08, 1.0);
  t0 = m_dT - half;
  t1 = m_dT + half;
  // Zoom comes before the curve is sampled, so only the visible span can lower m0.
  ApplyTimeZoom(t0, t1);
  if (bCurve && m_bFitted)
    ExtendRangeToCurve(t0, t1, m0);
  // 15% of the range each side, at least 0.2 mag. Example: 10 to 14 is padded by 0.6 to 9.4 to
  // 14.6.
  const double pad = std::max(0.2, 0.15 * (m1 - m0));
  m0 -= pad;
  m1 += pad;
  // The user's bright limit is taken only if it leaves at least 0.2 mag of range, so m0 stays
  // below m1.
  if (m_bMagMinSet && m_dMagMin < m1 - 0.2)
    m0 = m_dMagMin;
  // The offset is added after the user's limit, so m_dMagMin is read on the unshifted scale.
  m0 += m_dMagOffset;
  m1 += m_dMagOffset;
  return true;
}

int CMagCurveDlg::GetOrbitOnlyRange(double& t0, double& t1, double& m0, double& m1)
{
  if (!m_bHasOrbit || !m_bFitted)
    return 0;
  // Half the orbital period in days, at most a year and at least 30 days; orbits with e ≥ 1 keep
  // 365. Example: q = 1, e = 0.5 gives a = 2, a period of about 2.83 years and a half of about 516
  // days, capped to 365.
  double half = 365;
  if (m_dE < 1) {
    const double a = m_dQ / (1 - m_dE);
    if (a > 0)
      half = std::min(0.5 * std::pow(a, 1.5) * 365.25, 365.0);
  }
  half = std::max(half, 30.0);
  t0 = m_dT - half;
  t1 = m_dT + half;
  ApplyTimeZoom(t0, t1);
  bool bAny = false;
  // The magnitude range comes from 201 samples of the law alone; the caller adds the offset,
  // unlike PointRanges.
  for (int i = 0; i <= 200; ++i) {
    double m = 0;
    if (!ModelMagnitude(t0 + (t1 - t0) * i / 200, m))
      continue;
    m0 = bAny ? std::min(m0, m) : m;
    m1 = bAny ? std::max(m1, m) : m;
    bAny = true;
  }
  if (!bAny)
    return 0;
  const double pad = std::max(0.2, 0.15 * (m1 - m0));
  m0 -= pad;
  m1 += pad;
  if (m_bMagMinSet && m_dMagMin < m1 - 0.2)
    m0 = m_dMagMin;
  return 1;
}

int CMagCurveDlg::GetPlotRanges(int width, int height, MagPlotLayout& L, int bCurve)
{
  GetPlotLayout(width, height, L);
  // With points the plot is scaled to them; without, the orbit and law alone set it.
  if (m_nPoints > 0) {
    L.bRangesValid = PointRanges(L.dTimeMin, L.dTimeMax, L.dMagMin, L.dMagMax, bCurve != 0) ? 1 : 0;
  } else if (GetOrbitOnlyRange(L.dTimeMin, L.dTimeMax, L.dMagMin, L.dMagMax)) {
    // GetOrbitOnlyRange does not apply the offset itself, so it is added here, as DrawPlot also
    // does.
    L.dMagMin += m_dMagOffset;
    L.dMagMax += m_dMagOffset;
    L.bRangesValid = 1;
  }
  return L.bRangesValid;
}

// ---- oppositions ----

void CMagCurveDlg::ComputeOppositions()
{
  // Marked valid before the early returns, so an empty result is kept and DrawEventLines does not
  // recompute it on every paint.
  m_bOppositionsValid = 1;
  m_nOppositions = 0;
  if (!m_bAsteroidLaw || !m_bHasOrbit || !(m_dQ > 0) || m_nPoints == 0)
    return;
  bool bAny = false;
  double tmin = 0, tmax = 0;
  for (const MagCurvePoint& p : m_pPoints)
    if (IsShown(p)) {
      tmin = bAny ? std::min(tmin, p.dJd) : p.dJd;
      tmax = bAny ? std::max(tmax, p.dJd) : p.dJd;
      bAny = true;
    }
  if (!bAny || !(tmax > tmin))
    return;
  // The search runs 1095.75 days past each end of the shown points, so oppositions just outside
  // them are still found when zoomed out.
  const double start = tmin - 1095.75, span = tmax + 1095.75 - start;
  // A sample every 5 days, but never more than 20000: a span of 200000 days is stepped every 10
  // days instead.
  int N = static_cast<int>(std::floor(span / 5)) + 1;
  double step = 5;
  if (N > 20000) {
    N = 20000;
    step = span / 20000;
  }
  double c0 = 0, c1 = 0;
  int valid = 0;  // consecutive valid samples
  // Stops once 256 oppositions are stored.
  for (int i = 0; i <= N && m_nOppositions < 256; ++i) {
    const double t = start + i * step;
    // The positions the curve is drawn from: an Earth approacher's elements
    // alone put its oppositions months away after a close pass.
    double delta = 0, r = 0, R = 0;
    // A failed sample resets the count, so a minimum is never formed from samples on both sides of
    // a gap.
    if (!GeometryAt(t, r, delta, R)) {
      valid = 0;
      continue;
    }
    // By the law of cosines in the Sun–Earth–object triangle this is the cosine of the angle at
    // the Earth between the Sun and the object; it is smallest at opposition.
    const double c2 = (delta * delta + R * R - r * r) / (2 * delta * R);
    // The middle of three consecutive valid samples must be a strict minimum below −0.866, so
    // shallow dips far from opposition are not listed.
    if (valid >= 2 && c0 > c1 && c1 < c2 && c1 < -0.866) {
      const double den = c0 - 2 * c1 + c2;
      // Vertex of the parabola through the three samples, in steps from the middle one. Example:
      // c0 = −0.95, c1 = −0.99, c2 = −0.97 give den = 0.06 and F ≈ 0.17, so about 0.83 days after
      // the middle sample with a 5-day step.
      double F = std::fabs(den) <= 1e-12 ? 0 : 0.5 * (c0 - c2) / den;
      // Clamped so a flat or noisy triple never places the opposition more than one step from the
      // middle sample.
      F = std::clamp(F, -1.0, 1.0);
      m_adOppositions[m_nOppositions++] = t - step + F * step;
    }
    c0 = c1;
    c1 = c2;
    ++valid;
  }
}

// ---- drawing ----

void CMagCurveDlg::DrawDragArrow(ISceneCanvas& g, float x, float y, float h, uint32_t argb)
{
  // The shaft stops 1 px short of each end so it stays inside the two arrowheads, which span the
  // full height h centred on y.
  g.Line({x, y - h / 2 + 1}, {x, y + h / 2 - 1}, ScenePen{argb, 1.6f});
  g.FillPolygon({{x, y - h / 2}, {x - 3.5f, y - h / 2 + 5}, {x + 3.5f, y - h / 2 + 5}}, argb);
  g.FillPolygon({{x, y + h / 2}, {x - 3.5f, y + h / 2 - 5}, {x + 3.5f, y + h / 2 - 5}}, argb);
}

std::vector<CMagCurveDlg::FormulaRun> CMagCurveDlg::FormulaRuns() const
{
  // DrawLawFormula reads these by value: 2 and 3 are subscripts, 1 and 3 italic, so their order
  // matters.
  enum { kRegular, kItalic, kSub, kItalicSub };
  std::vector<FormulaRun> r;
  // The comet form, with the fitted H and slope printed in place of the symbols once a fit exists.
  if (!m_bAsteroidLaw) {
    r = {{"m", kItalic}, {"1", kSub}, {" = ", kRegular}};
    if (m_bFitted)
      r.push_back({FormatC("%.2f", m_dH), kRegular});
    else
      r.insert(r.end(), {{"H", kItalic}, {"1", kSub}});
    r.insert(r.end(), {{" + 5 log", kRegular}, {"10", kSub}, {" ", kRegular}, {"Δ", kItalic}});
    if (m_bFitted)
      r.insert(r.end(), {{m_dSlope < 0 ? " − " : " + ", kRegular}, {FormatC("%.1f", std::fabs(m_dSlope)), kRegular}});
    else
      r.insert(r.end(), {{" + K", kItalic}, {"1", kSub}});
    r.insert(r.end(), {{" log", kRegular}, {"10", kSub}, {" ", kRegular}, {"r", kItalic}});
    return r;
  }
  // The H, G form; G is used twice, in both terms of the bracket.
  const FormulaRun H = m_bFitted ? FormulaRun{FormatC("%.2f", m_dH), kRegular} : FormulaRun{"H", kItalic};
  const FormulaRun G = m_bFitted ? FormulaRun{FormatC("%.2f", m_dSlope), kRegular} : FormulaRun{"G", kItalic};
  return {{"M", kItalic},        {" = ", kRegular},   H,
          {" − 2.5 log", kRegular}, {"10", kSub},     {"[(1−", kRegular},
          G,                     {")", kRegular},     {"Φ", kItalic},
          {"1", kSub},           {"(", kRegular},     {"α", kItalic},
          {") + ", kRegular},    G,                   {"Φ", kItalic},
          {"2", kSub},           {"(", kRegular},     {"α", kItalic},
          {")]", kRegular}};
}

void CMagCurveDlg::DrawLawFormula(ISceneCanvas& g, float left, float top, float width, float height, uint32_t argb)
{
  // Too small a box to hold any readable text, so nothing is drawn.
  if (width < 28 || height < 16)
    return;
  const std::vector<FormulaRun> runs = FormulaRuns();
  auto style = [](const FormulaRun& run, float main, float sub) {
    const bool bSub = run.style >= 2;
    return SerifStyle{bSub ? sub : main, run.style == 1 || run.style == 3};
  };
  float total = 0;
  for (const FormulaRun& run : runs)
    total += g.MeasureSerifText(run.text, style(run, 15, 9.5f));
  if (!(total > 0))
    return;
  // Measured at 15 and 9.5 points, then scaled to fill the width less 4 px margins. Example: width
  // 300 and a measured 200 give a main size of about 21.9; height 30 then allows 22 / 1.45 ≈ 15.2,
  // so main becomes 15.2 and sub about 9.6.
  const float scale = (width - 8) / total;
  float main = 15 * scale, sub = 9.5f * scale;
  const float fit = (height - 8) / 1.45f;
  if (fit > 6 && fit < main) {
    sub = sub * fit / main;
    main = fit;
  }
  // The minimum sizes win over the fit, so tiny boxes may overflow.
  main = std::max(main, 7.0f);
  sub = std::max(sub, 5.0f);
  float x = left + 4;
  const float y = top + (height - main) / 2;
  for (const FormulaRun& run : runs) {
    const SerifStyle s = style(run, main, sub);
    // Subscripts sit 0.42 of the main size lower than the baseline of the main text.
    g.SerifText(run.text, {x, run.style >= 2 ? y + 0.42f * main : y}, s, argb);
    x += g.MeasureSerifText(run.text, s);
  }
}

void CMagCurveDlg::DrawPlot(ISceneCanvas& g, int width, int height, int bCopy)
{
  MagPlotLayout L;
  GetPlotLayout(width, height, L);
  const float band = static_cast<float>(L.dBand);
  FillRect(g, 0, 0, static_cast<float>(width), band, kBandColour);
  // A copy starts the plot lower, leaving room for the formula drawn at y 24 to 54 under the
  // title.
  L.dTop = bCopy ? 64 : 30;

  std::string title = kMagCurveTitle;
  // The alternate title is used only when it is switched on and not empty.
  const std::string& name = m_bShowAltTitle && !m_strAltTitle.empty() ? m_strAltTitle : m_strName;
  if (!name.empty())
    title += "  " + name;
  g.Text(title, {50, 6}, SceneFont::Bold, kTitleColour);
  if (bCopy) {
    DrawLawFormula(g, 50, 24, std::clamp(width - 210.0f, 100.0f, 300.0f), 30, 0xFFC0C0C0);
  } else {
    const ScenePoint size = g.MeasureText(title, SceneFont::Bold);
    // m_rcTitle is updated only on screen; a copy leaves it as it was.
    m_rcTitle = {50, 6, size.x, size.y};
  }
  // Legend swatches in the two point colours used for the comet law's points below.
  if (!m_bAsteroidLaw && !m_bCompare) {
    const float w = static_cast<float>(width);
    g.FillCircle({w - 126, 14}, 8, kTotalColour);
    g.Text("全光度", {w - 118, 8}, SceneFont::Label, kLabelColour);
    g.FillCircle({w - 56, 14}, 8, kOtherColour);
    g.Text("核光度", {w - 48, 8}, SceneFont::Label, kLabelColour);
  }
  // The title is always drawn; the rest needs a plot at least 10 px tall and wider than 60 px.
  if (L.dRight <= 60 || L.dBottom <= L.dTop + 10)
    return;
  if (m_bCompare) {
    DrawApparitionComparison(g, height, L.dLeft, L.dRight, L.dTop, L.dBottom);
    return;
  }

  auto message = [&](const char* text) { g.Text(text, {20, height / 2.0f - 10}, SceneFont::Message, kLabelColour); };
  // Points set the ranges when any exist; otherwise the orbit and law alone, else a message in
  // place of the plot.
  if (m_nPoints > 0) {
    if (!PointRanges(L.dTimeMin, L.dTimeMax, L.dMagMin, L.dMagMax, true)) {
      message("表示する観測がありません([リジェクトも使う]を入れると表示されます)。");
      return;
    }
  } else if (GetOrbitOnlyRange(L.dTimeMin, L.dTimeMax, L.dMagMin, L.dMagMax)) {
    L.dMagMin += m_dMagOffset;
    L.dMagMax += m_dMagOffset;
  } else {
    message(m_bHasOrbit ? "等級記録のある観測がありません。" : "観測データがありません。");
    return;
  }
  L.bRangesValid = 1;
  DrawTimePlot(g, width, L, bCopy);
}

void CMagCurveDlg::DrawTimePlot(ISceneCanvas& g, int width, const MagPlotLayout& L, int bCopy)
{
  (void)width;
  const float left = static_cast<float>(L.dLeft), right = static_cast<float>(L.dRight);
  const float top = static_cast<float>(L.dTop), bottom = static_cast<float>(L.dBottom);
  const double t0 = L.dTimeMin, t1 = L.dTimeMax, m0 = L.dMagMin, m1 = L.dMagMax;
  // Linear maps; m0 is the smaller magnitude, so brighter values are drawn higher.
  auto X = [&](double t) { return static_cast<float>((t - t0) / (t1 - t0) * (L.dRight - L.dLeft) + L.dLeft); };
  auto Y = [&](double m) { return static_cast<float>((m - m0) / (m1 - m0) * (L.dBottom - L.dTop) + L.dTop); };
  const ScenePen axis{kAxisColour, 1};

  g.Line({left, top}, {left, bottom}, axis);
  g.Line({left, bottom}, {right, bottom}, axis);

  // A label on each whole magnitude, or on every even one when that would give more than 10.
  // Example: 5.3 to 18.7 would need 13 labels, so 6, 8 and so on to 18 are drawn.
  double first = std::ceil(m0), step = 1;
  if (std::floor(m1) - first + 1 > 10) {
    first = 2 * std::ceil(m0 / 2);
    step = 2;
  }
  for (double m = first; m <= m1; m += step)
    g.Text(FormatC("%.1f", m), {4, Y(m) - 6}, SceneFont::Label, kLabelColour);
  // The axis's title, over its numbers.
  g.Text("等級", {4, top - g.MeasureText("等級", SceneFont::Label).y - 2}, SceneFont::Label, kLabelColour);

  // The dates under the time axis, the perihelion's and today's first: one
  // that would run into a date already written is left out.
  std::vector<SceneRect> dates;
  // Labels are placed in call order, so earlier ones win: perihelion, then today, then the two
  // ends.
  auto dateLabel = [&](const std::string& text, float x, uint32_t argb) {
    const ScenePoint size = g.MeasureText(text, SceneFont::Label);
    const SceneRect r{x, bottom + 4, size.x, size.y};
    for (const SceneRect& d : dates)
      if (d.Overlaps(r, 6))
        return;
    dates.push_back(r);
    g.Text(text, {x, bottom + 4}, SceneFont::Label, argb);
  };
  auto centred = [&](const std::string& text, float x) { return x - g.MeasureText(text, SceneFont::Label).x / 2; };

  // The event dates at the top keep off the words at the perihelion's and today's lines.
  std::vector<SceneRect> words;
  // Records where the perihelion word (right of its line) and today's word (left of its line) will
  // go, before DrawEventLines places its dates.
  auto word = [&](const char* text, float x, bool bLeftOfX) {
    const ScenePoint size = g.MeasureText(text, SceneFont::Label);
    words.push_back({bLeftOfX ? x - 2 - size.x : x + 2, top, size.x, size.y});
  };
  // Now on the axis's TT; its date is the local calendar's.
  const double today = DeltaT(kDeltaTUtToTt, UtcNowJd());
  const bool bToday = today >= t0 && today <= t1;
  // Today's word is pushed last, so words.back() below is its rectangle.
  if (m_bHasOrbit)
    word("近日点", X(m_dT), false);
  if (bToday)
    word("今日", X(today), true);

  if (m_bHasOrbit) {
    const float x = X(m_dT);
    // The third pen field dashes the perihelion line, as in DrawSampledLaw.
    g.Line({x, top}, {x, bottom}, ScenePen{kPerihelionColour, 1, true});
    g.Text("近日点", {x + 2, top}, SceneFont::Label, kLabelColour);
    const std::string date = PlotDateText(m_dT);
    dateLabel(date, centred(date, x), kLabelColour);
  }

  DrawEventLines(g, L, words);

  if (bToday) {
    const float x = X(today);
    g.Line({x, top}, {x, bottom}, ScenePen{kTodayColour, 1});
    g.Text("今日", {words.back().x, top}, SceneFont::Label, kTodayTextColour);
    const std::string date = LocalDateText(LocalNowJd());
    dateLabel(date, centred(date, x), kTodayTextColour);
  }

  const double span = t1 - t0;
  // The end dates are read 2% inside the span; the right one keeps at least 55 px from the right
  // edge.
  dateLabel(PlotDateText(t0 + 0.02 * span), left, kLabelColour);
  const std::string end = PlotDateText(t1 - 0.02 * span);
  dateLabel(end, std::min(right - 55, right - g.MeasureText(end, SceneFont::Label).x), kLabelColour);

  if (m_bShowObservations) {
    // Points outside the visible time or magnitude range are skipped, not clipped at the edges.
    const double lo = std::min(m0, m1), hi = std::max(m0, m1);
    MagPointRuns runs(g);
    for (const MagCurvePoint& p : m_pPoints) {
      if (!IsShown(p) || p.dJd < t0 || p.dJd > t1 || p.dMag < lo || p.dMag > hi)
        continue;
      // Total-magnitude points get their own colour only under the comet law.
      runs.Add({X(p.dJd), Y(p.dMag)}, p.bTotal && !m_bAsteroidLaw ? kTotalColour : kOtherColour, TakesPart(p));
    }
  }

  if (m_bFitted && m_bHasOrbit && m_dQ > 0)
    DrawLawCurve(g, L);
  // The nucleus curve appears only in developer mode and only for the comet law.
  if (TheApp().m_bDeveloper && !m_bAsteroidLaw && m_bHasOrbit && m_dQ > 0)
    DrawNucleusCurve(g, L);
  // Drag handles are left out of copies.
  if (!bCopy && m_bFitted && m_bHasOrbit && m_dQ > 0)
    DrawHandles(g, L);
}

void CMagCurveDlg::DrawEventLines(ISceneCanvas& g, const MagPlotLayout& L, const std::vector<SceneRect>& keepOff)
{
  const double t0 = L.dTimeMin, t1 = L.dTimeMax;
  std::vector<double> events;
  // Asteroid law: oppositions, recomputed only when marked invalid; comet law: known perihelia and
  // their repeats by period.
  if (m_bAsteroidLaw) {
    if (!m_bOppositionsValid)
      ComputeOppositions();
    for (int i = 0; i < m_nOppositions; ++i)
      if (m_adOppositions[i] >= t0 && m_adOppositions[i] <= t1)
        events.push_back(m_adOppositions[i]);
  } else if (m_bHasOrbit && m_bApparitionsValid && m_nApparitions > 0) {
    auto add = [&](double t) {
      // Perihelia within half a day of the current one are skipped, since it has its own line.
      if (t >= t0 && t <= t1 && std::fabs(t - m_dT) > 0.5 && events.size() < 64)
        events.push_back(t);
    };
    for (int i = 0; i < m_nApparitions; ++i)
      add(m_apparitions[i].dT);
    // m_nApparitions > 0 is checked above, so both rows exist.
    const ApparitionEntry& last = m_apparitions[m_nApparitions - 1];
    const ApparitionEntry& firstRow = m_apparitions[0];
    // Repeats forward from the last row and backward from the first, up to 64 each, while within
    // the span.
    if (last.dPeriod > 0)
      for (int k = 1; k <= 64 && last.dT + k * last.dPeriod <= t1; ++k)
        add(last.dT + k * last.dPeriod);
    if (firstRow.dPeriod > 0)
      for (int k = 1; k <= 64 && firstRow.dT - k * firstRow.dPeriod >= t0; ++k)
        add(firstRow.dT - k * firstRow.dPeriod);
  }
  // The comet branch caps itself at 64; oppositions can reach 256 and are cut here.
  if (events.size() > 64)
    events.resize(64);
  std::sort(events.begin(), events.end());

  const float top = static_cast<float>(L.dTop), bottom = static_cast<float>(L.dBottom);
  const float left = static_cast<float>(L.dLeft), right = static_cast<float>(L.dRight);
  // Right end of the last date written in each of the two rows.
  float rowEnd[2] = {-1e9f, -1e9f};
  // The second row lies a line of the label's face below the first.
  const float rowStep = std::max(13.0f, g.MeasureText("0", SceneFont::Label).y);
  for (double t : events) {
    const float x = static_cast<float>((t - t0) / (t1 - t0) * (L.dRight - L.dLeft) + L.dLeft);
    g.Line({x, top}, {x, bottom}, ScenePen{kEventColour, 1, false, true});
    const std::string date = PlotDateText(t);
    const float w = g.MeasureText(date, SceneFont::Label).x;
    // The label is kept inside the plot's left and right edges.
    float lx = std::max(x - w / 2, left);
    if (lx + w > right)
      lx = right - w;
    // A date goes in the first row where it clears the words and lies 6 px past that row's last
    // date; if neither row fits, only its line is drawn.
    for (int row = 0; row < 2; ++row) {
      const SceneRect r{lx, top + 1 + rowStep * row, w, rowStep};
      if (std::any_of(keepOff.begin(), keepOff.end(), [&](const SceneRect& k) { return k.Overlaps(r, 2); }))
        continue;
      if (rowEnd[row] + 6 <= lx) {
        g.Text(date, {lx, top + 1 + rowStep * row}, SceneFont::Label, kEventDateColour);
        rowEnd[row] = lx + w;
        break;
      }
    }
  }
}

namespace {

// Joins the samples inside [m0, m1]; a failed or outside sample breaks the
// line, a segment touching the floor is dashed.
void DrawSampledLaw(ISceneCanvas& g, const std::vector<double>& t, const std::vector<double>& m,
                    const std::vector<char>& ok, const MagPlotLayout& L, uint32_t argb, float width, bool bAllDashed)
{
  const double lo = std::min(L.dMagMin, L.dMagMax), hi = std::max(L.dMagMin, L.dMagMax);
  auto X = [&](double v) {
    return static_cast<float>((v - L.dTimeMin) / (L.dTimeMax - L.dTimeMin) * (L.dRight - L.dLeft) + L.dLeft);
  };
  auto Y = [&](double v) {
    return static_cast<float>((v - L.dMagMin) / (L.dMagMax - L.dMagMin) * (L.dBottom - L.dTop) + L.dTop);
  };
  // A segment is drawn only when both its samples held and lie inside the magnitude range.
  auto inside = [&](size_t i) { return ok[i] && m[i] >= lo && m[i] <= hi; };
  std::vector<ScenePoint> run;
  bool bRunDashed = false;
  auto flush = [&] {
    if (run.size() >= 2)
      g.Polyline(run, ScenePen{argb, width, bRunDashed || bAllDashed});
    run.clear();
  };
  // Runs are split where the dash state changes, so each polyline has one pen; a joined segment
  // shares its first point with the run.
  for (size_t i = 1; i < t.size(); ++i) {
    if (!inside(i - 1) || !inside(i)) {
      flush();
      continue;
    }
    const bool bDashed = m[i - 1] <= kMagFloor || m[i] <= kMagFloor;
    if (!run.empty() && bDashed != bRunDashed)
      flush();
    if (run.empty()) {
      bRunDashed = bDashed;
      run.push_back({X(t[i - 1]), Y(m[i - 1])});
    }
    run.push_back({X(t[i]), Y(m[i])});
  }
  flush();
}

} // namespace

void CMagCurveDlg::DrawLawCurve(ISceneCanvas& g, const MagPlotLayout& L)
{
  std::vector<double> t, m;
  std::vector<char> ok;
  // About one even sample per 2 px of width, at least 121: an 800 px plot gives 400.
  SampleLaw(*this, L.dTimeMin, L.dTimeMax, std::max(121, static_cast<int>((L.dRight - L.dLeft) / 2)), t, m, ok);
  DrawSampledLaw(g, t, m, ok, L, m_bManual ? kManualCurveColour : kCurveColour, 2, false);
}

void CMagCurveDlg::DrawNucleusCurve(ISceneCanvas& g, const MagPlotLayout& L)
{
  double H2 = 0, K2 = 0;
  int bK2 = 0, count = 0;
  if (!FitNucleusMagnitudes(H2, K2, bK2, count))
    return;
  // The nucleus curve is not refined: 121 even samples, each from GeometryAt.
  std::vector<double> t(121), m(121, 0);
  std::vector<char> ok(121, 0);
  const double lo = std::min(L.dMagMin, L.dMagMax), hi = std::max(L.dMagMin, L.dMagMax);
  int lastInside = -1;
  for (int i = 0; i < 121; ++i) {
    t[i] = L.dTimeMin + (L.dTimeMax - L.dTimeMin) * i / 120;
    double r = 0, delta = 0, R = 0;
    if (!GeometryAt(t[i], r, delta, R))
      continue;
    // The slope of 5 on log r matches the label; only H2 from the fit is used, and the result is
    // clamped at the floor, where the curve shows dashed.
    m[i] = std::max(H2 + 5 * std::log10(delta) + 5 * std::log10(r), kMagFloor);
    ok[i] = 1;
    if (m[i] >= lo && m[i] <= hi)
      lastInside = i;
  }
  DrawSampledLaw(g, t, m, ok, L, kNucleusColour, 1.5f, true);
  // The label sits up and left of the rightmost sample inside the range.
  if (lastInside >= 0) {
    const float x = static_cast<float>((t[lastInside] - L.dTimeMin) / (L.dTimeMax - L.dTimeMin) *
                                           (L.dRight - L.dLeft) + L.dLeft);
    const float y = static_cast<float>((m[lastInside] - L.dMagMin) / (L.dMagMax - L.dMagMin) *
                                           (L.dBottom - L.dTop) + L.dTop);
    g.Text("核 (K2=5)", {x - 52, y - 16}, SceneFont::Label, kNucleusColour);
  }
}

void CMagCurveDlg::DrawHandles(ISceneCanvas& g, const MagPlotLayout& L)
{
  double mLeft = 0, mRight = 0, mPeri = 0;
  // Any one of the three magnitudes failing hides all handles.
  if (!ModelMagnitude(L.dTimeMin, mLeft) || !ModelMagnitude(L.dTimeMax, mRight) || !ModelMagnitude(m_dT, mPeri))
    return;
  const double lo = std::min(L.dMagMin, L.dMagMax), hi = std::max(L.dMagMin, L.dMagMax);
  auto Y = [&](double v) {
    return static_cast<float>((v - L.dMagMin) / (L.dMagMax - L.dMagMin) * (L.dBottom - L.dTop) + L.dTop);
  };
  const float span = static_cast<float>(L.dTimeMax - L.dTimeMin);
  // A zero span would divide by zero, so the perihelion handle is centred instead.
  const float xPeri = span > 0 ? static_cast<float>((m_dT - L.dTimeMin) / span * (L.dRight - L.dLeft) + L.dLeft)
                               : static_cast<float>((L.dLeft + L.dRight) / 2);
  const struct {
    float x, arrowX;
    double mag;
  } handles[] = {{static_cast<float>(L.dLeft), static_cast<float>(L.dLeft) + 16, mLeft},
                 {static_cast<float>(L.dRight), static_cast<float>(L.dRight) - 16, mRight},
                 {xPeri, xPeri + 16, mPeri}};
  for (const auto& h : handles) {
    // Each handle outside the magnitude range is skipped on its own.
    if (h.mag < lo || h.mag > hi)
      continue;
    const ScenePoint c{h.x, Y(h.mag)};
    g.FillCircle(c, 10, kHandleColour);
    g.StrokeCircle(c, 10, ScenePen{0xFFFFFFFF, 1});
    DrawDragArrow(g, h.arrowX, c.y, 16, kLabelColour);
  }
}
