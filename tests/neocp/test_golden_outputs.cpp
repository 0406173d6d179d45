// Golden outputs: the bytes that a redesign of the orbit session must leave
// as they are. For each arc of the batch orbit's acceptance table, a worker's
// job run in this process through the worker program's own calls (its result
// text, the nominal solution file *_best_EX.IMP and the calculation log);
// for each object of
// the end-to-end orbit tests, opened from its file, the element block, the
// statistics and the residual fields of every observation after
// OnAiImprove and then after OnAutoImprove.
//
// The recorded texts are in tests/neocp/golden/, one file per object. What
// varies from run to run is masked, and only that: the test's folder ("D/"),
// the time the object took (the result's elapsed_sec), the clock in a
// solution's "SavedAt" line and in the log's "――― hh:mm:ss ―――" headings
// ("T"). The residual fields of 433 Eros and 1862 Apollo run to megabytes:
// every object's go in as a digest per 100 observations, each line naming
// its first and last observation, so that a difference says where. Whether
// the engine takes threads for its passes, which depends on the machine's
// load, changes no byte.
//
// A change that alters a result on purpose records the files again, from
// the build folder:
//   TSR_RECORD_GOLDEN=1 ctest -R GoldenOutputs
// and the commit says which files changed and why. The recorded bits hold
// for the compiler of recording_compiler.h; another one only prints its
// differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "determination/det_form.h"
#include "determination/determination_display.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "engine/engine_parts.h"
#include "neocp/scan_files.h"
#include "neocp/worker_host.h"
#include "neocp/worker_job.h"
#include "neocp/worker_main.h"
#include "neocp/worker_pool.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "tests/common/recording_compiler.h"
#include "tests/engine/solution_hash.h"
#include "tests/neocp/acceptance_arcs.h"

namespace {

bool RecordingGolden() {
  const char* e = std::getenv("TSR_RECORD_GOLDEN");
  return e && *e && std::string(e) != "0";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The lines that differ: line by line when the texts have as many lines,
// else the block between their common start and end.
std::string LineDifference(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = Lines(expected), b = Lines(actual);
  std::string out;
  int shown = 0;
  if (a.size() == b.size()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i] && ++shown <= 40) out += FormatC("line %zu:\n- %s\n+ %s\n", i + 1, a[i].c_str(), b[i].c_str());
    if (shown > 40) out += FormatC("... %d lines more\n", shown - 40);
    return out;
  }
  size_t top = 0;
  while (top < a.size() && top < b.size() && a[top] == b[top]) ++top;
  size_t tail = 0;
  while (tail < a.size() - top && tail < b.size() - top && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  out = FormatC("%zu lines recorded, %zu now; from line %zu:\n", a.size(), b.size(), top + 1);
  const auto show = [&](const std::vector<std::string>& lines, const char* mark) {
    const size_t end = lines.size() - tail;
    for (size_t i = top; i < end && i < top + 40; ++i) out += mark + lines[i] + "\n";
    if (end > top + 40) out += FormatC("%s... %zu lines more\n", mark, end - top - 40);
  };
  show(a, "- ");
  show(b, "+ ");
  return out;
}

// Compares the text with the recorded file of that name, or records it.
void CheckGolden(const std::string& name, const std::string& text) {
  const std::string path = TestSourcePath("tests/neocp/golden/" + name);
  if (RecordingGolden()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteFileAtomic(path, text)) << path;
    std::printf("recorded %s (%zu bytes)\n", path.c_str(), text.size());
    return;
  }
  std::string recorded;
  if (TestDataFileExists(path)) recorded = ReadTestFile(path);
  if (recorded == text) return;
  const std::string difference = LineDifference(recorded, text);
  if (RecordingCompiler()) {
    ADD_FAILURE() << name << " differs from its recorded bytes (TSR_RECORD_GOLDEN=1 records them again):\n"
                  << difference;
  } else {
    std::printf("%s: the recorded bytes belong to another compiler; this one differs:\n%s", name.c_str(),
                difference.c_str());
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The run's folder and clock masked.
std::string Masked(std::string text, const std::string& dir) {
  ReplaceAll(text, dir, "D/");
  static const std::regex saved("SavedAt( *)= [^\r\n]*"), logTime("――― [0-9]{2}:[0-9]{2}:[0-9]{2} ―――");
  return std::regex_replace(std::regex_replace(text, saved, "SavedAt$1= T"), logTime, "――― T ―――");
}

// The result text, its header and value lines laid out one field a line
// ("name<TAB>value", so that a difference names its field), the value of
// elapsed_sec masked; a text of another shape as it is.
std::string MaskedResult(const std::string& text, const std::string& dir) {
  std::vector<std::string> lines = Lines(Masked(text, dir));
  const bool crlf = std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with('\r'); });
  if (lines.size() != 3 || !crlf || !text.ends_with("\r\n")) return Masked(text, dir);
  for (std::string& l : lines) l.pop_back();
  std::vector<std::string> names, values;
  SplitTabFields(lines[1], names);
  SplitTabFields(lines[2], values);
  std::string out = lines[0] + " (three lines, CR LF)\n";
  for (size_t k = 0; k < names.size() || k < values.size(); ++k) {
    const std::string name = k < names.size() ? names[k] : "?";
    out += name + "\t" + (name == "elapsed_sec" ? "T" : k < values.size() ? values[k] : "?") + "\n";
  }
  return out;
}

std::string Hex(uint64_t v) { return FormatC("%016llx", static_cast<unsigned long long>(v)); }

// The element block, the statistics, the covariance's digest and the
// residual fields of every observation, 100 to a line.
std::string SolutionText(const CDeterminationDisplay& view) {
  const EngineParts& e = view.m_session.Parts();
  const ElementBlock& el = e.context.m_state.m_el;
  std::string out = FormatC("state %d  ai %d  message %s\n", e.fit.m_nCalcState, view.m_nAiResult,
                            ReplaceLineBreaksWithBlanks(e.context.m_strMessage).c_str());
  out += FormatC("epoch %.17g  T %.17g  q %.17g  e %.17g\n", e.context.m_state.m_dEpoch, el.m_dT, el.m_dQ, el.m_dE);
  out += FormatC("peri %.17g  node %.17g  incl %.17g\n", el.m_dPeri, el.m_dNode, el.m_dIncl);
  out += FormatC("A1 %.17g  A2 %.17g  A3 %.17g\n", el.m_dA1, el.m_dA2, el.m_dA3);
  out += FormatC("a %.17g  n %.17g  M %.17g  element epoch %.17g\n", el.m_dA, el.m_dN, el.m_dM, el.m_dEpoch);
  out += FormatC("mean %.17g  signed %.17g  used %d  step %.17g\n", e.fit.m_dMeanResidual, e.fit.m_dMeanSignedResidual,
                 e.fit.m_nUsedObs, e.context.m_state.m_dStep);
  Fingerprint cov;
  AddCovariance(cov, e);
  out += "covariance " + Hex(cov.Value()) + "\n";
  const DetClass& det = *view.m_pDetClass;
  for (int from = 0; from < det.m_nObsCount; from += 100) {
    const int to = std::min(from + 100, det.m_nObsCount);
    Fingerprint f;
    int rejected = 0;
    for (int i = from; i < to; ++i) {
      const ObservationRecord& o = det.m_pOrbObs[i];
      for (double v : {o.m_dResRa, o.m_dResDec, o.m_dHelioDist, o.m_dObserverDist, o.m_dWeight}) f.Double(v);
      for (int v : {int(o.m_bRejected), int(o.m_bStationRejected), int(o.m_bByHand)}) f.Int(v);
      rejected += o.m_bRejected ? 1 : 0;
    }
    const ObservationRecord &a = det.m_pOrbObs[from], &b = det.m_pOrbObs[to - 1];
    out += FormatC("obs %5d-%5d  %.5f %s .. %.5f %s  rejected %3d  %s\n", from + 1, to, a.m_dJdUtc, a.m_szStation,
                   b.m_dJdUtc, b.m_szStation, rejected, Hex(f.Value()).c_str());
  }
  return out;
}

std::string FileKey(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return key;
}

using GoldenOutputs = RealStationsTest;

}  // namespace

// Each arc as a worker's job on its own folder: the worker program's
// session, record and host, the acceptance table's settings (200 clones, 30 days before and
// 60 after) without a time limit, which a loaded machine could reach.
TEST_F(GoldenOutputs, WorkerJobsOfTheAcceptanceArcs) {
  for (const AcceptanceArc& arc : kAcceptanceArcs) {
    SCOPED_TRACE(arc.name);
    const std::string path = TestDataPath(std::string("obs/mpc80/") + arc.cut.file);
    if (!TestDataFileExists(path)) GTEST_SKIP() << MissingDataMessage(arc.cut.file);
    const std::string dir = MakeTempDir("golden_worker"), key = FileKey(arc.name);
    int lines = 0;
    const std::string obs = WriteTestFile(dir, "object.obs", CutObsLines(ReadTestFile(path), arc.cut, lines));
    const std::string work = dir + kWorkFolderName + "/";
    ASSERT_TRUE(CreateFolder(work));
    WorkerJob job;
    job.id = "golden";
    job.desig = arc.name;
    job.obsPath = obs;
    job.local = 1;
    job.scanDir = dir + "scan";
    job.fileDir = dir + "files";
    job.resultPath = work + "result.tsv";
    job.base = key;
    // The scan's default settings, without a time limit: a loaded machine
    // must not cut a run short.
    job.settings.m_nTimeLimit = 0;
    ASSERT_TRUE(CreateFolder(job.fileDir));
    const std::string jobPath = WriteTestFile(work, "job.txt", FormatWorkerJob(job));
    {
      ScanWorkerOrbit orbit(ScanWorkerFitOptions(TheApp()));
      WorkerScanHost host(&orbit.Host(), nullptr);
      ASSERT_TRUE(RunWorkerJob(host, jobPath));
    }
    const std::string stem = job.fileDir + "/" + key;
    std::string text = "== result\n" + MaskedResult(ReadTestFile(job.resultPath), dir);
    text += "== " + key + "_best_EX.IMP\n" + Masked(ReadTestFile(stem + "_best_EX.IMP"), dir);
    text += "\n== " + key + "_log.txt\n" + Masked(ReadTestFile(stem + "_log.txt"), dir);
    CheckGolden("worker/" + key + ".txt", text);
  }
}

// The objects of the end-to-end orbit tests, each file's lines of
// 1960-2060 (the planetary file's span) opened as the view opens them; the
// AI improvement from the file, then the automatic improvement with
// "自動停止" checked from its result.
TEST_F(GoldenOutputs, AiAndAutomaticImprovementOfTheEndToEndObjects) {
  for (const char* file : {"orbfit_2015AB.obs", "orbfit_1862.obs", "neosjl_433.txt", "neosjl_2018LA.txt",
                           "neosjl_2008TC3.txt"}) {
    SCOPED_TRACE(file);
    const std::string path = TestDataPath(std::string("obs/mpc80/") + file);
    if (!TestDataFileExists(path)) GTEST_SKIP() << MissingDataMessage(file);
    const std::string obs =
        WriteTestFile(s_dir, "golden.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060));
    CDeterminationDisplay view;
    ASSERT_TRUE(OpenObsFile(view, obs));
    OnAiImprove(view);
    std::string text = "== after OnAiImprove\n" + SolutionText(view);
    view.SetCheck(kIdAutoStopCheck, 1);
    OnAutoImprove(view);
    text += "== after OnAutoImprove\n" + SolutionText(view);
    CheckGolden("orbits/" + FileKey(file) + ".txt", text);
  }
}
