// The scan's work on a bare orbit session whose host is no view. The
// per-object driver on a batch record: the view's row, files, orbit,
// messages and calculation log, on the automatic improvement's path and on
// the ranging's. The systematic ranging: the row, the orbit, the report and the closest clone's
// file the view's scan gives, its host asked in the order the view's
// messages and log need, the engine's switches given back. A stored nominal
// orbit loaded and improved again: the view's residuals, orbit and count.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>

#include "determination/determination_display.h"
#include "determination/obs_loading.h"
#include "determination/session_obs_loading.h"
#include "determination/solution_file.h"
#include "determination/view_fit_run.h"
#include "engine/fit_run.h"
#include "engine/ai_improvement.h"
#include "engine/engine_parts.h"
#include "engine/orbit_session.h"
#include "engine/tool_sinks.h"
#include "neocp/batch_orbit.h"
#include "neocp/batch_record.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_row.h"
#include "neocp/scan_run.h"
#include "neocp/systematic_ranging.h"
#include "platform/numbers.h"
#include "tests/determination/quiet_session_hosts.h"
#include "tests/engine/solution_hash.h"
#include "tests/neocp/acceptance_arcs.h"
#include "tests/neocp/batch_view_support.h"
#include "tests/neocp/obs_cuts.h"
#include "tests/neocp/view_scan_support.h"

namespace {

// A host that keeps the calls it was asked, in order; its runs read the
// options as a view's would at that moment (the message policy in force,
// the non-gravitational switches as the ranging left them).
class RecordingRangingHost : public RangingHost {
public:
  RecordingRangingHost(OrbitSession& session, const FitOptions& options, const SolutionFileContext& context)
      : session_(session), options_(options), context_(context) {}
  void CollectWithoutLog() override {
    calls += "collect ";
    policy_ = MessagePolicy::CollectWithoutLog;
  }
  void EndCollecting() override {
    calls += "end ";
    policy_ = MessagePolicy::Interactive;
  }
  void GravityOnly() override {
    calls += "gravity ";
    options_.nonGrav = 0;
  }
  FitRun& TrialRun() override { return NewRun(trials_, "trials "); }
  FitRun& NominalRun() override { return NewRun(nominal_, "nominal "); }
  void AppendCalcLog(const std::string& text) override {
    calls += "log ";
    log += text;
  }
  void NominalOrbitFound() override { calls += "found "; }
  SolutionFileContext FileContext() override {
    calls += "context ";
    return context_;
  }

  std::string calls, log;

private:
  FitRun& NewRun(FitRun& run, const char* call) {
    calls += call;
    run = FitRun{&session_, options_, &observer_};
    run.options.messagePolicy = policy_;
    return run;
  }

  OrbitSession& session_;
  FitOptions options_;
  SolutionFileContext context_;
  MessagePolicy policy_ = MessagePolicy::Interactive;
  QuietObserver observer_;
  FitRun trials_, nominal_;
};

// A solution file's text but for the clock time of its writing.
std::string WithoutSaveTime(std::string text) {
  const size_t at = text.find("SavedAt");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

// A batch's host of a scanned object's load: messages collected, nothing
// shown; the restore's and the improvement's runs on options as a batch
// reads them, the improvement at the restored epoch.
class QuietScanLoadHost : public ScanLoadHost, public SolutionLoadHost {
public:
  explicit QuietScanLoadHost(OrbitSession& session) : session_(session) {}
  ObsLoadHost& ObservationLoading() override { return loading_; }
  SolutionLoadHost& SolutionLoading() override { return *this; }
  void BeginObject() override { messages_.clear(); }
  void CollectMessages() override {}
  void EndCollecting() override {}
  std::string CollectedMessages() const override { return messages_; }
  void ObservationsLoaded(int, const ObsLoadResult&) override {}
  double ImprovementEpochJd() override { return epoch_; }
  FitRun& QuietRun() override { return NewRun(0.0); }

  bool Collecting() const override { return true; }
  void Warning(const std::string& text) override { messages_ += text; }
  void RejectThresholdsRead(const SolutionFileRecord&) override {}
  void SettingsRestored() override {}
  void WriteOpLogLine(const std::string&) override {}
  void AppendCalcLog(const std::string&) override {}
  void EpochRestored(double jdTT) override { epoch_ = jdTT; }
  FitRun& ResidualRun() override { return NewRun(epoch_); }
  void SolutionRestored() override {}

private:
  FitRun& NewRun(double pending) {
    run_ = FitRun{&session_, {}, &observer_};
    run_.options.messagePolicy = MessagePolicy::Collect;
    run_.options.quietRun = 1;
    run_.options.epochJdTT = epoch_;
    run_.options.epochRequest.pending = pending;
    return run_;
  }

  OrbitSession& session_;
  QuietLoadHost loading_;
  QuietObserver observer_;
  FitRun run_;
  std::string messages_;
  double epoch_ = 0.0;
};

// The calculation log with its entries' clock times masked.
std::string WithoutLogTimes(const std::string& log) {
  static const std::regex time("――― [0-9]{2}:[0-9]{2}:[0-9]{2} ―――");
  return std::regex_replace(log, time, "――― T ―――");
}

class ScanOnSession : public ScanObservationTest {
protected:
  NeocpScanRow Row(const std::string& desig, const std::string& closest) const {
    NeocpScanRow row{};
    ResetScanRow(row, ScanRowReset::AllFields);
    row.desig = desig;
    row.closest_path = m_dir + "/" + closest;
    return row;
  }

  // K25W00F's three lines over minutes (the ranging's object); "" when the
  // data are missing.
  std::string TrackletFile() {
    for (const auto& [desig, lines] : ByDesignation("obs/neocp_like/digest2_0000000HwDxQ.obs"))
      if (desig == "K25W00F") return File("tracklet.obs", lines);
    return "";
  }
};

}  // namespace

TEST_F(ScanOnSession, ABareSessionReachesTheViewsScanResult) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const std::string path = TrackletFile();
  if (path.empty()) GTEST_SKIP() << "missing obs/neocp_like/digest2_0000000HwDxQ.obs";
  NeocpScanSettings settings;

  // The view's scan: three lines over minutes take the ranging.
  CDeterminationDisplay view;
  NeocpScanRow viewRow = Row("K25W00F", "view_closest_EX.IMP");
  ASSERT_EQ(ComputeBatchOrbit(view, path, settings, viewRow, nullptr, nullptr), 0) << viewRow.note;
  ASSERT_EQ(viewRow.mode, 1);

  // The options a view reads once the file is loaded, as the ranging starts.
  CDeterminationDisplay options;
  ASSERT_TRUE(OpenObsFile(options, path));
  SolutionFileContext context = SolutionFileContextOf(options);

  OrbitSession session;
  QuietLoadHost loadHost;
  ObsLoadResult loaded;
  ASSERT_EQ(LoadObservationsIntoSession(session, path, loadHost, loaded), kObsLoadTaken);
  EngineParts& engine = session.Parts();
  const int autoRunning = engine.busy.m_bAutoRunning, autoStop = engine.fit.m_bAutoStop;
  GeoTrackBuffer* track = engine.context.m_state.m_pGeoTrack;
  engine.busy.m_nCancel = 3;
  RecordingRangingHost host(session, ReadFitOptions(options), context);
  NeocpScanRow row = Row("K25W00F", "session_closest_EX.IMP");
  ASSERT_EQ(RunSystematicRanging(session, host, settings, row, nullptr, nullptr), 0) << row.note;

  EXPECT_EQ(host.calls, "collect gravity trials end log nominal found context end ");
  EXPECT_EQ(row.status, viewRow.status);
  EXPECT_EQ(row.note, viewRow.note);
  EXPECT_EQ(row.n_used, viewRow.n_used);
  EXPECT_EQ(row.rms, viewRow.rms);
  EXPECT_EQ(row.rho_lo, viewRow.rho_lo);
  EXPECT_EQ(row.rho_hi, viewRow.rho_hi);
  EXPECT_EQ(row.n_valid, viewRow.n_valid);
  EXPECT_EQ(row.n_impact, viewRow.n_impact);
  EXPECT_EQ(SolutionHash(engine, *session.Observations()), SolutionHash(view.m_session.Parts(), *view.m_pDetClass));
  ASSERT_FALSE(host.log.empty());
  EXPECT_NE(view.m_strCalcLog.find(host.log), std::string::npos) << host.log;
  const std::string closest = WithoutSaveTime(ReadTestFile(viewRow.closest_path));
  EXPECT_NE(closest.find("PackNames    = K25W00F\r\n"), std::string::npos) << closest;
  EXPECT_EQ(WithoutSaveTime(ReadTestFile(row.closest_path)), closest);

  EXPECT_EQ(engine.busy.m_bAutoRunning, autoRunning);
  EXPECT_EQ(engine.fit.m_bAutoStop, autoStop);
  EXPECT_EQ(engine.busy.m_nCancel, 3);
  EXPECT_EQ(engine.context.m_state.m_pGeoTrack, track);
}

TEST_F(ScanOnSession, AStoredNominalReloadsAndImprovesOnABareSession) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const std::string path = TrackletFile();
  if (path.empty()) GTEST_SKIP() << "missing obs/neocp_like/digest2_0000000HwDxQ.obs";
  const std::string solution = m_dir + "/object_best_EX.IMP";
  NeocpScanRow row = Row("K25W00F", "closest_EX.IMP");
  {
    CDeterminationDisplay view;
    ASSERT_EQ(ComputeBatchOrbit(view, path, NeocpScanSettings{}, row, nullptr, nullptr), 0) << row.note;
    ASSERT_TRUE(WriteSolutionFileForBatch(view, solution, view.m_session.Context().m_state, FormatNominalNote(row), 0));
  }
  CDeterminationDisplay view;
  double viewRms = 0;
  int viewUsed = 0;
  ASSERT_EQ(ReimproveNominalInView(view, path, solution, viewRms, viewUsed), 0);

  OrbitSession session;
  QuietScanLoadHost host(session);
  std::string message = "old";
  ASSERT_EQ(LoadScanObject(session, host, path, solution, message), 0) << message;
  EXPECT_EQ(session.Fit().m_dMeanResidual, row.rms);
  double rms = 0;
  int used = 0;
  ASSERT_EQ(ReimproveNominalForBatch(session, host, path, solution, rms, used), 0) << host.CollectedMessages();
  EXPECT_EQ(used, viewUsed);
  EXPECT_EQ(rms, viewRms);
  EXPECT_EQ(SolutionHash(session.Parts(), *session.Observations()), SolutionHash(view.m_session.Parts(),
      *view.m_pDetClass));
}

// 2024 MK's four nights take the automatic improvement and its covariance
// clones, K25W00F's three lines the ranging. A worker's record on a bare
// session gives what a view set up as the worker's gives: the row, the
// closest clone's and the nominal orbit's files, the orbit, the collected
// messages and the calculation log.
TEST_F(ScanOnSession, ABatchRecordReachesTheViewsObjectResult) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const AcceptanceArc* mk = FindAcceptanceArc("2024 MK June 16-19");
  ASSERT_NE(mk, nullptr);
  const std::string mkPath = TestDataPath(std::string("obs/mpc80/") + mk->cut.file);
  if (!TestDataFileExists(mkPath)) GTEST_SKIP() << "missing " << mk->cut.file;
  int lines = 0;
  const std::string mkFile = File("mk.obs", CutObsLines(ReadTestFile(mkPath), mk->cut, lines));
  const std::string tracklet = TrackletFile();
  if (tracklet.empty()) GTEST_SKIP() << "missing obs/neocp_like/digest2_0000000HwDxQ.obs";
  NeocpScanSettings settings;
  settings.m_nClones = 50;
  const BatchFitOptions options;

  for (const auto& [desig, path, mode] : {std::tuple{"2024 MK", mkFile, 0}, std::tuple{"K25W00F", tracklet, 1}}) {
    SCOPED_TRACE(desig);
    CDeterminationDisplay view;
    PrepareBatchView(view, options);
    NeocpScanRow viewRow = Row(desig, "closest_EX.IMP");
    ASSERT_EQ(ComputeBatchOrbit(view, path, settings, viewRow, nullptr, nullptr), 0) << viewRow.note;
    ASSERT_EQ(viewRow.mode, mode);
    const std::string viewClosest = WithoutSaveTime(ReadTestFile(viewRow.closest_path));
    const std::string viewBest =
        WithoutSaveTime(SolutionFileTextForBatch(view, view.m_session.Context().m_state, FormatNominalNote(viewRow),
            0));

    OrbitSession session;
    BatchRecord record;
    PrepareBatchSession(session, record, options);
    BatchRecordHost host(session, record, options);
    NeocpScanRow row = Row(desig, "closest_EX.IMP");
    ASSERT_EQ(ComputeBatchOrbit(host, path, settings, row, nullptr, nullptr), 0) << row.note;

    EXPECT_EQ(FormatScanStateLine(row), FormatScanStateLine(viewRow));
    EXPECT_EQ(WithoutSaveTime(ReadTestFile(row.closest_path)), viewClosest);
    EXPECT_EQ(WithoutSaveTime(SolutionFileTextForBatch(session, host.FileContext(), session.Context().m_state,
                                                       FormatNominalNote(row), 0)),
              viewBest);
    EXPECT_EQ(SolutionHash(session.Parts(), *session.Observations()),
              SolutionHash(view.m_session.Parts(), *view.m_pDetClass));
    EXPECT_EQ(record.messages, view.m_strBatchMessages);
    ASSERT_NE(record.calcLog.find(mode == 0 ? "【AI自動改良の経過】" : "【距離走査】"), std::string::npos);
    EXPECT_EQ(WithoutLogTimes(record.calcLog), WithoutLogTimes(view.m_strCalcLog));
    EXPECT_EQ(record.aiResult, mode == 0 ? view.m_nAiResult : 0);
    EXPECT_EQ(record.policy, MessagePolicy::Interactive);
    // The record's Epoch fields are the view's, and the next run asks for them as the view's would.
    const double viewEpoch = EpochFieldsJd(view);
    ASSERT_GT(viewEpoch, 2400000.5);
    EXPECT_EQ(host.NewRun(BatchRecordHost::RunSlot::Trial).options.epochJdTT, viewEpoch);
  }
}

// An AI run that ends undetermined between two orbits fitting about as well
// (2020 NB1's 8 lines of 2020 July 12-13, 2015 TF202's 10 of 2015 October
// 10-11) is not taken: the object is ranged, and the row's note names both
// orbits after the ranging's own words, on a view and on a worker's record.
// The batch dropped the note: its row carried the AI run's orbit and clones.
TEST_F(ScanOnSession, AnUndecidedAiRunIsRangedAndTheRowNamesBothOrbits) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Case {
    const char* file;
    const char *firstDay, *lastDay;
  };
  const Case cases[] = {{"obs/mpc80/neosjl_2020NB1.txt", "2020 07 12", "2020 07 13"},
                        {"obs/mpc80/orbfit_2015TF202.obs", "2015 10 10", "2015 10 11"}};
  const BatchFitOptions options;
  const std::string note = FormatC(kMsgAiUndecided, "", "");
  const std::string head = note.substr(0, note.find("(採用した解: "));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = TestDataPath(c.file);
    if (!TestDataFileExists(source)) GTEST_SKIP() << "missing " << c.file;
    const std::string path = File("arc.obs", ObservationLinesOfDays(ReadTestFile(source), c.firstDay, c.lastDay));
    CDeterminationDisplay view;
    PrepareBatchView(view, options);
    NeocpScanRow viewRow = Row("X", "closest_EX.IMP");
    ComputeBatchOrbit(view, path, NeocpScanSettings{}, viewRow, nullptr, nullptr);
    ASSERT_EQ(view.m_nAiResult, kEngineUndeterminedOrbit) << view.m_strCalcLog;
    EXPECT_EQ(viewRow.mode, 1);
    const size_t at = viewRow.note.find(" / " + head);
    ASSERT_NE(at, std::string::npos) << viewRow.note;
    EXPECT_NE(viewRow.note.find("採用した解: q ", at), std::string::npos) << viewRow.note;
    EXPECT_NE(viewRow.note.find("別の解: q ", at), std::string::npos) << viewRow.note;

    OrbitSession session;
    BatchRecord record;
    PrepareBatchSession(session, record, options);
    BatchRecordHost host(session, record, options);
    NeocpScanRow row = Row("X", "session_closest_EX.IMP");
    ComputeBatchOrbit(host, path, NeocpScanSettings{}, row, nullptr, nullptr);
    EXPECT_EQ(record.aiResult, kEngineUndeterminedOrbit);
    EXPECT_EQ(row.note, viewRow.note);
    EXPECT_NE(record.calcLog.find(viewRow.note.substr(at + 3)), std::string::npos) << record.calcLog;
  }
}
