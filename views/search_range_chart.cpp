// The search range's chart: the line of points on the tangent plane at the
// reference position (east left, north up), the field circle, the scale bar,
// the zoom buttons, and the picture of chart and table that is copied.
#include <algorithm>
#include <cmath>

#include "astro/angle_units.h"
#include "data/text_bytes.h"
#include "platform/numbers.h"
#include "views/search_range.h"

namespace {

// Colours are 32-bit ARGB values handed straight to the canvas calls; the two button fills have a
// top byte below 0xFF, so they are drawn partly see-through over the chart.
constexpr uint32_t kBackground = 0xFF0A0E1E;
constexpr uint32_t kBorder = 0xFF505A6E;
constexpr uint32_t kLight = 0xFFC8CDD7;
constexpr uint32_t kGrey = 0xFF8C91A0;
constexpr uint32_t kLineColour = 0xFF5AC8FF;
constexpr uint32_t kReference = 0xFFFFA028;
constexpr uint32_t kFieldCircle = 0xFF6E788C;
constexpr uint32_t kButtonHot = 0xE6465478;
constexpr uint32_t kButton = 0xBE283046;
constexpr uint32_t kButtonEdge = 0xFF78849B;
constexpr uint32_t kGlyph = 0xFFE1E6F0;
// 0.1 degree: the extent taken for a line that is a single point.
constexpr double kMinExtent = 0.0017453292519943296;
// Pixel step between table lines in the copy image; CopyImageLayout sizes the image with it and
// DrawCopyImage places the lines with it, so both must use the same value.
constexpr int kLineSpacing = 17;

void FillRect(ISceneCanvas& g, const SceneRect& r, uint32_t argb) {
  g.FillPolygon({{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}}, argb);
}

// Callers pass w - 1 and h - 1 so that a one-pixel outline stays inside a w by h area.
void StrokeRect(ISceneCanvas& g, float x, float y, float w, float h, uint32_t argb) {
  g.Polyline({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}, ScenePen{argb, 1});
}

// Offset of a point from the reference on the tangent plane, in radians, before any pixel scaling.
struct TangentOffset {
  double xi = 0, eta = 0;  // rad: east, north
};

// The RA difference is wrapped into [-π, π], so a line crossing 0h is not drawn round the whole
// sky. For example, 0.1 - 6.2 = -6.1 becomes about 0.183. It is then scaled by cos(dec of the
// reference) so that east offsets are true angles at the reference.
TangentOffset OffsetOf(const RangePoint& p, const RangePoint& ref) {
  double dRa = p.dRa - ref.dRa;
  if (dRa > kPi) dRa -= kTwoPi;
  if (dRa < -kPi) dRa += kTwoPi;
  return {dRa * std::cos(ref.dDec), p.dDec - ref.dDec};
}

}  // namespace

// Rounds a length in arcminutes down to a round bar length: whole degrees from 60′, tens from 10′,
// whole arcminutes from 1′, then tens of arcseconds and whole arcseconds. For example, 37.4 gives
// 30, and 0.5 (30″) gives 0.5. Anything under 1″ gives 0, which hides the bar.
double ScaleBarArcmin(double v) {
  if (v >= 60) return 60 * std::floor(v / 60);
  if (v >= 10) return 10 * std::floor(v / 10);
  if (v >= 1) return std::floor(v);
  const double arcsec = 60 * v;
  if (arcsec >= 10) return 10 * std::floor(arcsec / 10) / 60;
  if (arcsec >= 1) return std::floor(arcsec) / 60;
  return 0;
}

// Pixels per radian. When a field is set, the field circle (radius 2·f·k) gets a radius of H/3 at
// zoom 1. Otherwise the point farthest from the nominal one reaches 0.42 of the smaller side; for
// example, W=400, H=300 and a farthest point at 0.01 rad give k = 126/0.01 = 12600. The result is
// 0 when there are no points or the nominal index is out of range.
double CSearchRangeDlg::ChartScale(int W, int H) const {
  if (m_nPoints < 1 || m_nNominal < 0 || m_nNominal >= m_nPoints) return 0;
  const double f = m_dFovArcmin / 60 * kRadPerDeg * 0.5;
  double k = 0;
  if (f > 0) {
    k = (H / 3.0) / (2 * f);
  } else {
    double g = 0;
    for (int j = 0; j < m_nPoints; ++j) {
      const TangentOffset o = OffsetOf(m_aPoints[j], m_aPoints[m_nNominal]);
      g = std::max(g, std::hypot(o.xi, o.eta));
    }
    // Every point lies on the reference, so a fixed extent is used instead of dividing by zero.
    if (g <= 0) g = kMinExtent;
    k = std::min(W, H) * 0.42 / g;
  }
  return k * m_dZoom;
}

// Both buttons are 22-pixel squares, 30 pixels up from the bottom. Button 1 sits 56 pixels from
// the right edge; any other number gets the position of button 2.
SceneRect CSearchRangeDlg::ZoomButtonRect(int button, int W, int H) {
  return {static_cast<float>(W - (button == 1 ? 56 : 30)), static_cast<float>(H - 30), 22, 22};
}

int CSearchRangeDlg::ZoomButtonAt(float x, float y, int W, int H) {
  if (ZoomButtonRect(1, W, H).Contains(x, y)) return 1;
  if (ZoomButtonRect(2, W, H).Contains(x, y)) return 2;
  return 0;
}

// Every zoom change passes through here, so the limits are enforced and the chart is repainted in
// one place.
void CSearchRangeDlg::SetZoom(double zoom) {
  m_dZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  InvalidateChart();
}

// 1.25 and 0.8 are reciprocals, so one click in and one click out return to the same zoom unless a
// limit clipped it. The result tells the caller whether the click landed on a button.
bool CSearchRangeDlg::ClickZoom(float x, float y, int W, int H) {
  const int button = ZoomButtonAt(x, y, W, H);
  if (button == 1) SetZoom(m_dZoom * 1.25);
  if (button == 2) SetZoom(m_dZoom * 0.8);
  return button != 0;
}

// Any notch that is not positive zooms out by the reciprocal of 1.15, so a notch each way cancels.
void CSearchRangeDlg::WheelZoom(int notch) { SetZoom(m_dZoom * (notch > 0 ? 1.15 : 0.8695652173913044)); }

// Repaints only when the highlighted button really changes; the caller learns whether it did.
bool CSearchRangeDlg::SetHotButton(int hot) {
  if (hot == m_nHotButton) return false;
  m_nHotButton = hot;
  InvalidateChart();
  return true;
}

void CSearchRangeDlg::DrawRangeChart(ISceneCanvas& g, int W, int H, bool bButtons) const {
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  FillRect(g, {0, 0, w, h}, kBackground);
  StrokeRect(g, 0, 0, w - 1, h - 1, kBorder);
  // Uses the same validity test as ChartScale, so indexing the nominal point below is always in
  // range.
  if (m_nPoints < 1 || m_nNominal < 0 || m_nNominal >= m_nPoints) {
    g.Text(kRangeEmptyChart, {10, 10}, SceneFont::Small, kGrey);
    return;
  }
  const float cx = static_cast<float>(W / 2), cy = static_cast<float>(H / 2);
  const double k = ChartScale(W, H);
  const double f = m_dFovArcmin / 60 * kRadPerDeg * 0.5;
  if (f > 0) {
    ScenePen dashed{kFieldCircle, 1};
    dashed.dashed = true;
    g.StrokeCircle({cx, cy}, static_cast<float>(2 * f * k), dashed);
    const float at = static_cast<float>(0.72 * f * k);
    g.Text(FormatC("視野 %.0f′", m_dFovArcmin), {cx + at, cy + at}, SceneFont::Label, kGrey);
  }

  const RangePoint& ref = m_aPoints[m_nNominal];
  // With more than 21 points, only every labelEvery-th point gets a label; for example, 50 points
  // give (50+20)/21 = 3, so points 0, 3, 6 and so on.
  const int labelEvery = m_nPoints > 21 ? (m_nPoints + 20) / 21 : 1;
  std::vector<SceneRect> labels;
  ScenePoint prev;
  for (int j = 0; j < m_nPoints; ++j) {
    const TangentOffset o = OffsetOf(m_aPoints[j], ref);
    // Both offsets are subtracted: east is drawn to the left, and north is drawn up on a screen
    // whose y grows downwards.
    const ScenePoint p{static_cast<float>(cx - o.xi * k), static_cast<float>(cy - o.eta * k)};
    if (j > 0) g.Line(prev, p, ScenePen{kLineColour, 2});
    prev = p;
    // The nominal point gets a larger orange dot and never a label.
    if (j == m_nNominal) {
      g.FillCircle(p, 8, kReference);
      continue;
    }
    g.FillCircle(p, 5, kLineColour);
    if (j % labelEvery != 0) continue;
    // Where the line crowds its points (the distances of a family far out
    // stand nearly on one place), a label on another is left out.
    const std::string label = FormatC(m_nMode == 1 ? "%g" : "%+g", m_aPoints[j].dLabel);
    const ScenePoint at{p.x + 4, p.y + 2}, size = g.MeasureText(label, SceneFont::Label);
    const SceneRect box{at.x, at.y, size.x, size.y};
    // A label whose box would overlap one already drawn is dropped, so earlier points win.
    if (std::any_of(labels.begin(), labels.end(), [&](const SceneRect& r) { return r.Overlaps(box, 0); })) continue;
    labels.push_back(box);
    g.Text(label, at, SceneFont::Label, kGrey);
  }

  if (!m_strName.empty()) g.Text(m_strName, {8, 4}, SceneFont::Small, kLight);
  g.Text(m_nMode == 1 ? "点の数値 = 仮定した地心距離(AU)   橙 = 最良の候補"
                      : "点の数値 = 近日点通過時刻Tのずれ(日)   橙 = 名目位置",
         {8, 22}, SceneFont::Label, kGrey);
  g.Text("N", {cx - 4, 4}, SceneFont::Small, kLight);
  g.Text("E", {4, cy - 7}, SceneFont::Small, kLight);

  // Arcminutes spanned by a quarter of the height. For example, H=300 and k=12600 give 75/12600
  // rad ≈ 20.5′, so the bar shows 20′ and is about 73 pixels long.
  const double v = k > 0 ? (H / 4.0) / k * kDegPerRad * 60 : 0;
  const double L = std::isfinite(v) ? ScaleBarArcmin(v) : 0;
  if (L > 0) {
    const float b = static_cast<float>(L / 60 * kRadPerDeg * k);
    g.Line({10, h - 14}, {b + 10, h - 14}, ScenePen{kLight, 2});
    // Bars shorter than 1′ are labelled in arcseconds.
    g.Text(L >= 1 ? FormatC("%.0f′", L) : FormatC("%.0f″", 60 * L), {b + 12, h - 20}, SceneFont::Label, kGrey);
  }

  // The copy image passes false, so the picture has no buttons.
  if (!bButtons) return;
  for (int button = 1; button <= 2; ++button) {
    const SceneRect r = ZoomButtonRect(button, W, H);
    FillRect(g, r, m_nHotButton == button ? kButtonHot : kButton);
    StrokeRect(g, r.x, r.y, r.w - 1, r.h - 1, kButtonEdge);
    const float bx = r.x + static_cast<float>(static_cast<int>(r.w) / 2);
    const float by = r.y + static_cast<float>(static_cast<int>(r.h) / 2);
    // For a 22-pixel button, e is 5: a 10-pixel minus sign, with a vertical stroke added for
    // button 1 to make a plus.
    const float e = static_cast<float>(static_cast<int>(r.w) / 2 - 6);
    g.Line({bx - e, by}, {bx + e, by}, ScenePen{kGlyph, 2});
    if (button == 1) g.Line({bx, by - e}, {bx, by + e}, ScenePen{kGlyph, 2});
  }
  // The zoom factor is shown to the left of the plus button only when it is not close to 1.
  if (m_dZoom < 0.999 || m_dZoom > 1.001) {
    const SceneRect plus = ZoomButtonRect(1, W, H);
    g.Text(FormatC("×%.1f", m_dZoom), {plus.x - 34, plus.y + 4}, SceneFont::Label, kGrey);
  }
}

// Splits the table at each \r or \n and drops empty pieces, so \r\n line ends and blank lines add
// nothing. Width is counted in CP932 bytes at 8 pixels each. For example, 3 lines with 40 bytes at
// most, chartH=300 and chartW≥400 give height 300+51+16 = 367 and width max(400, 340) = 400. With
// a chartH of 0 or less, the layout is returned untouched.
RangeCopyLayout CSearchRangeDlg::CopyImageLayout(int chartW, int chartH) const {
  RangeCopyLayout layout;
  if (chartH <= 0) return layout;
  layout.chartHeight = chartH;
  size_t widest = 0;
  size_t pos = 0;
  while (pos <= m_strTable.size()) {
    size_t end = m_strTable.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = m_strTable.size();
    if (end > pos) {
      layout.lines.push_back(m_strTable.substr(pos, end - pos));
      widest = std::max(widest, Utf8ToCp932Lossy(layout.lines.back()).size());
    }
    pos = end + 1;
  }
  const int n = static_cast<int>(layout.lines.size());
  const int tw = static_cast<int>(widest) * 8;
  layout.height = n < 1 ? chartH : chartH + kLineSpacing * n + 16;
  layout.width = std::min(chartW, std::max(4 * chartH / 3, tw + 20));
  return layout;
}

// Fills the whole image, draws the chart without buttons in the top chartHeight rows, and writes
// the table lines starting 8 pixels below it.
void CSearchRangeDlg::DrawCopyImage(ISceneCanvas& g, const RangeCopyLayout& layout) const {
  if (layout.width <= 0 || layout.height <= 0) return;
  FillRect(g, {0, 0, static_cast<float>(layout.width), static_cast<float>(layout.height)}, kBackground);
  DrawRangeChart(g, layout.width, layout.chartHeight, false);
  for (size_t i = 0; i < layout.lines.size(); ++i)
    g.Text(layout.lines[i], {10, static_cast<float>(layout.chartHeight + 8 + kLineSpacing * static_cast<int>(i))},
           SceneFont::Table, kLight);
}
