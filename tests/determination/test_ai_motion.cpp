// The automatic run on short arcs whose distance the observations fix but
// whose motion they leave open: the direction from the Earth three weeks
// after the arc, from the run's own covariance, decides between "完了" and
// undetermined, through the command's own path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/step_texts.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "engine/ai_improvement.h"
#include "engine/engine_parts.h"
#include "engine/tool_sinks.h"
#include "resources/app_resource_ids.h"
#include "tests/determination/determination_test_support.h"

namespace {

class AiMotion : public DeterminationTest {};

// Undetermined (1σ three weeks on): 523599's first night (8 observations,
// 3968-5627" with the program's roundings; its orbit 10.6 % of the distance
// from its long arc's), 2015 AB's first two dates (2009 September 15-16,
// 11 observations, 2099-2108"; 4.3 % off). Finished: 2007 VV7's first night
// (12 observations, 180-227"; 0.7 % off), 2009 FD's nights of March 16-17
// (47 of 49, 182"; 0.3 % off), which a week on pass the Earth at 0.1 AU and
// measure 323" there, and its 2009 lines (0.10"). Each undetermined run
// leaves its orbit, fitting all its observations.
TEST_F(AiMotion, AnArcWhoseDirectionWeeksOnIsOpenEndsUndeterminedAndKeepsItsOrbit) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Case {
    const char* file;
    int fromYear, toYear;
    const char *firstDay, *lastDay;  // only the lines of these days, or all
    int code, used;
  };
  const Case cases[] = {
      {"obs/mpc80/orbitfinder_523599.txt", 2003, 2004, "2003 09 02", "2003 09 02", kEngineUndeterminedOrbit, 8},
      {"obs/mpc80/orbfit_2015AB.obs", 2009, 2010, "2009 09 15", "2009 09 16", kEngineUndeterminedOrbit, 11},
      {"obs/mpc80/neosjl_2007VV7.txt", 2007, 2008, "2007 11 04", "2007 11 04", 0, 12},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, "2009 03 16", "2009 03 17", 0, 47},
      {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010, nullptr, nullptr, 0, 165},
  };
  const std::string motion = kMsgUndeterminedMotion;
  const std::string head = motion.substr(0, motion.find("%.0f"));
  const std::string tail = motion.substr(motion.find("あり、"));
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
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcPreliminaryFailed);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 0);
    const std::string& why = engine.context.m_strMessage;
    EXPECT_EQ(why.rfind(head + "21日後の位置の誤差(1σ)が", 0), 0u) << why;
    EXPECT_NE(why.find(tail), std::string::npos) << why;
    EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
  }
  if (ran == 0) GTEST_SKIP() << "no observation file found";
}

}  // namespace
