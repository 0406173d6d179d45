// The orbit diagram's two scenes, drawn on an ISceneCanvas.
#include <algorithm>

#include "astro/angle_units.h"
#include <cmath>

#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "views/orbit_view.h"

namespace {

constexpr double kSunRadiusAu = 0.0046524726370988385;
constexpr double kHalfMinuteDays = 0.00034722222222222224;
// RecordLabel stops at this many rects, so later labels are drawn but never avoided by others.
constexpr size_t kMaxLabels = 16;

// Colours are ARGB, with alpha in the top byte.
constexpr uint32_t kGrey = 0xFFC8C8C8;
constexpr uint32_t kTitle = 0xFFFF7878;

uint32_t PlanetArgb(const OrbitViewPlanet& p) {
  // An opaque colour built from the planet's three rgb bytes.
  return 0xFF000000u | (uint32_t{p.rgb[0]} << 16) | (uint32_t{p.rgb[1]} << 8) | p.rgb[2];
}

bool PlanetaryFileCovers(double t) {
  // The end of the ephemeris range is excluded.
  return g_pJplEph && g_pJplEph->IsOpen() && t >= g_dJplStart && t < g_dJplEnd;
}

SceneRect TextRect(ISceneCanvas& g, const std::string& text, ScenePoint p, SceneFont font) {
  const ScenePoint size = g.MeasureText(text, font);
  // The rect of text drawn at p, sized by MeasureText, for the overlap tests.
  return {p.x, p.y, size.x, size.y};
}

float Length(ScenePoint a, ScenePoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

ScenePoint Mid(ScenePoint a, ScenePoint b, float dx, float dy) {
  return {(a.x + b.x) * 0.5f + dx, (a.y + b.y) * 0.5f + dy};
}

std::string DateText(double jd) {
  const SceneDateTime d = SceneDateOf(jd);
  return FormatC("%d/%d/%d", d.year, d.month, d.day);
}

} // namespace

void COrbitViewDlg::RecordLabel(const SceneRect& r) {
  if (m_labels.size() < kMaxLabels) m_labels.push_back(r);
}

// The margin widens the test, so labels keep a gap between them.
bool COrbitViewDlg::OverlapsLabel(const SceneRect& r, float margin) const {
  return std::any_of(m_labels.begin(), m_labels.end(), [&](const SceneRect& l) { return l.Overlaps(r, margin); });
}

std::string COrbitViewDlg::TitleText() const {
  return m_bShowAltTitle && !m_strAltTitle.empty() ? m_strAltTitle : m_strName;
}

void COrbitViewDlg::DrawTitle(ISceneCanvas& g, bool bRecord) {
  const std::string title = TitleText();
  if (title.empty()) return;
  const ScenePoint at{8, 8};
  g.Text(title, at, SceneFont::Bold, kTitle);
  const SceneRect r = TextRect(g, title, at, SceneFont::Bold);
  if (bRecord) RecordLabel(r);
  // The title rect is kept once per frame and never while exporting. DrawScene clears the flag
  // only outside a stereo half, so in a pair the left half's rect is the one kept.
  if (!m_bTitleRectValid && !m_bExporting) {
    m_rcTitle = r;
    m_bTitleRectValid = 1;
  }
}

void COrbitViewDlg::DrawScene(ISceneCanvas& g, int width, int height) {
  // Inside a stereo half DrawScene draws a single scene and leaves the title flag as it is.
  if (!m_bDrawingHalf) m_bTitleRectValid = 0;
  if (m_nStereoMode != 0 && !m_bDrawingHalf)
    DrawStereoPair(g, width, height);
  else if (m_bGeocentric)
    DrawGeocentric(g, width, height);
  else
    DrawHeliocentric(g, width, height);
}

void COrbitViewDlg::DrawStereoPair(ISceneCanvas& g, int width, int height) {
  // An odd width gives the right half the extra pixel: 801 splits into 400 and 401.
  const int half = width / 2;
  // Mode 1 and the other modes swap which half gets the smaller azimuth; the two halves differ by
  // 5 units of m_dAzimuth.
  const double d = m_nStereoMode == 1 ? 1 : -1;
  const double kept = m_dAzimuth;
  m_bDrawingHalf = 1;
  g.PushState();
  g.ClipRect({0, 0, static_cast<float>(half), static_cast<float>(height)});
  m_dAzimuth = kept - 2.5 * d;
  DrawScene(g, half, height);
  g.PopState();
  g.PushState();
  g.ClipRect({static_cast<float>(half), 0, static_cast<float>(width - half), static_cast<float>(height)});
  // The right half draws from its own origin, so Project and the label tests work as in a full
  // view.
  g.Translate(static_cast<float>(half), 0);
  m_dAzimuth = kept + 2.5 * d;
  DrawScene(g, width - half, height);
  g.PopState();
  // The azimuth and flag are restored before the divider is drawn across both halves, outside
  // either clip.
  m_dAzimuth = kept;
  m_bDrawingHalf = 0;
  g.Line({static_cast<float>(half), 0}, {static_cast<float>(half), static_cast<float>(height)},
         ScenePen{0x5AA0A0AA, 1, false});
}

void COrbitViewDlg::DrawOrbitCurve(ISceneCanvas& g, int width, int height, const ScenePen& pen,
                                   const ScenePen* below, double q, double e, double peri, double node, double incl,
                                   double limit) {
  if (!(q > 0)) return;
  double P[3], Q[3];
  OrbitOrientationVectors(peri, node, incl, P, Q);
  // p is the semi-latus rectum. An ellipse whose aphelion p/(1 - e) lies within limit is drawn
  // whole; otherwise the anomaly stops where r = limit, at cos v = (p/limit - 1)/e. For q = 1, e =
  // 1 and limit = 4: p = 2, cos v = -0.5, v = ±120°.
  const double p = (1 + e) * q;
  double vMax = kPi;
  if (!(e < 1 && limit >= p / (1 - e))) vMax = std::acos(std::clamp((p / limit - 1) / std::max(e, 1e-9), -1.0, 1.0));
  const double ce = std::cos(kObliquityJ2000Rad), se = std::sin(kObliquityJ2000Rad);
  std::vector<ScenePoint> run;
  const ScenePen* runPen = nullptr;
  auto flush = [&] {
    if (run.size() >= 2 && runPen) g.Polyline(run, *runPen);
    run.clear();
  };
  bool bPrevValid = false;
  double prevHeight = 0;
  ScenePoint prev{};
  for (int k = 0; k <= 256; ++k) {
    // 257 samples, evenly spaced from -vMax to vMax.
    const double v = 2 * vMax * k / 256 - vMax;
    const double r = p / (1 + e * std::cos(v));
    // Points with r ≤ 0 or beyond 1.1 × limit break the line, so no segment joins across them.
    if (r <= 0 || r > 1.1 * limit) {
      flush();
      bPrevValid = false;
      continue;
    }
    double pos[3];
    for (int i = 0; i < 3; ++i) pos[i] = r * (std::cos(v) * P[i] + std::sin(v) * Q[i]);
    // pos is equatorial; rotating it by the J2000 obliquity gives its height above the ecliptic.
    const double h = pos[2] * ce - pos[1] * se;
    const ScenePoint s = Project(pos[0], pos[1], pos[2], width, height);
    if (bPrevValid) {
      // Each segment takes its pen from the mean height of its two ends. A change of pen starts a
      // new run from the previous point, so the line stays unbroken.
      const ScenePen* use = below && (prevHeight + h) * 0.5 < 0 ? below : &pen;
      if (use != runPen) {
        flush();
        runPen = use;
        run.push_back(prev);
      }
      run.push_back(s);
    }
    prev = s;
    prevHeight = h;
    bPrevValid = true;
  }
  flush();
}

void COrbitViewDlg::DrawSun(ISceneCanvas& g, int width, int height) {
  const ScenePoint c = Project(0, 0, 0, width, height);
  const float rs = static_cast<float>(m_dScale * kSunRadiusAu);
  // A Sun under 3 px in radius gets a fixed glow of 18 and 8 px instead.
  if (rs < 3) {
    g.FillCircle(c, 18, 0x46FFE696);
    g.FillCircle(c, 8, 0xFFFFF5C8);
    return;
  }
  g.RadialGradientCircle(c, 6 * rs, 0x46FFF0D7, 0x00FFF0D7);
  g.RadialGradientCircle(c, 2.2f * rs, 0x96FFF8E6, 0x00FFF8E6);
  // The texture is tried only once. A fraction above 0 means it loaded, and it gives the disk's
  // share of the image radius.
  if (!m_bSunImageTried) {
    m_bSunImageTried = 1;
    std::string dir = TheApp().m_szExeDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const double fraction = LoadSunImage(dir + "sun_texture.jpg");
    if (fraction > 0) {
      m_bHasSunImage = 1;
      m_dSunDiskFraction = fraction;
    }
  }
  // When the texture does not draw, the gradient disk below stands in.
  if (m_bHasSunImage && g.SunTexture(c, 0.995f * rs, static_cast<float>(rs / m_dSunDiskFraction))) return;
  g.RadialGradientCircle(c, rs, 0xFFFFFCEB, 0xFFEB963C);
}

void COrbitViewDlg::DrawPlanetPositions(ISceneCanvas& g, int width, int height, double t) {
  if (!PlanetaryFileCovers(t)) return;
  // Earth (index 2) comes first, so its label takes its place before the others.
  static constexpr int kOrder[9] = {2, 0, 1, 3, 4, 5, 6, 7, 8};
  for (const int i : kOrder) {
    double pos[3];
    if (JplPosition(t, i + 1, 11, pos) != 0) continue;
    const ScenePoint s = Project(pos[0], pos[1], pos[2], width, height);
    // Planets more than 50 px outside the view are skipped.
    if (s.x < -50 || s.y < -50 || s.x > width + 50 || s.y > height + 50) continue;
    g.FillCircle(s, 4, 0xFFFFF0B4);
    const double inner = i == 0 ? 0 : g_aOrbitViewPlanets[i - 1].a;
    // Apart from Earth's, a label needs at least 16 px between this orbit and the next inner one:
    // a 0.2 AU gap at 50 px/AU is 10 px, so no label. A label that overlaps a recorded one is also
    // dropped.
    if (i != 2 && (g_aOrbitViewPlanets[i].a - inner) * m_dScale < 16) continue;
    const ScenePoint at{s.x + 5, s.y - 6};
    const SceneRect r = TextRect(g, g_aOrbitViewPlanets[i].name, at, SceneFont::Small);
    if (OverlapsLabel(r, 2)) continue;
    g.Text(g_aOrbitViewPlanets[i].name, at, SceneFont::Small, kGrey);
    RecordLabel(r);
  }
}

void COrbitViewDlg::DrawObservedPositions(ISceneCanvas& g, int width, int height) {
  // Positions are cached and rebuilt only when flagged dirty; a time for which KeplerPosition
  // fails is dropped.
  if (m_bObsPositionsDirty) {
    m_bObsPositionsDirty = 0;
    m_obsPositions.clear();
    if (m_bHasObject && m_bShowObsPositions && !m_obsTimes.empty()) {
      double P[3], Q[3];
      OrbitOrientationVectors(m_dPeri, m_dNode, m_dIncl, P, Q);
      for (const int i : ObservedPositionIndices(static_cast<int>(m_obsTimes.size()))) {
        std::array<double, 3> pos;
        if (KeplerPosition(m_obsTimes[i], P, Q, pos.data())) m_obsPositions.push_back(pos);
      }
    }
  }
  for (const auto& pos : m_obsPositions) g.FillCircle(Project(pos[0], pos[1], pos[2], width, height), 2, 0xFFFFDC3C);
}

ScenePoint COrbitViewDlg::PlaceObjectLabel(float x, float y, float w, float h, int width, int height) const {
  // Ten places around the marker, the closest first.
  const ScenePoint places[10] = {{x + 6, y - 8},          {x + 6, y + 2},      {x - 6 - w, y - 8},
                                 {x - 6 - w, y + 2},      {x - w / 2, y - 10 - h}, {x - w / 2, y + 10},
                                 {x + 14, y - 22},        {x - 14 - w, y - 22}, {x + 14, y + 16},
                                 {x - 14 - w, y + 16}};
  for (const ScenePoint& p : places) {
    // A place must stay 2 px inside the view and miss every recorded label; if none does, the
    // first is used.
    if (p.x < 2 || p.y < 2 || p.x + w > width - 2 || p.y + h > height - 2) continue;
    if (!OverlapsLabel({p.x, p.y, w, h}, 2)) return p;
  }
  return places[0];
}

void COrbitViewDlg::DrawObjectMarker(ISceneCanvas& g, int width, int height, double t, const std::string& title) {
  double P[3], Q[3], pos[3];
  OrbitOrientationVectors(m_dPeri, m_dNode, m_dIncl, P, Q);
  // A failed position, or one at r² ≥ 1e8 (beyond 10,000 AU), draws nothing.
  if (!KeplerPosition(t, P, Q, pos) || !(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2] < 1e8)) return;
  const ScenePoint s = Project(pos[0], pos[1], pos[2], width, height);
  g.FillCircle(s, 7, 0xFFFF3C3C);
  if (title.empty()) return;
  ScenePoint at{s.x + 6, s.y - 8};
  // The label place is searched only when the view is at rest; while it moves, the label keeps its
  // fixed offset.
  if (m_bAtRest) {
    const ScenePoint size = g.MeasureText(title, SceneFont::Bold);
    at = PlaceObjectLabel(s.x, s.y, size.x, size.y, width, height);
  }
  g.Text(title, at, SceneFont::Bold, kTitle);
}

void COrbitViewDlg::DrawHeliocentric(ISceneCanvas& g, int width, int height) {
  m_labels.clear();
  // Curves run to 1.6 half-diagonals in AU, clamped to 2–300. An 800×600 view at 100 px/AU gives
  // 500 / 100 × 1.6 = 8 AU.
  const double limit = std::clamp(std::sqrt(double(width) * width + double(height) * height) * 0.5 / m_dScale * 1.6,
                                  2.0, 300.0);
  // The time shown is the animation's, else the impact's, else the epoch.
  const double t = m_bAnimating ? m_dAnimJd : m_dImpactJd > 0 ? m_dImpactJd : m_dEpoch;
  const ScenePen planetPen{0xFF5AC8BE, 1, false}, earthPen{0xFF5A96FF, 1, false};
  for (int i = 0; i < 9; ++i) {
    const OrbitViewPlanet& pl = g_aOrbitViewPlanets[i];
    DrawOrbitCurve(g, width, height, i == 2 ? earthPen : planetPen, nullptr, (1 - pl.e) * pl.a, pl.e,
                   pl.periDeg * kRadPerDeg, pl.nodeDeg * kRadPerDeg, pl.inclDeg * kRadPerDeg, limit);
  }
  DrawSun(g, width, height);
  // Without an object, only the planets' orbits and the Sun are drawn.
  if (!m_bHasObject) return;
  DrawPlanetPositions(g, width, height, t);
  if (m_dQ > 0) {
    const ScenePen above{0xFFFF2828, 2, false}, below{0xFF821414, 2, false};
    DrawOrbitCurve(g, width, height, above, &below, m_dQ, m_dE, m_dPeri, m_dNode, m_dIncl, limit);
  }
  DrawObservedPositions(g, width, height);
  // Labels are recorded in drawing order, so the object's label, placed last, avoids the title,
  // the dates and the planet names.
  DrawTitle(g, true);
  auto dateLine = [&](const char* format, int decimals, double jd, float y, uint32_t argb) {
    double yr, mo, dy;
    JdToCalendarForDecimals(jd, decimals, yr, mo, dy);
    const std::string text = FormatC(format, static_cast<int>(yr), g_aszMonthAbbrev[static_cast<int>(mo) - 1], dy);
    g.Text(text, {8, y}, SceneFont::Small, argb);
    RecordLabel(TextRect(g, text, {8, y}, SceneFont::Small));
  };
  dateLine("Epoch %d %s %.1f TT", 1, m_dEpoch, 27, kGrey);
  if (m_dImpactJd > 0) dateLine("Impact %d %s %.2f TT", 2, m_dImpactJd, 44, 0xFFFFA03C);
  DrawObjectMarker(g, width, height, t, TitleText());
}

// ---- geocentric scene ----

void COrbitViewDlg::DrawMoonOrbit(ISceneCanvas& g, int width, int height, bool& bDrawn) {
  // The lunar orbit is drawn only at 8 px radius or more; bDrawn tells the caller whether to label
  // it.
  bDrawn = m_dScale * kLunarDistanceAu >= 8;
  if (!bDrawn) return;
  const double ce = std::cos(kObliquityJ2000Rad), se = std::sin(kObliquityJ2000Rad);
  std::vector<ScenePoint> pts;
  // 73 points 5° apart close a circle lying in the ecliptic, given in equatorial coordinates.
  for (int k = 0; k <= 72; ++k) {
    const double a = 5 * k * kRadPerDeg;
    const double r = kLunarDistanceAu;
    pts.push_back(Project(r * std::cos(a), r * std::sin(a) * ce, r * std::sin(a) * se, width, height));
  }
  // The fill colour follows the sign of the elevation's sine.
  g.FillPolygon(pts, std::sin(m_dElevation * kRadPerDeg) >= 0 ? 0x2EFF4646 : 0x2E508CFF);
  g.Polyline(pts, ScenePen{0xFF828296, 1, false});
}

const COrbitViewDlg::PlanetPath& COrbitViewDlg::PlanetPathOf(int planet, double first, double last, int samples) {
  PlanetPath& path = m_planetPaths[planet];
  // A cached path is reused while its range, its sample count and the ephemeris file's range are
  // unchanged; any change recomputes every sample.
  if (path.first == first && path.last == last && path.samples == samples && path.fileStart == g_dJplStart &&
      path.fileEnd == g_dJplEnd)
    return path;
  path = {first, last, g_dJplStart, g_dJplEnd, samples, {}, {}};
  path.pos.resize(samples);
  path.ok.assign(samples, 0);
  for (int k = 0; k < samples; ++k) {
    // Samples run evenly from first to last inclusive, which needs at least two samples.
    const double t = first + (last - first) / (samples - 1) * k;
    path.ok[k] = PlanetaryFileCovers(t) && JplPosition(t, planet + 1, 3, path.pos[k].data()) == 0;
  }
  return path;
}

void COrbitViewDlg::DrawPlanetPaths(ISceneCanvas& g, int width, int height) {
  const GeoTrackBuffer& tr = GeoTrackBuffer::Instance();
  double tf = 0, tl = 0;
  // Planet paths are left out while exporting and when there is no track range.
  if (tr.m_nCount < 2 || !g_pJplEph || !g_pJplEph->IsOpen() || m_bExporting || !tr.TimeRange(tf, tl) || !(tl > tf))
    return;
  const double H = std::min(width, height) * 0.5 / m_dScale;
  // One sample per three days plus two, at most 3000: a 30-day track gives 12.
  const int N = static_cast<int>(std::min(3000.0, 2 + std::floor((tl - tf) / 3)));
  for (int i = 0; i < 9; ++i) {
    // Earth sits at the origin of this scene, so it has no path.
    if (i == 2) continue;
    const OrbitViewPlanet& pl = g_aOrbitViewPlanets[i];
    const double far = (1 + pl.e) * pl.a + 1;
    // H is half the smaller view side in AU. Planets whose aphelion plus 1 AU is under 0.15 H or
    // over 4 H are skipped.
    if (far < 0.15 * H || far > 4 * H) continue;
    const PlanetPath& path = PlanetPathOf(i, tf, tl, N);
    const ScenePen pen{PlanetArgb(pl), 1, false};
    std::vector<ScenePoint> run;
    bool bAny = false;
    ScenePoint last{};
    for (int k = 0; k < N; ++k) {
      // A sample the file does not cover ends the current run.
      if (!path.ok[k]) {
        if (run.size() >= 2) g.Polyline(run, pen);
        run.clear();
        continue;
      }
      const auto& pos = path.pos[k];
      last = Project(pos[0], pos[1], pos[2], width, height);
      run.push_back(last);
      bAny = true;
    }
    if (run.size() >= 2) g.Polyline(run, pen);
    // The name goes at the last projected point if that point is within 40 px of the view; it is
    // not tested against other labels.
    if (!bAny || last.x < -40 || last.y < -40 || last.x > width + 40 || last.y > height + 40) continue;
    const ScenePoint at{last.x + 5, last.y - 6};
    g.Text(pl.name, at, SceneFont::Small, PlanetArgb(pl));
    RecordLabel(TextRect(g, pl.name, at, SceneFont::Small));
  }
}

void COrbitViewDlg::DrawTrack(ISceneCanvas& g, int width, int height) {
  const GeoTrackBuffer& tr = GeoTrackBuffer::Instance();
  const ScenePen pen{0xFFFFE650, 1.6f, false};
  std::vector<ScenePoint> run;
  for (int i = 0; i < tr.m_nCount; ++i) {
    const double* p = tr.m_pPositions[i];
    const ScenePoint s = Project(p[0], p[1], p[2], width, height);
    // A point joins the previous one only where Joined says so; otherwise a new polyline starts.
    const bool bJoined = i > 0 && tr.Joined(i);
    if (!bJoined) {
      if (run.size() >= 2) g.Polyline(run, pen);
      run.clear();
    }
    run.push_back(s);
  }
  if (run.size() >= 2) g.Polyline(run, pen);
  // The observation points are rebuilt when flagged, or when the track's version has changed.
  if (m_bObsTrackDirty || m_nObsTrackVersion != tr.m_nVersion) UpdateObsTrackPoints();
  for (const auto& p : m_obsTrackPoints) {
    const ScenePoint s = Project(p[0], p[1], p[2], width, height);
    g.FillCircle(s, 5, 0xFFFF2828);
    g.StrokeCircle(s, 5, ScenePen{0xFF000000, 1, false});
  }
}

void COrbitViewDlg::DrawApproaches(ISceneCanvas& g, int width, int height) {
  const GeoTrackBuffer& tr = GeoTrackBuffer::Instance();
  const ScenePoint earth = Project(0, 0, 0, width, height);
  auto distanceText = [&](ScenePoint a, ScenePoint b, double au, uint32_t argb) {
    // Segments shorter than 40 px get no distance label.
    if (Length(a, b) < 40) return;
    const std::string text = FormatC("%.1f 万km", AuToManKm(au));
    const ScenePoint at = Mid(a, b, 4, -6);
    g.Text(text, at, SceneFont::Small, argb);
    RecordLabel(TextRect(g, text, at, SceneFont::Small));
  };
  if (m_bShowEarthCa) {
    // An approach is searched for when none is held (jd ≤ 0) or when the track has changed.
    if (m_dEarthCaJd <= 0 || m_nEarthCaVersion != tr.m_nVersion) FindEarthApproach();
    if (m_dEarthCaJd > 0) {
      const ScenePoint p = Project(m_vEarthCaPos[0], m_vEarthCaPos[1], m_vEarthCaPos[2], width, height);
      g.Line(earth, p, ScenePen{0xC882AFE1, 1, true});
      g.StrokeCircle(p, 10, ScenePen{0xFF8CC8FF, 1.8f, false});
      distanceText(earth, p, m_dEarthCaDist, 0xFFBEDCFF);
    }
  }
  if (m_bShowMoon) {
    if (m_dMoonCaJd <= 0 || m_nMoonCaVersion != tr.m_nVersion) FindMoonApproach();
    if (m_dMoonCaJd > 0) {
      const ScenePoint moon = Project(m_vMoonCaMoon[0], m_vMoonCaMoon[1], m_vMoonCaMoon[2], width, height);
      const ScenePoint obj = Project(m_vMoonCaObject[0], m_vMoonCaObject[1], m_vMoonCaObject[2], width, height);
      g.Line(moon, obj, ScenePen{0xC8AABEDC, 1, true});
      g.FillCircle(moon, 7, 0xFFF0F0F8);
      g.StrokeCircle(obj, 10, ScenePen{0xFF78DCFF, 1.8f, false});
      // Beside the Moon, or on its left or above it when the Earth's labels are there.
      SceneRect r = TextRect(g, "月", {moon.x + 6, moon.y - 6}, SceneFont::Small);
      // The Moon's label starts on its right. While it overlaps a recorded label it moves to the
      // left, then above, and the last place is used even if it overlaps.
      for (const ScenePoint at : {ScenePoint{moon.x - 6 - r.w, moon.y - 6}, ScenePoint{moon.x - r.w / 2, moon.y - 6 - r.h}}) {
        if (!OverlapsLabel(r, 1)) break;
        r.x = at.x, r.y = at.y;
      }
      g.Text("月", {r.x, r.y}, SceneFont::Small, 0xFFE1E1F0);
      RecordLabel(r);
      distanceText(moon, obj, m_dMoonCaDist, 0xFFE1E1F0);
    }
  }
}

void COrbitViewDlg::DrawDateMarks(ISceneCanvas& g, int width, int height) {
  const GeoTrackBuffer& tr = GeoTrackBuffer::Instance();
  double tf = 0, tl = 0;
  if (!tr.TimeRange(tf, tl)) return;
  // Seven steps over the range give at most eight marks per pass; a 70-day range gives a step of
  // 10 days.
  const double step = (tl - tf) / 7;
  auto mark = [&](int i) {
    const double* p = tr.m_pPositions[i];
    const ScenePoint s = Project(p[0], p[1], p[2], width, height);
    if (s.x < 0 || s.y < 0 || s.x > width || s.y > height) return;
    const std::string text = DateText(tr.m_pTimes[i]);
    const ScenePoint at{s.x + 5, s.y - 6};
    const SceneRect r = TextRect(g, text, at, SceneFont::Small);
    if (OverlapsLabel(r, 2)) return;
    g.Text(text, at, SceneFont::Small, 0xFFE6E6A0);
    g.FillCircle(s, 4, 0xFFFFDC3C);
    RecordLabel(r);
  };
  // Forward in time from the earliest date, then backward from the latest:
  // a run from an epoch after the observations records its path backward,
  // and the forward walk meets only its first point.
  std::vector<char> taken(static_cast<size_t>(tr.m_nCount), 0);
  double next = tf;
  // A point is taken once its time reaches next, and next then moves one step past it. A point off
  // the view or with an overlapping label gets neither dot nor label, but still counts as taken.
  for (int i = 0; i < tr.m_nCount; ++i) {
    if (tr.m_pTimes[i] < next) continue;
    next = tr.m_pTimes[i] + step;
    taken[static_cast<size_t>(i)] = 1;
    mark(i);
  }
  // A zero step, as for a single instant, ends after the forward pass.
  if (!(step > 0)) return;
  double before = tl;
  for (int i = 0; i < tr.m_nCount; ++i) {
    if (tr.m_pTimes[i] > before) continue;
    before = tr.m_pTimes[i] - step;
    // Backward, points at or before the moving bound are marked unless the forward pass took them.
    if (!taken[static_cast<size_t>(i)]) mark(i);
  }
}

void COrbitViewDlg::DrawGeocentricTexts(ISceneCanvas& g) {
  const GeoTrackBuffer& tr = GeoTrackBuffer::Instance();
  double tf = 0, tl = 0;
  tr.TimeRange(tf, tl);
  const SceneDateTime a = SceneDateOf(tf), b = SceneDateOf(tl);
  g.Text(FormatC("地心の軌跡  %d/%d/%d 〜 %d/%d/%d  (%d 点)", a.year, a.month, a.day, b.year, b.month, b.day,
                 tr.m_nCount),
         {8, 27}, SceneFont::Small, kGrey);
  // The extent line is shown only for a nonzero extent.
  const double extent = tr.MaxAbsCoordinate();
  if (extent > 0)
    g.Text(FormatC("記録の広がり  %.0f 万km  (月までの距離の %.1f 倍)", AuToManKm(extent), extent / kLunarDistanceAu),
           {8, 44}, SceneFont::Small, kGrey);
  float y = 61;
  if (!m_obsTrackPoints.empty()) {
    g.Text(FormatC("赤い点  観測 %d 件", static_cast<int>(m_obsTrackPoints.size())), {8, y}, SceneFont::Small,
           0xFFFF2828);
    // The approach lines start lower when the observation count is shown.
    y = 78;
  }
  auto approachLine = [&](const char* label, double jd, double au, uint32_t argb) {
    // Half a minute is added before the date is split, which rounds to the nearest minute if
    // SceneDateOf drops the seconds.
    const SceneDateTime d = SceneDateOf(jd + kHalfMinuteDays);
    g.Text(FormatC("%s  %d/%d/%d %d:%02d  %.1f 万km  (月までの距離の %.2f 倍)", label, d.year, d.month, d.day, d.hour,
                   d.minute, AuToManKm(au), au / kLunarDistanceAu),
           {8, y}, SceneFont::Small, argb);
    y += 17;
  };
  if (m_bShowEarthCa && m_dEarthCaJd > 0) approachLine("地球に最接近", m_dEarthCaJd, m_dEarthCaDist, 0xFFBEDCFF);
  if (m_bShowMoon && m_dMoonCaJd > 0) approachLine("月に最接近", m_dMoonCaJd, m_dMoonCaDist, 0xFFE1E1F0);
}

void COrbitViewDlg::DrawGeocentric(ISceneCanvas& g, int width, int height) {
  m_labels.clear();
  const GeoTrackBuffer& tr = GeoTrackBuffer::Instance();
  bool bMoonOrbit = false;
  DrawMoonOrbit(g, width, height, bMoonOrbit);
  DrawPlanetPaths(g, width, height);
  const ScenePoint earth = Project(0, 0, 0, width, height);
  // Earth's label is recorded first, so every later label avoids it.
  g.FillCircle(earth, 8, 0xFF78BEFF);
  g.Text("地球", {earth.x + 7, earth.y - 6}, SceneFont::Small, kGrey);
  const SceneRect earthLabel = TextRect(g, "地球", {earth.x + 7, earth.y - 6}, SceneFont::Small);
  RecordLabel(earthLabel);
  if (bMoonOrbit) {
    const double ce = std::cos(kObliquityJ2000Rad), se = std::sin(kObliquityJ2000Rad);
    // This point lies at 270° on the lunar circle.
    const ScenePoint p = Project(0, -kLunarDistanceAu * ce, -kLunarDistanceAu * se, width, height);
    // A small orbit puts its point beside the Earth's label: the label goes
    // below that one, or above it when the point lies above the Earth.
    SceneRect r = TextRect(g, "月の軌道", {p.x + 4, p.y}, SceneFont::Small);
    // If the orbit's label overlaps Earth's, it goes below Earth's label, or above it when the
    // point is above Earth.
    if (r.Overlaps(earthLabel, 2))
      r.y = p.y < earth.y ? earthLabel.y - r.h - 3 : earthLabel.y + earthLabel.h + 3;
    g.Text("月の軌道", {r.x, r.y}, SceneFont::Small, kGrey);
    RecordLabel(r);
  }
  // With fewer than two track points, only the instructions are drawn, with the recording radius
  // from g_dGeoTrackRadius.
  if (tr.m_nCount < 2) {
    g.Text(FormatC("地心の軌跡がありません。\r\n軌道改良か[計算結果から元期を移動]を実行すると、\r\n"
                   "地心%g AU(月までの約%.0f倍)の内側を通った区間が記録されます。",
                   g_dGeoTrackRadius, g_dGeoTrackRadius / kLunarDistanceAu),
           {8, 8}, SceneFont::Small, kGrey);
    return;
  }
  DrawTrack(g, width, height);
  DrawApproaches(g, width, height);
  DrawDateMarks(g, width, height);
  // Here the title is left out of the label list.
  DrawTitle(g, false);
  DrawGeocentricTexts(g);
}
