#pragma once
// One run of the improvement procedures on plain inputs: the engine, the
// observation set, the fit's options (read once from the view's controls
// before the run) and an observer for what the run tells the outside world.
// The procedures read no control and call no view: the window and the
// headless host implement the observer, and a batch run or a test can give
// one of its own.
#include <optional>
#include <string>

#include "engine/integrator/run_observer.h"

class CloseApproachRecord;
class RunSink;
struct IntegrationState;
class OrbitSession;

// How the messages of a view's commands reach the user: in message boxes
// (interactive), or collected as text with each box's batch answer taken
// (the batch and the worker); the batch's inner runs also keep the
// calculation log empty.
enum class MessagePolicy { Interactive, Collect, CollectWithoutLog };

// Epochs (JD TT, 0 none) that the next improvement step takes, once, over
// what the placement rules would choose.
struct EpochRequest {
  double osculating = 0.0;  // the elements are osculating at this epoch (typed elements, trial orbits)
  double field = 0.0;       // the Epoch fields' epoch as rounded for the step (RoundFieldEpoch)
  double pending = 0.0;     // the step keeps its elements at this epoch (trial orbits)
};

// The three Epoch fields (year, month, day) as numbers. The view reads them
// from the fields' texts (ReadImprovementEpochFields); the improvement keeps
// them as it rewrites the fields, so its next call reads the date the
// written texts give. The default is three empty fields.
struct EpochFieldValues {
  double year = 0, month = 0, day = 0;  // the numbers read (0 for a field not read)
  double jdTT = 0.0;                    // CalendarToJd of the three when HasDate, else 0
  bool empty = true;                    // some field is empty
  int unreadable = -1;                  // the first field whose text begins with no number: 0 year, 1 month, 2 day; -1 none
  std::string unreadableText;           // that field's text, blanks trimmed, for the note when it is overwritten
  int partlyEmpty = -1;                 // the first empty field when another holds text: 0 year, 1 month, 2 day; -1 none
  std::optional<double> writtenFrom;    // the epoch the improvement wrote them from; none: as the view read them
  bool HasDate() const { return !empty && unreadable < 0; }
};

// The area-to-mass ratio of a radiation-pressure solution (model 3, the
// non-gravitational terms on, improved with perturbations); shown false for
// any other.
struct AreaToMassEstimate {
  bool shown = false;
  double ratio = 0.0;         // m²/kg, from A1
  double sigma = 0.0;         // its uncertainty from σ(A1); 0 when that is not known
  double significance = 0.0;  // |A1| / σ(A1); 0 when σ(A1) is not known
};

// The settings a fit takes from the orbit-determination view.
struct FitOptions {
  int nonGrav = 0;          // "非重力効果" switched on
  int nonGravA3 = 0;        // A3 solved as well
  int autoStop = 0;         // "自動停止" of the automatic improvement
  int rejectYear = 1820;    // boundary year of the reject thresholds
  double rejectOld = 6.0;   // arcsec, observations up to the boundary year
  double rejectNew = 2.0;   // arcsec, later observations
  double epochJdTT = 0.0;   // improvement epoch as the Epoch fields hold it; 0 when they name no date
  int automaticStep = 0;    // the step combo box on "自動": the step used is shown after each step
  double stepDays = 0.0;    // the passes' step; 0 the automatic step (also for a text that names no step)
  MessagePolicy messagePolicy = MessagePolicy::Interactive;
  EpochRequest epochRequest;  // used up by the next improvement step of the run
  int quietRun = 0;         // the residual list does not follow the iterations
  std::string designation;  // the object's designation as loaded
  std::optional<double> fixedE;  // the fixed-eccentricity field's number; none when it holds none
  EpochFieldValues epochFields;  // the Epoch fields as read, then as the improvement rewrites them
};

// What a run tells the outside world. Every call is for display only: the
// results are in the engine and the observation set when it is made. What
// the runs that take only an engine report goes through its RunObserver part.
class FitObserver : public RunObserver {
public:
  virtual ~FitObserver() = default;
  // The running procedure's log grew; text (may be null) is shown after it
  // until the next call.
  virtual void ShowProgress(const char* text) = 0;
  // A stamped entry for the calculation log.
  virtual void LogEntry(const std::string& text) = 0;
  // Residuals or rejected flags changed; showResiduals switches the list's
  // residual display on, else it keeps its mode.
  virtual void ResidualsChanged(bool showResiduals) = 0;
  // The observation list should bring row index into view.
  virtual void ScrollTo(int index) = 0;
  // The automatic step chose this step length (days).
  virtual void StepUsed(double days) = 0;
  // The engine's non-gravitational switches, model or parameters changed.
  virtual void NonGravChanged() = 0;
  // The uncertainties of the solution changed: the area-to-mass estimate of
  // model 3 and the verdict colour of the non-gravitational labels (0 none,
  // 1 significant, 2 significant and cometary).
  virtual void UncertaintiesChanged(const AreaToMassEstimate& areaToMass, int verdictColour) = 0;
  // The improvement's result belongs in the result edit (with the engine's
  // step log when withStepLog).
  virtual void ImprovementResultChanged(int withStepLog) = 0;
  // The picks of the observation list changed: count is 3 or 0.
  virtual void PicksChanged(int count) = 0;
  // A preliminary orbit was determined from three picks: its elements, as
  // the determination left them, belong in the result edit.
  virtual void PreliminaryOrbitFound() = 0;
  // A preliminary orbit proposes this improvement epoch (JD TT) for the
  // Epoch fields.
  virtual void EpochProposed(double jdTT) = 0;
  // The run's Epoch fields changed: writtenFrom is the epoch (JD TT) the
  // improvement wrote into them (the run's options hold the numbers its
  // printed date gives); none when a failed call put them back as the run
  // read them.
  virtual void EpochFieldsChanged(std::optional<double> writtenFrom) = 0;
  // An integration whose element blocks the report lists begins: the blocks
  // listed before it are void.
  virtual void IntegrationStarted() = 0;
  // The close-approach record was emptied: the approach list shows it.
  virtual void CloseApproachesChanged(CloseApproachRecord* record) = 0;
  // An improvement step took the run's epoch request: the holder of the
  // request it was read from forgets it.
  virtual void EpochRequestTaken() {}
  // One call of an improvement step with perturbations ended with code (a
  // step the engine redoes makes several calls); nothing is shown for it.
  virtual void ImprovementCallEnded(int code) { (void)code; }
};

struct FitRun {
  OrbitSession* session = nullptr;  // the engine's parts the run works on
  FitOptions options;
  FitObserver* observer = nullptr;
  RunSink* sink = nullptr;  // what the integration runs show (the holder's result pane); null: only their end, to the engine's observer
  int returnsToBest = 0;  // stages that ended on their best measured orbit, not on their last correction
};
