// The fit diagnostics on real observations: station statistics of 6489
// Golevka, (99942) Apophis and 433 Eros against a recomputation from the
// residuals, the leave-one-station-out test on Golevka with one station's
// declinations moved, the non-gravitational test on 1I/ʻOumuamua, C/1998 P1
// and 2015 AB, and the era statistics of Eros. Every test ends with the
// solution exactly as it was, also when cancelled midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "determination/era_stats.h"
#include "determination/nongrav_check.h"
#include "determination/station_stats.h"
#include "engine/improvement_procedures.h"
#include "engine/engine_parts.h"
#include "platform/numbers.h"
#include "tests/determination/determination_test_support.h"

namespace {

constexpr double kArcsecRad = M_PI / 180.0 / 3600.0;

// Everything a diagnostic must leave as it found it.
struct SolutionState {
  std::vector<double> values;  // elements, errors, covariance, mean residual
  std::vector<int> flags;      // rejected flags, counts, switches, state
};

SolutionState Capture(const CDetermination& view) {
  const EngineParts& e = view.m_session.Parts();
  const ElementBlock& el = e.context.m_state.m_el;
  SolutionState s;
  s.values = {el.m_dT,   el.m_dQ,    el.m_dE,    el.m_dPeri, el.m_dNode,  el.m_dIncl,  el.m_dA1,   el.m_dA2,
              el.m_dA3,  el.m_dA,    el.m_dM,    el.m_dN,    el.m_dEpoch, e.fit.m_dErrT,   e.fit.m_dErrPeri, e.fit.m_dErrNode,
              e.fit.m_dErrIncl, e.fit.m_dErrQ, e.fit.m_dErrE, e.fit.m_dErrA1, e.fit.m_dErrA2, e.fit.m_dErrA3, e.fit.m_dErrA, e.fit.m_dErrP,
              e.fit.m_dErrN, e.fit.m_dMeanResidual, e.fit.m_dCovarianceEpoch, e.fit.m_dSigma0};
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) s.values.push_back(e.fit.m_covariance[i][j]);
  s.flags = {e.fit.m_bErrValid, e.fit.m_nUsedObs, e.fit.m_nCovarianceSize, e.fit.m_bCovarianceValid,
             static_cast<int>(e.fit.m_nCovarianceSignature), e.fit.m_nCalcState, e.context.m_settings.m_bNonGrav, e.context.m_settings.m_nNonGravModel,
             e.context.m_settings.m_bNonGravA3, e.busy.m_bAutoRunning, e.fit.m_bAutoStop, e.busy.m_bBusy, view.m_bQuietRun};
  for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) s.flags.push_back(view.m_pDetClass->m_pOrbObs[i].m_bRejected);
  return s;
}

// Bit for bit.
void ExpectSameSolution(const SolutionState& before, const SolutionState& after) {
  ASSERT_EQ(before.values.size(), after.values.size());
  for (size_t i = 0; i < before.values.size(); ++i)
    EXPECT_EQ(std::memcmp(&before.values[i], &after.values[i], sizeof(double)), 0)
        << "value " << i << ": " << before.values[i] << " became " << after.values[i];
  EXPECT_EQ(before.flags, after.flags);
}

// An engine clock that runs 50 ms a reading, so that the cancel dialog
// comes up after a few dozen readings.
class FastClock : public EngineClock {
public:
  uint32_t TickMs() override { return m_now += 50; }
  void SleepMs(uint32_t) override {}
  uint32_t m_now = 0;
};

// Presses the cancel dialog's stop button once, at the first pumped event
// from the n-th on that finds the dialog up.
class StoppingUi : public HeadlessUiServices {
public:
  bool PumpOneEvent() override {
    HeadlessUiServices::PumpOneEvent();
    if (m_pBusy && !m_bPressed && m_pumps >= m_nStopAt) {
      m_dialogs.PressStop(*m_pBusy);
      m_bPressed = m_pBusy->m_nCancel == 1;
    }
    return false;
  }
  BusyState* m_pBusy = nullptr;
  int m_nStopAt = -1;
  bool m_bPressed = false;
  HeadlessCancelDialogs m_dialogs;
};

class FitDiagnosticsReal : public DeterminationTest {
protected:
  void SetUp() override {
    DeterminationTest::SetUp();
    if (IsSkipped()) return;
    m_view->SetItemText(kIdStepCombo, kStepAutomatic);
  }

  // Observations of the file from fromYear on (within the planetary file).
  bool LoadFrom(const std::string& relative, int fromYear) {
    const std::string path = TestDataPath(relative);
    if (path.empty() || !TestDataFileExists(path)) return false;
    const std::string file = File("obs.txt", ObservationLinesBetween(ReadTestFile(path), fromYear, 2060));
    return LoadSessionObservations(*m_view, file, s_stationsFile) > 0;
  }

  // Moves the declinations of a station's observations by arcsec.
  void MoveDeclinations(const char* code, double arcsec) {
    DetClass* det = m_view->m_pDetClass;
    for (int i = 0; i < det->m_nObsCount; ++i)
      if (std::strncmp(det->m_pOrbObs[i].m_szStation, code, 3) == 0) det->m_pOrbObs[i].m_dDec += arcsec * kArcsecRad;
  }

  // Preliminary orbit from the pick window, two-body improvement, then the
  // perturbed improvement converged on each window (from, to) in turn and
  // outliers of the last one clipped (3 × mean, at least clipFloor)
  // clipRounds times. The residual list is shown.
  void Fit(double pickFrom, double pickTo, const std::vector<std::pair<double, double>>& windows, int clipRounds = 0,
           double clipFloor = 1.5) {
    EngineParts& engine = m_view->m_session.Parts();
    KeepWindow(*m_view, windows.front().first, windows.front().second);
    ASSERT_TRUE(PickAndDetermine(*m_view, pickFrom, pickTo));
    ASSERT_EQ(ImproveTwoBody(*m_view, 20), 0) << m_view->m_pDetClass->m_strError;
    for (const auto& [from, to] : windows) {
      KeepWindow(*m_view, from, to);
      ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << engine.context.m_strMessage;
    }
    for (int round = 0; round < clipRounds; ++round) {
      ClipOutliers(*m_view, 3.0, clipFloor, windows.back().first, windows.back().second);
      ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << engine.context.m_strMessage;
    }
    ASSERT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    ASSERT_FALSE(EpochFieldsJd(*m_view) == 0.0);
    m_view->RefreshResidualList(m_view->m_pDetClass->m_pOrbObs, 1);
  }

  // Non-gravitational terms of the model switched on, as the check box and
  // the model combo box do.
  void SwitchNonGravOn(int model) {
    m_view->SetCheck(kIdNonGravCheck, 1);
    m_view->m_session.Context().m_settings.m_bNonGrav = 1;
    m_view->SetNonGravModel(model);
    m_view->ResetNonGravParameters();
  }

  // 1I/ʻOumuamua over its whole arc, converged with radiation pressure.
  void FitOumuamuaWithPressure() {
    const double end = CalendarToJd(2019, 1, 1), start = CalendarToJd(2017, 10, 1);
    ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(2017, 10, 19), CalendarToJd(2017, 11, 30), {{start, end}}));
    SwitchNonGravOn(3);
    ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << m_view->m_session.Context().m_strMessage;
  }

  // The non-gravitational test, its report printed; the solution as before.
  NonGravCheckResult CheckNonGrav(const char* name) {
    const SolutionState before = Capture(*m_view);
    NonGravCheckResult r{};
    EXPECT_EQ(RunNonGravSignificanceTest(*m_view, r), 0);
    std::printf("---- %s ----\n%s\n", name, FormatNonGravVerdict(r).c_str());
    ExpectSameSolution(before, Capture(*m_view));
    return r;
  }

  std::vector<StationResidualStats> ViewStats() const {
    m_view->EnsureStationStats();
    return {m_view->m_pStationStats.get(), m_view->m_pStationStats.get() + m_view->m_nStationStats};
  }

  // Each station once, the counts adding up to the observations, the means
  // and scatter as recomputed here from the residuals.
  void CheckStatsAgainstResiduals() {
    const DetClass* det = m_view->m_pDetClass;
    const auto stats = ViewStats();
    struct Sum {
      int used = 0, all = 0;
      double ra = 0, dec = 0, sq = 0;
    };
    std::map<std::string, Sum> sums;
    for (int i = 0; i < det->m_nObsCount; ++i) {
      const ObservationRecord& o = det->m_pOrbObs[i];
      Sum& s = sums[std::string(o.m_szStation, 3)];
      ++s.all;
      if (o.m_bRejected || o.m_nUnknownStation) continue;
      const double ra = o.m_dResRa / kArcsecRad, dec = o.m_dResDec / kArcsecRad;
      ++s.used;
      s.ra += ra;
      s.dec += dec;
      s.sq += ra * ra + dec * dec;
    }
    ASSERT_EQ(stats.size(), sums.size());
    int total = 0;
    for (const StationResidualStats& st : stats) {
      SCOPED_TRACE(st.code);
      ASSERT_EQ(sums.count(st.code), 1u);
      const Sum& s = sums[st.code];
      total += st.used + st.excluded;
      EXPECT_EQ(st.used, s.used);
      EXPECT_EQ(st.used + st.excluded, s.all);
      if (s.used == 0) continue;
      EXPECT_NEAR(st.meanRa, s.ra / s.used, 1e-9);
      EXPECT_NEAR(st.meanDec, s.dec / s.used, 1e-9);
      EXPECT_NEAR(st.scatter, std::sqrt(s.sq / (2.0 * s.used)), 1e-9);
    }
    EXPECT_EQ(total, det->m_nObsCount);
  }

  void PrintFlagged(const char* name) {
    for (const StationResidualStats& s : ViewStats())
      if (s.flag)
        std::printf("%s: %s flag %d, %d used, bias %.2f\" toward %.0f°, scatter %.2f\"\n", name, s.code, s.flag, s.used,
                    s.bias, s.angle, s.scatter);
  }

  const StationResidualStats* Station(const char* code) const {
    m_view->EnsureStationStats();
    for (int k = 0; k < m_view->m_nStationStats; ++k)
      if (std::strcmp(m_view->m_pStationStats[k].code, code) == 0) return &m_view->m_pStationStats[k];
    return nullptr;
  }
};

// Golevka over 1991-2015 with station 704's declinations moved by 5":
// 704 becomes a large bias and the test finds it first; the solution is
// back bit for bit afterwards, and also after a cancel in the middle.
TEST_F(FitDiagnosticsReal, GolevkaWithAMovedStation) {
  if (!LoadFrom("obs/mpc80/orbitfinder_6489.txt", 1960)) GTEST_SKIP() << "obs/mpc80/orbitfinder_6489.txt not found";
  MoveDeclinations("704", 5.0);
  ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(2003, 1, 1), CalendarToJd(2003, 12, 31),
                              {{CalendarToJd(2002, 1, 1), CalendarToJd(2030, 1, 1)},
                               {CalendarToJd(1960, 1, 1), CalendarToJd(2030, 1, 1)}}));
  EngineParts& engine = m_view->m_session.Parts();
  std::printf("Golevka: mean residual %.3f\" over %d\n", engine.fit.m_dMeanResidual, engine.fit.m_nUsedObs);
  CheckStatsAgainstResiduals();
  PrintFlagged("Golevka");
  const StationResidualStats* s704 = Station("704");
  ASSERT_TRUE(s704);
  EXPECT_EQ(s704->flag, kStationFlagLarge);

  const SolutionState before = Capture(*m_view);
  std::string text;
  ASSERT_EQ(RunStationExclusionTest(*m_view, text), 0) << text;
  std::printf("%s\n", text.c_str());
  // The first station line of the report is 704's.
  const size_t first = text.find(" を除外");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.substr(first - 3, 3), "704") << text;
  ExpectSameSolution(before, Capture(*m_view));

  // Cancelled in the middle of the trials.
  StoppingUi stopping;
  stopping.m_pBusy = &engine.busy;
  FastClock clock;
  engine.SetClock(&clock);
  SetCancelDialogs(&stopping.m_dialogs);
  {
    ScopedUi scoped(stopping);
    stopping.m_nStopAt = 150;
    EXPECT_EQ(RunStationExclusionTest(*m_view, text), -9);
  }
  SetCancelDialogs(nullptr);
  engine.SetClock(nullptr);
  EXPECT_TRUE(stopping.m_bPressed);
  EXPECT_EQ(text, "[中止]が押されたので試験をやめました。\r\n軌道要素は試験前の状態に戻してあります。");
  ExpectSameSolution(before, Capture(*m_view));
}

// Golevka with two stations pulling in opposite directions: the summary
// names them.
TEST_F(FitDiagnosticsReal, GolevkaTugOfWar) {
  if (!LoadFrom("obs/mpc80/orbitfinder_6489.txt", 1960)) GTEST_SKIP() << "obs/mpc80/orbitfinder_6489.txt not found";
  MoveDeclinations("117", 3.0);
  MoveDeclinations("608", -3.0);
  ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(2003, 1, 1), CalendarToJd(2003, 12, 31),
                              {{CalendarToJd(2002, 1, 1), CalendarToJd(2030, 1, 1)},
                               {CalendarToJd(1960, 1, 1), CalendarToJd(2030, 1, 1)}}));
  PrintFlagged("Golevka ±3\"");
  const std::string summary = StationSummaryText(m_view->m_pStationStats.get(), m_view->m_nStationStats);
  std::printf("%s\n", summary.c_str());
  EXPECT_TRUE(summary.find("★117と608の偏りがほぼ逆向きで同程度") != std::string::npos ||
              summary.find("★608と117の偏りがほぼ逆向きで同程度") != std::string::npos)
      << summary;
}

// (99942) Apophis over 2004-2021: the statistics agree with the residuals.
TEST_F(FitDiagnosticsReal, ApophisStationStatistics) {
  if (!LoadFrom("obs/mpc80/neosjl_99942.dat", 1960)) GTEST_SKIP() << "obs/mpc80/neosjl_99942.dat not found";
  const double end = CalendarToJd(2022, 1, 1), start = CalendarToJd(2004, 1, 1);
  ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(2005, 1, 1), CalendarToJd(2005, 3, 31),
                              {{start, CalendarToJd(2006, 1, 1)}, {start, CalendarToJd(2014, 1, 1)}, {start, end}}, 2));
  std::printf("Apophis: mean residual %.3f\" over %d, %d stations\n", m_view->m_session.Fit().m_dMeanResidual,
              m_view->m_session.Fit().m_nUsedObs, static_cast<int>(ViewStats().size()));
  CheckStatsAgainstResiduals();
  PrintFlagged("Apophis");
}

// 433 Eros since 1960: statistics against the residuals, what the TESS
// lines (C57) show, and the era statistics' break between photographic
// plates and CCDs with thresholds that fill the three fields.
TEST_F(FitDiagnosticsReal, ErosStationAndEraStatistics) {
  if (!LoadFrom("obs/mpc80/neosjl_433.txt", 1960)) GTEST_SKIP() << "obs/mpc80/neosjl_433.txt not found";
  const double end = CalendarToJd(2026, 1, 1);
  ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(2016, 9, 1), CalendarToJd(2016, 11, 30),
                              {{CalendarToJd(2016, 1, 1), end}, {CalendarToJd(1995, 1, 1), end},
                               {CalendarToJd(1960, 1, 1), end}},
                              2));
  std::printf("Eros: mean residual %.3f\" over %d, %d stations\n", m_view->m_session.Fit().m_dMeanResidual,
              m_view->m_session.Fit().m_nUsedObs, static_cast<int>(ViewStats().size()));
  CheckStatsAgainstResiduals();
  PrintFlagged("Eros");
  const StationResidualStats* tess = Station("C57");
  ASSERT_TRUE(tess);
  std::printf("Eros: C57 %d used, %d excluded, bias %.2f\" toward %.0f°, scatter %.2f\", flag %d\n", tess->used,
              tess->excluded, tess->bias, tess->angle, tess->scatter, tess->flag);

  const EraTable yearly = ComputeEraTable(*m_view, 1);
  for (const EraBin& b : yearly.bins)
    if (b.startYear >= 2019)
      std::printf("Eros %d: %d obs, median %.2f, p90 %.2f%s\n", b.startYear, b.count, b.median, b.p90,
                  b.outlier ? " 突出" : "");
  const EraTable t = ComputeEraTable(*m_view, 0);
  for (const EraBin& b : t.bins)
    std::printf("Eros %s: %d obs, median %.2f, p90 %.2f%s\n", EraCellText(b, 0).c_str(), b.count, b.median, b.p90,
                b.outlier ? " 突出" : "");
  std::printf("%s\n", t.summary.c_str());
  ASSERT_TRUE(t.canApply) << t.summary;
  EXPECT_GE(t.proposal.breakYear, 1989);
  EXPECT_LE(t.proposal.breakYear, 2009);
  EXPECT_GT(t.proposal.oldThreshold, t.proposal.newThreshold);
  ShowRejectThresholds(*m_view, t.proposal.breakYear, t.proposal.oldThreshold, t.proposal.newThreshold);
  int year = 0;
  double older = 0, newer = 0;
  m_view->GetRejectThresholds(year, older, newer);
  EXPECT_EQ(year, t.proposal.breakYear);
  EXPECT_EQ(older, t.proposal.oldThreshold);
  EXPECT_EQ(newer, t.proposal.newThreshold);
}

// 1I/ʻOumuamua solved with radiation pressure: the terms are detected with
// A1 near the published 2.5e-7 AU/day².
TEST_F(FitDiagnosticsReal, OumuamuaRadiationPressureIsDetected) {
  if (!LoadFrom("obs/mpc80/orbitfinder_1I.txt", 1960)) GTEST_SKIP() << "obs/mpc80/orbitfinder_1I.txt not found";
  ASSERT_NO_FATAL_FAILURE(FitOumuamuaWithPressure());
  const NonGravCheckResult r = CheckNonGrav("1I");
  EXPECT_EQ(r.verdict, 2);
  EXPECT_NEAR(r.a1, 25.0, 8.0);  // × 1e-8 AU/day²
  // σ(A1) is the solution's formal error (Delta(A1) of the element text), in A1's unit.
  ASSERT_EQ(m_view->m_session.Fit().m_bErrValid, 1);
  EXPECT_NEAR(r.sigmaA1, m_view->m_session.Fit().m_dErrA1 * 1e8, 1e-9 * r.sigmaA1);
  EXPECT_GT(r.sigmaA1, 0.0);
}

// C/1998 P1, nine months of a long-period comet with water-ice terms: the
// test completes and gives a verdict; cancelled midway the solution stays.
TEST_F(FitDiagnosticsReal, LongPeriodCometCompletesAndCancels) {
  if (!LoadFrom("obs/mpc80/orbitfinder_C_1998_P1.txt", 1960))
    GTEST_SKIP() << "obs/mpc80/orbitfinder_C_1998_P1.txt not found";
  const double start = CalendarToJd(1998, 1, 1), end = CalendarToJd(2000, 1, 1);
  ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(1998, 8, 11), CalendarToJd(1998, 10, 31), {{start, end}}));
  SwitchNonGravOn(0);
  ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << m_view->m_session.Context().m_strMessage;
  const NonGravCheckResult r = CheckNonGrav("C/1998 P1");
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.addedParams, 2);  // A1 and A2
  // A2 and σ(A2) of the solution in 1e-8 AU/day².
  EXPECT_NEAR(r.a2, m_view->m_session.Context().m_state.m_el.m_dA2 / 1e-8, 1e-9 * std::fabs(r.a2));
  EXPECT_NEAR(r.sigmaA2, m_view->m_session.Fit().m_dErrA2 / 1e-8, 1e-9 * r.sigmaA2);
  EXPECT_GT(r.sigmaA2, 0.0);

  EngineParts& engine = m_view->m_session.Parts();
  const SolutionState before = Capture(*m_view);
  StoppingUi stopping;
  stopping.m_pBusy = &engine.busy;
  FastClock clock;
  engine.SetClock(&clock);
  SetCancelDialogs(&stopping.m_dialogs);
  NonGravCheckResult cancelled{};
  {
    ScopedUi scoped(stopping);
    stopping.m_nStopAt = 1000;
    EXPECT_EQ(RunNonGravSignificanceTest(*m_view, cancelled), -9);
  }
  SetCancelDialogs(nullptr);
  engine.SetClock(nullptr);
  EXPECT_TRUE(stopping.m_bPressed);
  EXPECT_EQ(NonGravOutcome(-9, cancelled).status, "判定を取りやめました");
  ExpectSameSolution(before, Capture(*m_view));
}

// 2015 AB, an asteroid, solved with water-ice terms: no detection.
TEST_F(FitDiagnosticsReal, AsteroidWithWaterIceTermsIsNotDetected) {
  if (!LoadFrom("obs/mpc80/orbfit_2015AB.obs", 1960)) GTEST_SKIP() << "obs/mpc80/orbfit_2015AB.obs not found";
  ASSERT_NO_FATAL_FAILURE(Fit(CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28),
                              {{CalendarToJd(1960, 1, 1), CalendarToJd(2060, 1, 1)}}));
  SwitchNonGravOn(0);
  ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << m_view->m_session.Context().m_strMessage;
  const NonGravCheckResult r = CheckNonGrav("2015 AB");
  EXPECT_EQ(r.valid, 1);
  EXPECT_NE(r.verdict, 2);
}

// The test's figures on 1I against what they are made of: the sums are
// 2 n m² of each fit, the gravity-only n being the binned observations and
// its m² their scatter² averaged over them; each bin's mean distance lies in
// its sixth of the used distances; F follows from the sums and the degrees of
// freedom; A1 and σ(A1) are the solution's in 1e-8 AU/day².
TEST_F(FitDiagnosticsReal, OumuamuaFiguresAgreeWithTheirParts) {
  if (!LoadFrom("obs/mpc80/orbitfinder_1I.txt", 1960)) GTEST_SKIP() << "obs/mpc80/orbitfinder_1I.txt not found";
  ASSERT_NO_FATAL_FAILURE(FitOumuamuaWithPressure());
  // One observation rejected: it stays out of the bins as it stays out of both fits.
  m_view->m_pDetClass->m_pOrbObs[5].m_bRejected = 1;
  ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << m_view->m_session.Context().m_strMessage;
  const FitState& fit = m_view->m_session.Fit();
  const NonGravCheckResult r = CheckNonGrav("1I");
  ASSERT_EQ(r.valid, 1);
  EXPECT_EQ(r.addedParams, 1);  // A1 alone
  EXPECT_EQ(r.used, fit.m_nUsedObs);
  EXPECT_NEAR(r.sumSqNg, 2.0 * r.used * r.residualNg * r.residualNg, 1e-12 * r.sumSqNg);
  EXPECT_NEAR(r.a1, m_view->m_session.Context().m_state.m_el.m_dA1 / 1e-8, 1e-9 * r.a1);
  EXPECT_EQ(r.binCount, 6);
  int n = 0;
  double scatterSq = 0;
  const double width = (r.rMax - r.rMin) / 6;
  for (int k = 0; k < 6; ++k) {
    if (r.binN[k] == 0) continue;
    SCOPED_TRACE(k);
    n += r.binN[k];
    scatterSq += r.binN[k] * r.binScatter[k] * r.binScatter[k];
    // A mean's square is at most the mean of the squares: RA² + Dec² of the means within 2 scatter².
    EXPECT_LE(std::hypot(r.binRa[k], r.binDec[k]), std::sqrt(2.0) * r.binScatter[k] * (1 + 1e-12));
    // The gravity-only distances differ from the solution's by far less than 0.001 AU.
    if (k > 0) {
      EXPECT_GE(r.binR[k], r.rMin + k * width - 1e-3);
    }
    if (k < 5) {
      EXPECT_LE(r.binR[k], r.rMin + (k + 1) * width + 1e-3);
    }
  }
  EXPECT_GT(n, 150);
  EXPECT_EQ(n, r.used);
  EXPECT_NEAR(r.sumSqGrav, 2.0 * n * r.residualGrav * r.residualGrav, 1e-9 * r.sumSqGrav);
  EXPECT_NEAR(scatterSq, n * r.residualGrav * r.residualGrav, 1e-9 * scatterSq);
  const double dof = 2.0 * r.used - 6 - 1;
  EXPECT_NEAR(r.fStat, (r.sumSqGrav - r.sumSqNg) / (r.sumSqNg / dof), 1e-9 * r.fStat);

  // The bins' mean residuals, signs and all, against a gravity-only fit made
  // as the user would make one, binned here by the sixths of the range.
  m_view->SetCheck(kIdNonGravCheck, 0);
  m_view->m_session.Context().m_settings.m_bNonGrav = 0;
  ASSERT_EQ(ImproveToConvergence(*m_view, 30), 0) << m_view->m_session.Context().m_strMessage;
  ASSERT_NEAR(fit.m_dMeanResidual, r.residualGrav, 1e-3 * r.residualGrav);
  double ra[6] = {}, dec[6] = {};
  int count[6] = {};
  const DetClass* det = m_view->m_pDetClass;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (o.m_bRejected || o.m_nUnknownStation || !(o.m_dHelioDist > 0)) continue;
    const int k = std::min(5, static_cast<int>((o.m_dHelioDist - r.rMin) / width));
    ++count[k];
    ra[k] += o.m_dResRa / kArcsecRad;
    dec[k] += o.m_dResDec / kArcsecRad;
  }
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(count[k], r.binN[k]);
    if (count[k] == 0) continue;
    EXPECT_NEAR(r.binRa[k], ra[k] / count[k], 5e-5);  // measured 1.3e-5"
    EXPECT_NEAR(r.binDec[k], dec[k] / count[k], 5e-5);
  }
}

// The used distances set the range, one not known (0) left out: (0.5, 0.9)
// AU gives g(r) = (1 AU/r)² of 4 and 1/0.81. A gravity-only fit just better
// than a hundred times the residual with the terms passes, just worse
// refuses. All at one distance there is no range and no test.
TEST_F(FitDiagnosticsReal, OumuamuaRangeAndTheHundredfoldLimit) {
  if (!LoadFrom("obs/mpc80/orbitfinder_1I.txt", 1960)) GTEST_SKIP() << "obs/mpc80/orbitfinder_1I.txt not found";
  ASSERT_NO_FATAL_FAILURE(FitOumuamuaWithPressure());
  DetClass* det = m_view->m_pDetClass;
  // The first observation's distance unknown (0), the others from .. to.
  ASSERT_EQ(det->m_pOrbObs[0].m_bRejected, 0);
  const auto setDistances = [&](double from, double to) {
    det->m_pOrbObs[0].m_dHelioDist = 0.0;
    for (int i = 1; i < det->m_nObsCount; ++i)
      det->m_pOrbObs[i].m_dHelioDist = from + (to - from) * (i - 1) / (det->m_nObsCount - 2);
  };
  NonGravCheckResult r{};
  // A range whose second sixth holds one observation alone: its bin of one
  // has the scatter of that one, sqrt((RA² + Dec²) / 2).
  std::vector<double> d;
  for (int i = 0; i < det->m_nObsCount; ++i)
    if (!det->m_pOrbObs[i].m_bRejected && det->m_pOrbObs[i].m_dHelioDist > 0) d.push_back(det->m_pOrbObs[i].m_dHelioDist);
  std::sort(d.begin(), d.end());
  size_t alone = 1;  // 0.001 AU clear on both sides, far above the gravity-only fit's change of the distances
  while (alone + 1 < d.size() && (d[alone] - d[alone - 1] < 1e-3 || d[alone + 1] - d[alone] < 1e-3)) ++alone;
  ASSERT_LT(alone + 1, d.size());
  const double from = (d[alone - 1] + d[alone]) / 2, width = (d[alone] + d[alone + 1]) / 2 - from;
  setDistances(from - width, from + 5 * width);
  ASSERT_EQ(RunNonGravSignificanceTest(*m_view, r), 0);
  ASSERT_EQ(r.binN[1], 1);
  double n = 0, scatterSq = 0;
  for (int k = 0; k < 6; ++k) n += r.binN[k], scatterSq += r.binN[k] * r.binScatter[k] * r.binScatter[k];
  EXPECT_NEAR(r.binScatter[1], std::sqrt((r.binRa[1] * r.binRa[1] + r.binDec[1] * r.binDec[1]) / 2), 1e-12);
  EXPECT_NEAR(scatterSq, n * r.residualGrav * r.residualGrav, 1e-9 * scatterSq);

  setDistances(0.5, 0.9);
  ASSERT_EQ(RunNonGravSignificanceTest(*m_view, r), 0);
  const double gravity = r.residualGrav;
  EXPECT_EQ(r.rMin, 0.5);
  EXPECT_EQ(r.rMax, 0.9);
  EXPECT_NEAR(r.gAtRMin, 4.0, 1e-12);
  EXPECT_NEAR(r.gAtRMax, 1 / 0.81, 1e-12);

  FitState& fit = m_view->m_session.Fit();
  const double kept = fit.m_dMeanResidual;
  for (const auto& [factor, result] : {std::pair{1.0001, 0}, std::pair{0.9999, -2}}) {
    SCOPED_TRACE(factor);
    fit.m_dMeanResidual = gravity / 100 * factor;
    EXPECT_EQ(RunNonGravSignificanceTest(*m_view, r), result);
  }
  fit.m_dMeanResidual = kept;
  // The first observation counts as any other: nearer than the rest, it sets the range's near end.
  det->m_pOrbObs[0].m_dHelioDist = 0.45;
  ASSERT_EQ(RunNonGravSignificanceTest(*m_view, r), 0);
  EXPECT_EQ(r.rMin, 0.45);
  setDistances(1.5, 1.5);
  EXPECT_EQ(RunNonGravSignificanceTest(*m_view, r), -1);
}

}  // namespace
