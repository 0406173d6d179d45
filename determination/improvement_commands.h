#pragma once
// The orbit-determination view's improvement commands: thin wrappers that
// take the view's busy guard, read the fit's options from its controls, run
// the engine's procedure and write the result controls and the logs. The
// procedures themselves (engine/) take plain inputs and report through the
// view as their observer.
#include <string>

class CDetermination;

// The result pane's copy of a failed step's engine message: its lines broken
// to the pane's width (the engine's message and the logs keep them whole).
std::string StepFailurePaneText(const std::string& message);

// Command 1062 "手動(&I)". Nothing without observations. In developer mode
// with Shift held or Caps Lock on it runs the distance scan instead. Ignored
// while EngineBusy; otherwise one step under the busy guard (with
// perturbations: up to twelve calls while the step asks to be redone).
void OnManualImprove(CDetermination& view);

// Command 1080 "自動(&A)". Nothing without observations or while EngineBusy.
// Holds the busy guard for the whole run, so that the cancel dialog (opened
// at once) stops a step inside it and no other command starts engine work
// between the steps. Repeats steps until cancel (end block "(中止)"), a
// failure ("(エラー)", the message in the result edit) or, with check box
// 1109 "自動停止", a mean residual below the value of the last stop
// ("(自動停止)"). Leaves the cancel flag 0.
void OnAutoImprove(CDetermination& view);

// Command 1062 with developer mode and Shift or Caps Lock: the whole distance
// scan. A refusal is a warning; otherwise the heading and the grid's rows go
// to the calculation log (the rows shown while they grow) under the busy
// guard, with an operation-log block at start and end.
void RunDistanceScan(CDetermination& view);

// Command 1243 "AI軌道改良(&A)" (developer mode): the AI improvement.
// Nothing at all without observations, while EngineBusy, or in calculation
// state 0 or 7. Otherwise the run holds the busy guard from start to end (no
// other command starts engine work on the view meanwhile). Interactively the
// cancel dialog opens at once (waited for at most two seconds); in batch mode
// (messages collected) none opens and the caller stops the run through the
// engine's cancel flag. The progress log is shown live after the
// calculation log and kept in it afterwards.
//
// The final code (RunAiImprovement's) goes to view.m_nAiResult.
// Interactively a finished run shows its result in edit 1000; a failed one
// says so there and leaves the calculation-log tab in front.
void OnAiImprove(CDetermination& view);

// Single click on row nItem of the observation list (-1 outside any row).
// Toggles the row's pick; the third pick runs DetermineInitialOrbit and, on
// success, shows the elements, proposes the Epoch (the 40-day grid point
// after the middle pick), fills the residuals, resets the non-gravitational
// parameters and writes the operation-log block. *pResult = 0.
void OnObsListClick(CDetermination& view, int nItem, long* pResult);
