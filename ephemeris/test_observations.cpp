/*
 * Builds test material for the impact searches: an orbit that passes through a chosen body at a
 * chosen time, a plan of observation times before that time, 80-column observation lines, and the
 * loading of such an orbit into an orbit-determination view. The scenario table, indexed by body
 * 0..9, supplies the lead, arc and observing pattern for the plan. GaussianRandom carries its
 * generator state in the seed the caller passes in, so callers that reuse one seed get one
 * reproducible noise sequence. The element helpers compute a and n only for e in [0, 0.97];
 * SetTestOrbitAndResiduals derives the mean anomaly only in that case.
 */
#include "ephemeris/test_observations.h"

#include <cmath>
#include <numbers>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "determination/host_roles.h"
#include "engine/differential_correction.h"
#include "engine/improvement_epoch.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/state_elements.h"
#include "determination/view_epoch_fields.h"
#include "determination/view_fit_run.h"
#include "platform/files.h"
#include "platform/numbers.h"

// One row per body index, fields in declaration order: arc, lead, nights, observations per night,
// error. Every row has at least two nights, which PlanTestObservations divides by.
const TestImpactScenario g_aTestImpactScenarios[10] = {
    {12, 2, 6, 3, 0.4},  {12, 2, 6, 3, 0.4},  {4, 2, 6, 3, 0.4},   {16, 2, 6, 3, 0.4},  {60, 5, 7, 3, 0.4},
    {90, 5, 7, 3, 0.4},  {150, 5, 8, 3, 0.3}, {150, 5, 8, 3, 0.3}, {150, 5, 8, 3, 0.3}, {4, 2, 6, 3, 0.4},
};

namespace {

// Gaussian gravitational constant; with a in AU it gives the mean motion n = k / a^1.5 in radians
// per day.
constexpr double kGauss = 0.01720209895;

// One step of a 32-bit linear congruential generator; unsigned arithmetic wraps modulo 2^32.
uint32_t NextLcg(uint32_t x) { return x * 1103515245u + 12345u; }

// Sexagesimal fields of a non-negative value, the last rounded to 1/scale
// with its carries.
void Sexagesimal(double value, double scale, int& a, int& b, double& c)
{
  // Example with scale 100: 2.999999 gives minutes 59.99994, b = 59 and seconds rounding to 60.00,
  // so the carries turn it into 3, 0, 0.00 rather than 2 59 60.00.
  a = static_cast<int>(std::floor(value));
  const double minutes = (value - a) * 60;
  b = static_cast<int>(std::floor(minutes));
  c = std::floor((minutes - b) * 60 * scale + 0.5) / scale;
  if (c >= 60) {
    c -= 60;
    ++b;
  }
  if (b >= 60) {
    b -= 60;
    ++a;
  }
}

void PutField(std::string& line, int column, const std::string& text)
{
  // Column is 1-based, and exactly text.size() characters are overwritten, so an 80-character line
  // keeps its length while the field fits.
  line.replace(static_cast<size_t>(column - 1), text.size(), text);
}

} // namespace

double GaussianRandom(uint32_t& seed)
{
  // Box-Muller transform. u1 and u2 take the top 24 bits of successive states, scaled into [0, 1).
  uint32_t x = seed;
  double u1 = 0;
  do {
    x = NextLcg(x);
    u1 = (x >> 8) / 16777216.0;
  } while (!(u1 > 1e-12));
  x = NextLcg(x);
  const double u2 = (x >> 8) / 16777216.0;
  seed = x;
  return std::sqrt(-2 * std::log(u1)) * std::cos(kTwoPi * u2);
}

std::string FormatObs80Line(const std::string& packed, double jd, double ra, double dec, const char* station)
{
  // The fields go at fixed columns: designation from 6, 'C' at 15, date from 16, RA from 33,
  // declination from 45, station from 78.
  std::string line(80, ' ');
  PutField(line, 6, packed.substr(0, 7));
  PutField(line, 15, "C");
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(jd, 5, y, m, d);
  // The date text is "YYYY MM DD.ddddd", cut to 16 characters.
  PutField(line, 16, FormatC("%04d %02d %08.5f", static_cast<int>(y), static_cast<int>(m), d).substr(0, 16));
  double hours = ra * 12 / std::numbers::pi;
  // Radians to hours, wrapped into [0, 24).
  if (hours < 0) hours += 24;
  if (hours >= 24) hours -= 24;
  int h = 0, mi = 0;
  double s = 0;
  Sexagesimal(hours, 100, h, mi, s);
  // A carry from Sexagesimal can reach 24 hours, for example 23 59 59.999 rounding up; h % 24
  // prints that as 00.
  PutField(line, 33, FormatC("%02d %02d %05.2f", h % 24, mi % 60, s).substr(0, 11));
  int dd = 0, dm = 0;
  double ds = 0;
  // The magnitude is split and the sign is printed separately, so declinations between -1 and 0
  // degrees still show '-'.
  Sexagesimal(std::fabs(dec) * 180 / std::numbers::pi, 10, dd, dm, ds);
  PutField(line, 45, FormatC("%c%02d %02d %04.1f", dec < 0 ? '-' : '+', dd, dm % 60, ds).substr(0, 11));
  PutField(line, 78, std::string(station).substr(0, 3));
  return line;
}

int WriteObs80File(const std::string& path, const std::string& packed, const double* times, const int* stations,
                   int count, const double* ra, const double* dec)
{
  std::string text;
  for (int i = 0; i < count; ++i)
    text += FormatObs80Line(packed, times[i], ra ? ra[i] : 0, dec ? dec[i] : 0, kTestStations[stations[i] & 3]) +
            "\r\n";
  // Whole or not at all: a write cut short by a full disk keeps the file of
  // the last generation (or the first writing's, when the rewrite fails).
  return WriteFileAtomic(path, text) ? 1 : 0;
}

int MakeTestImpactorElements(int body, double t, TestOrbitElements& el, std::string& message)
{
  message.clear();
  const int target = body + 1;  // JPL numbers: 1 Mercury ... 9 Pluto, 10 the Moon
  double r[3], before[3], after[3];
  // The body's velocity comes from a central difference of positions 0.01 day on either side of t.
  // Center 11 is used in every call.
  if (JplPosition(t, target, 11, r) != 0 || JplPosition(t - 0.01, target, 11, before) != 0 ||
      JplPosition(t + 0.01, target, 11, after) != 0) {
    message = "惑星暦から惑星の位置を取得できませんでした。";
    return -1;
  }
  const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  // A zero-length position has no direction for the relative velocity; this fails without a
  // message.
  if (len < 1e-9) return -1;
  double v[3];
  // The object shares the body's position at t. Its velocity is the body's velocity minus
  // kTestImpactSpeed along the unit vector from the center to the body.
  for (int i = 0; i < 3; ++i) v[i] = (after[i] - before[i]) / 0.02 - r[i] / len * kTestImpactSpeed;
  double M = 0, a = 0;
  OrbitElements o;
  StateToEclipticElements(t, r, v, o, M, a);
  el.dT = o.T, el.dQ = o.q, el.dE = o.e, el.dPeri = o.peri, el.dNode = o.node, el.dIncl = o.incl;
  // !(dQ > 0) also rejects a NaN q.
  if (!std::isfinite(el.dT) || !std::isfinite(el.dQ) || !std::isfinite(el.dE) || !(el.dQ > 0) ||
      !std::isfinite(el.dPeri) || !std::isfinite(el.dNode) || !std::isfinite(el.dIncl)) {
    message = "テスト軌道の要素変換に失敗しました。";
    return -1;
  }
  return 0;
}

bool PlanTestObservations(int body, double t, TestObservationPlan& plan)
{
  // body must lie in 0..9; it is not range-checked.
  const TestImpactScenario& sc = g_aTestImpactScenarios[body];
  plan = TestObservationPlan{};
  // Rounds down to the grid 40n + 0.5 so that at least dLead days separate the epoch from t.
  // Example: t = 2461000.5, lead 5 gives floor(2460995/40) = 61524 and an epoch of 2460960.5, 40
  // days before t.
  plan.dEpoch = std::floor((t - sc.dLead - 0.5) / 40) * 40 + 0.5;
  if (plan.dEpoch <= 0 || plan.dEpoch >= t) return false;
  const double nightMinutes = 12.0 / 1440;
  // Chosen so that the last observation of the last night, at dFirst + arc + (nPerNight - 1) * 12
  // min, falls exactly one day before the epoch.
  plan.dFirst = plan.dEpoch - 1 - (sc.nPerNight - 1) * nightMinutes - sc.dArc;
  for (int i = 0; i < sc.nNights; ++i)
    for (int j = 0; j < sc.nPerNight && plan.nCount < kMaxTestObservations; ++j) {
      // Nights are spread evenly over the arc. Within a night, observations are 12 minutes apart,
      // and each night's observations share one station, cycling through the four.
      plan.adTimes[plan.nCount] = plan.dFirst + i * sc.dArc / (sc.nNights - 1) + j * nightMinutes;
      plan.anStations[plan.nCount++] = i % 4;
    }
  return true;
}

std::string TestReadableDesignation(int year, int body)
{
  // Example: year 2029, body 2 gives "2029 ZC99".
  return FormatC("%d Z%c99", year, kTestDesignationLetters[body]);
}

std::string TestPackedDesignation(int year, int body)
{
  // The century becomes one letter: 20 + 55 = 75, 'K'. 2029 and body 2 give "K29Z99C".
  return FormatC("%c%02dZ99%c", static_cast<char>(year / 100 + 55), year % 100, kTestDesignationLetters[body]);
}

void PutTestElements(ElementBlock& el, const TestOrbitElements& in, double epoch)
{
  el.m_dT = in.dT;
  el.m_dQ = in.dQ;
  el.m_dE = in.dE;
  el.m_dPeri = in.dPeri;
  el.m_dNode = in.dNode;
  el.m_dIncl = in.dIncl;
  el.m_dA1 = el.m_dA2 = el.m_dA3 = 0;
  el.m_dEpoch = epoch;
  // Example: q = 1, e = 0.5 gives a = 2 and n = 0.0172 / 2.83, about 0.00608 rad/day. Outside [0,
  // 0.97], -1 marks a, n and M as unset.
  if (in.dE >= 0 && in.dE <= 0.97) {
    el.m_dA = in.dQ / (1 - in.dE);
    el.m_dN = kGauss / std::pow(el.m_dA, 1.5);
  } else {
    el.m_dA = el.m_dN = el.m_dM = -1;
  }
}

int SetTestOrbitAndResiduals(CDetermination& view, const TestOrbitElements& in, double epoch)
{
  IntegrationState& s = HostContext(&view)->m_state;
  PutTestElements(s.m_el, in, epoch);
  s.m_dEpoch = epoch;
  // The engine's state is written directly; the epoch is kept both in the element block and in the
  // state.
  s.m_bAsteroid = 0;  // a test orbit is shown and improved in comet form, whatever the designation reads as
  ElementBlock& el = s.m_el;
  if (el.m_dN > 0) {
    // Mean anomaly from the time since perihelion, reduced to (0, 2π]. Example: n = 0.01 and epoch
    // - T = -100 gives turns = -0.159, fraction 0.841 and M = 5.28 rad. An exact perihelion gives
    // 2π, not 0.
    const double turns = (epoch - in.dT) * el.m_dN / kTwoPi;
    double M = (turns - std::floor(turns)) * kTwoPi;
    if (M <= 0) M += kTwoPi;
    el.m_dM = M;
  }
  // The epoch fields are written before the fit run so that it reads the same epoch.
  WriteEpochFields(&view, epoch);
  return ImproveOrbitIteration(ViewFitRun(view).Run(), epoch, 0);
}
