// The systematic ranging's own figures on real arcs of a few hours, run as a
// worker runs an object (a bare session, its batch record): the covariance
// clones' status line, noise scale and the row's distance range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "determination/batch_fit_options.h"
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
#include "tests/neocp/acceptance_arcs.h"
#include "tests/neocp/obs_cuts.h"

namespace {

// A clock that stands still while the engine works and moves on by a fixed
// step at every pump, with the status texts seen.
struct StepPerPump : EngineClock, ScanProgress {
  explicit StepPerPump(uint32_t step) : stepMs(step) {}
  uint32_t TickMs() override { return now; }
  void SleepMs(uint32_t ms) override { now += ms; }
  void SetStatusText(const std::string& text) override { texts.push_back(text); }
  int PumpAndCheckCancel() override {
    now += stepMs;
    return 0;
  }
  uint32_t stepMs, now = 5000;
  std::vector<std::string> texts;
};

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

  // The object computed as a worker computes it, its engine on the given clock.
  Ranged Run(const std::string& path, const NeocpScanSettings& settings, StepPerPump* progress) {
    HeadlessToolSinks sinks;
    ScopedToolSinks scopedSinks(sinks);
    const BatchFitOptions options;
    OrbitSession session;
    BatchRecord record;
    PrepareBatchSession(session, record, options);
    session.Context().m_pClock = progress;
    BatchRecordHost host(session, record, options);
    Ranged out;
    out.row.desig = "X";
    ResetScanRow(out.row, ScanRowReset::AllFields);
    out.row.desig = "X";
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
