#pragma once
// The AI improvement as a run on a session's engine, without a view: what
// the view's command and a batch share once the run's options are read and
// its log is registered for display.
#include <memory>
#include <string>

struct FitRun;
class CDetermination;
class DetClass;
class ScopedWaitCursor;
class ViewFitRun;
struct FitState;

// Whether the session holds observations in a state the AI run starts from
// (neither state 0 nor 7).
bool AiImprovementPossible(const FitState& fit, const DetClass* det);

// The run's cancel guard (the dialog at once, or none while messages are
// collected: the caller stops the run through the engine's cancel flag),
// the automatic stop on for the run, the options' non-gravitational switches
// in the engine, the run itself, the engine's flags and busy state given
// back and the outcome reported through the run's observer. log (its heading
// already in it) grows as the run goes; undecided receives the note of a
// second solution as good as the one kept when the run ended undetermined
// on it. RunAiImprovement's code.
int RunAiImprovementOnSession(FitRun& run, std::string& log, std::string& undecided);

// The view's side of an AI run on its session once the busy guard is held,
// in the command's order. Made: the operation log's start block, the
// buttons off, the wait cursor, the reject fields checked, the options read
// and the log's heading shown live after the calculation log. End: the code
// in m_nAiResult, the log kept as a calculation-log entry stamped with the
// run's start, the outcome in the result edit, the end block, the buttons
// and controls back.
class ViewAiRun {
public:
  explicit ViewAiRun(CDetermination& view);
  ~ViewAiRun();
  ViewAiRun(const ViewAiRun&) = delete;
  ViewAiRun& operator=(const ViewAiRun&) = delete;
  FitRun& Run();
  std::string& Log() { return log_; }
  void End(int code);

private:
  CDetermination& view_;
  std::unique_ptr<ScopedWaitCursor> wait_;
  std::unique_ptr<ViewFitRun> fit_;
  std::string log_;
  std::string stamp_;
};
