// What the AI improvement leaves behind, from raw observation files: the
// orbit it reports is the orbit the engine holds (a solution file saved
// right after reloads with the same residuals), a run that found no orbit,
// or only a doubtful one, ends as failed with nothing treating that orbit as
// a solution, and a short arc whose corrections with perturbations went
// nowhere is improved without perturbations first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/two_body.h"
#include "determination/element_input.h"
#include "determination/improvement_commands.h"
#include "determination/improvement_settings.h"
#include "determination/obs_loading.h"
#include "determination/result_files.h"
#include "determination/solution_file.h"
#include "determination/view_commands.h"
#include "engine/ai_improvement.h"
#include "engine/ai_rules.h"
#include "engine/attributable.h"
#include "engine/grid_starts.h"
#include "engine/range_grid.h"
#include "engine/improvement_procedures.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/stormer_cowell.h"
#include "engine/engine_parts.h"
#include "engine/triplet_search.h"
#include "astro/impact_tracker.h"
#include "data/numerics.h"
#include "data/step_texts.h"
#include "engine/move_epoch.h"
#include "engine/tool_sinks.h"
#include "engine/correction_step.h"
#include "engine/differential_correction.h"
#include "determination/view_fit_run.h"
#include "platform/numbers.h"
#include "resources/app_resource_ids.h"
#include "tests/determination/determination_test_support.h"

namespace {

class AiOutcome : public DeterminationTest {
protected:
  void SetUp() override {
    DeterminationTest::SetUp();
    if (IsSkipped()) return;
    SetCancelDialogs(&m_dialogs);
  }
  void TearDown() override {
    SetCancelDialogs(nullptr);
    DeterminationTest::TearDown();
  }
  // A view with the file's observations of 1960-2060 (the planetary file's
  // span), or of the years [fromYear, toYear), opened as the window opens
  // them; null when the file is absent. firstLines > 0 keeps only the
  // file's first lines; firstDay and lastDay ("YYYY MM DD") only the lines
  // of those days.
  std::unique_ptr<CDeterminationDisplay> Open(const std::string& relative, size_t firstLines = 0, int fromYear = 1960,
                                              int toYear = 2060, const char* firstDay = nullptr,
                                              const char* lastDay = nullptr) {
    const std::string path = TestDataPath(relative);
    if (path.empty() || !TestDataFileExists(path)) return nullptr;
    std::string text = ReadTestFile(path);
    for (size_t at = 0, kept = 0; firstLines > 0 && at < text.size(); ++kept) {
      if (kept == firstLines) {
        text.resize(at);
        break;
      }
      const size_t end = text.find('\n', at);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    text = ObservationLinesBetween(text, fromYear, toYear);
    if (firstDay) text = ObservationLinesOfDays(text, firstDay, lastDay);
    return OpenText(text);
  }
  // The view of the file's lines of those days of fromYear after the AI
  // run, with the step as the window starts; null when the file is absent.
  std::unique_ptr<CDeterminationDisplay> RunAi(const std::string& relative, int fromYear, const char* firstDay,
                                              const char* lastDay) {
    auto view = Open(relative, 0, fromYear, fromYear + 1, firstDay, lastDay);
    if (!view) return view;
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    return view;
  }
  // The AI run with "自動" on the file's lines of these days; null when the
  // file is absent.
  std::unique_ptr<CDeterminationDisplay> RunOnDays(const std::string& relative, const char* firstDay,
                                                   const char* lastDay) {
    auto view = Open(relative, 0, 1960, 2060, firstDay, lastDay);
    if (!view) return nullptr;
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    return view;
  }
  // A view with these observation lines, opened as the window opens them.
  std::unique_ptr<CDeterminationDisplay> OpenText(const std::string& text) {
    m_obsFile = File("ai.obs", text);
    auto view = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*view, m_obsFile);
    view->m_nAiResult = -100;
    return view;
  }

  // The AI run with "自動" on these lines with one right ascension read as
  // `read` where they write `written`; null when they do not write it.
  std::unique_ptr<CDeterminationDisplay> RunWithRightAscension(std::string text, const std::string& written,
                                                               const std::string& read) {
    const size_t at = text.find(written);
    if (at == std::string::npos) return nullptr;
    text.replace(at, written.size(), read);
    auto view = OpenText(text);
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    return view;
  }

  HeadlessCancelDialogs m_dialogs;
  std::string m_obsFile;
};

struct RightAscensionReadAs {
  const char *written, *read;
};

struct Residual {
  double ra, dec;  // arcsec
};

// The result pane's text with its line ends taken out: the pane breaks a
// long reason into lines of its width, which the reason's words ignore.
std::string PaneWords(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at)
    if (text[at] != '\r' && text[at] != '\n') out += text[at];
  return out;
}

std::vector<Residual> UsableResiduals(const CDetermination& view) {
  std::vector<Residual> out;
  const DetClass& det = *view.m_pDetClass;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    const ObservationRecord& o = det.m_pOrbObs[i];
    if (o.m_bRejected || o.m_nUnknownStation) continue;
    out.push_back({o.m_dResRa * kArcsecPerRad, o.m_dResDec * kArcsecPerRad});
  }
  return out;
}

// Saved right after the run (as the NEOCP scan saves its best orbit) and
// reloaded into a fresh view: the residuals, mean and count the run left on
// screen are those of the orbit it kept.
TEST_F(AiOutcome, ASolutionSavedAfterTheRunReloadsWithTheResidualsItShowed) {
  const char* files[] = {"obs/mpc80/orbfit_2015TF202_1.obs", "obs/mpc80/orbfit_2015AB.obs",
                         "obs/mpc80/orbfit_1862.obs", "obs/mpc80/orbitfinder_6489.txt",
                         "obs/mpc80/orbitfinder_C_1998_P1.txt"};
  int ran = 0;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    auto view = Open(file);
    if (!view) continue;
    ++ran;
    OnAiImprove(*view);
    const EngineParts& engine = view->m_session.Parts();
    ASSERT_EQ(view->m_nAiResult, 0) << view->m_strCalcLog;
    ASSERT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    const std::vector<Residual> shown = UsableResiduals(*view);
    const double mean = engine.fit.m_dMeanResidual;
    const int used = engine.fit.m_nUsedObs;
    const std::string solution = s_dir + "kept.txt";
    ASSERT_TRUE(WriteSolutionFileForBatch(*view, solution, engine.context.m_state, "", 0));

    auto again = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*again, m_obsFile);
    ASSERT_EQ(LoadSolutionFile(*again, solution), 0) << again->m_strCalcLog;
    const std::vector<Residual> reloaded = UsableResiduals(*again);
    EXPECT_NEAR(again->m_session.Fit().m_dMeanResidual, mean, 0.002) << view->m_strCalcLog;
    EXPECT_EQ(again->m_session.Fit().m_nUsedObs, used);
    ASSERT_EQ(reloaded.size(), shown.size());
    double worst = 0;
    for (size_t i = 0; i < shown.size(); ++i)
      worst = std::fmax(worst, std::fmax(std::fabs(reloaded[i].ra - shown[i].ra), std::fabs(reloaded[i].dec - shown[i].dec)));
    EXPECT_LT(worst, 0.002) << view->m_strCalcLog;
  }
  if (ran == 0) GTEST_SKIP() << "none of the observation files found";
}

// A whole orbit loaded onto a part of its lines is moved by integration from
// the file's epoch to the part's standard epoch: on those lines it shows the
// residuals it showed in its own fit. Taken unmoved at the new epoch,
// Golevka's 1991 orbit (file epoch after its June approach, new epoch before
// it) showed 274" on its first two nights; 2024 MK's whole orbit, moved ten
// years back across its 2024 approach, 369,085" on its 2014 lines.
TEST_F(AiOutcome, ASolutionLoadedOntoPartOfItsLinesShowsTheResidualsOfItsOwnFit) {
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char *firstDay, *lastDay;
    double tolerance;  // arcsec: some three times the largest difference measured (0.10", 0.39")
  } const cases[] = {{"obs/mpc80/orbitfinder_6489.txt", 1991, 1992, "1991 04 15", "1991 05 09", 0.3},
                     {"obs/mpc80/neosjl_2024MK.txt", 1960, 2060, "2014 01 01", "2014 12 31", 1.2}};
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto whole = Open(c.file, 0, c.fromYear, c.toYear);
    if (!whole) continue;
    ++ran;
    OnAiImprove(*whole);
    ASSERT_EQ(whole->m_nAiResult, 0) << whole->m_strCalcLog;
    const EngineParts& engine = whole->m_session.Parts();
    const std::string solution = s_dir + "whole.txt";
    ASSERT_TRUE(WriteSolutionFileForBatch(*whole, solution, engine.context.m_state, "", 0));

    auto part = Open(c.file, 0, c.fromYear, c.toYear, c.firstDay, c.lastDay);
    ASSERT_EQ(LoadSolutionFile(*part, solution), 0) << part->m_strCalcLog;
    ASSERT_GT(std::fabs(part->m_session.Context().m_state.m_el.m_dEpoch - engine.context.m_state.m_el.m_dEpoch), 100.0);
    // The part's lines are the first of the whole file, with the same flags.
    const ObservationRecord* fitted = whole->m_pDetClass->m_pOrbObs;
    const ObservationRecord* loaded = part->m_pDetClass->m_pOrbObs;
    int compared = 0;
    for (int i = 0; i < part->m_pDetClass->m_nObsCount; ++i) {
      ASSERT_EQ(loaded[i].m_dJdTt, fitted[i].m_dJdTt);
      if (loaded[i].m_bRejected) continue;
      ++compared;
      EXPECT_NEAR(loaded[i].m_dResRa * kArcsecPerRad, fitted[i].m_dResRa * kArcsecPerRad, c.tolerance)
          << i << "\n" << part->m_strCalcLog;
      EXPECT_NEAR(loaded[i].m_dResDec * kArcsecPerRad, fitted[i].m_dResDec * kArcsecPerRad, c.tolerance) << i;
    }
    EXPECT_GE(compared, 3);
  }
  if (ran == 0) GTEST_SKIP() << "neither observation file found";
}

// Runs that found no orbit, from the raw 2024 PT5 file (190 days, a
// temporary companion of the Earth): the whole file ends on an orbit still
// some 37 degrees off; its first hundred lines (16 days) settle at 41,659"
// and ended "完了". Both end as a failed determination: failure code, the
// state of a failed preliminary orbit, no covariance, and nothing that saves,
// carries forward or reports that orbit; the log says why and what to try.
TEST_F(AiOutcome, ARunThatFoundNoOrbitEndsAsFailed) {
  for (size_t lines : {size_t{0}, size_t{100}}) {
    SCOPED_TRACE(lines);
    auto view = Open("obs/mpc80/neosjl_2024PT5.txt", lines);
    if (!view) GTEST_SKIP() << "obs/mpc80/neosjl_2024PT5.txt not found";
    OnAiImprove(*view);
    const EngineParts& engine = view->m_session.Parts();
    const std::string& log = view->m_strCalcLog;
    EXPECT_EQ(view->m_nAiResult, kEngineFailed) << log;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcPreliminaryFailed);
    EXPECT_GE(engine.fit.m_dMeanResidual, kNoOrbitResidual);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 0);
    EXPECT_EQ(engine.fit.m_bErrValid, 0);
    EXPECT_NE(log.find(FormatC(kMsgAiNoOrbit, engine.fit.m_dMeanResidual, kNoOrbitResidual)), std::string::npos) << log;
    EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
    EXPECT_EQ(view->GetItemText(kIdResultEdit), kMsgAiNotCompleted);
    EXPECT_EQ(view->GetSelection(kIdTabs), 1);
    EXPECT_FALSE(CanSaveResults(*view));
    DetCommandState commands;
    commands.calcState = engine.fit.m_nCalcState;
    commands.observations = true;
    commands.perturbations = engine.fit.m_bPerturbations != 0;
    commands.covarianceValid = engine.fit.m_bCovarianceValid != 0;
    commands.viewVisible = true;
    for (int id : {ID_SAVE_RESULT, ID_FORECAST}) EXPECT_EQ(DetCommandEnabling(id, commands), Tri::Off) << id;
    EXPECT_FALSE(EngineBusy(&engine.busy));
  }
}

// Heliocentric distance (km) at the block's epoch between the state the
// integrator starts from (the angles) and the state the readers of the
// stored orientation vectors compute.
double VectorsToAnglesGapKm(const EngineParts& engine) {
  const ElementBlock& el = engine.context.m_state.m_el;
  const double elements[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  const double none[6] = {};
  double pos[3][kColumnStride], vel[3][kColumnStride], fromVectors[3], v[3];
  if (ComputeInitialStates(el.m_dEpoch, 1, elements, none, pos, vel) != 0 ||
      PropagateUniversal(el.m_dEpoch - el.m_dT, el.m_dQ, el.m_dE, el.m_dP, el.m_dQvec, fromVectors, v) != 0)
    return 1e30;
  double sum = 0;
  for (int c = 0; c < 3; ++c) sum += (pos[c][0] - fromVectors[c]) * (pos[c][0] - fromVectors[c]);
  return std::sqrt(sum) * kAstronomicalUnitKm;
}

// Every procedure that changes the angles leaves the block's P and Q those
// of its angles: the preliminary orbit, a manual improvement step, the
// automatic run, typed elements and a reloaded solution file.
TEST_F(AiOutcome, TheOrientationVectorsFollowTheAnglesAfterEveryProcedure) {
  auto view = Open("obs/mpc80/orbfit_2015AB.obs");
  if (!view) GTEST_SKIP() << "obs/mpc80/orbfit_2015AB.obs not found";
  constexpr double kMillimetreKm = 1e-6;
  EngineParts& engine = view->m_session.Parts();
  std::string log;
  ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(*view).Run(), log, 0), 0) << log;
  EXPECT_LT(VectorsToAnglesGapKm(engine), kMillimetreKm) << "preliminary orbit";
  engine.fit.m_bPerturbations = 1;
  OnManualImprove(*view);
  ASSERT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_LT(VectorsToAnglesGapKm(engine), kMillimetreKm) << "manual step";
  OnAiImprove(*view);
  ASSERT_EQ(view->m_nAiResult, 0) << view->m_strCalcLog;
  EXPECT_LT(VectorsToAnglesGapKm(engine), kMillimetreKm) << "automatic run";

  const std::string solution = s_dir + "orientation.txt";
  ASSERT_TRUE(WriteSolutionFileForBatch(*view, solution, engine.context.m_state, "", 0));
  ElementInput typed = PrefillElementInput(*view);
  typed.m_dPeri += 0.01;
  typed.m_dNode += 0.02;
  typed.m_dIncl += 0.005;
  typed.m_bCancelled = 0;
  ASSERT_EQ(ApplyElementInput(*view, typed), 0) << engine.context.m_strMessage;
  EXPECT_LT(VectorsToAnglesGapKm(engine), kMillimetreKm) << "typed elements";

  auto again = std::make_unique<CDeterminationDisplay>();
  OpenObsFile(*again, m_obsFile);
  ASSERT_EQ(LoadSolutionFile(*again, solution), 0);
  EXPECT_LT(VectorsToAnglesGapKm(again->m_session.Parts()), kMillimetreKm) << "solution file";
}


// The Earth tracker's hit of the view's orbit run forward from its epoch to
// the day after entryUtc: seconds from entryUtc (UTC), NAN when it misses.
double HitSecondsFromEntry(EngineParts& engine, double entryUtc) {
  auto state = ForecastState(engine, std::floor(entryUtc + 0.5) + 0.5);
  ImpactTrackerSet trackers;
  state->m_pImpacts = &trackers;
  HostControl result;
  const int r = MoveEpochAndReport(&engine.context, &engine.fit, &engine.busy, &result, state.get(), nullptr, nullptr,
      nullptr, kApproachAllBodies, 0);
  const ImpactTracker& earth = trackers.m_trackers[kBodyEarth];
  if (r != kEngineImpact || !earth.m_bHit) return NAN;
  return (DeltaT(kDeltaTTtToUt, earth.m_dHitJd) - entryUtc) * 86400.0;
}


// The raw files of two impactors whose arcs end within a few Earth radii:
// the run finds the orbit (its epoch at 0h TT of the last observation's day,
// where the epoch 25 days before the arc diverged: TC3 194,449" headless and
// 35,066" on "自動", BX1 3,185" and a failure) with the headless view's empty
// step and with "自動", and the orbit run forward meets the Earth when the
// objects were seen to enter. BX1's fit needs the partials divided by the
// change the varied orbits really got (it crawled to 82" without) and, on
// "自動", the corrections taken as changes of the state (it crawled to 111").
// With the partials taken against the state both fit closer (TC3 0.667" and
// 0.678", BX1 0.775" and 0.754" with the element partials).
TEST_F(AiOutcome, RawImpactorFilesFindTheirOrbits) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  constexpr double kTc3Entry = 2454746.5 + (2 * 3600 + 45 * 60 + 29) / 86400.0;  // 02:45:29 UTC at 100 km
  constexpr double kBx1Entry = 2460330.5 + (32 * 60 + 38) / 86400.0;             // 00:32:38 UTC
  struct Case {
    const char* file;
    const char* step;
    double entryUtc;  // observed atmospheric entry, JD UTC
    double epoch;     // JD TT
    double maxMean, maxHitSeconds;
  };
  const Case cases[] = {
      // Measured 0.6626" on either step, +0.7 s (was +0.6 s and +1.5 s).
      {"obs/mpc80/neosjl_2008TC3.txt", "", kTc3Entry, 2454746.5, 0.7, 3.0},
      {"obs/mpc80/neosjl_2008TC3.txt", kStepAutomatic, kTc3Entry, 2454746.5, 0.7, 3.0},
      // Measured 0.5853" on either step, -0.9 s (was +8.0 s and -6.0 s).
      {"obs/mpc80/neosjl_2024BX1.txt", "", kBx1Entry, 2460330.5, 0.65, 3.0},
      {"obs/mpc80/neosjl_2024BX1.txt", kStepAutomatic, kBx1Entry, 2460330.5, 0.65, 3.0},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " step '" + c.step + "'");
    auto view = Open(c.file);
    if (!view) continue;
    ++ran;
    view->SetItemText(kIdStepCombo, c.step);
    OnAiImprove(*view);
    EngineParts& engine = view->m_session.Parts();
    ASSERT_EQ(view->m_nAiResult, 0) << view->m_strCalcLog;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_EQ(engine.context.m_state.m_dEpoch, c.epoch);
    EXPECT_LT(engine.fit.m_dMeanResidual, c.maxMean);
    EXPECT_NEAR(HitSecondsFromEntry(engine, c.entryUtc), 0.0, c.maxHitSeconds);
  }
  if (ran == 0) GTEST_SKIP() << "neither impactor's observation file found";
}

// The "自動" button on three picks of a raw impactor file, with and without
// the two-body improvement before it and on either step setting: every press
// keeps the epoch at 0h TT of the last observation's day (from an epoch on
// 2008 September 11 TC3 stopped at 67,072") and lowers the mean residual
// until the fit has converged, with every observation still counted, and
// six presses reach the orbit that fits all observations (TC3 1.6046", BX1
// 2.2354"). Its two-body improvement alone leaves BX1 326,350" off (the
// curved path five Earth radii away has no two-body orbit). With partials
// against the elements the presses crawled: TC3 at 110-143" and BX1 at
// 795-832" after six.
TEST_F(AiOutcome, AutomaticButtonOnAnImpactorKeepsItsEpochAndLowersTheResidual) {
  struct Case {
    const char* file;
    bool twoBodyFirst;
    const char* step;
    double epoch;    // JD TT
    double maxMean;  // after six presses
    double entryUtc; // observed atmospheric entry, JD UTC
  };
  // Measured after six presses: TC3 1.6046" in each case (after four),
  // BX1 2.2354" in each (2.2964" and 2.2980" after five); the orbits meet
  // the Earth 0.6 s (TC3) and 1.0 s (BX1) before the observed entry.
  constexpr double kTc3Entry = 2454746.5 + (2 * 3600 + 45 * 60 + 29) / 86400.0;  // 02:45:29 UTC at 100 km
  constexpr double kBx1Entry = 2460330.5 + (32 * 60 + 38) / 86400.0;             // 00:32:38 UTC
  constexpr double kMaxHitSeconds = 3.0;
  const Case cases[] = {
      {"obs/mpc80/neosjl_2008TC3.txt", true, kStepAutomatic, 2454746.5, 1.61, kTc3Entry},
      {"obs/mpc80/neosjl_2008TC3.txt", false, kStepAutomatic, 2454746.5, 1.61, kTc3Entry},
      {"obs/mpc80/neosjl_2008TC3.txt", false, "", 2454746.5, 1.61, kTc3Entry},
      {"obs/mpc80/neosjl_2024BX1.txt", false, kStepAutomatic, 2460330.5, 2.24, kBx1Entry},
      {"obs/mpc80/neosjl_2024BX1.txt", false, "", 2460330.5, 2.24, kBx1Entry},
  };
  // A converged press may measure the same residual to the last digits.
  constexpr double kConvergedArcsec = 1e-4;
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.twoBodyFirst ? " two-body first" : "") + " step '" + c.step + "'");
    auto view = Open(c.file);
    if (!view) continue;
    ++ran;
    EngineParts& engine = view->m_session.Parts();
    const int count = view->m_pDetClass->m_nObsCount;
    const ObservationRecord* obs = view->m_pDetClass->m_pOrbObs;
    const double first = obs[0].m_dJdTt, last = obs[count - 1].m_dJdTt;
    ASSERT_TRUE(PickAndDetermine(*view, first, last - 0.05 * (last - first)));
    if (c.twoBodyFirst) {
      ASSERT_EQ(ImproveTwoBody(*view, 20), 0);
    }
    const int usable = static_cast<int>(UsableResiduals(*view).size());
    engine.fit.m_bPerturbations = 1;
    view->SetCheck(kIdPerturbationsCheck, 1);
    view->SetItemText(kIdStepCombo, c.step);
    view->SetCheck(kIdAutoStopCheck, 1);
    double previous = 1e30;
    for (int press = 0; press < 6; ++press) {
      SCOPED_TRACE(press);
      OnAutoImprove(*view);
      EXPECT_EQ(engine.context.m_state.m_dEpoch, c.epoch);
      EXPECT_LT(engine.fit.m_dMeanResidual, previous + kConvergedArcsec);
      EXPECT_EQ(engine.fit.m_nUsedObs, usable);
      previous = engine.fit.m_dMeanResidual;
    }
    EXPECT_LT(previous, c.maxMean);
    EXPECT_NEAR(HitSecondsFromEntry(engine, c.entryUtc), 0.0, kMaxHitSeconds);
  }
  if (ran == 0) GTEST_SKIP() << "neither impactor's observation file found";
}

// The residuals of the view's observations usable in the fit (radians, RA
// then Dec of each) for the six elements e at the engine's epoch, measured
// by the improvement's own nominal run (no correction); the mean in *mean.
std::vector<double> NominalResiduals(CDetermination& view, double epochJdTT, const double e[6], double* mean) {
  EngineParts& engine = view.m_session.Parts();
  ElementBlock& el = engine.context.m_state.m_el;
  el.m_dT = e[0], el.m_dPeri = e[1], el.m_dNode = e[2], el.m_dIncl = e[3], el.m_dQ = e[4], el.m_dE = e[5];
  DeriveMeanElements(&engine.context.m_state);
  EXPECT_EQ(ImproveOrbitIteration(ViewFitRun(view).Run(), epochJdTT, 0), 0) << engine.context.m_strMessage;
  if (mean) *mean = engine.fit.m_dMeanResidual;
  std::vector<double> out;
  const DetClass& det = *view.m_pDetClass;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    if (!UsableInFit(det.m_pOrbObs[i])) continue;
    out.push_back(det.m_pOrbObs[i].m_dResRa);
    out.push_back(det.m_pOrbObs[i].m_dResDec);
  }
  return out;
}

// The normal equations a step with perturbations forms from its varied
// orbits are those of the derivative of the residuals the program measures:
// each element's column taken independently, by central differences of the
// nominal residual run on the elements varied by ±amount, gives the same
// matrix and right-hand side, and that run measures the same mean residual
// as the step did. Taken at the impactors' fits from three picks after two
// presses of "自動", where a model the varied orbits do not share (the
// Earth's oblateness, light time) or a divisor other than the change the
// varied orbits started from would show most. There the varied orbits start
// from the state stepped in one coordinate, and the equations kept for the
// covariance are those taken from the state to the elements: a wrong step,
// or a wrong derivative of the state by the elements, shows here as well.
TEST_F(AiOutcome, TheStepsNormalEquationsAreTheDerivativeOfTheMeasuredResiduals) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  constexpr int kElements = 6;
  struct Case {
    const char* file;
    double tolerance;  // measured 7.4e-5 and 2.4e-3
  };
  const Case cases[] = {{"obs/mpc80/neosjl_2008TC3.txt", 5e-4}, {"obs/mpc80/neosjl_2024BX1.txt", 5e-3}};
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto view = Open(c.file);
    if (!view) continue;
    ++ran;
    EngineParts& engine = view->m_session.Parts();
    const DetClass& det = *view->m_pDetClass;
    const double first = det.m_pOrbObs[0].m_dJdTt, last = det.m_pOrbObs[det.m_nObsCount - 1].m_dJdTt;
    ASSERT_TRUE(PickAndDetermine(*view, first, last - 0.05 * (last - first)));
    engine.fit.m_bPerturbations = 1;
    view->SetCheck(kIdPerturbationsCheck, 1);
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    view->SetCheck(kIdAutoStopCheck, 1);
    OnAutoImprove(*view);
    OnAutoImprove(*view);
    const double x = EpochFieldsJd(*view);
    int r = kEngineRedoStep;
    for (int k = 0; k < kImproveMaxRedo && r == kEngineRedoStep; ++k) r = ImproveOrbitIteration(ViewFitRun(*view).Run(), x, 1);
    ASSERT_EQ(r, 0) << engine.context.m_strMessage;
    const IntegrationState& state = engine.context.m_state;
    ASSERT_EQ(state.m_nBodies - 1, kElements);
    const double measuredMean = engine.fit.m_dMeanResidual;
    double N[kElements][kElements + 1];
    for (int j = 0; j < kElements; ++j)
      for (int k = 0; k <= kElements; ++k) N[j][k] = state.m_dNormal[j][k];
    double e0[kElements], h[kElements];
    std::copy(engine.fit.m_savedElements, engine.fit.m_savedElements + kElements, e0);
    std::copy(state.m_dVariation, state.m_dVariation + kElements, h);

    double mean = 0;
    const std::vector<double> res = NominalResiduals(*view, x, e0, &mean);
    EXPECT_NEAR(mean, measuredMean, 1e-9);
    std::vector<double> weight;
    for (int i = 0; i < det.m_nObsCount; ++i) {
      if (!UsableInFit(det.m_pOrbObs[i])) continue;
      const double w = det.m_pOrbObs[i].m_dWeight;
      weight.push_back(w >= 0.1 && w <= 100.0 ? w : 1.0);
    }
    // Columns as the step takes them: the residual change of a varied orbit
    // against the nominal one (observed minus computed), per unit of element.
    std::vector<double> column[kElements + 1];
    for (int j = 0; j < kElements; ++j) {
      double plus[kElements], minus[kElements];
      std::copy(e0, e0 + kElements, plus);
      std::copy(e0, e0 + kElements, minus);
      plus[j] += h[j];
      minus[j] -= h[j];
      const std::vector<double> rp = NominalResiduals(*view, x, plus, nullptr);
      const std::vector<double> rm = NominalResiduals(*view, x, minus, nullptr);
      for (size_t a = 0; a < res.size(); ++a) column[j].push_back((rm[a] - rp[a]) / (plus[j] - minus[j]));
    }
    column[kElements] = res;
    double independent[kElements + 1][kElements + 1] = {};
    for (int j = 0; j <= kElements; ++j)
      for (int k = 0; k <= kElements; ++k)
        for (size_t a = 0; a < res.size(); ++a) independent[j][k] += weight[a / 2] * column[j][a] * column[k][a];
    // Each entry against the product of its columns' lengths: a cosine's error.
    double worst = 0;
    for (int j = 0; j < kElements; ++j)
      for (int k = 0; k <= kElements; ++k) {
        const double scale = std::sqrt(independent[j][j] * independent[k][k]);
        worst = std::fmax(worst, std::fabs(N[j][k] - independent[j][k]) / scale);
      }
    EXPECT_LT(worst, c.tolerance);
  }
  if (ran == 0) GTEST_SKIP() << "neither impactor's observation file found";
}
struct Counts {
  int usable = 0;  // known station, not excluded by hand
  int used = 0;    // of those, in the fit
  int below = 0;   // of those, both residual components below the limit
};

Counts CountObservations(const CDetermination& view, double limitArcsec = 1.0) {
  Counts c;
  const DetClass& det = *view.m_pDetClass;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    const ObservationRecord& o = det.m_pOrbObs[i];
    if (!KnownAndNotByHand(o)) continue;
    ++c.usable;
    if (o.m_bRejected) continue;
    ++c.used;
    if (std::fabs(o.m_dResRa) * kArcsecPerRad < limitArcsec && std::fabs(o.m_dResDec) * kArcsecPerRad < limitArcsec)
      ++c.below;
  }
  return c;
}

// From their triplets (2007 VV7: two observations of one night and one
// three days later, 30.1" off; 2009 FD's 2009 lines: 9.5") every correction
// with perturbations made the fit worse, and the rejections that followed cut
// the observations down to those the wrong orbit passed near: VV7 ended
// "完了" with 6 of 21 at 7.36", 2009 FD with 58 of 172 at 1.21" (47 at 1.29"
// on "自動"). Measured now on either step setting: VV7 19 of 21 at 0.208",
// all 19 below 1" (the rejection pass that took out the two worst went
// nowhere at 0.725" until improved without perturbations first), 2009 FD
// 165 of 172 at 0.373" with 156 below 1".
//
// The user's way to the same orbits, on a fresh view: the first, middle and
// last rows clicked, "自動" pressed until its mean residual settles,
// "リジェクト(&R)" with the view's own thresholds (2.0" after 1820), "自動"
// again. The button keeps every observation in the fit (VV7 21 of 21 at
// 1.045" with 10 below 1", two lines of station 291 pulling the fit; 2009 FD
// 172 at 0.653" with 154 below 1"); after the rejection its presses reach
// the AI run's orbit (VV7 after 0.725" and 0.709": 19 of 21 at 0.2080", all
// below 1"; 2009 FD 165 of 172 at 0.3733", 156 below 1").
TEST_F(AiOutcome, AShortArcFitsByTheAiRunAndByTheAutomaticButtonFromThreePicks) {
  struct Case {
    const char* file;
    int from, to;
    const char* step;
    double minUsed, minBelow;  // fractions of the usable observations
    double maxMean;            // arcsec
  };
  const Case cases[] = {
      {"obs/mpc80/neosjl_2007VV7.txt", 1960, 2060, "", 0.9, 0.9, 0.25},
      {"obs/mpc80/neosjl_2007VV7.txt", 1960, 2060, kStepAutomatic, 0.9, 0.9, 0.25},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, "", 0.95, 0.9, 0.4},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, kStepAutomatic, 0.95, 0.9, 0.4},
  };
  // Presses until a press gains less than this; a press from a settled fit
  // may still gain in the last digits.
  constexpr double kSettledArcsec = 1e-3;
  constexpr int kMaxPresses = 8;
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " step '" + c.step + "'");
    auto view = Open(c.file, 0, c.from, c.to);
    if (!view) continue;
    ++ran;
    view->SetItemText(kIdStepCombo, c.step);
    OnAiImprove(*view);
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, 0) << log;
    EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_NE(log.find("同じ3点の暫定軌道を摂動なしの改良で観測に寄せてからやり直します"), std::string::npos) << log;
    const Counts ai = CountObservations(*view);
    EXPECT_GE(ai.used, c.minUsed * ai.usable) << log;
    EXPECT_GE(ai.below, c.minBelow * ai.usable) << log;
    const double aiMean = view->m_session.Fit().m_dMeanResidual;
    EXPECT_LT(aiMean, c.maxMean) << log;

    auto button = Open(c.file, 0, c.from, c.to);
    EngineParts& engine = button->m_session.Parts();
    const int count = button->m_pDetClass->m_nObsCount;
    for (int row : {0, count / 2, count - 1}) OnObsListClick(*button, row, nullptr);
    ASSERT_EQ(engine.fit.m_nCalcState, kCalcPreliminary);
    engine.fit.m_bPerturbations = 1;
    button->SetCheck(kIdPerturbationsCheck, 1);
    button->SetItemText(kIdStepCombo, c.step);
    button->SetCheck(kIdAutoStopCheck, 1);
    const auto pressUntilSettled = [&] {
      double previous = 1e30;
      for (int press = 0; press < kMaxPresses; ++press) {
        OnAutoImprove(*button);
        if (!(engine.fit.m_dMeanResidual < previous - kSettledArcsec)) return true;
        previous = engine.fit.m_dMeanResidual;
      }
      return false;
    };
    ASSERT_TRUE(pressUntilSettled()) << engine.fit.m_dMeanResidual;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    const Counts all = CountObservations(*button);
    EXPECT_EQ(all.used, all.usable);
    CTessaruneApp app;
    app.m_profile.SetPath(MakeTempDir("short_arc_reject") + "Tessarune.INI");
    ASSERT_TRUE(RunAutomaticRejection(*button, app));
    ASSERT_TRUE(pressUntilSettled()) << engine.fit.m_dMeanResidual;
    const Counts n = CountObservations(*button);
    EXPECT_GE(n.below, c.minBelow * n.usable) << n.below << " of " << n.usable;
    EXPECT_EQ(n.used, ai.used);
    EXPECT_NEAR(engine.fit.m_dMeanResidual, aiMean, 0.002);
  }
  if (ran == 0) GTEST_SKIP() << "neither short arc's observation file found";
}

// 2009 FD's whole file (2009-2014, 303 lines), whose orbit passes 0.0062 AU
// from the Earth on 2009 March 27, half a day after its last 2009 line:
// the run fits its 2009 lines with the orbit of the later years on either
// step setting. With the empty step the passes were integrated at the plain
// automatic step of half a day through that pass, where "自動" measures the
// step first (22.5 minutes); the orbit that fits with "自動" then measured
// 6-260" at the 2009 lines, the staging took back only 36 of them and the
// run ended doubtful with 58 of 172 (140 of 303 at 0.733"). Measured now on
// either step: 296 of 303 at 0.3634", 165 of the 172 lines of 2009.
TEST_F(AiOutcome, TheWholeFileOfAnArcPastADeepEarthPassKeepsItsFirstApparition) {
  const char* steps[] = {"", kStepAutomatic};
  int ran = 0;
  for (const char* step : steps) {
    SCOPED_TRACE(std::string("step '") + step + "'");
    auto view = Open("obs/mpc80/orbfit_2009FD.obs");
    if (!view) continue;
    ++ran;
    view->SetItemText(kIdStepCombo, step);
    OnAiImprove(*view);
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, 0) << log;
    EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_LT(view->m_session.Fit().m_dMeanResidual, 0.4) << log;
    int lines2009 = 0, used2009 = 0;
    const DetClass& det = *view->m_pDetClass;
    for (int i = 0; i < det.m_nObsCount; ++i) {
      const ObservationRecord& o = det.m_pOrbObs[i];
      if (o.m_dJdTt >= CalendarToJd(2010, 1, 1)) continue;
      ++lines2009;
      used2009 += UsableInFit(o) ? 1 : 0;
    }
    EXPECT_EQ(lines2009, 172);
    EXPECT_GE(used2009, 0.95 * lines2009) << log;
  }
  if (ran == 0) GTEST_SKIP() << "obs/mpc80/orbfit_2009FD.obs not found";
}

// A run whose orbit does not represent the observations, from the raw file:
// 2024 MK's whole file with a half-day step (as with the headless view's
// empty step before that took the measured automatic step) ended "完了" at
// 117.05" with 583 of 843. It ends as a failed determination: its own code, the state of a failed
// preliminary orbit, no covariance, no "完了"; the result pane and the log
// say why (the counts and the mean) and what to try.
TEST_F(AiOutcome, ADoubtfulOrbitEndsAsFailedAndSaysWhatToTry) {
  struct Case {
    const char* file;
    const char* step;
    int usable, used;  // measured
  };
  const Case cases[] = {{"obs/mpc80/neosjl_2024MK.txt", "0.5日", 843, 583}};
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto view = Open(c.file);
    if (!view) continue;
    ++ran;
    view->SetItemText(kIdStepCombo, c.step);
    OnAiImprove(*view);
    const EngineParts& engine = view->m_session.Parts();
    const std::string& log = view->m_strCalcLog;
    EXPECT_EQ(view->m_nAiResult, kEngineDoubtfulOrbit) << log;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcPreliminaryFailed);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 0);
    EXPECT_EQ(engine.fit.m_bErrValid, 0);
    const Counts n = CountObservations(*view);
    EXPECT_EQ(n.usable, c.usable);
    EXPECT_EQ(n.used, c.used);
    EXPECT_TRUE(2 * n.used < n.usable || engine.fit.m_dMeanResidual > kDoubtfulResidual) << log;
    const std::string why = FormatC(kMsgAiDoubtfulOrbit, n.usable, n.used, engine.fit.m_dMeanResidual,
        kDoubtfulResidual);
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
    EXPECT_EQ(PaneWords(view->GetItemText(kIdResultEdit)), PaneWords(std::string(kMsgAiNotCompleted) + why));
  }
  if (ran == 0) GTEST_SKIP() << "neither observation file found";
}

// Three observations of a 22-minute arc are six numbers for six unknowns:
// picked and improved with "自動" they were shown as a plain orbit (e = 536),
// the AI run from their two-body orbit ended "完了" at 0.002", and the AI
// run on the bare file failed advising three picks by hand. The result pane
// now calls the orbit undetermined, the AI run from the picks ends as
// undetermined, and its failure on the bare file sends the user to more
// observations or the ranging.
TEST_F(AiOutcome, AnOrbitFromThreeObservationsIsUndetermined) {
  const char* file = "obs/neocp_like/digest2_sample.obs";
  auto view = Open(file);
  if (!view) GTEST_SKIP() << file << " not found";
  OnAiImprove(*view);
  EXPECT_EQ(view->m_nAiResult, kEngineFailed) << view->m_strCalcLog;
  EXPECT_NE(view->m_strCalcLog.find(FormatC(kMsgAiNoPreliminaryFewObs, 3)), std::string::npos) << view->m_strCalcLog;
  EXPECT_EQ(view->m_strCalcLog.find("観測を3個選んで"), std::string::npos) << view->m_strCalcLog;

  view = Open(file);
  EngineParts& engine = view->m_session.Parts();
  for (int row : {0, 1, 2}) OnObsListClick(*view, row, nullptr);
  ASSERT_EQ(engine.fit.m_nCalcState, kCalcPreliminary);
  engine.fit.m_bPerturbations = 1;
  view->SetCheck(kIdPerturbationsCheck, 1);
  view->SetItemText(kIdStepCombo, kStepAutomatic);
  view->SetCheck(kIdAutoStopCheck, 1);
  OnAutoImprove(*view);
  ASSERT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  const std::string undetermined = FormatC(kMsgUndeterminedOrbit, 3, 6, 6);
  EXPECT_NE(PaneWords(view->GetItemText(kIdResultEdit)).find(undetermined), std::string::npos)
      << view->GetItemText(kIdResultEdit);

  // Without perturbations the presses stop ("[17]") on the two-body orbit,
  // from which the AI run converged.
  view = Open(file);
  for (int row : {0, 1, 2}) OnObsListClick(*view, row, nullptr);
  OnAutoImprove(*view);
  ASSERT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedTwoBody);
  OnAiImprove(*view);
  EXPECT_EQ(view->m_nAiResult, kEngineUndeterminedOrbit) << view->m_strCalcLog;
  EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcPreliminaryFailed);
  EXPECT_EQ(view->m_session.Fit().m_bCovarianceValid, 0);
  EXPECT_EQ(PaneWords(view->GetItemText(kIdResultEdit)), PaneWords(std::string(kMsgAiNotCompleted) + undetermined));
  EXPECT_EQ(view->m_strCalcLog.find("完了\r\n"), std::string::npos) << view->m_strCalcLog;
}

// An arc whose covariance leaves the distance unbounded is undetermined as
// three observations are, through the same ending: six observations of
// (23662) over 3.7 hours of one night, three of them picked and improved
// with "自動", then the AI run: it ended "完了" at 0.152", a plain orbit whose
// distance's uncertainty is some 290,000 times the distance. The bare run on
// all six, and on 2021 VW32's five over 3.4 hours, ended "完了" without a
// covariance; with it the distance's uncertainty is 44 % and 41 % of the
// distance. 2014 AA's seven observations over 1.2 hours keep their orbit
// (0.00025 of the distance), undetermined only as orbits that fit them
// about as well lie far beyond its covariance. Two nights can leave the distance as
// open: Apophis's 15 observations of 2011 May 30-31 stall at 0.134" (q 0.744
// AU, e 0.776), the distance 55 % uncertain, while orbits as far apart as
// its long arc's (q 0.746, e 0.191), q 1.340, e 0.759 and a hyperbola of
// q 1.616, e 2.29 fit the same lines at 0.067-0.069"; the run's other
// starts, tried there, ended "完了" on that hyperbola.
TEST_F(AiOutcome, AnOrbitWhoseCovarianceLeavesTheDistanceUnboundedIsUndetermined) {
  struct Case {
    const char* file;
    const char* designation;  // the first 12 columns of the object's lines; null: every line
    std::vector<int> picks;   // rows picked and improved before the run; none: the bare file
    int code;
    const char *firstDay = nullptr, *lastDay = nullptr;  // only the lines of these days, or all
    bool kept = false;  // the orbit stays in the engine, its distance bounded
  };
  const Case cases[] = {
      {"obs/neocp_like/digest2_three-hr-tracklets.obs", "23662       ", {0, 2, 5}, kEngineUndeterminedOrbit},
      {"obs/neocp_like/digest2_three-hr-tracklets.obs", "23662       ", {}, kEngineUndeterminedOrbit},
      {"obs/neocp_like/digest2_three-hr-tracklets.obs", "     K21V32W", {}, kEngineUndeterminedOrbit},
      {"obs/mpc80/neosjl_2014AA.txt", nullptr, {}, kEngineUndeterminedOrbit, nullptr, nullptr, true},
      {"obs/mpc80/neosjl_mpec_2014-R71.dat", nullptr, {}, kEngineUndeterminedOrbit, "2011 05 30", "2011 05 31"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.designation ? c.designation : ""));
    const std::string path = TestDataPath(c.file);
    if (path.empty() || !TestDataFileExists(path)) continue;
    ++ran;
    std::string lines;
    const std::string text = ReadTestFile(path);
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      if (!c.designation || text.compare(at, 12, c.designation) == 0) lines += text.substr(at, end - at) + "\n";
      at = end + 1;
    }
    if (c.firstDay) lines = ObservationLinesOfDays(lines, c.firstDay, c.lastDay);
    auto view = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*view, File("tracklet.obs", lines));
    for (int row : c.picks) OnObsListClick(*view, row, nullptr);
    if (!c.picks.empty()) OnAutoImprove(*view);
    OnAiImprove(*view);
    const EngineParts& engine = view->m_session.Parts();
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, c.code) << log;
    if (c.code == 0 || c.kept) {
      EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
      EXPECT_EQ(view->GetItemText(kIdResultEdit).find("未確定"), std::string::npos);
      EXPECT_EQ(view->GetItemText(kIdResultEdit).find("二つあり") != std::string::npos, c.kept);
      continue;
    }
    // The text up to the share, which the run measured before it dropped the covariance.
    const std::string why = FormatC(kMsgUndeterminedDistance, 0.0);
    const std::string head = std::string(kMsgAiNotCompleted) + why.substr(0, why.find("距離の0%"));
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcPreliminaryFailed);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 0);
    const std::string pane = PaneWords(view->GetItemText(kIdResultEdit));
    EXPECT_EQ(pane.rfind(PaneWords(head), 0), 0u) << view->GetItemText(kIdResultEdit);
    EXPECT_NE(pane.find(why.substr(why.find("あり、"))), std::string::npos);
    EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
  }
  if (ran == 0) GTEST_SKIP() << "no observation file found";
}

// Short arcs whose automatic run fell into a worse minimum of its least
// squares and cut good observations to settle there, on either step
// setting. 2023 QR6's first two nights (15 observations of one space-based
// station over 29.6 hours): every correction from the first triplet
// worsened the fit, the stage went back to its best iterate and the
// rejections ended "完了" with 12 of 15 at 0.842" (q 0.90 AU, e 0.06,
// i 1.1°); the run now also improves other triplets on every observation
// and keeps the solution that fits most of them: measured 15 of 15 at
// 0.221", all below 0.5" (q 0.47, e 0.53, i 22.3°). 2018 LA (18
// observations over 5.5 hours, ending 21 Earth radii away, hours before it
// hit): from an epoch a month before the arc the first step went 311" off,
// the next ones stalled near 3" and the rejections ended "完了" with 10 of 18
// at 0.277"; with its epoch on its last day and the corrections of a deep
// encounter all 18 fit at 0.612" (15 with both components below 1", the
// others 1.6-1.9" in RA, two of them Q55's, which disagree with each other
// by some 4"), q 0.7819 AU, e 0.4321, i 4.30°, and the orbit enters the
// atmosphere 2 s before 16:44:00 UTC, over Botswana (21.4° S, 24.8° E).
// 2009 FD's first two nights (49 observations over 1.2 days) found no
// preliminary orbit: the search took both nights for one cluster and its
// four triplets all failed the general method; with the nights apart 47 of
// 49 fit at 0.397" (43 below 1"), q 0.5909 AU, e 0.4942, i 3.06°, where
// the independent least squares of the whole apparition give q 0.5901,
// e 0.4930, i 3.13°. 2015 TF202's first two nights (10 observations over
// 1.01 days) are one cluster for the search, whose triplets all put the
// close pair in the first night: every start fell near q 0.54 AU, e 0.62,
// i 1.1° and the rejections ended "完了" with 7 of 10 at 0.358". With the
// pair in the second night all 10 fit at 0.193" (q 1.16 AU, e 0.67,
// i 7.20°); the independent least squares of its first three nights give
// q 1.28, e 0.41, i 7.20°, which measures 0.20" on these 10. The run keeps
// all ten; QR6's run finds another orbit that fits as well and ends
// undetermined (-5), the best kept; TF202's distance's uncertainty is 13 % of
// the distance (σ0 0.231"), but its direction three weeks on 2110", and the
// run ends undetermined. It was called undetermined at 40 % while the uncertainties
// were those of the 0.87" orbit the stage's last step started from. The cells of
// the ranging's grid are further starts; on QR6's nights none beats the
// triplet's solution (the best, from 0.49 AU: q 0.58, e 0.82, i 41° at
// 0.486"), and its three cells at distances of their own (0.49, 0.18 and
// 0.063 AU) were improved too.
TEST_F(AiOutcome, AShortArcKeepsTheStartThatFitsMostObservations) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  constexpr double kLaEntry = 2458271.5 + (16 * 3600 + 44 * 60) / 86400.0;  // 16:44 UTC
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char* firstDay;
    const char* lastDay;
    int usable, minUsed, minBelow;
    double limit, maxMean;  // arcsec
    double entryUtc;        // observed atmospheric entry, JD UTC; 0 for none
    int gridStarts;         // cells of the grid improved; -1 unchecked
    int code = 0;           // the run's final code (-5: two orbits fit comparably, the best kept)
  };
  const Case cases[] = {
      {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18", 15, 14, 14, 0.5, 0.3, 0, kGridStartsMax,
       kEngineUndeterminedOrbit},
      {"obs/mpc80/neosjl_2018LA.txt", 1960, 2060, nullptr, nullptr, 18, 16, 15, 1.0, 0.65, kLaEntry, -1},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, "2009 03 16", "2009 03 17", 49, 45, 40, 1.0, 0.5, 0, -1},
      {"obs/mpc80/orbfit_2015TF202.obs", 2015, 2016, "2015 10 10", "2015 10 11", 10, 10, 10, 0.5, 0.25, 0, -1,
       kEngineUndeterminedOrbit},
  };
  for (const Case& c : cases) {
    for (const char* step : {"", kStepAutomatic}) {
      auto view = Open(c.file, 0, c.fromYear, c.toYear, c.firstDay, c.lastDay);
      if (!view) GTEST_SKIP() << c.file << " not found";
      SCOPED_TRACE(std::string(c.file) + " step '" + step + "'");
      view->SetItemText(kIdStepCombo, step);
      OnAiImprove(*view);
      const std::string& log = view->m_strCalcLog;
      ASSERT_EQ(view->m_nAiResult, c.code) << log;
      EngineParts& engine = view->m_session.Parts();
      EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
      const Counts n = CountObservations(*view, c.limit);
      EXPECT_EQ(n.usable, c.usable);
      EXPECT_GE(n.used, c.minUsed) << log;
      EXPECT_GE(n.below, c.minBelow) << log;
      EXPECT_LT(engine.fit.m_dMeanResidual, c.maxMean) << log;
      // The entry is known to the minute; the orbit of 10 observations
      // entered some two minutes early.
      if (c.entryUtc > 0) {
        EXPECT_NEAR(HitSecondsFromEntry(engine, c.entryUtc), 0.0, 30.0);
      }
      if (c.gridStarts >= 0) {
        int gridStarts = 0;
        for (size_t at = log.find("暫定軌道: 距離走査の格子の標本"); at != std::string::npos;
             at = log.find("暫定軌道: 距離走査の格子の標本", at + 1))
          ++gridStarts;
        EXPECT_EQ(gridStarts, c.gridStarts) << log;
      }
    }
  }
}

// 2007 VV7 with one right ascension's last digit moved by one (0.01 s,
// 0.13"): the run reaches the orbit of the file itself, 19 of 21 near
// 0.21". Its other starts all end in that minimum of the 19, but the
// rejections of its first start may end before their fit settles: with the
// first line's 22.68 s read as 22.69 they ended at 0.424", with the
// sixteenth line's 23.41 s read as 23.40 at 0.546", and the run kept that,
// while its other starts fit the same 19 with the same orbit at 0.210" and
// 0.214". Over all 42 such changes of the file's last digits 40 runs
// reached 0.202-0.217" before, and all 42 now.
//
// 2023 QR6's two nights with one right ascension's last digit moved by one
// (0.001 s or 0.01 s): every run fits all 15 near 0.21", each below 1". The
// normal equations of the two nights are nearly singular (scaled eigenvalues
// down to 1e-12 of the largest), and corrections that went 30 to 2000 times
// too far along the weak directions, halved four times, left the runs where
// the last digit put them: with the first line's 19.805 s read as 19.806 the run
// failed at 4.64", with the ninth's 11.06 s as 11.05 it ended undetermined at
// 17.2", with the third's 27.946 s as 27.945 and the fourteenth's 05.58 s as
// 05.57 it ended on 11 of 15 at 1.10" and 0.652" (q 0.90 AU, e 0.06). Over
// the 30 such files 10 ended on 15 of 15 below 0.25"; all 30 now, at
// 0.211-0.226".
TEST_F(AiOutcome, AShortArcReachesItsOrbitWhateverTheLastDigitOfAnObservation) {
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char *firstDay, *lastDay;  // only the lines of these days, or all
    RightAscensionReadAs ra;
    int usable, used;
    double maxMean;  // arcsec
    int code;        // QR6's two nights fit another orbit as well: undetermined, the best kept
  };
  constexpr int kTwo = kEngineUndeterminedOrbit;
  const Case cases[] = {
      {"obs/mpc80/neosjl_2007VV7.txt", 1960, 2060, nullptr, nullptr, {"02 33 22.68", "02 33 22.69"}, 21, 19, 0.25, 0},
      {"obs/mpc80/neosjl_2007VV7.txt", 1960, 2060, nullptr, nullptr, {"02 46 23.41", "02 46 23.40"}, 21, 19, 0.25, 0},
      {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18", {"16 30 19.805", "16 30 19.806"}, 15,
       15, 0.23, kTwo},
      {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18", {"16 41 11.06", "16 41 11.05"}, 15,
       15, 0.23, kTwo},
      {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18", {"16 35 27.946", "16 35 27.945"}, 15,
       15, 0.23, kTwo},
      {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18", {"16 45 05.58", "16 45 05.57"}, 15,
       15, 0.23, kTwo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.ra.read);
    const std::string path = TestDataPath(c.file);
    if (path.empty() || !TestDataFileExists(path)) GTEST_SKIP() << c.file << " not found";
    std::string lines = ObservationLinesBetween(ReadTestFile(path), c.fromYear, c.toYear);
    if (c.firstDay) lines = ObservationLinesOfDays(lines, c.firstDay, c.lastDay);
    auto view = RunWithRightAscension(lines, c.ra.written, c.ra.read);
    ASSERT_TRUE(view);
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, c.code) << log;
    EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
    const Counts n = CountObservations(*view);
    EXPECT_EQ(n.usable, c.usable);
    EXPECT_EQ(n.used, c.used) << log;
    EXPECT_EQ(n.below, c.used) << log;
    EXPECT_LT(view->m_session.Fit().m_dMeanResidual, c.maxMean) << log;
  }
}

// Short arcs whose run stalled on an orbit from which every correction with
// perturbations worsened the fit, so that each stage of the rejections went
// back to the same best iterate and the run ended "完了" there with nothing
// rejected, while the same program fits the same observations clearly better
// from another start (the arc's part of the whole file's orbit, another
// triplet, a cell of the ranging's grid). Measured before → after on "自動":
// 2015 AB's first three nights (2009 September 15-17) 14 of 14 at 0.650" →
// 0.230" (q 1.300 → 1.298 AU, e 0.267 → 0.285); 2015 TF202's first half
// 17 of 17 at 0.316" → 0.235", its second half 11 of 11 at 0.501" →
// 0.301"; 2023 QR6's first 32 lines (its two nights and the first
// observation of August 23) 17 of 17 at 0.474" → 0.227"; 523599's first
// 23 hours 18 of 18 at 0.568" → 0.274". Within one night another start
// replaces the stall only when it fits significantly better: 2007 VV7's
// first night 12 of 12 at 0.225" → 0.177" (q 1.021 → 0.995 AU, e 0.383 →
// 0.437, its long arc's q 0.998, e 0.439), 2015 DU's night of February 18
// 10 of 10 at 0.264" → 0.205" (i 2.31° → 2.48°, its long arc's 2.75°),
// undetermined (-5) as another start fits them at 0.216" 0.075° away in i,
// some 30σ in the kept orbit's covariance;
// 2008 EK68's night keeps 0.772"
// against another start's 0.670" (another orbit, and its direction three
// weeks on is uncertain by 1733": undetermined, -5), and 2014 AA's seven observations over 69
// minutes keep 0.109", though another start fits them at 0.093", an orbit
// that enters the atmosphere 52 minutes before the observed entry (the
// run's own within three), undetermined (-5) as the orbits its starts reach
// at comparable fits lie hundreds of σ apart in its covariance, though
// within 0.01 of each other in e. A pass whose remedy, the two-body improvement
// first, fails keeps its own orbit: 523599's ten observations of 2003
// September 26-27 (two stations, 9.6 hours) stood at 0.652" when the
// remedy ran off to q 0.005 AU, e 13.7 and the run ended -1 without an
// orbit; they now keep 10 of 10 at 0.652" (q 1.259 AU, e 0.552,
// i 5.76°; its long arc's orbit measures 0.71" on them, 0.68" refined
// there), undetermined (-5) as a hyperbola fits them at 0.628" and its
// direction three weeks on is uncertain by 21903". 2007 VV7's first night
// keeps its long arc's orbit, undetermined as q 1.007, e 0.418 fits at 0.176".
TEST_F(AiOutcome, AnArcOfSomeNightsStalledOnAWorseOrbitTriesOtherStarts) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Case {
    const char* file;
    size_t firstLines;
    const char *firstDay, *lastDay;  // only the lines of these days, or all
    int used;
    double minMean, maxMean;  // arcsec; minMean > 0 where the run keeps its own minimum
    double q, e;              // AU; 0 unchecked
    int code = 0;             // the run's final code (-5: undetermined, the best kept)
  };
  const Case cases[] = {
      {"obs/mpc80/orbfit_2015AB.obs", 0, "2009 09 15", "2009 09 17", 14, 0, 0.30, 0, 0},
      {"obs/mpc80/orbfit_2015TF202_1.obs", 0, nullptr, nullptr, 17, 0, 0.27, 0, 0},
      {"obs/mpc80/orbfit_2015TF202_2.obs", 0, nullptr, nullptr, 11, 0, 0.35, 0, 0},
      {"obs/mpc80/neosjl_2023QR6.txt", 32, nullptr, nullptr, 17, 0, 0.30, 0, 0},
      {"obs/mpc80/orbitfinder_523599.txt", 0, "2003 09 02", "2003 09 03", 18, 0, 0.35, 0, 0},
      {"obs/mpc80/neosjl_2007VV7.txt", 12, nullptr, nullptr, 12, 0, 0.19, 0.998, 0.439, kEngineUndeterminedOrbit},
      {"obs/mpc80/orbfit_2015DU.obs", 0, "2015 02 18", "2015 02 18", 10, 0, 0.23, 0, 0, kEngineUndeterminedOrbit},
      {"obs/mpc80/neosjl_2008EK68.txt", 0, nullptr, nullptr, 10, 0.75, 0.80, 0, 0, kEngineUndeterminedOrbit},
      {"obs/mpc80/neosjl_2014AA.txt", 0, nullptr, nullptr, 7, 0.10, 0.12, 0, 0, kEngineUndeterminedOrbit},
      {"obs/mpc80/orbitfinder_523599.txt", 0, "2003 09 26", "2003 09 27", 10, 0, 0.70, 0, 0, kEngineUndeterminedOrbit},
  };
  for (const Case& c : cases) {
    auto view = Open(c.file, c.firstLines, 1960, 2060, c.firstDay, c.lastDay);
    if (!view) GTEST_SKIP() << c.file << " not found";
    SCOPED_TRACE(std::string(c.file) + " " + (c.firstDay ? c.firstDay : ""));
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, c.code) << log;
    EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
    const Counts n = CountObservations(*view);
    EXPECT_EQ(n.usable, c.used);
    EXPECT_EQ(n.used, c.used) << log;
    EXPECT_LT(view->m_session.Fit().m_dMeanResidual, c.maxMean) << log;
    EXPECT_GT(view->m_session.Fit().m_dMeanResidual, c.minMean) << log;
    EXPECT_NE(log.find("別の出発点"), std::string::npos) << log;
    if (c.q == 0) continue;
    const ElementBlock& el = view->m_session.Context().m_state.m_el;
    EXPECT_NEAR(el.m_dQ, c.q, 0.005);
    EXPECT_NEAR(el.m_dE, c.e, 0.005);
  }
}

// A rejection pass whose corrections went nowhere is retried through the
// two-body improvement, which may move the epoch; when that does no better
// the pass goes back to its own orbit, and measures what it had. It went
// back to the snapshot's elements at the remedy's epoch, across an Earth
// approach another orbit: 2024 PT5's first two dates logged "(0.652")"
// and then "元の解(平均残差 231145.586")に戻しました", its first three dates
// 0.781" -> 198,273", 2014 AA's seven 1.202" -> 12,660". A pass that is
// bit for bit the one whose remedy just went back is not retried (2023
// QR6's two dates: rounds that changed no observation, each followed by the
// same remedy): it stays on the same orbit.
TEST_F(AiOutcome, ARejectionPassThatGoesBackToItsOwnOrbitMeasuresWhatItHad) {
  struct Case {
    const char* file;
    const char *firstDay, *lastDay;  // only the lines of these days, or all
    bool repeats;                    // a pass that is not retried again
  };
  const Case cases[] = {{"obs/mpc80/neosjl_2024PT5.txt", "2024 07 31", "2024 08 06", false},
                        {"obs/mpc80/neosjl_2024PT5.txt", "2024 07 31", "2024 08 07", false},
                        {"obs/mpc80/neosjl_2014AA.txt", nullptr, nullptr, false},
                        {"obs/mpc80/neosjl_2023QR6.txt", "2023 08 17", "2023 08 18", true}};
  const std::string retry = "→ 補正が平均残差を下げなかった(";
  const std::string back = "→ 改良し直しても下がらなかったため、元の解(平均残差 ";
  const std::string same = "が、同じ解・同じ観測の改良し直しは元の解に戻ったばかりのため";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.firstDay ? c.lastDay : ""));
    auto view = RunOnDays(c.file, c.firstDay, c.lastDay);
    if (!view) GTEST_SKIP() << c.file << " not found";
    const std::string& log = view->m_strCalcLog;
    int returns = 0;
    for (size_t at = log.find(back); at != std::string::npos; at = log.find(back, at + 1)) {
      const size_t from = log.rfind(retry, at);
      ASSERT_NE(from, std::string::npos) << log;
      ++returns;
      const double had = std::strtod(log.c_str() + from + retry.size(), nullptr);
      const double measured = std::strtod(log.c_str() + at + back.size(), nullptr);
      EXPECT_NEAR(measured, had, 0.002) << log.substr(from, at - from + 200);
    }
    EXPECT_GT(returns, 0) << log;
    int repeats = 0;
    for (size_t at = log.find(same); at != std::string::npos; at = log.find(same, at + 1)) {
      ++repeats;
      const size_t line = log.rfind(retry, at), last = log.rfind(back, at);
      ASSERT_NE(last, std::string::npos);
      EXPECT_EQ(std::strtod(log.c_str() + line + retry.size(), nullptr),
                std::strtod(log.c_str() + last + back.size(), nullptr))
          << log.substr(last, at - last + 100);
    }
    EXPECT_EQ(repeats > 0, c.repeats) << log;
  }
}

// A run that found a different orbit fitting its observations about as well
// as the one it keeps has not decided the orbit: it ended "完了", calculation
// state 5, with the note "観測に同程度に合う軌道が二つあり" under the elements
// (the NEOCP batch dropped it). 2023 QR6's first two dates (15 observations):
// the orbit kept depends on the last bits of the arithmetic, millions of km
// apart three weeks on; 2020 NB1's first two (8): a hyperbola, e 1.35,
// i 83°, at 0.098"; 2015 TF202's 10 of October 10-11: "完了" at 0.193",
// e 1.039, 1/a -0.038 ± 0.437, "恒星間天体の可能性". Within one night the
// run kept its stall without a word where another orbit fitted better but
// not significantly: 2008 EK68's night 0.772" (q 0.99, e 0.22) against
// 0.670" (q 0.89, e 0.47), 523599's night of 2003 September 5 0.080"
// (e 0.53) against a hyperbola at 0.067". These runs now end undetermined (-5): both
// orbits named in the result pane, the log and the operation log, the
// kept orbit left in the engine with its covariance and shown under the
// reason. Where the kept orbit's direction three weeks on is uncertain by
// 500" or more as well, the same reason goes on to say so.
TEST_F(AiOutcome, AnArcThatFitsTwoOrbitsAboutAsWellEndsUndeterminedNamingBoth) {
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char *firstDay, *lastDay;  // only the lines of these days, or all
    bool motionOpen;                 // the kept orbit's direction three weeks on uncertain by 500" or more
  };
  const Case cases[] = {
      {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18", false},
      {"obs/mpc80/neosjl_2020NB1.txt", 2020, 2021, "2020 07 12", "2020 07 13", true},
      {"obs/mpc80/orbfit_2015TF202.obs", 2015, 2016, "2015 10 10", "2015 10 11", true},
      {"obs/mpc80/neosjl_2008EK68.txt", 1960, 2060, nullptr, nullptr, true},
      {"obs/mpc80/orbitfinder_523599.txt", 1960, 2060, "2003 09 05", "2003 09 05", true},
      // Its starts spread over e 0.43-0.45 along the two nights' weak
      // direction, every one within 0.01 of the kept one with some roundings.
      {"obs/mpc80/neosjl_2007VV7.txt", 2007, 2008, "2007 11 04", "2007 11 05", false},
  };
  const std::string note = FormatC(kMsgAiUndecided, "", "");
  const std::string head = note.substr(0, note.find("(採用した解: "));
  const std::string motion = FormatC(kMsgUndeterminedMotion, 0.0, 0.0);
  const std::string motionHead = motion.substr(0, motion.find("(最後の観測から"));
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.firstDay ? c.firstDay : ""));
    auto view = Open(c.file, 0, c.fromYear, c.toYear, c.firstDay, c.lastDay);
    if (!view) continue;
    ++ran;
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    view->OnOpLogToggle();
    OnAiImprove(*view);
    const std::string& log = view->m_strCalcLog;
    const EngineParts& engine = view->m_session.Parts();
    ASSERT_EQ(view->m_nAiResult, kEngineUndeterminedOrbit) << log;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 1);
    const std::string& why = engine.context.m_strMessage;
    ASSERT_EQ(why.rfind(head, 0), 0u) << why;
    // Where the motion is open too, the one reason says so after the orbits.
    const size_t open = why.find("。" + motionHead);
    EXPECT_EQ(open != std::string::npos, c.motionOpen) << why;
    if (open != std::string::npos) {
      EXPECT_EQ(why.find("※", 1), open + std::string("。").size()) << why;
    }
    // The kept orbit is the engine's, the other one different.
    const size_t kept = why.find("採用した解: q "), other = why.find("別の解: q ");
    ASSERT_NE(kept, std::string::npos) << why;
    ASSERT_NE(other, std::string::npos) << why;
    const ElementBlock& el = engine.context.m_state.m_el;
    EXPECT_EQ(why.find(FormatC("採用した解: q %.5f AU, e %.5f", el.m_dQ, el.m_dE)), kept) << why;
    const std::string pane = PaneWords(view->GetItemText(kIdResultEdit));
    EXPECT_EQ(pane.rfind(PaneWords(std::string(kMsgAiNotCompleted) + why), 0), 0u) << view->GetItemText(kIdResultEdit);
    EXPECT_GT(pane.size(), PaneWords(std::string(kMsgAiNotCompleted) + why).size() + 100) << "the kept orbit's lines";
    EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(why), std::string::npos) << log;
    ASSERT_FALSE(view->m_strOpLogPath.empty());
    EXPECT_NE(ReadTestFile(view->m_strOpLogPath).find(why), std::string::npos);
  }
  if (ran == 0) GTEST_SKIP() << "no observation file found";
}

// A run whose own orbit one start alone replaced with another, no other
// start coming back to it, has not decided the orbit: 2008 KV42's first
// three dates (six observations over 8.8 days of a distant object) read as
// the tests read a file, where the run stalls on a hyperbola of e 15.7 at
// 1.18" and one start reaches 0.09". The kept orbit stays, both are named.
// That start's rejection passes retry through the two-body improvement, and
// when one retry ran off the start dropped out with the orbit it had
// reached: the run ended "完了" on the hyperbola (under glibc's paths
// without FMA, where every retry came back, undetermined as here). C/1998
// P1's first three dates, undetermined so before, now have a second start
// come back too, and end undetermined with both orbits fitting comparably.
TEST_F(AiOutcome, AnOrbitOneStartAloneReachedEndsUndeterminedNamingTheRunsOwn) {
  const std::string path = TestDataPath("obs/mpc80/oorb_K08K42V.mpc");
  if (path.empty() || !TestDataFileExists(path)) GTEST_SKIP() << "no observation file found";
  const std::string lines =
      ObservationLinesOfDays(ObservationLinesBetween(ReadTestFile(path), 1960, 2060), "2008 05 31", "2008 06 09");
  auto view = std::make_unique<CDeterminationDisplay>();
  LoadSessionObservations(*view, File("ai.obs", lines), s_stationsFile);
  OnAiImprove(*view);
  const std::string& log = view->m_strCalcLog;
  ASSERT_EQ(view->m_nAiResult, kEngineUndeterminedOrbit) << log;
  const EngineParts& engine = view->m_session.Parts();
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_EQ(engine.fit.m_bCovarianceValid, 1);
  EXPECT_EQ(engine.fit.m_nUsedObs, 6);
  const std::string& why = engine.context.m_strMessage;
  const std::string note = FormatC(kMsgAiUnconfirmed, "", "");
  ASSERT_EQ(why.rfind(note.substr(0, note.find("(採用した解: ")), 0), 0u) << why;
  const ElementBlock& el = engine.context.m_state.m_el;
  EXPECT_NE(why.find(FormatC("採用した解: q %.5f AU, e %.5f", el.m_dQ, el.m_dE)), std::string::npos) << why;
  EXPECT_LT(engine.fit.m_dMeanResidual, 0.15) << log;
  // The run's own orbit, named beside it: the far hyperbola, fitting many
  // times worse.
  const size_t own = why.find("別の軌道: q ");
  ASSERT_NE(own, std::string::npos) << why;
  EXPECT_GT(std::atof(why.c_str() + why.find("e ", own) + 2), 5.0) << why;
  const std::string mean = "平均残差";
  EXPECT_GT(std::atof(why.c_str() + why.find(mean, own) + mean.size()), 3 * engine.fit.m_dMeanResidual) << why;
  EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
}

// One night's four observations leave two numbers over the six unknowns:
// their orbit is undetermined whatever its covariance says (2005 TM173's
// first night, 28 minutes ending at 41 Earth radii, "完了" at 0.417" with
// the distance's uncertainty at 0.7 %, where other roundings of the same
// arithmetic reach orbits whose covariance puts it at 500-600 %), and the
// orbit stays for the user to look at.
TEST_F(AiOutcome, OneNightsOrbitWithTwoNumbersToSpareIsUndeterminedAndKept) {
  auto view = RunAi("obs/mpc80/neosjl_2005TM173.txt", 2005, "2005 10 09", "2005 10 09");
  if (!view) GTEST_SKIP() << "no observation file found";
  ASSERT_EQ(view->m_nAiResult, kEngineUndeterminedOrbit) << view->m_strCalcLog;
  const EngineParts& engine = view->m_session.Parts();
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_EQ(engine.fit.m_nUsedObs, 4);
  const std::string why = FormatC(kMsgUndeterminedOneNight, 4, 8, 6, 2);
  EXPECT_EQ(engine.context.m_strMessage, why);
  const std::string pane = PaneWords(view->GetItemText(kIdResultEdit));
  EXPECT_EQ(pane.rfind(PaneWords(std::string(kMsgAiNotCompleted) + why), 0), 0u) << view->GetItemText(kIdResultEdit);
  EXPECT_GT(pane.size(), PaneWords(std::string(kMsgAiNotCompleted) + why).size() + 100) << "the kept orbit's lines";
  EXPECT_EQ(view->m_strCalcLog.find("完了\r\n"), std::string::npos) << view->m_strCalcLog;
}

// The grid of 2023 QR6's two nights with its cells measured only until they
// are sure to lie beyond a bound, against the grid measured whole: the same
// cells, every one within the bound measured to the same bits, the same log
// and starts, and a cell left invalid only where its whole measure lies
// beyond the bound. At the AI run's bound the cut cells (those passing the
// Earth within 0.01 AU, integrated in steps of seconds) take most of the
// work away; at a bound below the best cell, or so near it that a cell
// beyond it could widen a pass's box, the passes cannot be trusted to keep
// their course, and the scan measures every cell again.
TEST_F(AiOutcome, TheGridCutsOnlyCellsBeyondItsBound) {
  auto view = Open("obs/mpc80/neosjl_2023QR6.txt", 0, 2023, 2024, "2023 08 17", "2023 08 18");
  if (!view) GTEST_SKIP() << "2023 QR6 not found";
  DetClass* det = view->m_pDetClass;
  Attributable a{};
  int used = 0;
  double window = 0;
  char station[4] = {};
  ASSERT_EQ(ComputeAttributable(det->m_pOrbObs, det->m_nObsCount, a, used, window, station), 1);
  ViewFitRun fit(*view);
  const auto scan = [&](double cut, RangeGrid& grid, std::string& log) {
    const long long before = ThreadIntegratorCounters().steps;
    EXPECT_EQ(ScanRangeGrid(fit.Run(), det, a, 0, nullptr, 0, det->m_nObsCount, "QR6", nullptr, grid, log, cut), 0);
    return ThreadIntegratorCounters().steps - before;
  };
  RangeGrid whole;
  std::string wholeLog;
  const long long wholeSteps = scan(0.0, whole, wholeLog);
  ASSERT_GE(whole.best, 0);
  ASSERT_LT(whole.bestRms, 2.0);
  const std::vector<GridStart> wholeStarts =
      BestSeparatedCells(whole, kGridStartsMax, kGridStartMaxResidual, std::log(kRangeGridRhoMax / kRangeGridRhoMin) / 20);
  ASSERT_EQ(wholeStarts.size(), static_cast<size_t>(kGridStartsMax));
  // Bounds: the AI run's; below the best cell; above it, but where a cell
  // beyond the bound may still widen the next pass's box.
  for (const double bound : {kGridStartCutResidual, 0.5 * whole.bestRms, 1.2 * whole.bestRms}) {
    SCOPED_TRACE(bound);
    RangeGrid grid;
    std::string log;
    const long long steps = scan(bound, grid, log);
    ASSERT_EQ(grid.count, whole.count);
    EXPECT_EQ(log, wholeLog);
    EXPECT_EQ(grid.best, whole.best);
    EXPECT_EQ(grid.lastPass, whole.lastPass);
    int cut = 0, beyond = 0;
    for (int i = 0; i < grid.count; ++i) {
      const RangeSample &s = grid.samples[i], &w = whole.samples[i];
      ASSERT_EQ(s.rho, w.rho) << i;
      ASSERT_EQ(s.rho_dot, w.rho_dot) << i;
      if (w.valid && w.rms > bound) ++beyond;
      if (s.valid) {
        EXPECT_EQ(s.rms, w.rms) << i;
        EXPECT_EQ(s.orbit.q, w.orbit.q) << i;
        EXPECT_EQ(s.orbit.T, w.orbit.T) << i;
      } else if (w.valid) {
        ++cut;
        EXPECT_GT(w.rms, bound) << i << " at " << w.rho << " AU";
      }
    }
    const std::vector<GridStart> starts =
        BestSeparatedCells(grid, kGridStartsMax, kGridStartMaxResidual, std::log(kRangeGridRhoMax / kRangeGridRhoMin) / 20);
    ASSERT_EQ(starts.size(), wholeStarts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      EXPECT_EQ(starts[k].rho, wholeStarts[k].rho);
      EXPECT_EQ(starts[k].rms, wholeStarts[k].rms);
    }
    if (bound == kGridStartCutResidual) {
      EXPECT_GT(cut, 0);
      EXPECT_EQ(cut, beyond);  // each of them at its last observation at the latest
      EXPECT_LT(steps, wholeSteps / 2) << cut << " cells cut";
    } else {
      EXPECT_EQ(cut, 0);
    }
  }
}

// The grid is searched on arcs of up to two days, the bound itself
// included: 2023 QR6's last line moved to exactly two days after its first
// is measured, one unit of the last place later it is refused with nothing
// measured. Julian dates near 2.46e6 differ exactly, so the arc is 2.0.
TEST_F(AiOutcome, TheGridIsSearchedOnArcsOfUpToTwoDays) {
  struct Case {
    bool past;    // the last line one unit of the last place past two days
    bool taken;   // the grid is measured
  };
  const Case cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.past ? "past two days" : "two days");
    auto view = Open("obs/mpc80/neosjl_2023QR6.txt", 0, 2023, 2024, "2023 08 17", "2023 08 18");
    if (!view) GTEST_SKIP() << "2023 QR6 not found";
    DetClass* det = view->m_pDetClass;
    int firstAt = -1, lastAt = -1;
    for (int i = 0; i < det->m_nObsCount; ++i) {
      const ObservationRecord& o = det->m_pOrbObs[i];
      if (!KnownAndNotByHand(o)) continue;
      if (firstAt < 0 || o.m_dJdTt < det->m_pOrbObs[firstAt].m_dJdTt) firstAt = i;
      if (lastAt < 0 || o.m_dJdTt > det->m_pOrbObs[lastAt].m_dJdTt) lastAt = i;
    }
    ASSERT_GE(firstAt, 0);
    ASSERT_NE(firstAt, lastAt);
    double& last = det->m_pOrbObs[lastAt].m_dJdTt;
    last = det->m_pOrbObs[firstAt].m_dJdTt + 2.0;
    ASSERT_EQ(last - det->m_pOrbObs[firstAt].m_dJdTt, 2.0);
    if (c.past) last = std::nextafter(last, last + 1.0);
    ViewFitRun fit(*view);
    std::string log;
    const std::vector<GridStart> starts = FindGridStarts(fit.Run(), log);
    EXPECT_EQ(log.find("観測期間が") == std::string::npos, c.taken) << log;
    EXPECT_EQ(log.find("距離走査の格子(観測所") != std::string::npos, c.taken) << log;
    if (!c.taken) {
      EXPECT_TRUE(starts.empty());
    }
  }
}

// The grid's cells are orbits through the attributable: 2023 QR6 with every
// line but one rejected by hand has an arc of no length, well within the two
// days, but one line gives no direction and rate, and nothing is measured.
TEST_F(AiOutcome, TheGridIsNotSearchedWithoutAnAttributable) {
  auto view = Open("obs/mpc80/neosjl_2023QR6.txt", 0, 2023, 2024, "2023 08 17", "2023 08 18");
  if (!view) GTEST_SKIP() << "2023 QR6 not found";
  DetClass* det = view->m_pDetClass;
  ASSERT_GT(det->m_nObsCount, 2);
  for (int i = 1; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bRejected = det->m_pOrbObs[i].m_bByHand = 1;
  ViewFitRun fit(*view);
  std::string log;
  const long long before = ThreadIntegratorCounters().steps;
  const std::vector<GridStart> starts = FindGridStarts(fit.Run(), log);
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(log, "  距離走査の格子: 可観測量(方向と角速度)を求められないため使いません\r\n");
  EXPECT_EQ(ThreadIntegratorCounters().steps, before);
}

}  // namespace


// Arcs of some nights whose triplets all failed the general method, or gave
// orbits the search refuses (Apophis at 5 AU on a hyperbola), while the
// object's orbit fits them at a fraction of an arcsecond: the iteration for
// the middle distance settled on the wrong root or on none. Measured before
// → after on "自動": each ended -1 without a preliminary orbit → "完了" on
// every observation: Apollo's first two nights of 1973 at 0.337" (since
// undetermined: its direction three weeks on is uncertain by 4321"), Apophis's
// first two (2004 March 15 and June 19) at 0.272" (q 0.727 AU, e 0.199,
// i 3.29°, where its long arc gives q 0.746, e 0.191, i 3.33°), 2008 KV42's
// first three at 0.123".
TEST_F(AiOutcome, AnArcOfSomeNightsFindsItsPreliminaryOrbitOnAnotherDistanceRoot) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Case {
    const char* file;
    const char *firstDay, *lastDay;
    int used;
    double maxMean;  // arcsec
    double q, incl;  // AU, degrees; q 0 where the arc does not pin the orbit down
    int code = 0;    // the run's final code
  };
  const Case cases[] = {
      {"obs/mpc80/orbfit_1862.obs", "1973 03 28", "1973 03 29", 5, 0.45, 0, 0, kEngineUndeterminedOrbit},
      {"obs/mpc80/neosjl_99942.dat", "2004 03 15", "2004 06 19", 12, 0.35, 0.746, 3.33},
      {"obs/mpc80/oorb_K08K42V.mpc", "2008 05 31", "2008 06 09", 6, 0.20, 0, 0},
  };
  for (const Case& c : cases) {
    auto view = Open(c.file, 0, 1960, 2060, c.firstDay, c.lastDay);
    if (!view) GTEST_SKIP() << c.file << " not found";
    SCOPED_TRACE(c.file);
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    const std::string& log = view->m_strCalcLog;
    EXPECT_EQ(view->m_nAiResult, c.code) << log;
    if (view->m_nAiResult != c.code) continue;
    const Counts n = CountObservations(*view);
    EXPECT_EQ(n.used, c.used) << log;
    EXPECT_LT(view->m_session.Fit().m_dMeanResidual, c.maxMean) << log;
    if (c.q == 0) continue;
    const ElementBlock& el = view->m_session.Context().m_state.m_el;
    EXPECT_NEAR(el.m_dQ, c.q, 0.04);
    EXPECT_NEAR(el.m_dIncl * kDegPerRad, c.incl, 0.2);
  }
}

// An arc of apparitions years apart whose recent nights are short: 2020
// NB1's night of 2010 May 2 (seven observations of a satellite) with its
// nights of 2020 July 12 and 13 (eight). The exhaustive search keeps one
// observation of each short night, so no triplet lay inside 2020, and the
// triplets of the 2010 night and across the ten years all failed: the run
// ended -1 without a preliminary orbit, where its whole file's orbit refined
// on these lines fits all 15 at 0.264" (q 0.353 AU, e 0.848, i 33.16°). Now
// a triplet of its 2020 nights starts the run, the staging sets the 2010
// night aside and takes it back, and the run ends "完了" on that orbit.
TEST_F(AiOutcome, AnArcOfApparitionsYearsApartFindsItsPreliminaryOrbitWithinOne) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  auto view = RunOnDays("obs/mpc80/neosjl_2020NB1.txt", "2010 05 02", "2020 07 13");
  if (!view) GTEST_SKIP() << "obs/mpc80/neosjl_2020NB1.txt not found";
  const std::string& log = view->m_strCalcLog;
  ASSERT_EQ(view->m_nAiResult, 0) << log;
  const Counts n = CountObservations(*view);
  EXPECT_EQ(n.usable, 15);
  EXPECT_EQ(n.used, 15) << log;
  EXPECT_LT(view->m_session.Fit().m_dMeanResidual, 0.30) << log;
  const ElementBlock& el = view->m_session.Context().m_state.m_el;
  EXPECT_NEAR(el.m_dQ, 0.353, 0.002);
  EXPECT_NEAR(el.m_dE, 0.848, 0.002);
  EXPECT_NEAR(el.m_dIncl * kDegPerRad, 33.16, 0.05);
}

// Which rule of the other starts a run takes turns on the observations in
// its fit, not on the file's lines. 2009 FD's nights of March 16-17 without
// their 12th and 30th lines diverge, and the rejections cut exactly one of
// the 47 (46 at 0.758"); another start fits 45 of them at 0.39", which the
// run takes. 2014 AA's seven observations of one night, with a line of an
// unknown station a day earlier (no place, so in no fit), still fall under
// the one-night rule: the run keeps its 0.109", where another start's 0.093"
// is an orbit that enters the atmosphere 52 minutes early, and ends
// undetermined with it kept, as without the line.
TEST_F(AiOutcome, TheOtherStartsRuleCountsOnlyTheObservationsInTheFit) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const std::string fd = TestDataPath("obs/mpc80/orbfit_2009FD.obs");
  const std::string aa = TestDataPath("obs/mpc80/neosjl_2014AA.txt");
  if (fd.empty() || aa.empty() || !TestDataFileExists(fd) || !TestDataFileExists(aa))
    GTEST_SKIP() << "2009 FD or 2014 AA not found";
  std::string fdNights;
  {
    const std::string lines =
        ObservationLinesOfDays(ObservationLinesBetween(ReadTestFile(fd), 2009, 2010), "2009 03 16", "2009 03 17");
    size_t at = 0;
    for (int k = 0; at < lines.size(); ++k) {
      const size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
      if (k != 11 && k != 29) fdNights += lines.substr(at, end - at);
      at = end;
    }
  }
  const std::string unknownStationDayBefore =
      "     K14A00A  C2013 12 31.30000 05 40 00.00 +14 10 00.0          19.0 V q~0ynZZZ\n";
  struct Case {
    const char* name;
    std::string text;
    const char* rule;  // the start of the other starts' log line
    int usable, used;
    double minMean, maxMean;  // arcsec
    int code;
  };
  const Case cases[] = {
      {"2009 FD, one cut", fdNights, "別の出発点: 改良が発散して観測を除外した解", 47, 45, 0.35, 0.42, 0},
      {"2014 AA, an unknown station", unknownStationDayBefore + ReadTestFile(aa), "別の出発点: 1夜の観測で", 7, 7, 0.10,
       0.12, kEngineUndeterminedOrbit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = OpenText(c.text);
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, c.code) << log;
    EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_NE(log.find(c.rule), std::string::npos) << log;
    const Counts n = CountObservations(*view);
    EXPECT_EQ(n.usable, c.usable);
    EXPECT_EQ(n.used, c.used) << log;
    EXPECT_GT(view->m_session.Fit().m_dMeanResidual, c.minMean) << log;
    EXPECT_LT(view->m_session.Fit().m_dMeanResidual, c.maxMean) << log;
  }
}

// A line from an unknown station has no observer place, so the fit cannot
// use it wherever it is dated: 2014 AA's run with one such line ends as the
// run without it, to the bit (undetermined, its orbit kept: its starts fit
// as well far beyond its covariance). Dated in the hours after the arc, towards the
// impact, it once carried the integration there and the run failed.
TEST_F(AiOutcome, AnUnknownStationLineChangesNothingWhereverItIsDated) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const std::string aa = TestDataPath("obs/mpc80/neosjl_2014AA.txt");
  if (aa.empty() || !TestDataFileExists(aa)) GTEST_SKIP() << "2014 AA not found";
  const std::string lines = ReadTestFile(aa);
  auto run = [this](const std::string& text, const char* name) {
    SCOPED_TRACE(name);
    auto view = OpenText(text);
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    EXPECT_EQ(view->m_nAiResult, kEngineUndeterminedOrbit) << view->m_strCalcLog;
    EXPECT_EQ(view->m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
    return view;
  };
  const auto plain = run(lines, "without the line");
  const ElementBlock& want = plain->m_session.Context().m_state.m_el;
  const std::string unknown = " V q~0ynZZZ\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a day before", "     K14A00A  C2013 12 31.30000 05 40 00.00 +14 10 00.0          19.0" + unknown + lines},
      {"2h after", lines + "     K14A00A  C2014 01 01.40000 05 40 00.00 +14 10 00.0          19.0" + unknown},
      {"14h after", lines + "     K14A00A  C2014 01 01.90000 05 40 00.00 +14 10 00.0          19.0" + unknown},
      {"after the impact", lines + "     K14A00A  C2014 01 02.50000 05 40 00.00 +14 10 00.0          19.0" + unknown},
  };
  for (const auto& c : cases) {
    const auto view = run(c.text, c.name);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountObservations(*view).used, CountObservations(*plain).used);
    EXPECT_EQ(view->m_session.Fit().m_dMeanResidual, plain->m_session.Fit().m_dMeanResidual);
    const ElementBlock& el = view->m_session.Context().m_state.m_el;
    const double got[] = {el.m_dEpoch, el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
    const double expected[] = {want.m_dEpoch, want.m_dT, want.m_dPeri, want.m_dNode, want.m_dIncl, want.m_dQ, want.m_dE};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(got[k], expected[k]) << k;
  }
}
