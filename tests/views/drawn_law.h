#pragma once
// The magnitude curve's law as its plot draws it, read back from the drawing
// and set against the law's magnitudes at the fit's own points.
#include <algorithm>
#include <cmath>
#include <string>

#include "tests/views/recording_canvas.h"
#include "views/mag_curve.h"

struct DrawnLawAgainstFit {
  int compared = 0;        // points whose time the drawn line spans
  int offLine = 0;         // points at a time where no line is drawn
  double worst = 0;        // mag
  std::string worstDate;   // of the worst point
};

// The plot drawn at width x height; for each point that takes part in the
// law between from and to (JD), the drawn line's magnitude at the point's
// time (by the segment of a polyline of the curve's colour that spans it)
// against the law's magnitude at the point's own distances.
inline DrawnLawAgainstFit CompareDrawnLawWithFit(CMagCurveDlg& curve, int width, int height, double from, double to)
{
  RecordingCanvas g;
  curve.DrawPlot(g, width, height, 0);
  MagPlotLayout L;
  DrawnLawAgainstFit r;
  if (!curve.GetPlotRanges(width, height, L, 1))
    return r;
  auto drawnAt = [&](double t, double& mag) {
    const double x = (t - L.dTimeMin) / (L.dTimeMax - L.dTimeMin) * (L.dRight - L.dLeft) + L.dLeft;
    for (const auto& s : g.shapes) {
      if (s.kind != 'p' || s.argb != 0xFF5AC8FF)
        continue;
      for (size_t i = 1; i < s.pts.size(); ++i) {
        const ScenePoint a = s.pts[i - 1], b = s.pts[i];
        if (!(a.x <= x && x <= b.x && b.x > a.x))
          continue;
        const double y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        mag = L.dMagMin + (y - L.dTop) / (L.dBottom - L.dTop) * (L.dMagMax - L.dMagMin);
        return true;
      }
    }
    return false;
  };
  for (const MagCurvePoint& p : curve.m_pPoints) {
    if (!curve.TakesPart(p) || p.dJd < from || p.dJd > to)
      continue;
    double drawn = 0;
    if (!drawnAt(p.dJd, drawn)) {
      ++r.offLine;
      continue;
    }
    ++r.compared;
    const double miss = std::fabs(drawn - curve.LawMagnitude(p.dR, p.dDelta, p.dPhase));
    if (miss > r.worst) {
      r.worst = miss;
      r.worstDate = PlotDateText(p.dJd);
    }
  }
  return r;
}
