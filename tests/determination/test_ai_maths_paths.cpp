// The automatic improvement's verdict on a short arc does not hang on the
// last bits of the mathematics library. glibc picks its sin, cos, exp, log,
// atan2 and pow by the processor: with FMA they take other code paths than
// on a processor without it, and some results differ in their last bit. The
// same test program, started again with the library told to use its paths
// for processors without FMA, runs the same arcs; both must end with the
// same verdict on the same count of observations, and a finished orbit must
// stand at the same place three weeks on. On a processor without FMA, or
// where both paths round alike, the child computes what the parent does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "astro/two_body.h"
#include "data/step_texts.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "engine/ai_rules.h"
#include "engine/move_epoch.h"
#include "platform/child_process.h"
#include "resources/app_resource_ids.h"
#include "tests/determination/determination_test_support.h"

extern char** environ;

namespace {

// What a processor without FMA gives the library to choose by.
constexpr char kNoFmaTunables[] = "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F";
// Set in the child: it runs the arcs and prints what they ended with.
constexpr char kChildVariable[] = "TSR_AI_MATHS_PATHS_CHILD";
// The child runs the arcs as the parent does (a few seconds); a child that
// has not ended by then has hung.
constexpr int kChildMs = 180000;
constexpr double kWeeksOn = 21.0;  // days after the arc's last observation
// An argument whose sine the library's two paths round to neighbouring
// doubles on a processor with FMA (measured: ...e27p-2 against ...e26p-2).
constexpr double kTellingArgument = 0x1.5191148fd9fd3p+1;

struct Arc {
  const char* file;
  const char *firstDay, *lastDay;  // the arc: the file's lines of these UT dates
  int code;                        // the run's verdict today, under either path
  bool testsLoader = false;        // read as the tests read a file, not opened as the window opens it
};

// 2024 PT5's first two dates are undetermined under either path; they ended
// "done" under one and "doubtful" under the other while a rejection pass
// that went back to its own orbit after its two-body remedy took the pass's
// elements at the remedy's epoch, across the Earth approach another orbit.
// Its first three dates, 2009 FD's first two, 523599's first two and 2008
// TC3's first night (to its impact) finish; 523599's first alone is
// undetermined, its motion open. 2014 AA's night (seven observations over
// 69 minutes) is undetermined however it is read: its starts reach orbits
// that fit about as well, hundreds of σ apart in the kept one's
// covariance, and whether two of them also lay 0.01 apart in e was the
// rounding's choice: read as the tests read it, it ended undetermined here
// and "完了" without FMA, and opened as the window opens it "完了" on both.
// 2008 KV42's first three dates (six observations over 8.8 days of a
// distant object), read as the tests read them, are undetermined under
// either path: one start reaches an orbit at 0.08-0.10" that no other
// comes back to. On the paths with FMA a rejection pass of that start ran
// its remedy off and the start dropped out with its orbit: the run ended
// "完了" on a hyperbola of e 15.7 at 1.18"; without FMA every remedy came
// back.
const Arc kArcs[] = {
    {"obs/mpc80/neosjl_2024PT5.txt", "2024 07 31", "2024 08 06", kEngineUndeterminedOrbit},
    {"obs/mpc80/neosjl_2024PT5.txt", "2024 07 31", "2024 08 07", 0},
    {"obs/mpc80/orbfit_2009FD.obs", "2009 02 24", "2009 03 16", 0},
    {"obs/mpc80/orbitfinder_523599.txt", "2003 09 02", "2003 09 02", kEngineUndeterminedOrbit},
    {"obs/mpc80/orbitfinder_523599.txt", "2003 09 02", "2003 09 03", 0},
    {"obs/mpc80/neosjl_2008TC3.txt", "2008 10 06", "2008 10 06", 0},
    {"obs/mpc80/neosjl_2014AA.txt", "2014 01 01", "2014 01 01", kEngineUndeterminedOrbit},
    {"obs/mpc80/neosjl_2014AA.txt", "2014 01 01", "2014 01 01", kEngineUndeterminedOrbit, true},
    {"obs/mpc80/oorb_K08K42V.mpc", "2008 05 31", "2008 06 09", kEngineUndeterminedOrbit, true},
};

// What a run ended with: its code, whether it left an orbit (finished, or
// undetermined with its best orbit kept), the observations in use and their
// mean residual, and where the orbit stands three weeks after the arc (or
// where it meets a planet).
struct Outcome {
  int code = 0, kept = 0, used = 0, usable = 0;
  double mean = NAN;                // arcsec
  double pos[3] = {NAN, NAN, NAN};  // heliocentric, AU
  double delta = NAN;               // geocentric distance, AU
};

// The line the child prints for one arc, every double to its last bit.
std::string OutcomeLine(size_t index, const Outcome& o) {
  char line[256];
  std::snprintf(line, sizeof line, "arc %zu %d %d %d %d %a %a %a %a %a\n", index, o.code, o.kept, o.used, o.usable,
                o.mean, o.pos[0], o.pos[1], o.pos[2], o.delta);
  return line;
}

// The child's arcs by index from its output.
std::map<size_t, Outcome> ParseOutcomes(const std::string& text) {
  std::map<size_t, Outcome> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Outcome o;
    size_t index = 0;
    if (std::sscanf(line.c_str(), "arc %zu %d %d %d %d %la %la %la %la %la", &index, &o.code, &o.kept, &o.used,
                    &o.usable, &o.mean, &o.pos[0], &o.pos[1], &o.pos[2], &o.delta) == 10)
      out[index] = o;
  }
  return out;
}

// Starts this test again in a child of the same program, with the library
// on its paths for processors without FMA; its output goes to `outputFile`.
// The child's process id, -1 when it could not start.
int StartChild(const std::string& outputFile) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env.push_back(*e);
  env.push_back(kNoFmaTunables);
  env.push_back(std::string(kChildVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string exe = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// The child's exit code, or -1 when it was ended after kChildMs.
int WaitForChild(int pid) {
  WaitForAnyChildProcess({pid}, kChildMs, nullptr);
  unsigned long code = 0;
  if (ChildProcessEnded(pid, code)) return static_cast<int>(code);
  EndChildProcess(pid, 1000);
  return -1;
}

class AiMathsPaths : public DeterminationTest {
protected:
  // The AI run with "自動" on the arc's lines.
  Outcome Run(const Arc& arc) {
    const std::string lines = ObservationLinesOfDays(
        ObservationLinesBetween(ReadTestFile(TestDataPath(arc.file)), 1960, 2060), arc.firstDay, arc.lastDay);
    auto view = std::make_unique<CDeterminationDisplay>();
    if (arc.testsLoader) {
      LoadSessionObservations(*view, File("ai.obs", lines), s_stationsFile);
    } else {
      OpenObsFile(*view, File("ai.obs", lines));
      view->SetItemText(kIdStepCombo, kStepAutomatic);
    }
    OnAiImprove(*view);
    EngineParts& engine = view->m_session.Parts();
    const DetClass& det = *view->m_pDetClass;
    Outcome o;
    o.code = view->m_nAiResult;
    o.kept = engine.fit.m_nCalcState == kCalcImprovedPerturbed ? 1 : 0;
    o.used = engine.fit.m_nUsedObs;
    for (int i = 0; i < det.m_nObsCount; ++i) o.usable += KnownAndNotByHand(det.m_pOrbObs[i]) ? 1 : 0;
    o.mean = engine.fit.m_dMeanResidual;
    if (o.kept) Place(engine, LastTime(det) + kWeeksOn, o);
    return o;
  }

  static double LastTime(const DetClass& det) {
    double last = 0;
    for (int i = 0; i < det.m_nObsCount; ++i)
      if (!det.m_pOrbObs[i].m_nUnknownStation) last = std::fmax(last, det.m_pOrbObs[i].m_dJdTt);
    return last;
  }

  // The orbit the run left, integrated with perturbations to `end` (or to
  // where it meets a planet).
  static void Place(EngineParts& engine, double end, Outcome& o) {
    auto state = ForecastState(engine, end);
    ImpactTrackerSet trackers;
    state->m_pImpacts = &trackers;
    HostControl result;
    if (MoveEpochAndReport(&engine.context, &engine.fit, &engine.busy, &result, state.get(), nullptr, nullptr, nullptr,
                           kApproachAllBodies, 0) < 0)
      return;
    const ElementBlock& el = state->m_el;
    double vel[3], earth[3];
    if (ElementsToState(el.m_dEpoch, el.m_dT, el.m_dQ, el.m_dE, el.m_dP, el.m_dQvec, o.pos, vel) != 0) return;
    if (JplPosition(el.m_dEpoch, kBodyEarth + 1, kJplSun, earth) == 0)
      o.delta = std::hypot(o.pos[0] - earth[0], o.pos[1] - earth[1], o.pos[2] - earth[2]);
  }
};

// An undetermined run leaves its best orbit for the user to look at:
// whether that orbit fits its observations does not depend on the path
// either. With a rejection pass's return not setting its epochs back, 2024
// PT5's first two dates kept an orbit at 3.37" under the paths without FMA
// (doubtful: past 3"), at 1.27" under the others.
TEST_F(AiMathsPaths, AShortArcEndsAsItDoesUnderTheLibrarysPathsForProcessorsWithoutFma) {
  volatile double argument = kTellingArgument;
  const double telling = std::sin(argument);
  if (std::getenv(kChildVariable)) {
    std::printf("sin %a\n", telling);
    for (size_t i = 0; i < std::size(kArcs); ++i) std::fputs(OutcomeLine(i, Run(kArcs[i])).c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  for (const Arc& arc : kArcs) {
    const std::string path = TestDataPath(arc.file);
    if (path.empty() || !TestDataFileExists(path)) GTEST_SKIP() << arc.file << " not found";
  }
  // The child runs its arcs while this process runs them.
  const std::string outputFile = s_dir + "child.txt";
  const int pid = StartChild(outputFile);
  ASSERT_GT(pid, 0);
  std::vector<Outcome> own;
  for (const Arc& arc : kArcs) own.push_back(Run(arc));
  const int exit = WaitForChild(pid);
  const std::string output = ReadTestFile(outputFile);
  ASSERT_EQ(exit, 0) << (exit < 0 ? "the child did not end in time\n" : "") << output;
  const std::map<size_t, Outcome> child = ParseOutcomes(output);
  // Whether this processor tells the paths apart at all: informational, as
  // another processor may give both the same bits.
  double childTelling = NAN;
  const size_t at = output.find("sin ");
  if (at != std::string::npos) childTelling = std::strtod(output.c_str() + at + 4, nullptr);
  std::printf("sin(%a): %a here, %a without FMA (%s)\n", kTellingArgument, telling, childTelling,
              telling == childTelling ? "the same" : "different");
  for (size_t i = 0; i < std::size(kArcs); ++i) {
    const Arc& arc = kArcs[i];
    const Outcome& mine = own[i];
    SCOPED_TRACE(std::string(arc.file) + " " + arc.firstDay + " - " + arc.lastDay + (arc.testsLoader ? " (tests' loader)" : ""));
    ASSERT_EQ(child.count(i), 1u) << output;
    const Outcome& other = child.at(i);
    const double apart = std::hypot(other.pos[0] - mine.pos[0], other.pos[1] - mine.pos[1], other.pos[2] - mine.pos[2]);
    std::printf("%s %s - %s: code %d / %d, used %d / %d, %.3f\" / %.3f\", three weeks on %.0f km apart at %.4f AU\n",
                arc.file, arc.firstDay, arc.lastDay, mine.code, other.code, mine.used, other.used, mine.mean,
                other.mean, apart * kAstronomicalUnitKm, mine.delta);
    EXPECT_EQ(mine.code, arc.code);
    EXPECT_EQ(other.code, mine.code);
    EXPECT_EQ(other.kept, mine.kept);
    EXPECT_EQ(other.used, mine.used);
    if (mine.kept && other.kept) {
      EXPECT_EQ(DoubtfulOrbit(other.mean, other.used, other.usable), DoubtfulOrbit(mine.mean, mine.used, mine.usable))
          << mine.mean << "\" here, " << other.mean << "\" without FMA";
    }
    // Three per cent of the geocentric distance, or 1,000 km when that is more.
    if (mine.code == 0 && other.code == 0) {
      EXPECT_LT(apart, std::fmax(0.03 * mine.delta, 1000.0 / kAstronomicalUnitKm))
          << apart * kAstronomicalUnitKm << " km";
    }
  }
}

}  // namespace
