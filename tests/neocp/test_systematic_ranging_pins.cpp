// The systematic ranging's own figures, on real arcs of a few hours run as a
// worker runs an object (a bare session, its batch record) and on a
// sungrazer's exact places in a view: the report's header, the covariance
// clones' status line, noise scale, 5σ bound and failures, the nominal
// orbit's residual bounds, and how the pump's abort and time limit end it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "determination/batch_fit_options.h"
#include "determination/determination_display.h"
#include "determination/session_obs_loading.h"
#include "astro/time_scales.h"
#include "engine/attributable.h"
#include "engine/integrator/engine_clock.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/scan_progress.h"
#include "engine/tool_sinks.h"
#include "neocp/batch_orbit.h"
#include "neocp/batch_record.h"
#include "neocp/scan_object.h"
#include "neocp/scan_row.h"
#include "neocp/systematic_ranging.h"
#include "platform/numbers.h"
#include "tests/determination/quiet_session_hosts.h"
#include "tests/engine/test_preliminary_sky.h"
#include "tests/neocp/acceptance_arcs.h"
#include "tests/neocp/obs_cuts.h"
#include "tests/neocp/ranging_fixtures.h"

namespace {

// That clock at 251 ms a pump, whose pump answers `code` (1 abort, 2 the
// object's time limit) from its `from`-th call on, counting its calls and
// noting the call at which the first covariance clone's status line came.
struct StopFrom : StepPerPump {
  StopFrom(int c, int f) : StepPerPump(251), code(c), from(f) {}
  void SetStatusText(const std::string& text) override {
    if (firstClone == 0 && text.find("クローンを作っています 1/") != std::string::npos) firstClone = calls;
  }
  int PumpAndCheckCancel() override {
    StepPerPump::PumpAndCheckCancel();
    return ++calls >= from ? code : 0;
  }
  int code, from, calls = 0, firstClone = 0;
};

// The lines with the declination of line `index` moved north by `arcsec`
// (a tenth of an arcsecond at most rounded off, as the format holds it).
std::string WithDeclinationMoved(const std::string& text, int index, double arcsec) {
  std::istringstream in(text);
  std::string line, out;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i == index) {
      const double sign = line[44] == '-' ? -1.0 : 1.0;
      const double degrees = std::atof(line.substr(45, 2).c_str()), minutes = std::atof(line.substr(48, 2).c_str());
      const double seconds = sign * (degrees * 3600.0 + minutes * 60.0 + std::atof(line.substr(51, 4).c_str())) + arcsec;
      const long tenths = std::lround(std::fabs(seconds) * 10.0);
      line.replace(44, 11, FormatC("%c%02ld %02ld %04.1f", seconds < 0 ? '-' : '+', tenths / 36000, tenths / 600 % 60,
                                   (tenths % 600) / 10.0));
    }
    out += line + "\n";
  }
  return out;
}

// The lines with every time moved by `days` (written to a millionth of a day).
std::string WithTimesMoved(const std::string& text, double days) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.size() >= 80) {
      const double jd = CalendarToJd(std::atof(line.substr(15, 4).c_str()), std::atof(line.substr(20, 2).c_str()),
                                     std::atof(line.substr(23, 9).c_str())) + days;
      double y = 0, m = 0, d = 0;
      JdToCalendar(jd, y, m, d);
      line.replace(15, 17, FormatC("%04d %02d %09.6f", static_cast<int>(y), static_cast<int>(m), d));
    }
    out += line + "\n";
  }
  return out;
}

struct Ranged {
  int result = 0;
  NeocpScanRow row{};
  std::string log;
};

class RangingPins : public ScanObservationTest {
protected:
  // The lines of an arc of the acceptance table; "" when the data are missing.
  std::string ArcFile(const char* name) {
    const AcceptanceArc* arc = FindAcceptanceArc(name);
    if (!arc) return "";
    const std::string path = TestDataPath(std::string("obs/mpc80/") + arc->cut.file);
    if (!TestDataFileExists(path)) return "";
    int lines = 0;
    return File("arc.obs", CutObsLines(ReadTestFile(path), arc->cut, lines));
  }

  // Those lines with one declination moved (see above).
  std::string ArcFileMoved(const char* name, int index, double arcsec) {
    const std::string path = ArcFile(name);
    if (path.empty()) return "";
    return File("moved.obs", WithDeclinationMoved(ReadTestFile(path), index, arcsec));
  }

  // The object computed as a worker computes it, its engine on the given clock.
  Ranged Run(const std::string& path, const NeocpScanSettings& settings, StepPerPump* progress,
             const std::string& desig = "X") {
    HeadlessToolSinks sinks;
    ScopedToolSinks scopedSinks(sinks);
    const BatchFitOptions options;
    OrbitSession session;
    BatchRecord record;
    PrepareBatchSession(session, record, options);
    session.Context().m_pClock = progress;
    BatchRecordHost host(session, record, options);
    Ranged out;
    ResetScanRow(out.row, ScanRowReset::AllFields);
    out.row.desig = desig;
    out.row.closest_path = m_dir + "/closest_EX.IMP";
    out.result = ComputeBatchOrbit(host, path, settings, out.row, nullptr, progress);
    out.log = record.calcLog;
    session.Context().m_pClock = nullptr;
    return out;
  }
};

}  // namespace

// The clone loop refreshes its status line once more than a quarter second
// has passed since the last refresh: at 251 ms between clones every clone shows,
// at 250 ms every second one.
TEST_F(RangingPins, CovarianceClonesStatusLineAfterAQuarterSecond) {
  const std::string path = ArcFile("2024 BX1 first hour");
  if (path.empty()) GTEST_SKIP() << "missing neosjl_2024BX1.txt";
  NeocpScanSettings settings;
  settings.m_nClones = 20;
  for (const uint32_t step : {251u, 250u}) {
    SCOPED_TRACE(step);
    StepPerPump clock(step);
    const Ranged r = Run(path, settings, &clock);
    ASSERT_EQ(r.row.mode, 2) << r.row.note;
    std::vector<std::string> shown, expected;
    for (const std::string& text : clock.texts)
      if (text.find("クローンを作っています") != std::string::npos) shown.push_back(text);
    for (int j = step == 251 ? 1 : 2; j <= 20; j += step == 251 ? 1 : 2)
      expected.push_back(FormatC("X: クローンを作っています %d/20", j));
    EXPECT_EQ(shown, expected);
  }
}

// 2024 BX1's first hour with its seventh line moved north: the nominal
// orbit's mean residual on either side of 3" (the note calls it large) and
// of 30" (no orbit that fits: not screened).
TEST_F(RangingPins, NominalMeanResidualBounds) {
  struct Case {
    double moved, rmsLo, rmsHi;
    int status;
    bool large;
  };
  const Case cases[] = {
      {17.0, 2.95, 3.0, kScanComplete, false},   {17.4, 3.0, 3.05, kScanComplete, true},
      {169.0, 29.9, 30.0, kScanComplete, true}, {169.4, 30.0, 30.05, kScanLargeResidual, false},
  };
  const std::string large = "平均残差が";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved);
    const std::string path = ArcFileMoved("2024 BX1 first hour", 6, c.moved);
    if (path.empty()) GTEST_SKIP() << "missing neosjl_2024BX1.txt";
    NeocpScanSettings settings;
    settings.m_nClones = 20;
    StepPerPump clock(1);
    const Ranged r = Run(path, settings, &clock);
    ASSERT_GT(r.row.rms, c.rmsLo);
    ASSERT_LT(r.row.rms, c.rmsHi);
    EXPECT_EQ(r.row.status, c.status) << r.row.note;
    EXPECT_EQ(r.result, c.status == kScanComplete ? 0 : -1);
    EXPECT_EQ(r.row.note.find(FormatC("%s%.1f\"と大きい", large.c_str(), r.row.rms)) != std::string::npos, c.large)
        << r.row.note;
    if (c.status == kScanLargeResidual) {
      EXPECT_EQ(r.row.note, FormatC("観測に合う軌道が見つかりませんでした(平均残差 %.1f\")。最接近は調べていません", r.row.rms));
    }
  }
}

// A clone is beyond 5σ of the nominal orbit when 2u (rms² - nominal rms²) / Q²
// exceeds 25. With the designation D1001 the 184th clone of 2024 BX1's first
// hour lies at 25.06: one beyond, and still kept (1 of 184 is within 20 %).
TEST_F(RangingPins, CovarianceCloneJustBeyondFiveSigma) {
  const std::string path = ArcFile("2024 BX1 first hour");
  if (path.empty()) GTEST_SKIP() << "missing neosjl_2024BX1.txt";
  NeocpScanSettings settings;
  for (const int clones : {183, 184}) {
    SCOPED_TRACE(clones);
    settings.m_nClones = clones;
    StepPerPump clock(1);
    const Ranged r = Run(path, settings, &clock, "D1001");
    ASSERT_EQ(r.row.mode, 2) << r.row.note;
    EXPECT_NE(r.log.find(FormatC("共分散からクローン%d本: ", clones)), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(FormatC("名目軌道から5σより外れたもの %d本", clones == 184 ? 1 : 0)), std::string::npos) << r.log;
  }
}

// The covariance clones' noise scale: the fit's sigma (0.5" for 2024 BX1's
// first hour, the least it takes), with the systematic error 0.5" added in
// quadrature when it is on. The row's distance range, ±3 of the clones' σ
// of the distance, widens with it by √2.
TEST_F(RangingPins, CovarianceClonesNoiseScaleWithAndWithoutTheSystematicError) {
  const std::string path = ArcFile("2024 BX1 first hour");
  if (path.empty()) GTEST_SKIP() << "missing neosjl_2024BX1.txt";
  NeocpScanSettings settings;
  settings.m_nClones = 20;
  Ranged r[2];
  for (const int on : {0, 1}) {
    SCOPED_TRACE(on);
    settings.m_bSysError = on;
    StepPerPump clock(1);
    r[on] = Run(path, settings, &clock);
    ASSERT_EQ(r[on].row.mode, 2) << r[on].row.note;
    EXPECT_EQ(r[on].row.sigma0, on ? std::sqrt(0.5) : 0.5);
    EXPECT_NE(r[on].log.find(on ? "観測誤差 0.71\"" : "観測誤差 0.50\""), std::string::npos) << r[on].log;
  }
  EXPECT_EQ(r[1].row.rho_best, r[0].row.rho_best);
  EXPECT_NEAR((r[1].row.rho_hi - r[1].row.rho_lo) / (r[0].row.rho_hi - r[0].row.rho_lo), std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(r[0].row.rho_hi + r[0].row.rho_lo, 2 * r[0].row.rho_best, 1e-15);
}

// The pump's answers end the ranging: an abort (1) with status 7 and -9,
// the time limit (2) with status 6 and -1, whether they come in the first
// grid or in the covariance clones' loop (which keeps the clones it made
// and stops making more; the time limit still gives the nominal orbit's
// row, with the note that the limit came).
TEST_F(RangingPins, PumpStopsEndTheRanging) {
  const std::string path = ArcFile("2024 BX1 first hour");
  if (path.empty()) GTEST_SKIP() << "missing neosjl_2024BX1.txt";
  NeocpScanSettings settings;
  settings.m_nClones = 20;
  StopFrom never(0, 1);
  const Ranged full = Run(path, settings, &never);
  ASSERT_EQ(full.row.mode, 2) << full.row.note;
  ASSERT_GT(never.firstClone, 1);
  // The calls of the clone loop's pump: at the first no clone is made (the
  // largest residual of none is 0), at the sixth five are.
  const int sixthClone = never.firstClone + 5;
  struct Case {
    int code, from, status, result;
    const char* made;  // the clones' report line, or null when the loop was not reached
  };
  const Case cases[] = {
      {1, 1, kScanAborted, -9, nullptr},
      {2, 1, kScanTimedOut, -1, nullptr},
      {2, never.firstClone, kScanTimedOut, -1, "共分散からクローン0本: 観測誤差 0.71\"(系統誤差込み)  残差は最大 0.00\""},
      {1, sixthClone, kScanAborted, -9, "共分散からクローン5本: "},
      {2, sixthClone, kScanTimedOut, -1, "共分散からクローン5本: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " from call " << c.from);
    StopFrom pump(c.code, c.from);
    const Ranged r = Run(path, settings, &pump);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.row.status, c.status) << r.row.note;
    if (c.made) {
      EXPECT_NE(r.log.find(c.made), std::string::npos) << r.log;
    } else {
      // Stopped in the first grid: no fit ran, and none is reported.
      EXPECT_EQ(r.log.find("共分散からクローン"), std::string::npos) << r.log;
      EXPECT_EQ(r.log.find("当てはめ"), std::string::npos) << r.log;
    }
    if (c.made && c.code == 2) {
      EXPECT_EQ(r.row.mode, 2);
      EXPECT_EQ(r.row.note, full.row.note + " / 距離走査の途中で制限時間を超えました");
    }
  }
}

// A sungrazer (q 0.005 or 0.0047 AU, e 0.99995) seen on three nights, four
// exact places a night with a fixed pattern of errors of 0.3", 10 or 20 days
// before its perihelion: the fit's distance is known to well under 2 %, yet
// a share of its covariance clones pass inside the Sun (no orbit: q or e out
// of range) or cannot be integrated. Clones that fail are counted by reason
// in the report and into the row's invalid count while the clones are kept
// (failures and clones beyond 5σ at most 20 %); beyond that they are dropped
// and the plausible region is mapped instead. Which clones fail follows the
// last bits of the arithmetic, so each case is held to the rule its own
// counts call for, and the cases together must reach both sides of the rule
// and an integration failure.
TEST_F(RangingPins, CovarianceClonesOfASungrazer) {
  struct Case {
    double q, daysToPerihelion;
    int clones;
  };
  const Case cases[] = {
      {0.005, 20, 9},
      {0.005, 20, 100},
      {0.0047, 10, 100},
      {0.0047, 20, 100},
  };
  constexpr double kFirstNight = 2455000.5;
  const std::regex made("共分散からクローン([0-9]+)本: ");
  const std::regex failed("\r\n    成立しなかったもの ([0-9]+)本\\(要素へ直せない ([0-9]+)  qかeが範囲外 ([0-9]+)  "
                          "積分の失敗 ([0-9]+)  残差が数値でない ([0-9]+)\\)\r\n(    積分の失敗の1本目: 戻り値)?");
  bool keptWithFailures = false, dropped = false, integrationFailure = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "q " << c.q << ", " << c.daysToPerihelion << " days, " << c.clones << " clones");
    HeadlessToolSinks sinks;
    ScopedToolSinks scopedSinks(sinks);
    const SkyOrbit orbit{kFirstNight + c.daysToPerihelion, c.q, 0.99995, 80.0, 10.0, 140.0};
    std::vector<double> times;
    for (int night = 0; night < 3; ++night)
      for (int k = 0; k < 4; ++k) times.push_back(kFirstNight + night + 0.012 * k);
    CDeterminationDisplay view;
    LoadSkyObservations(view, orbit, times);
    AddFixedErrorsFromOneStation(view);
    view.m_session.Fit().m_bPerturbations = 1;
    NeocpScanSettings settings;
    settings.m_nClones = c.clones;
    settings.m_dDaysBefore = settings.m_dDaysAfter = 1;
    NeocpScanRow row{};
    ResetScanRow(row, ScanRowReset::AllFields);
    row.desig = "SG";
    ASSERT_EQ(RunSystematicRanging(view, settings, row, nullptr, nullptr), 0) << row.note;
    const std::string& log = view.m_strCalcLog;
    std::smatch m, f;
    ASSERT_TRUE(std::regex_search(log, m, made)) << log;
    ASSERT_TRUE(std::regex_search(log, f, failed)) << log;
    const int madeCount = std::stoi(m[1]), failures = std::stoi(f[1]);
    EXPECT_EQ(madeCount + failures, c.clones);
    EXPECT_EQ(std::stoi(f[2]) + std::stoi(f[3]) + std::stoi(f[4]) + std::stoi(f[5]), failures);
    EXPECT_GT(std::stoi(f[3]), 0);  // inside the Sun
    // The first integration failure is named when there is one.
    EXPECT_EQ(f[6].matched, std::stoi(f[4]) > 0);
    const bool kept = failures * 100 <= c.clones * 20;
    const bool redone = log.find("    → 共分散から作ったクローンは使わず、格子の標本でやり直します\r\n") != std::string::npos;
    EXPECT_EQ(redone, !kept);
    EXPECT_EQ(log.find("  ありうる範囲を測ります") != std::string::npos, !kept);
    EXPECT_EQ(row.mode, kept ? 2 : 1);
    EXPECT_EQ(row.n_invalid, kept ? failures : 0);
    keptWithFailures |= kept && failures > 0;
    dropped |= !kept;
    integrationFailure |= std::stoi(f[4]) > 0;
  }
  EXPECT_TRUE(keptWithFailures);
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(integrationFailure);
}

// 2024 BX1's first hour moved to the end of January 2024, its seventh line
// (the attributable's anchor) at 23:58:50.53 UTC on the 31st, a quarter of a
// second before February begins in TT, and its last line 2" north. The report's header
// gives the anchor as printed to five decimals, in February, and the
// attributable's apparent motion, 18.5457"/min, and rates in degrees a day.
// The run is aborted at its first pump: the header is written all the same.
TEST_F(RangingPins, ReportHeaderAtTheEndOfAMonth) {
  const std::string arc = ArcFile("2024 BX1 first hour");
  if (arc.empty()) GTEST_SKIP() << "missing neosjl_2024BX1.txt";
  const double moved = CalendarToJd(2024, 1, 31.999196) - CalendarToJd(2024, 1, 20.92667);
  const std::string path =
      File("month_end.obs", WithTimesMoved(WithDeclinationMoved(ReadTestFile(arc), 12, 2.0), moved));
  OrbitSession session;
  QuietLoadHost loadHost;
  ObsLoadResult loaded;
  ASSERT_EQ(LoadObservationsIntoSession(session, path, loadHost, loaded), kObsLoadTaken);
  const DetClass* det = session.Observations();
  Attributable a{};
  int used = 0;
  double window = 0;
  char station[4] = {};
  ASSERT_EQ(ComputeAttributable(det->m_pOrbObs, det->m_nObsCount, a, used, window, station), 1);
  // Printed to five decimals of a day the anchor is in February; to six, still in January.
  ASSERT_GE(a.t0, CalendarToJd(2024, 2, 1) - 0.43 / 86400);
  ASSERT_LT(a.t0, CalendarToJd(2024, 2, 1) - 0.05 / 86400);
  const double perDay = std::hypot(a.alphaDot * std::cos(a.delta), a.deltaDot);  // rad/day
  const double arcsecPerMinute = perDay * (180 / M_PI) * 3600 / (24 * 60);

  StopFrom abort(1, 1);
  const Ranged r = Run(path, NeocpScanSettings{}, &abort);
  EXPECT_EQ(r.result, -9);
  const std::string header =
      FormatC("  可観測量: 2024/2/1.00000 TT  観測所 K88 の13観測(窓±%.2f日)から  見かけの動き %.2f\"/分 "
              "(dα/dt・cosδ=%+.4f dδ/dt=%+.4f 度/日)\r\n",
              window, arcsecPerMinute, a.alphaDot * std::cos(a.delta) * 180 / M_PI, a.deltaDot * 180 / M_PI);
  EXPECT_NE(r.log.find(header), std::string::npos) << header << "\n" << r.log;
  EXPECT_NE(header.find("見かけの動き 18.55\"/分"), std::string::npos);
}
