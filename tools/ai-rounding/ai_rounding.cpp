// The automatic improvement on the first nights of the shared observation
// files, one line per case: every prefix of one, two and three UT dates of
// each file's lines inside the planetary file's span (1960-2060), and the
// short files (fewer than 100 lines there, more than three dates) whole,
// and the later nights the tests hold.
// Per case: the run's code, the used and usable counts, the mean residual,
// whether the two-orbits note was written, the covariance's figures (the
// distance's share, the direction's uncertainty 1, 7 and 21 days past the
// arc, σ(1/a)), and the heliocentric position (AU) and geocentric distance
// three weeks after the arc's end (or where it meets a planet), from the
// orbit the run left, integrated with perturbations, and what the run's
// other starts found: the largest difference between two solutions that fit
// comparably, in units of the margins of two different orbits, and the
// larger of their measures over the kept one's. Each case is run twice:
// opened as the window opens a file, and read as the tests read one
// (LoadSessionObservations: the lines in time order, and none of the
// window's settings of a newly opened file), that run's name ending in
// " t". The script beside it runs this under the three roundings and
// compares them.
//   ai_rounding [case-name-substring | file:NAME[:FROM-TO[:FIRST:LAST]]]
// file:NAME runs that file's lines of the years [FROM, TO) (default
// 1960-2060), or only of the days FIRST to LAST ("YYYY MM DD"), as one
// case. AI_ROUNDING_AT (JD TT) sets the position's time
// in place of three weeks past each arc; AI_ROUNDING_REJECT (arcsec) the
// user's rejection thresholds in place of the window's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "astro/frames.h"
#include "astro/two_body.h"
#include "data/comet_list.h"
#include "data/step_texts.h"
#include "determination/det_form.h"
#include "determination/determination_display.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "astro/impact_tracker.h"
#include "engine/ai_improvement.h"
#include "engine/improvement_covariance.h"
#include "engine/move_epoch.h"
#include "engine/tool_sinks.h"
#include "platform/controls_by_id.h"
#include "platform/ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_improvement_support.h"

namespace {

constexpr double kWeeksOn = 21.0;  // days after the arc's end

struct Case {
  std::string name, lines, file;
};

// The distinct UT dates ("YYYY MM DD") of the lines, in order.
std::vector<std::string> Dates(const std::string& lines) {
  std::set<std::string> dates;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line))
    if (line.size() >= 25) dates.insert(line.substr(15, 10));
  return {dates.begin(), dates.end()};
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  std::set<std::string> seen;
  const std::string dir = TestDataPath("obs/mpc80");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string text = ObservationLinesBetween(ReadTestFile(dir + "/" + file), 1960, 2060);
    const std::vector<std::string> dates = Dates(text);
    for (size_t k = 1; k <= 3 && k <= dates.size(); ++k) {
      const std::string lines = ObservationLinesOfDays(text, dates[0], dates[k - 1]);
      if (seen.insert(lines).second) cases.push_back({file + " " + std::to_string(k) + "d", lines, file});
    }
    const bool shortFile = dates.size() > 3 && std::count(text.begin(), text.end(), '\n') < 100;
    if (shortFile && seen.insert(text).second) cases.push_back({file + " all", text, file});
  }
  // Nights of the files past their first dates whose runs the tests hold.
  const struct {
    const char *file, *firstDay, *lastDay;
  } nights[] = {{"orbfit_2015DU.obs", "2015 02 18", "2015 02 18"},
                {"orbitfinder_523599.txt", "2003 09 26", "2003 09 27"}};
  for (const auto& n : nights) {
    const std::string text = ObservationLinesBetween(ReadTestFile(dir + "/" + n.file), 1960, 2060);
    const std::string lines = ObservationLinesOfDays(text, n.firstDay, n.lastDay);
    // "file MM.DD-MM.DD": a name without blanks, for the script's argument.
    std::string name = std::string(n.file) + " " + std::string(n.firstDay).substr(5) + "-" + (n.lastDay + 5);
    std::replace(name.begin() + static_cast<long>(std::strlen(n.file)) + 1, name.end(), ' ', '.');
    if (!lines.empty() && seen.insert(lines).second) cases.push_back({name, lines, n.file});
  }
  return cases;
}

// σ(1/a) (1/AU) from the q-e covariance.
double InverseAxisSigma(const EngineParts& engine) {
  const FitState& fit = engine.fit;
  if (!fit.m_bCovarianceValid || fit.m_nCovarianceSize < 6) return NAN;
  const double q = engine.context.m_state.m_el.m_dQ, e = engine.context.m_state.m_el.m_dE;
  const double dq = -(1.0 - e) / (q * q), de = -1.0 / q;
  return std::sqrt(dq * dq * fit.m_covariance[4][4] + 2 * dq * de * fit.m_covariance[4][5] +
                   de * de * fit.m_covariance[5][5]);
}

double LastTime(const DetClass& det) {
  double last = 0;
  for (int i = 0; i < det.m_nObsCount; ++i)
    if (!det.m_pOrbObs[i].m_nUnknownStation) last = std::max(last, det.m_pOrbObs[i].m_dJdTt);
  return last;
}

// The orbit the run left, integrated to `end`: heliocentric position (AU)
// and the code of the run (4: it stopped at an impact, the position there).
int PositionAt(EngineParts& engine, double end, double pos[3], double& at) {
  auto state = ForecastState(engine, end);
  ImpactTrackerSet trackers;
  state->m_pImpacts = &trackers;
  HostControl result;
  const int r = MoveEpochAndReport(&engine.context, &engine.fit, &engine.busy, &result, state.get(), nullptr, nullptr,
                                   nullptr, kApproachAllBodies, 0);
  const ElementBlock& el = state->m_el;
  double vel[3];
  at = el.m_dEpoch;
  if (ElementsToState(at, el.m_dT, el.m_dQ, el.m_dE, el.m_dP, el.m_dQvec, pos, vel) != 0) return -1;
  return r;
}

// The case of file:NAME[:FROM-TO].
Case WholeFile(const std::string& spec) {
  std::string name = spec.substr(5), firstDay, lastDay;
  int from = 1960, to = 2060;
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    std::sscanf(name.c_str() + colon + 1, "%d-%d", &from, &to);
    const size_t days = name.find(':', colon + 1);
    if (days != std::string::npos && name.size() >= days + 22) {
      firstDay = name.substr(days + 1, 10);
      lastDay = name.substr(days + 12, 10);
    }
    name.resize(colon);
  }
  std::string lines = ObservationLinesBetween(ReadTestFile(TestDataPath("obs/mpc80/" + name)), from, to);
  if (!firstDay.empty()) lines = ObservationLinesOfDays(lines, firstDay, lastDay);
  return {spec, lines, name};
}

// The stations file the tests' loader installs while it reads.
std::string g_stationsFile;

std::unique_ptr<CDeterminationDisplay> Run(const std::string& dir, const std::string& lines, bool testLoader = false) {
  const std::string file = WriteTestFile(dir, "ai.obs", lines);
  auto view = std::make_unique<CDeterminationDisplay>();
  if (testLoader) {
    LoadSessionObservations(*view, file, g_stationsFile);
  } else {
    OpenObsFile(*view, file);
    view->SetItemText(kIdStepCombo, kStepAutomatic);
  }
  if (const char* reject = std::getenv("AI_ROUNDING_REJECT")) view->m_dRejectOld = view->m_dRejectNew = std::atof(reject);
  OnAiImprove(*view);
  return view;
}

// The case's run; with a long arc's view, also how far (AU) the long arc's
// orbit is from the case's at the same time.
void RunCase(const std::string& dir, const Case& c, bool testLoader, CDeterminationDisplay* longArc = nullptr) {
  auto view = Run(dir, c.lines, testLoader);
  const AiStartsSpread spread = ThreadAiStartsSpread();
  EngineParts& engine = view->m_session.Parts();
  const DetClass& det = *view->m_pDetClass;
  int usable = 0;
  for (int i = 0; i < det.m_nObsCount; ++i) usable += KnownAndNotByHand(det.m_pOrbObs[i]) ? 1 : 0;
  const bool note = view->GetItemText(kIdResultEdit).find("二つあり") != std::string::npos;
  // The covariance of a run that ended finished; one that failed has its
  // own marked invalid.
  const double share = DistanceRelativeUncertainty(engine.context, engine.fit, det);
  const double sky1 = SkyUncertaintyAfterArc(engine.context, engine.fit, det, 1.0);
  const double sky7 = SkyUncertaintyAfterArc(engine.context, engine.fit, det, 7.0);
  const double sky21 = SkyUncertaintyAfterArc(engine.context, engine.fit, det, 21.0);
  const double inverseA = InverseAxisSigma(engine);
  const char* fixedTime = std::getenv("AI_ROUNDING_AT");
  const double end = fixedTime ? std::atof(fixedTime) : LastTime(det) + kWeeksOn;
  double pos[3] = {NAN, NAN, NAN}, at = end, earth[3] = {NAN, NAN, NAN};
  const int moved = PositionAt(engine, end, pos, at);
  JplPosition(at, kBodyEarth + 1, kJplSun, earth);
  const double delta = std::hypot(pos[0] - earth[0], pos[1] - earth[1], pos[2] - earth[2]);
  double off = NAN;
  if (longArc) {
    double reference[3], when = at;
    if (PositionAt(longArc->m_session.Parts(), at, reference, when) >= 0 && when == at)
      off = std::hypot(pos[0] - reference[0], pos[1] - reference[1], pos[2] - reference[2]);
  }
  const std::string name = c.name + (testLoader ? " t" : "");
  std::printf("%-36s|%d|%d|%d|%.4f|%d|%.4g|%.4g|%.4g|%.4g|%.4g|%d|%.6f|%.12f|%.12f|%.12f|%.9f|%.4f|%.6f|%.6f|%.9f|%.4f|%.4f|%d|%.4f\n",
              name.c_str(), view->m_nAiResult, engine.fit.m_nUsedObs, usable, engine.fit.m_dMeanResidual,
              note ? 1 : 0, share, sky1, sky7, sky21, inverseA, moved, at, pos[0], pos[1], pos[2], delta,
              engine.context.m_state.m_el.m_dQ, engine.context.m_state.m_el.m_dE,
              engine.context.m_state.m_el.m_dIncl * 180.0 / M_PI, off, spread.apart, spread.ratio, spread.comparable, spread.sigmas);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string de = TestDataPath("de/lnxp1960p2060.405");
  const std::string stations = StationLinesFromObsCodesPage();
  if (!TestDataFileExists(de) || stations.empty()) {
    std::fprintf(stderr, "no planetary file or station list under the test data\n");
    return 2;
  }
  const std::string dir = MakeTempDir("ai_rounding");
  {
    JplReaderScope jpl(dir + "no-de441.bin", de);
    g_stationsFile = WriteTestFile(dir, "stations.txt", stations);
    ScopedStationsFile scoped(g_stationsFile);
    TheApp().m_szDataDir = dir;
    g_bCometElsDownloadTried = 1;
    HeadlessUiServices ui;
    ScopedUi scopedUi(ui);
    HeadlessToolSinks sinks;
    ScopedToolSinks scopedSinks(sinks);
    std::printf("case|code|used|usable|mean|note|share|sky1|sky7|sky21|sig_inv_a|moved|jd|x|y|z|delta|q|e|i|off|apart|ratio|comparable|sigmas\n");
    // AI_ROUNDING_LONG: each case against its whole file's orbit.
    const bool against = std::getenv("AI_ROUNDING_LONG") != nullptr;
    std::string longFile;
    std::unique_ptr<CDeterminationDisplay> longArc;
    std::vector<Case> cases;
    if (argc >= 2 && std::string(argv[1]).rfind("file:", 0) == 0) cases.push_back(WholeFile(argv[1]));
    else
      for (const Case& c : Cases())
        if (argc < 2 || c.name.find(argv[1]) != std::string::npos) cases.push_back(c);
    for (const Case& c : cases) {
      if (against && c.file != longFile) {
        longFile = c.file;
        longArc = Run(dir, WholeFile("file:" + c.file).lines);
      }
      for (const bool testLoader : {false, true}) RunCase(dir, c, testLoader, longArc.get());
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
