// The automatic run on short arcs whose distance the observations fix but
// whose motion they leave open: the direction from the Earth three weeks
// after the arc, from the run's own covariance, decides between "完了" and
// undetermined, through the command's own path.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/two_body.h"
#include "data/step_texts.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "engine/ai_improvement.h"
#include "engine/engine_parts.h"
#include "engine/improvement_covariance.h"
#include "engine/tool_sinks.h"
#include "resources/app_resource_ids.h"
#include "tests/determination/determination_test_support.h"

namespace {

class AiMotion : public DeterminationTest {};

// Undetermined (1σ three weeks on): 523599's first night (8 observations,
// 3968-5627" with the program's roundings; its orbit 10.6 % of the distance
// from its long arc's), 2015 AB's first two dates (2009 September 15-16,
// 11 observations, 2099-2108"; 4.3 % off; both also fit by a second
// orbit, named first). Finished: 2007 VV7's first night
// (12 observations, 180-227"; 0.7 % off; undetermined only as another
// orbit fits it as well, its reason saying nothing of the motion), 2009 FD's nights of March 16-17
// (47 of 49, 182"; 0.3 % off), which a week on pass the Earth at 0.1 AU and
// measure 323" there, and its 2009 lines (0.10"). Each undetermined run
// leaves its orbit, fitting all its observations, in the engine with its
// covariance and in the result pane under the reason.
TEST_F(AiMotion, AnArcWhoseDirectionWeeksOnIsOpenEndsUndeterminedAndKeepsItsOrbit) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char *firstDay, *lastDay;  // only the lines of these days, or all
    int code, used;
    bool motionOpen;  // the reason says the motion is open
  };
  const Case cases[] = {
      {"obs/mpc80/orbitfinder_523599.txt", 2003, 2004, "2003 09 02", "2003 09 02", kEngineUndeterminedOrbit, 8, true},
      {"obs/mpc80/orbfit_2015AB.obs", 2009, 2010, "2009 09 15", "2009 09 16", kEngineUndeterminedOrbit, 11, true},
      {"obs/mpc80/neosjl_2007VV7.txt", 2007, 2008, "2007 11 04", "2007 11 04", kEngineUndeterminedOrbit, 12, false},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, "2009 03 16", "2009 03 17", 0, 47, false},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, nullptr, nullptr, 0, 165, false},
  };
  const std::string motion = kMsgUndeterminedMotion;
  const std::string head = motion.substr(0, motion.find("%.0f"));
  const std::string tail = motion.substr(motion.find("あり、"));
  const std::string undecided = kMsgAiUndecided;
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.firstDay ? c.firstDay : ""));
    const std::string path = TestDataPath(c.file);
    if (path.empty() || !TestDataFileExists(path)) continue;
    ++ran;
    std::string lines = ObservationLinesBetween(ReadTestFile(path), c.fromYear, c.toYear);
    if (c.firstDay) lines = ObservationLinesOfDays(lines, c.firstDay, c.lastDay);
    auto view = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*view, File("arc.obs", lines));
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    const EngineParts& engine = view->m_session.Parts();
    const std::string& log = view->m_strCalcLog;
    ASSERT_EQ(view->m_nAiResult, c.code) << log;
    EXPECT_EQ(engine.fit.m_nUsedObs, c.used);
    EXPECT_LT(engine.fit.m_dMeanResidual, 0.5);
    if (c.code == 0) {
      EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
      EXPECT_EQ(view->GetItemText(kIdResultEdit).find("未確定"), std::string::npos);
      continue;
    }
    // The orbit stays the engine's, with its covariance, shown under the
    // reason, as an undecided run's.
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 1);
    const std::string& why = engine.context.m_strMessage;
    const std::string pane = view->GetItemText(kIdResultEdit);
    EXPECT_EQ(pane.rfind(kMsgAiNotCompleted, 0), 0u) << pane;
    EXPECT_GT(pane.size(), std::string(kMsgAiNotCompleted).size() + why.size() + 200) << "the kept orbit's lines";
    // The motion's reason, after the two orbits where the run found two.
    const size_t at = why.find(head + "21日後の位置の誤差(1σ)が");
    EXPECT_EQ(at != std::string::npos, c.motionOpen) << why;
    if (at != std::string::npos && at != 0) {
      EXPECT_EQ(why.rfind(undecided.substr(0, undecided.find("(採用した解")), 0), 0u) << why;
      EXPECT_EQ(why.rfind("。", at), at - std::string("。").size()) << why;
    }
    EXPECT_EQ(why.find(tail) != std::string::npos, c.motionOpen) << why;
    EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
  }
  if (ran == 0) GTEST_SKIP() << "no observation file found";
}

// The unit vector from the Earth's centre to the two-body position of the
// elements p (T, ω, Ω, i, q, e) at t.
void Direction(const double p[6], double t, const double earth[3], double out[3]) {
  double P[3], Q[3], pos[3], vel[3];
  OrbitOrientationVectors(p[1], p[2], p[3], P, Q);
  ASSERT_EQ(ElementsToState(t, p[0], p[4], p[5], P, Q, pos, vel), 0);
  const double d = std::hypot(pos[0] - earth[0], pos[1] - earth[1], pos[2] - earth[2]);
  for (int c = 0; c < 3; ++c) out[c] = (pos[c] - earth[c]) / d;
}

// The direction's uncertainty three weeks on, against orbits drawn from the
// same covariance (its Cholesky factor times normal deviates): the root
// mean square of their angles from the nominal direction. 2009 FD's nights
// of March 16-17 and 2023 DW's first three dates; 4,000 orbits leave the
// sampling's own error near 1 %.
TEST_F(AiMotion, TheDirectionsUncertaintyIsTheSpreadOfOrbitsDrawnFromTheCovariance) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char *firstDay, *lastDay;
  };
  const Case cases[] = {
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, "2009 03 16", "2009 03 17"},
      {"obs/mpc80/neosjl_2023DW.txt", 2023, 2024, "2023 02 26", "2023 02 28"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = TestDataPath(c.file);
    if (path.empty() || !TestDataFileExists(path)) continue;
    ++ran;
    const std::string lines =
        ObservationLinesOfDays(ObservationLinesBetween(ReadTestFile(path), c.fromYear, c.toYear), c.firstDay, c.lastDay);
    auto view = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*view, File("arc.obs", lines));
    view->SetItemText(kIdStepCombo, kStepAutomatic);
    OnAiImprove(*view);
    ASSERT_EQ(view->m_nAiResult, 0) << view->m_strCalcLog;
    const EngineParts& engine = view->m_session.Parts();
    const DetClass& det = *view->m_pDetClass;
    ASSERT_EQ(engine.fit.m_nCovarianceSize, 6);
    const double sky = SkyUncertaintyAfterArc(engine.context, engine.fit, det, 21.0);
    double last = 0;
    for (int i = 0; i < det.m_nObsCount; ++i)
      if (!det.m_pOrbObs[i].m_bRejected && !det.m_pOrbObs[i].m_nUnknownStation) last = std::max(last, det.m_pOrbObs[i].m_dJdTt);
    const double t = last + 21.0;
    double earth[3];
    ASSERT_EQ(JplPosition(t, kBodyEarth + 1, kJplSun, earth), 0);
    // The factor of the correlations, scaled back: a short arc's covariance
    // is nearly singular, and a pivot that rounding leaves at or below
    // zero stands for a direction without variance.
    double sigma[6], L[6][6] = {};
    for (int i = 0; i < 6; ++i) sigma[i] = std::sqrt(engine.fit.m_covariance[i][i]);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = engine.fit.m_covariance[i][j] / (sigma[i] * sigma[j]);
        for (int k = 0; k < j; ++k) sum -= L[i][k] * L[j][k];
        if (i == j) L[i][i] = sum > 0 ? std::sqrt(sum) : 0.0;
        else L[i][j] = L[j][j] > 0 ? sum / L[j][j] : 0.0;
      }
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j <= i; ++j) L[i][j] *= sigma[i];
    const ElementBlock& el = engine.context.m_state.m_el;
    const double p0[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
    double nominal[3];
    Direction(p0, t, earth, nominal);
    std::mt19937_64 random(20091716);
    std::normal_distribution<double> normal;
    constexpr int kOrbits = 4000;
    double sumSquares = 0;
    for (int n = 0; n < kOrbits; ++n) {
      double z[6], p[6];
      for (double& v : z) v = normal(random);
      for (int i = 0; i < 6; ++i) {
        p[i] = p0[i];
        for (int k = 0; k <= i; ++k) p[i] += L[i][k] * z[k];
      }
      double u[3];
      Direction(p, t, earth, u);
      const double cross = std::hypot(u[1] * nominal[2] - u[2] * nominal[1], u[2] * nominal[0] - u[0] * nominal[2],
                                      u[0] * nominal[1] - u[1] * nominal[0]);
      const double angle = std::atan2(cross, u[0] * nominal[0] + u[1] * nominal[1] + u[2] * nominal[2]);
      sumSquares += angle * angle;
    }
    const double spread = std::sqrt(sumSquares / kOrbits) * kArcsecPerRad;
    EXPECT_NEAR(sky, spread, 0.05 * spread) << sky << "\" against " << spread << "\"";
  }
  if (ran == 0) GTEST_SKIP() << "no observation file found";
}

}  // namespace
