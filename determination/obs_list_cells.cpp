/*
 * Produces the text, colours and hover line of each row in the observation list from one
 * observation record. FormatObsCell turns a column index (0 to 7, matching kObsColumns) into the
 * cell's text; the residual and flag columns also depend on the caller's ObsCellContext.
 * ObsRowColour picks a row background from the weight and a bias flag. ObsHoverText builds the
 * tooltip, looking the station code up in a station table when one is given.
 */
#include "determination/obs_list_cells.h"

#include "astro/angle_units.h"

#include <cmath>
#include <cstring>

#include "astro/time_scales.h"
#include "data/observation_record.h"
#include "data/station_table.h"
#include "platform/numbers.h"

// Each entry gives a column title, a width and a flag. The index comments must match the case
// numbers in FormatObsCell.
const ObsColumnDef kObsColumns[kObsColumnCount] = {
    {"観測日時(UT)", 130, false},  // 0
    {"赤経", 72, false},           // 1
    {"赤緯", 72, false},           // 2
    {"Obs", 40, false},            // 3
    {"残差RA\"", 75, true},        // 4
    {"残差Dec\"", 75, true},       // 5
    {"印", 30, false},             // 6
    {"ウエイト", 54, true},        // 7
};

namespace {


constexpr uint32_t kBiasStrong = 0xC8C8FF;  // light red
constexpr uint32_t kBiasWeak = 0xBEF0FF;    // light orange
constexpr uint32_t kHeavyBack = 0x800000;   // dark blue
constexpr uint32_t kHeavyText = 0x00FFFF;   // yellow

// Whole part, minutes and seconds of a non-negative value, each truncated.
void Sexagesimal(double value, int& whole, int& minutes, double& seconds) {
  // Truncation, not rounding, so seconds stay below 60. For example, 1.5 gives whole 1, minutes 30
  // and seconds 0. Callers pass only non-negative values.
  whole = static_cast<int>(value);
  const double m = (value - whole) * 60.0;
  minutes = static_cast<int>(m);
  seconds = (m - minutes) * 60.0;
}

std::string FormatResidual(const ObservationRecord& obs, double residualRad, const ObsCellContext& c) {
  // Before residuals exist, a placeholder is shown instead of zeros.
  if (!c.residualsShown) return "----.- ";
  if (obs.m_nUnknownStation) return "(     )";
  const double arcsec = residualRad * kArcsecPerRad;
  const char sign = arcsec < 0 ? '-' : '+';
  // The sign comes after the magnitude. For example, -1.23" becomes "1.2-", or "(1.2-)" when the
  // observation is rejected.
  return FormatC(obs.m_bRejected ? "(%.1f%c)" : "%.1f%c ", std::fabs(arcsec), sign);
}

std::string FormatFlags(const ObservationRecord& obs, const ObsCellContext& c) {
  std::string flags;
  const int s = c.calcState;
  // The pick mark shows only in calc states 1, 2, 3 and 6, so a picked observation looks unmarked
  // in any other state.
  if (obs.m_bPicked && (s == 1 || s == 2 || s == 3 || s == 6)) flags += '*';
  if (obs.m_bRejected) flags += 'R';
  if (obs.m_bByHand) flags += 'F';
  if (obs.m_nUnknownStation) flags += 'X';
  return flags;
}

// Only weights above 1, beyond a 1e-9 tolerance, count as heavy. Weights below 1 never do.
bool IsHeavy(const ObservationRecord& obs) { return obs.m_dWeight > 1.0 && std::fabs(obs.m_dWeight - 1.0) > 1e-9; }

}  // namespace

std::string FormatObsCell(const ObservationRecord& obs, int column, const ObsCellContext& context) {
  switch (column) {
  case 0: {
    double year = 0, month = 0, day = 0;
    // The day is asked for with six decimals and printed zero-padded. For example, day 5.25 prints
    // as "05.250000".
    JdToCalendarForDecimals(obs.m_dJdUtc, 6, year, month, day);
    return FormatC("%.4d %02d %09.6f", static_cast<int>(year), static_cast<int>(month), day);
  }
  case 1: {
    int h = 0, m = 0;
    double s = 0;
    // Converts radians to hours. For example, pi rad gives 12 h.
    Sexagesimal(obs.m_dRa * 180.0 / kPi / 15.0, h, m, s);
    return FormatC("%02d %02d %06.3f", h, m, s);
  }
  case 2: {
    int d = 0, m = 0;
    double s = 0;
    // The magnitude is split and the sign printed on its own, so a declination such as -0°30'
    // keeps its minus although its whole degrees are 0.
    Sexagesimal(std::fabs(obs.m_dDec) * 180.0 / kPi, d, m, s);
    return FormatC("%c%02d %02d %05.2f", obs.m_dDec < 0 ? '-' : '+', d, m, s);
  }
  // %.3s reads at most three characters of the station code. A zero quality character prints as a
  // space.
  case 3: return FormatC("%.3s%c", obs.m_szStation, obs.m_chQuality ? obs.m_chQuality : ' ');
  case 4: return FormatResidual(obs, obs.m_dResRa, context);
  case 5: return FormatResidual(obs, obs.m_dResDec, context);
  case 6: return FormatFlags(obs, context);
  // A weight of 1 (within 1e-9) leaves the cell empty. Other weights print with %g, for example
  // "2" or "0.5".
  case 7: return std::fabs(obs.m_dWeight - 1.0) > 1e-9 ? FormatC("%g", obs.m_dWeight) : std::string();
  default: return {};
  }
}

ObsRowColours ObsRowColour(const ObservationRecord& obs, int biasFlag) {
  ObsRowColours c;
  // Heavy weight wins over the bias flag. Only heavy rows get a text colour.
  if (IsHeavy(obs)) {
    c.hasBackground = c.hasText = true;
    c.background = kHeavyBack;
    c.text = kHeavyText;
  } else if (biasFlag == 2 || biasFlag == 1) {
    c.hasBackground = true;
    c.background = biasFlag == 2 ? kBiasStrong : kBiasWeak;
  }
  return c;
}

std::string ObsHoverText(int row, const ObservationRecord& obs, const StationRecord* stations) {
  // Rows are 0-based, so row 0 is shown as number 1.
  std::string text = FormatC("観測番号 %d", row + 1);
  // Magnitudes of 0 or below count as not reported.
  if (obs.m_dMag > 0)
    text += FormatC("   光度 %.1f%c", obs.m_dMag, obs.m_chBand ? obs.m_chBand : ' ');
  else
    text += "   光度 (報告なし)";
  // Without a table, only the code is shown.
  if (!stations) return text + FormatC("   観測所 %.3s", obs.m_szStation);
  // Linear scan up to the table's end marker, comparing three characters. The first match wins.
  for (const StationRecord* s = stations; !IsStationTableEnd(*s); ++s) {
    if (std::strncmp(s->m_szCode, obs.m_szStation, 3) == 0)
      return text + FormatC("   観測所 %.3s %s", obs.m_szStation, s->m_szName);
  }
  return text + FormatC("   観測所 %.3s (不明なコード)", obs.m_szStation);
}
