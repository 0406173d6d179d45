// The batch orbit driver on arcs cut from real impactors and near-Earth
// objects: which path it takes, the status, the impact flags and times
// against the observed entries, and the ranging's distance interval against
// the distance of the orbit fitted to the whole arc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "astro/time_scales.h"
#include "determination/determination_display.h"
#include "determination/solution_file.h"
#include "determination/determination_host.h"
#include "engine/attributable.h"
#include "engine/integrator/integration_context.h"
#include "neocp/batch_orbit.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_files.h"
#include "neocp/scan_names.h"
#include "neocp/scan_row.h"
#include "neocp/scan_run.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/neocp/acceptance_arcs.h"
#include "tests/neocp/obs_cuts.h"
#include "tests/neocp/scan_settings_support.h"
#include "tests/neocp/view_scan_support.h"

namespace {

constexpr double kTc3EntryUtc = 2454746.5 + (2 * 3600 + 45 * 60 + 29) / 86400.0;  // 2008-10-07 02:45:29
constexpr double kBx1EntryUtc = 2460330.5 + (0 * 3600 + 32 * 60 + 38) / 86400.0;  // 2024-01-21 00:32:38

struct Case {
  const char* name;  // of the arc in kAcceptanceArcs
  int lines;         // lines in the cut, -1 not checked
  int ranging;       // 1 the ranging must have run (mode 1 or 2), 0 the AI path (mode 0)
  double entryUtc;   // 0: no impact expected
  double impactMinutes;  // impact times within this of the entry; -1 not checked
  int nominalImpact;     // -1 not checked
  double minProb;        // -1 not checked
  double maxProb;        // 2 not checked
  int fullArc;           // 1 compare with the whole file's orbit
  int maxInvalid;        // clones that may fail: those that fall on the Earth before the last observation
};

class BatchOrbitReal : public ScanObservationTest {
protected:
  // The orbit fitted to the whole file by least squares (as the screening
  // test fits 2008 TC3), kept per file; null when it does not converge.
  CDeterminationDisplay* FullArcOrbit(const std::string& file) {
    auto& slot = m_full[file];
    if (slot.tried) return slot.view.get();
    slot.tried = true;
    // Registered: the improvement works on the current view.
    auto view = std::make_unique<CDeterminationDisplay>();
    const int count = Load(*view, "obs/mpc80/" + file);
    if (count < 3) return nullptr;
    const ObservationRecord* obs = view->m_pDetClass->m_pOrbObs;
    const double first = obs[0].m_dJdTt, last = obs[count - 1].m_dJdTt;
    const bool ok = PickAndDetermine(*view, first, last - 0.05 * (last - first)) && ImproveTwoBody(*view, 20) == 0 &&
                    FitImpactor(*view, first, last) == 0 && view->m_session.Fit().m_dMeanResidual < 1.0;
    if (ok) slot.view = std::move(view);
    return slot.view.get();
  }

  // The arc cut into the test's folder as name, with its count of lines;
  // "" when its observation file is missing.
  std::string CutArc(const AcceptanceArc& arc, const std::string& name, int& lines) {
    const std::string path = TestDataPath(std::string("obs/mpc80/") + arc.cut.file);
    if (path.empty() || !TestDataFileExists(path)) return "";
    return File(name, CutObsLines(ReadTestFile(path), arc.cut, lines));
  }

  // A reset row for the driver, its clone files in the test's folder.
  NeocpScanRow Row(const std::string& desig) const {
    NeocpScanRow row{};
    ResetScanRow(row, ScanRowReset::AllFields);
    row.desig = desig;
    row.clones_path = m_dir + "/clones.txt";
    row.closest_path = m_dir + "/closest_EX.IMP";
    return row;
  }

  struct FullArc {
    bool tried = false;
    std::unique_ptr<CDeterminationDisplay> view;
  };
  std::map<std::string, FullArc> m_full;
  void RunTable();
};

// The distance from the observer at the anchor observation of the orbit
// whose residuals the view holds: |O + ρû| = r with the observer's
// heliocentric place O, the observed direction û and the object's
// heliocentric distance r of that observation. -1 when the view lacks it.
double DistanceAtObservation(const CDeterminationDisplay& view, const ObservationRecord& anchor) {
  const DetClass* det = view.m_pDetClass;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (std::fabs(o.m_dJdTt - anchor.m_dJdTt) > 1e-9 || std::strncmp(o.m_szStation, anchor.m_szStation, 3) != 0)
      continue;
    const double u[3] = {std::cos(o.m_dRa) * std::cos(o.m_dDec), std::sin(o.m_dRa) * std::cos(o.m_dDec),
                         std::sin(o.m_dDec)};
    double ou = 0, oo = 0;
    for (int k = 0; k < 3; ++k) ou -= o.m_dSun[k] * u[k], oo += o.m_dSun[k] * o.m_dSun[k];
    const double r = o.m_dHelioDist;
    return -ou + std::sqrt(ou * ou - oo + r * r);
  }
  return -1.0;
}

}  // namespace

void BatchOrbitReal::RunTable() {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const Case cases[] = {
      // This arc's own orbit enters 57 minutes early (an independent
      // integration agrees) and its distance is known to 2 %, which spreads
      // the clones' entries over hours: the window is not checked here.
      {"2008 TC3 before 10-06 12:00", 15, 1, kTc3EntryUtc, -1, -1, -1, 2, 1, 0},
      {"2008 TC3 before 10-06 18:00", 41, 1, kTc3EntryUtc, 5, 1, 0.9, 2, 1, 0},
      {"2024 BX1 first hour", 13, 1, kBx1EntryUtc, 30, -1, -1, 2, 1, 0},
      {"2024 BX1 before 23:45", 169, 1, kBx1EntryUtc, 5, -1, 0.9, 2, 1, 0},
      {"2008 TC3 five G96 lines", 5, 1, 0, 0, -1, -1, 2, 1, 6},
      {"2014 AA", 7, 1, 0, 0, -1, -1, 2, 0, 0},
      {"2018 LA first hour", -1, 1, 0, 0, -1, -1, 2, 0, 0},
      {"2024 MK June 16-19", 22, 0, 0, 0, 0, -1, 2, 0, 0},
      {"2015 AB discovery night", 3, 1, 0, 0, -1, -1, 0.01, 0, 0},
  };
  std::printf("%-28s %5s %6s %4s %6s %4s %6s %7s %5s %5s %7s %9s %9s %9s  %s\n", "case", "lines", "arc", "st", "mode",
              "used", "rms", "samples", "valid", "imp", "P", "rho_lo", "rho_best", "rho_hi", "impact min..max (min)");
  for (const Case& c : cases) {
    const AcceptanceArc* arc = FindAcceptanceArc(c.name);
    ASSERT_NE(arc, nullptr) << c.name;
    int lines = 0;
    const std::string file = CutArc(*arc, "cut.obs", lines);
    if (file.empty()) GTEST_SKIP() << "missing " << arc->cut.file;
    if (c.lines >= 0) {
      EXPECT_EQ(lines, c.lines) << c.name;
    }
    CDeterminationDisplay view;
    NeocpScanRow row = Row(c.name);
    NeocpScanSettings settings;  // 200 clones, 30 days before and 60 after
    const int result = ComputeBatchOrbit(view, file, settings, row, nullptr, nullptr);
    // The other clones all integrate, also those that start a few Earth
    // radii up with a start-up window through the Earth (2014 AA lost half).
    EXPECT_LE(row.n_invalid, c.maxInvalid) << c.name;
    const double lo = (DeltaT(kDeltaTTtToUt, row.imp_jd_min) - c.entryUtc) * 1440.0;
    const double hi = (DeltaT(kDeltaTTtToUt, row.imp_jd_max) - c.entryUtc) * 1440.0;
    std::printf("%-28s %5d %6.3f %4d %6d %4d %6.2f %7d %5d %5d %7.4f %9.3g %9.3g %9.3g  %+.1f..%+.1f  %s\n", c.name,
                lines, row.arc_days, row.status, row.mode, row.n_used, row.rms, row.n_samples, row.n_valid,
                row.n_impact, row.imp_prob, row.rho_lo, row.rho_best, row.rho_hi, c.entryUtc ? lo : 0.0,
                c.entryUtc ? hi : 0.0, row.note.c_str());
    EXPECT_EQ(result, 0) << c.name << ": " << row.note;
    EXPECT_TRUE(row.status == kScanNominalOnly || row.status == kScanComplete) << c.name;
    EXPECT_EQ(row.mode != 0, c.ranging == 1) << c.name;
    if (c.ranging) {
      EXPECT_NE(view.m_strCalcLog.find("【距離走査】(NEOCPの一括走査)"), std::string::npos) << c.name;
      EXPECT_LE(row.rho_lo, row.rho_best) << c.name;
      EXPECT_LE(row.rho_best, row.rho_hi) << c.name;
      // The whole arc's orbit at the attributable's time lies in the range.
      Attributable a{};
      int used = 0;
      double window = 0;
      char station[4] = {};
      const DetClass* det = view.m_pDetClass;
      ASSERT_EQ(ComputeAttributable(det->m_pOrbObs, det->m_nObsCount, a, used, window, station), 1) << c.name;
      ObservationRecord anchor{};
      anchor.m_dJdTt = a.t0;
      std::memcpy(anchor.m_szStation, station, 4);
      if (const CDeterminationDisplay* full = c.fullArc ? FullArcOrbit(arc->cut.file) : nullptr) {
        const double rho = DistanceAtObservation(*full, anchor);
        std::printf("  whole arc: %.6g AU at the anchor (%s, JD TT %.5f)\n", rho, station, a.t0);
        EXPECT_GE(rho, row.rho_lo) << c.name;
        EXPECT_LE(rho, row.rho_hi) << c.name;
      } else if (c.fullArc) {
        std::printf("  whole arc: no orbit\n");
      }
    }
    if (c.entryUtc != 0.0) {
      EXPECT_GE(row.n_impact, 1) << c.name;
      if (c.impactMinutes >= 0) {
        EXPECT_LE(std::fabs(lo), c.impactMinutes) << c.name;
        EXPECT_LE(std::fabs(hi), c.impactMinutes) << c.name;
      }
    }
    if (c.nominalImpact >= 0) {
      EXPECT_EQ(row.nom_impact, c.nominalImpact) << c.name;
    }
    if (c.entryUtc == 0.0 && c.ranging == 0) {
      EXPECT_EQ(row.n_impact, 0) << c.name;
    }
    if (c.minProb >= 0) {
      EXPECT_GE(row.imp_prob, c.minProb) << c.name;
    }
    EXPECT_LT(row.imp_prob, c.maxProb) << c.name;
  }
}

// The table also holds the clones' impact times against the observed
// entries (30 minutes for the first hour, 5 for the longer arcs). The
// screening starts at the attributable's time, a few hundred thousand km
// from the Earth, with a step of half a day: the integrator must shrink its
// start-up there without a trace of the windows it threw away (2008 TC3,
// 41 lines: +121 min before).
TEST_F(BatchOrbitReal, AcceptanceTable) { RunTable(); }

// The NEOCP-like tracklets, one object per designation: every one, a
// tracklet of 3 to 9 lines over at most 5 hours, is ranged (mode 1, clones
// from the samples), screened to the end (status 9) and noted with its
// distance range. Every clone integrates, but for those that fall on the
// Earth before the last observation (K16S99K's range reaches 250,000 km).
TEST_F(BatchOrbitReal, NeocpLikeTrackletsEachGetAStatusAndANote) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  struct Tracklet {
    const char* file;
    const char* desig;
    int lines;
    int invalid;
    int bound;  // the nominal orbit is a grid sample's, bound to the Sun
  };
  const Tracklet tracklets[] = {
      {"digest2_0000000HwDxQ.obs", "K25W00F", 3, 0, 1},
      {"digest2_sample.obs", "K16S99K", 3, 6, 1},
      {"digest2_sample1.obs", "K23M01O", 4, 0, 1},
      {"digest2_three-hr-tracklets.obs", "23662", 6, 0, 0},
      {"digest2_three-hr-tracklets.obs", "65558", 6, 0, 0},
      {"digest2_three-hr-tracklets.obs", "99516", 6, 0, 0},
      {"digest2_three-hr-tracklets.obs", "J6666", 6, 0, 0},
      {"digest2_three-hr-tracklets.obs", "L7488", 9, 0, 0},
      {"digest2_three-hr-tracklets.obs", "M9358", 6, 0, 0},
      {"digest2_three-hr-tracklets.obs", "A0421", 6, 0, 1},
      {"digest2_three-hr-tracklets.obs", "S1795", 8, 0, 0},
      {"digest2_three-hr-tracklets.obs", "i9130", 6, 0, 0},
      {"digest2_three-hr-tracklets.obs", "K21V32W", 5, 0, 0},
  };
  for (const Tracklet& t : tracklets) {
    std::string text;
    for (const auto& [desig, lines] : ByDesignation(std::string("obs/neocp_like/") + t.file))
      if (desig == t.desig) text = lines;
    if (text.empty()) GTEST_SKIP() << "missing " << t.file << " " << t.desig;
    CDeterminationDisplay view;
    NeocpScanRow row = Row(t.desig);
    NeocpScanSettings settings;
    const int result = ComputeBatchOrbit(view, File("tracklet.obs", text), settings, row, nullptr, nullptr);
    std::printf("%-8s %d lines, arc %.3f d: status %d mode %d rms %.2f rho %.4g..%.4g valid %d impacts %d  %s\n",
                t.desig, t.lines, row.arc_days, row.status, row.mode, row.rms, row.rho_lo, row.rho_hi, row.n_valid,
                row.n_impact, row.note.c_str());
    EXPECT_EQ(result, 0) << t.desig;
    EXPECT_EQ(row.status, kScanComplete) << t.desig;
    EXPECT_EQ(row.mode, 1) << t.desig;
    EXPECT_EQ(row.n_used, t.lines) << t.desig;
    EXPECT_LT(row.rms, 1.0) << t.desig;
    EXPECT_EQ(row.note.rfind("距離 ", 0), 0u) << t.desig << ": " << row.note;
    EXPECT_LT(row.rho_lo, row.rho_hi) << t.desig;
    // The nominal distance lies in the range the note reports. K23M01O's
    // fit had slid to 1.56 AU and e 21.6, beyond its range of 0.008-0.49
    // AU, and A0421's to 4.0 AU, beyond the grid's 3 AU: the grid's best
    // stays. The fits of the three-hour tracklets, within their ranges,
    // are hyperbolic and kept.
    EXPECT_LE(row.rho_lo, row.rho_best) << t.desig << ": " << row.note;
    EXPECT_LE(row.rho_best, row.rho_hi) << t.desig << ": " << row.note;
    EXPECT_EQ(view.m_session.Context().m_state.m_el.m_dE < 1.0, t.bound == 1) << t.desig << ": " << row.note;
    EXPECT_GT(row.n_valid, 0) << t.desig;
    EXPECT_EQ(row.n_invalid, t.invalid) << t.desig;
  }
}

// A scanned object back from its files, as the scan table's row actions do:
// the nominal orbit the driver found, stored as the scan stores it, is read
// by LoadScanObject into a fresh view (result 0) with the residuals it had,
// and ReimproveNominalForBatch improves it again without losing any.
TEST_F(BatchOrbitReal, StoredNominalReloadsAndReimproves) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const struct {
    const char* name;  // of the arc in kAcceptanceArcs
    int mode;
  } cases[] = {
      {"2008 TC3 before 10-06 18:00", 2},
      {"2024 MK June 16-19", 0},
  };
  for (const auto& c : cases) {
    const AcceptanceArc* arc = FindAcceptanceArc(c.name);
    ASSERT_NE(arc, nullptr) << c.name;
    int lines = 0;
    const std::string obs = CutArc(*arc, "object.obs", lines);
    if (obs.empty()) GTEST_SKIP() << "missing " << arc->cut.file;
    const std::string solution = m_dir + "/object_best_EX.IMP";
    NeocpScanRow row = Row(c.name);
    {
      CDeterminationDisplay view;
      ASSERT_EQ(ComputeBatchOrbit(view, obs, NeocpScanSettings{}, row, nullptr, nullptr), 0) << c.name;
      ASSERT_EQ(row.mode, c.mode) << c.name;
      ASSERT_TRUE(WriteSolutionFileForBatch(view, solution, view.m_session.Context().m_state, FormatNominalNote(row),
          0));
    }
    CDeterminationDisplay view;
    std::string message = "old";
    EXPECT_EQ(LoadScanObjectIntoView(view, obs, solution, message), 0) << c.name << ": " << message;
    EXPECT_EQ(view.m_messagePolicy, MessagePolicy::Interactive);
    EXPECT_EQ(view.m_pDetClass->m_nObsCount, lines);
    const double loaded = view.m_session.Fit().m_dMeanResidual;
    double rms = 0;
    int used = 0;
    EXPECT_EQ(ReimproveNominalInView(view, obs, solution, rms, used), 0) << c.name;
    std::printf("%s: driver %.3f\" (%d used), reloaded %.3f\", improved again %.3f\" (%d used)\n", c.name, row.rms,
                row.n_used, loaded, rms, used);
    EXPECT_NEAR(loaded, row.rms, 0.01) << c.name;
    EXPECT_EQ(used, row.n_used) << c.name;
    EXPECT_LE(rms, loaded + 0.02) << c.name;
    EXPECT_GT(rms, 0.0) << c.name;
    EXPECT_TRUE(m_ui.m_messages.empty()) << c.name;
  }
}

// An object scanned in this process is computed in the view the scan window
// was opened from, which then holds it as its last step left it: the file,
// the orbit and fit the row took, the non-gravitational switch the ranging
// cleared, and the calculation log the object's log file was written from.
// One object on the automatic improvement's path, one on the ranging's.
TEST_F(BatchOrbitReal, AnObjectScannedInThisProcessIsLeftInTheView) {
  HeadlessToolSinks sinks;
  ScopedToolSinks scopedSinks(sinks);
  const struct {
    const char* name;  // of the arc in kAcceptanceArcs
    const char* file;
    int ranging;
  } cases[] = {
      {"2024 MK June 16-19", "mk.obs", 0},
      {"2015 AB discovery night", "ab.obs", 1},
  };
  CDeterminationDisplay view;
  CNeocpScanDlg dlg(MakeScanView(&view));
  view.m_pNeocpScanDlg = &dlg;
  dlg.m_strScanDir = m_dir + "/scan";
  dlg.m_strFileDir = m_dir + "/files";
  TypeScanSettings(dlg, 20, 0, 1);
  for (const auto& c : cases) {
    const AcceptanceArc* arc = FindAcceptanceArc(c.name);
    ASSERT_NE(arc, nullptr) << c.name;
    int lines = 0;
    const std::string obs = CutArc(*arc, c.file, lines);
    if (obs.empty()) GTEST_SKIP() << "missing " << arc->cut.file;
    dlg.ScanFileList({obs});
    const NeocpScanRow& row = dlg.m_table.Row(dlg.m_table.Count() - 1);
    ASSERT_TRUE(row.status == kScanNominalOnly || row.status == kScanComplete) << c.name << ": " << row.note;
    EXPECT_EQ(row.mode != 0, c.ranging == 1) << c.name;
    EXPECT_EQ(view.m_szObsFile, obs) << c.name;
    const ElementBlock& el = view.m_session.Context().m_state.m_el;
    EXPECT_EQ(el.m_dQ, row.qdis) << c.name;
    EXPECT_EQ(el.m_dE, row.ecc) << c.name;
    EXPECT_EQ(el.m_dIncl, row.inc) << c.name;
    EXPECT_EQ(view.m_session.Fit().m_dMeanResidual, row.rms) << c.name;
    EXPECT_EQ(view.m_session.Fit().m_nUsedObs, row.n_used) << c.name;
    if (c.ranging) {
      EXPECT_EQ(view.NonGravChecked(), 0) << c.name;
    }
    std::string log;
    ASSERT_EQ(ReadUtf8File(dlg.m_strFileDir + "/" + MakeSafeFileName(row.desig) + "_log.txt", log), 1) << c.name;
    EXPECT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log, view.m_strCalcLog) << c.name;
  }
  view.m_pNeocpScanDlg = nullptr;
}
