// The bit pattern of the engine's results on real data: the full solution of
// (99942) Apophis (elements, residual pairs, covariance and the texts of every
// improvement call, phase by phase) and three 100-year calculation runs.
// Work the engine skips or reuses must leave every bit as it was: the
// recorded table was taken before any of it, on the compiler below, and the
// solution with the reuse switched off must match the one with it on. The
// solution is taken with both step settings: "自動", as the window starts
// (trial runs before each call, the passes at the step they fix), and the
// empty text of a view made without the window, which must run alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/run_notes.h"
#include "data/step_texts.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/stormer_cowell.h"
#include "platform/numbers.h"
#include "tests/engine/solution_hash.h"
#include "tests/common/recording_compiler.h"
#include "tests/engine/test_hundred_years.h"
#include "tests/engine/test_improvement_support.h"

namespace {

// What one improvement call leaves: its code, the elements, the statistics,
// the variation amounts, every residual pair and the texts of its runs.
void AddCall(Fingerprint& f, int code, const CDetermination& view) {
  const EngineParts& e = view.m_session.Parts();
  f.Int(code);
  AddElements(f, e.context.m_state);
  AddResiduals(f, *view.m_pDetClass);
  for (double v : {e.fit.m_dMeanResidual, e.fit.m_dMeanSignedResidual, e.fit.m_dSumWeights, e.fit.m_dWeightedSumSq,
      e.context.m_state.m_dStep})
    f.Double(v);
  f.Int(e.fit.m_nUsedObs);
  for (double v : e.context.m_settings.m_dVariation) f.Double(v);
  // The run and collision reports hashed as the lines their notes make, as
  // when they were kept as text.
  const std::string runReport = RunReportText(e.context.m_runReport), collisions = CollisionReportText(e.context.m_collisions);
  for (const std::string* t : std::initializer_list<const std::string*>{&runReport, &e.fit.m_strStepLog,
      &e.fit.m_strStepNotes, &e.fit.m_strPendingNote,
                               &e.context.m_strMessage, &collisions, &view.m_pDetClass->m_strError})
    f.Text(*t);
}

std::string Hex(uint64_t v) { return FormatC("%016llx", static_cast<unsigned long long>(v)); }

// One line per phase of the solution: calls made, then the hashes of the
// elements, the residual pairs, the covariance and all calls of the phase.
std::string SolutionFingerprint(CDetermination& view, int reuse, bool threads) {
  view.m_session.Context().m_bReuseWork = reuse;
  // On threads: every pass goes parallel whatever else the machine runs, and
  // also where the rule keeps it serial because the row table holds its rows.
  view.m_session.Context().m_bParallel = threads ? 1 : 0;
  if (threads) {
    view.m_session.Context().m_options.m_nFreeProcessors = 7;
    view.m_session.Context().m_options.m_dParallelFromSteps = 1.0;
  }
  std::string lines;
  Fingerprint calls;
  int count = 0;
  AfterImprovementCall() = [&](int code) {
    AddCall(calls, code, view);
    ++count;
  };
  const int r = SolveApophis(view, [&](const char* phase) {
    Fingerprint el, res, cov;
    AddElements(el, view.m_session.Context().m_state);
    el.Double(view.m_session.Fit().m_dMeanResidual);
    AddResiduals(res, *view.m_pDetClass);
    AddCovariance(cov, view.m_session.Parts());
    lines += FormatC("%s: %d calls el %s res %s cov %s calls %s\n", phase, count, Hex(el.Value()).c_str(),
                     Hex(res.Value()).c_str(), Hex(cov.Value()).c_str(), Hex(calls.Value()).c_str());
    calls = Fingerprint{};
    count = 0;
  });
  AfterImprovementCall() = nullptr;
  if (r != 0) lines += FormatC("failed: %d %s\n", r, view.m_session.Context().m_strMessage.c_str());
  return lines;
}

// One line per orbit: the elements at 1960 and at 2060, the deepest step
// level and the run report.
std::string HundredYearFingerprint() {
  std::string lines;
  for (const HundredYearOrbit* orbit : {&kMainBelt, &kNearEarth, &kJupiterFamily}) {
    EngineParts engine;
    PrepareHundredYearEngine(engine, *orbit);
    auto state = std::make_unique<IntegrationState>();
    ElementBlock start{};
    Fingerprint f;
    f.Int(HundredYearStartElements(engine, *state, *orbit, start));
    AddElements(f, *state);
    PrepareHundredYearRun(engine, *state, start, kHundredYearsEnd);
    f.Int(IntegrateOrbit(&engine.context, nullptr, nullptr, state.get()));
    AddElements(f, *state);
    f.Int(state->m_nMaxStepLevel);
    f.Text(RunReportText(engine.context.m_runReport));
    lines += FormatC("%s: %s\n", orbit->name, Hex(f.Value()).c_str());
  }
  return lines;
}

// Taken on the engine before any work was skipped or reused, built with
// GCC 12.2 for x86-64 at -O2 and -ffp-contract=off (the project's flags).
// From the two-body phase on taken again once the two-body correction solved
// Kepler's equation by Newton's method, which moves its places by round-off
// (every phase's used count, mean residual, q and e stay to the printed 6
// and 9 digits: 7687 used at 0.306999", q 0.746019040 AU, e 0.191461022;
// the clipped-once phase needs one call less).
constexpr const char* kRecordedSolution =
    "preliminary: 0 calls el 15cb262b34945e40 res 6122817f1788737a cov bfdd35cec6ed9345 calls cbf29ce484222325\n"
    "two-body: 7 calls el 238b05cbc8d74838 res e6098f2056004212 cov eed3432aad622108 calls 588b005a7f2474c5\n"
    "to 2006: 4 calls el bee90ab7f100c5d0 res 6fa460995cf8da43 cov 0bff21e595cf5f71 calls 87e2f3d8b55711f1\n"
    "to 2014: 4 calls el 5320edb9e9f288a6 res 235a7b0fc3aaa332 cov 0598f4d8148c305d calls 65c9b7b4153cb3c8\n"
    "whole arc: 5 calls el fa72e663f56588fd res c88f8e56fcbf81d2 cov 837d0bdc35b5eaf3 calls 7d49524530e587c4\n"
    "clipped once: 3 calls el b55da1645799a9dd res 232329e8836d99f6 cov 9c52e0b496f11244 calls 3a3532926536874b\n"
    "clipped twice: 3 calls el af9cf14ef1f13b50 res f4fde695e8d21571 cov 5849960d49704d48 calls 9aac25a0035542eb\n";
// NearEarth taken again once the integrator's start-up began to shorten its
// step on a fast approach to a planet (an intended change of that run).
constexpr const char* kRecordedHundredYears =
    "MainBelt: 59581c41bac06fe7\n"
    "NearEarth: 36c1dbcb5bcc12cd\n"
    "JupiterFamily: 322d23c1226f84c1\n";

class SolutionFingerprintTest : public RealObservationTest {
protected:
  // The solution with the given reuse setting, serial or with the passes on
  // threads, from freshly loaded observations; empty without the data.
  std::string Solve(int reuse, bool threads = false, const char* step = kStepAutomatic) {
    CDetermination view;
    if (Load(view, "obs/mpc80/neosjl_99942.dat") <= 0) return {};
    view.m_strStep = step;
    return SolutionFingerprint(view, reuse, threads);
  }
};

TEST_F(SolutionFingerprintTest, SolutionAndHundredYearRunsKeepTheRecordedBits) {
  const std::string solution = Solve(1);
  if (solution.empty()) GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
  const std::string runs = HundredYearFingerprint();
  if (!RecordingCompiler())
    GTEST_SKIP() << "the recorded bits belong to another compiler; this one gives\n" << solution << runs;
  EXPECT_EQ(solution, kRecordedSolution);
  EXPECT_EQ(runs, kRecordedHundredYears);
}

// An empty step text takes the automatic step and measures it as "自動"
// does, trial runs included, so its solution has the recorded bits of
// "自動" (without the trials its calls, from the phase to 2006 on, had other
// hashes); reuse off and threads give the same bits.
TEST_F(SolutionFingerprintTest, EmptyStepSolutionIsTheAutomaticOne) {
  const std::string solution = Solve(1, false, "");
  if (solution.empty()) GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
  EXPECT_EQ(solution.find("failed"), std::string::npos) << solution;
  EXPECT_EQ(Solve(0, false, ""), solution);
  if (ProcessorCount() >= 2) {
    EXPECT_EQ(Solve(1, true, ""), solution);
    EXPECT_EQ(Solve(0, true, ""), solution);
  }
  if (!RecordingCompiler()) GTEST_SKIP() << "the recorded bits belong to another compiler; this one gives\n" << solution;
  EXPECT_EQ(solution, kRecordedSolution);
}

TEST_F(SolutionFingerprintTest, SolutionWithoutReuseHasTheSameBits) {
  // Start-ups on this thread: the trial runs, which a redone step takes from
  // its predecessor, so the reuse must show in them (the passes may run on
  // other threads).
  IntegratorCounters& counters = ThreadIntegratorCounters();
  const long long before = counters.startups;
  const std::string reused = Solve(1);
  if (reused.empty()) GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
  const long long reusedStartups = counters.startups - before;
  EXPECT_EQ(reused.find("failed"), std::string::npos) << reused;
  EXPECT_EQ(Solve(0), reused);
  EXPECT_LT(reusedStartups, counters.startups - before - reusedStartups);
}

// The passes on threads, with the repeated orbits taken over there too, and
// without reuse: the serial solution's bits.
TEST_F(SolutionFingerprintTest, SolutionOnThreadsHasTheSerialBits) {
  if (ProcessorCount() < 2) GTEST_SKIP() << "one processor: every run is serial";
  const std::string serial = Solve(1);
  if (serial.empty()) GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
  EXPECT_EQ(Solve(1, true), serial);
  EXPECT_EQ(Solve(0, true), serial);
}

// The passes at the step the trial runs measured stay off the threads, with
// every processor declared free and rows still to compute (no row table:
// reuse off), where the same passes at the same step typed as a fixed step
// take them: on an idle machine such passes ended later on threads. The
// parallel figures of the operation log (threads' time, steps of the rings)
// are those of the last call alone: none after serial passes.
TEST_F(SolutionFingerprintTest, PassesAtTheMeasuredStepStaySerial) {
  if (ProcessorCount() < 3) GTEST_SKIP() << "fewer than three processors: every run is serial";
  struct Parallel {
    double seconds;
    int ringEntries;
  };
  const auto lastCall = [&](const char* step) {
    CDetermination view;
    if (Load(view, "obs/mpc80/neosjl_99942.dat") <= 0) return Parallel{-1.0, 0};
    view.m_strStep = step;
    EngineParts& engine = view.m_session.Parts();
    engine.context.m_bReuseWork = 0;
    engine.context.m_bParallel = 1;
    engine.context.m_options.m_nFreeProcessors = 7;
    EXPECT_EQ(SolveApophis(view), 0) << step;
    EXPECT_EQ(engine.context.m_pPass, nullptr) << "the pass request outlived the passes";
    return Parallel{engine.context.m_dWorkerCpu + engine.context.m_dProducerCpu, engine.context.m_nRingEntries};
  };
  const Parallel measured = lastCall(kStepAutomatic);
  if (measured.seconds < 0.0) GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
  EXPECT_EQ(measured.seconds, 0.0);
  EXPECT_EQ(measured.ringEntries, 0);
  const Parallel fixed = lastCall("0.5日");
  EXPECT_GT(fixed.seconds, 0.0);
  EXPECT_GT(fixed.ringEntries, 0);
}

}  // namespace
