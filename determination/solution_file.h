#pragma once
// The program's own solution file ("*.IMP"): key-and-value lines in UTF-8
// with a byte-order mark and CR LF, which hold one solution of the
// orbit-determination view (elements to 17 digits, force model, step, reject
// thresholds, fit statistics, formal errors, every observation's state and
// weight) so that it can be restored exactly into a view that has the same
// observations loaded. Window-free: the view's controls through the host.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "determination/det_settings.h"

struct FitRun;
class ViewFitRun;
struct IntegrationState;
struct ObservationRecord;
class CDeterminationDisplay;
class OrbitSession;

// What a solution file holds, as read. has* tell which keys were present.
struct SolutionFileRecord {
  int keys = 0;  // recognised keys, repeats counted
  bool hasEpoch = false, hasT = false, hasQ = false, hasE = false, hasPeri = false, hasNode = false,
       hasIncl = false;
  double epoch = 0, T = 0, q = 0, e = 0, peri = 0, node = 0, incl = 0;
  bool hasA[3] = {};
  double A[3] = {};
  bool hasMpOrbit = false, hasStep = false, hasEffect = false, hasModel = false, hasEffectA3 = false,
       hasPerturbation = false, hasPertSet = false, hasFixEcc = false;
  int mpOrbit = 0, effect = 0, model = 0, effectA3 = 0, perturbation = 0, pertSet = 0, fixEcc = 0;
  double step = 0;
  bool hasRejectYear = false, hasRejectOld = false, hasRejectNew = false;
  int rejectYear = 0;
  double rejectOld = 0, rejectNew = 0;
  int errValid = 0;
  double errors[12] = {};  // ErrT, ErrPeri, ErrNode, ErrIncl, Errq, Erre, Erra, ErrP, ErrN, ErrA1-ErrA3
  std::string flags;       // "ObsFlags" values concatenated
  std::string weights;     // "ObsWeights" values, each after a blank
  // What tells a file cut short from a whole one: the writer always ends its
  // last line and gives as many flags as its "ObsCount" (not a recognised
  // key: only the loader's check of the file's end reads it).
  bool hasObsCount = false;
  int obsCount = 0;
  bool lastLineOpen = false;  // the text ends inside a line
  // Lines of a numeric key whose value holds more than a number ("0.0959O3"
  // reads as 0.0959): 1-based number and text.
  std::vector<std::pair<int, std::string>> badNumbers;
};

// Largest file the loader reads.
inline constexpr long kSolutionFileMaxBytes = 4194304;

// Texts of the loader and the save command.
inline constexpr const char* kMsgSolutionOpenFailed = "ファイルを開けませんでした。";
inline constexpr const char* kMsgSolutionBadSize = "ファイルの大きさが異常です。";
inline constexpr const char* kMsgSolutionNothingKnown = "再現用ファイルとして読み取れる内容がありませんでした。";
inline constexpr const char* kMsgSolutionNeedsObservations =
    "先に観測ファイルを読み込んでください。\r\n再現用ファイルは軌道要素と観測の状態だけを持っており、観測そのものは含みません。";

// Why the record's file ends before its writer ended it ("" when it does
// not): its last line has no line end, so its last value may be cut, or it
// holds fewer observation flags than its "ObsCount".
std::string SolutionFileCutReason(const SolutionFileRecord& rec);

// Mean anomaly (rad) at epoch of an ellipse of semi-major axis a (AU) with
// perihelion time T, reduced into (0, 2π].
double MeanAnomalyAtEpoch(double epoch, double T, double a);

// What the file says of its object besides the session's engine and
// observations: the names loading found and the reject thresholds in force.
struct SolutionFileContext {
  std::string objectName;
  std::string packNames;
  std::string obsFile;
  RejectThresholds reject;
};
// The view's names and its reject thresholds (GetRejectThresholds: the
// fields checked and written back).
SolutionFileContext SolutionFileContextOf(CDeterminationDisplay& view);

// The file's text (CR LF lines, no byte-order mark) for the session and the
// state that holds its current solution; the view's form reads its context
// from the view.
std::string FormatSolutionFileText(const OrbitSession& session, const SolutionFileContext& context,
                                   const IntegrationState& state);
std::string FormatSolutionFileText(CDeterminationDisplay& view, const IntegrationState& state);

// The file's closing lines: the observations' count, states and weights,
// by their order in obs.
std::string ObservationStatesText(const ObservationRecord* obs, int count);
// A solution file's text with its closing lines (from "ObsCount" on; added
// when it has none) written anew for obs: the same orbit and settings for
// another observation set.
std::string WithObservationStates(const std::string& text, const ObservationRecord* obs, int count);

// The text of the batch scan's file: note lines first ("# " + line), and
// with dropFit no mean residual, used count or formal errors.
std::string SolutionFileTextForBatch(const OrbitSession& session, const SolutionFileContext& context,
                                     const IntegrationState& state, const std::string& note, int dropFit);
std::string SolutionFileTextForBatch(CDeterminationDisplay& view, const IntegrationState& state,
                                     const std::string& note, int dropFit);
// Writes that text with a byte-order mark through a temporary file; false
// (no message, the old file kept) when it could not be written.
bool WriteSolutionFileForBatch(const OrbitSession& session, const SolutionFileContext& context,
                               const std::string& path, const IntegrationState& state, const std::string& note,
                               int dropFit);
bool WriteSolutionFileForBatch(CDeterminationDisplay& view, const std::string& path, const IntegrationState& state,
                               const std::string& note, int dropFit);

// Reads the key lines of a solution file's text (UTF-8, a byte-order mark,
// CR LF or LF) into rec. Later keys overwrite earlier ones.
void ParseSolutionFileText(const std::string& text, SolutionFileRecord& rec);

// What restoring a solution asks of whoever holds the session, in the
// order it asks: the file's reject thresholds and settings shown, the
// restored epoch taken, the residual run (options read when it is asked
// for), the restored solution shown; messages and log lines on the way.
class SolutionLoadHost {
public:
  virtual ~SolutionLoadHost() = default;
  // Messages are collected (no box is shown).
  virtual bool Collecting() const = 0;
  // A warning box, or its text collected.
  virtual void Warning(const std::string& text) = 0;
  // The file's reject thresholds (those rec has) become the holder's.
  virtual void RejectThresholdsRead(const SolutionFileRecord& rec) = 0;
  // The engine holds the file's force model, step and orbit.
  virtual void SettingsRestored() = 0;
  virtual void WriteOpLogLine(const std::string& line) = 0;
  virtual void AppendCalcLog(const std::string& text) = 0;
  // The residuals are computed at the file's epoch jdTT next.
  virtual void EpochRestored(double jdTT) = 0;
  virtual FitRun& ResidualRun() = 0;
  // The engine holds the restored orbit and its residuals.
  virtual void SolutionRestored() = 0;
};

// Restores the file into the session and computes the residuals of the
// restored orbit: 0 done; the residual computation's code (-9 cancelled)
// when that failed after the restore; -1 when nothing was restored (no
// observations, the file unreadable, of a bad size, without a known key, or
// without a complete orbit), said in a message but for the first case.
int LoadSolutionFile(OrbitSession& session, const std::string& path, SolutionLoadHost& host);
// The same into the view, its controls and its engine.
int LoadSolutionFile(CDeterminationDisplay& view, const std::string& path);
// The reload command: the same under the busy guard (-1 when another
// calculation runs), so that its residual pass pumps the window's events and
// can be cancelled (-9).
int ReloadSolutionFile(CDeterminationDisplay& view, const std::string& path);

// The view as the restore's host: its messages (a box, or in batch mode a
// collected note: a scan or a worker must never stop at a box), its reject
// fields and controls, its Epoch fields, its logs and its result display.
class ViewSolutionLoadHost : public SolutionLoadHost {
public:
  explicit ViewSolutionLoadHost(CDeterminationDisplay& view);
  ~ViewSolutionLoadHost() override;
  bool Collecting() const override;
  void Warning(const std::string& text) override;
  void RejectThresholdsRead(const SolutionFileRecord& rec) override;
  void SettingsRestored() override;
  void WriteOpLogLine(const std::string& line) override;
  void AppendCalcLog(const std::string& text) override;
  void EpochRestored(double jdTT) override;
  FitRun& ResidualRun() override;
  void SolutionRestored() override;

private:
  CDeterminationDisplay& view_;
  std::unique_ptr<ViewFitRun> run_;
};
