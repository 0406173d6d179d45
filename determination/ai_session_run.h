#pragma once
// The AI improvement as a run on a session's engine, without a view: what
// the view's command and a batch share once the run's options are read and
// its log is registered for display.
#include <string>

struct FitRun;

// The run's cancel guard (the dialog at once, or none while messages are
// collected: the caller stops the run through the engine's cancel flag),
// the automatic stop on for the run, the options' non-gravitational switches
// in the engine, the run itself, the engine's flags and busy state given
// back and the outcome reported through the run's observer. log (its heading
// already in it) grows as the run goes; undecided receives the note of a
// second solution as good as the one kept. RunAiImprovement's code.
int RunAiImprovementOnSession(FitRun& run, std::string& log, std::string& undecided);
