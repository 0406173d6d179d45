// The AI improvement, wall time from a freshly opened file (its lines of
// 1960-2060, which the DE405 file covers) to the finished orbit: 2015 AB,
// 1862 Apollo, 6489 Golevka, C/1998 P1, 433 Eros (about 12,000 observations),
// 99942 Apophis (7,818), 1566 Icarus, and two short arcs: 2007 VV7 (21
// observations over three days) and 2009 FD's discovery apparition (its 172
// lines of 2009); then 2009 FD's whole file (2009-2014), and 2023 QR6's first
// two nights (its 15 lines of 2023 August 17-18, one space-based station),
// whose run tries the other starts of a short arc; and 2007 VV7's first night
// (its 12 lines of 2007 November 4), whose run stalls and tries the other
// starts of one night. Opening the file is
// not timed; run with --benchmark_repetitions=5 for medians. The third
// argument is the step setting: 0 "自動", as the window starts (the trial runs
// fix the step that the planetary approaches need: Apollo and 2009 FD pass
// at a fraction of a day), 1 the empty text of a view made without the
// window (the automatic step without trials). The second
// argument allows (1) or forbids (0) the parallel integration of the varied
// orbits; run under `taskset -c 0` for the one-core figure. A run that does
// not end in calculation state 5 below 1" (finished, or undetermined between two
// orbits with the best kept) is reported as an error. With 2
// as the second argument the parallel integration is allowed and every
// processor of the mask is taken as free, whatever else the machine runs:
// the rule would keep a busy machine's runs serial.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/comet_list.h"
#include "data/step_texts.h"
#include "determination/det_form.h"
#include "determination/determination_display.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "engine/ai_improvement.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/stormer_cowell.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/solution_hash.h"
#include "tests/engine/test_improvement_support.h"
#include "bench/thread_seconds.h"

namespace {

struct BenchFile {
  const char* path;
  int fromYear, toYear;  // the lines of [fromYear, toYear)
  const char* firstDay = nullptr, *lastDay = nullptr;  // "YYYY MM DD": only the lines of these days
};
const BenchFile kFiles[] = {
    {"obs/mpc80/orbfit_2015AB.obs", 1960, 2060},   {"obs/mpc80/orbfit_1862.obs", 1960, 2060},
    {"obs/mpc80/orbitfinder_6489.txt", 1960, 2060}, {"obs/mpc80/orbitfinder_C_1998_P1.txt", 1960, 2060},
    {"obs/mpc80/neosjl_433.txt", 1960, 2060},      {"obs/mpc80/neosjl_99942.dat", 1960, 2060},
    {"obs/mpc80/orbfit_1566.obs", 1960, 2060},     {"obs/mpc80/neosjl_2007VV7.txt", 1960, 2060},
    {"obs/mpc80/orbfit_2009FD.obs", 2009, 2010},    {"obs/mpc80/orbfit_2009FD.obs", 1960, 2060},
    {"obs/mpc80/neosjl_2023QR6.txt", 2023, 2024, "2023 08 17", "2023 08 18"},
    {"obs/mpc80/neosjl_2007VV7.txt", 2007, 2008, "2007 11 04", "2007 11 04"}};

struct AiSetup {
  bool ok = false;
  std::string dir;
  std::unique_ptr<JplReaderScope> jpl;
  std::unique_ptr<ScopedStationsFile> scoped;

  AiSetup() {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    const std::string lines = StationLinesFromObsCodesPage();
    if (!TestDataFileExists(de) || lines.empty()) return;
    dir = MakeTempDir("bench_ai");
    jpl = std::make_unique<JplReaderScope>(dir + "no-de441.bin", de);
    scoped = std::make_unique<ScopedStationsFile>(WriteTestFile(dir, "stations.txt", lines));
    TheApp().m_szDataDir = dir;
    g_bCometElsDownloadTried = 1;
    ok = g_pJplEph->IsOpen();
  }
  ~AiSetup() {
    scoped.reset();
    jpl.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

AiSetup& Setup() {
  static AiSetup setup;
  return setup;
}

void BM_AiImprovement(benchmark::State& st) {
  const BenchFile& bench = kFiles[st.range(0)];
  const std::string relative = bench.path;
  const char* stepText = st.range(2) == 0 ? kStepAutomatic : "";
  const std::string label = relative + FormatC(" %d-%d [%s]", bench.fromYear, bench.toYear, stepText);
  st.SetLabel(label);
  AiSetup& setup = Setup();
  const std::string source = TestDataPath(relative);
  if (!setup.ok || !TestDataFileExists(source)) {
    st.SkipWithError(MissingDataMessage(relative + ", de/lnxp1960p2060.405, obscodes").c_str());
    return;
  }
  std::string lines = ObservationLinesBetween(ReadTestFile(source), bench.fromYear, bench.toYear);
  if (bench.firstDay) lines = ObservationLinesOfDays(lines, bench.firstDay, bench.lastDay);
  const std::string file = WriteTestFile(setup.dir, "ai.obs", lines);
  HeadlessUiServices ui;
  ScopedUi scopedUi(ui);
  std::unique_ptr<CDeterminationDisplay> view;
  const IntegratorCounters before = ThreadIntegratorCounters();
  double mainCpu = 0.0, processCpu = 0.0;
  for (auto _ : st) {
    st.PauseTiming();
    view = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*view, file);
    view->SetItemText(kIdStepCombo, stepText);
    view->m_session.Context().m_bParallel = st.range(1) != 0 ? 1 : 0;
    if (st.range(1) == 2)
      view->m_session.Context().m_options.m_nFreeProcessors = ProcessorCount() - 1;
    st.ResumeTiming();
    const double main0 = ThreadSeconds(), process0 = ProcessSeconds();
    OnAiImprove(*view);
    mainCpu += ThreadSeconds() - main0;
    processCpu += ProcessSeconds() - process0;
  }
  const EngineParts& engine = view->m_session.Parts();
  // 2023 QR6's two nights and 2007 VV7's first night fit another orbit
  // about as well: undetermined (-5), the best orbit kept.
  const bool finished = view->m_nAiResult == 0 || view->m_nAiResult == kEngineUndeterminedOrbit;
  if (!finished || engine.fit.m_nCalcState != kCalcImprovedPerturbed || !(engine.fit.m_dMeanResidual < 1.0)) {
    st.SkipWithError(FormatC("result %d, state %d, mean %.3f\"", view->m_nAiResult, engine.fit.m_nCalcState,
                             engine.fit.m_dMeanResidual)
                         .c_str());
    return;
  }
  // The hash of the solution shows a speed-up that changed a bit.
  st.SetLabel(label + FormatC(" solution %016llx",
                                 static_cast<unsigned long long>(SolutionHash(engine, *view->m_pDetClass))));
  st.counters["observations"] = view->m_pDetClass->m_nObsCount;
  st.counters["used"] = engine.fit.m_nUsedObs;
  st.counters["mean_residual_arcsec"] = engine.fit.m_dMeanResidual;
  // The calling thread's integrator work per run (the varied orbits of a
  // parallel run are not counted): what a change of the work shows.
  const IntegratorCounters& after = ThreadIntegratorCounters();
  const double runs = static_cast<double>(st.iterations());
  st.counters["steps"] = static_cast<double>(after.steps - before.steps) / runs;
  st.counters["forces"] = static_cast<double>(after.forceEvaluations - before.forceEvaluations) / runs;
  st.counters["startups"] = static_cast<double>(after.startups - before.startups) / runs;
  st.counters["reused_orbits"] = static_cast<double>(after.reusedOrbits - before.reusedOrbits) / runs;
  // CPU seconds per run of the calling thread and of the whole process: what
  // the calling thread still does alone while the passes run on threads.
  st.counters["main_cpu_s"] = mainCpu / runs;
  st.counters["process_cpu_s"] = processCpu / runs;
}
BENCHMARK(BM_AiImprovement)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"file", "parallel", "step"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
