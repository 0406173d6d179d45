#pragma once
// The improvement epoch's steps (engine/improvement_epoch.h) on the
// orbit-determination view: its Epoch fields and calculation log, with the
// options read from its controls now.
struct IntegrationState;
class CDetermination;

// RoundFieldEpoch on the view's engine; the line goes to the view's calculation log.
void RoundFieldEpoch(CDetermination* view, double jdTT);
// CheckEpochFieldRange on a run of the view.
void CheckEpochFieldRange(CDetermination* view, IntegrationState* state);
// Writes jdTT into the view's Epoch fields: year "%d", month "%d", day "%.1f".
void WriteEpochFields(CDetermination* view, double jdTT);
