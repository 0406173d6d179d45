#pragma once
// The improvement epoch's steps (engine/improvement_epoch.h) on the
// orbit-determination view: its Epoch fields and calculation log, with the
// options read from its controls now; and how the fields' texts read as the
// numbers a run's options hold.
#include <string>

#include "engine/fit_run.h"

struct IntegrationState;
class CDetermination;

// How the three Epoch fields read. Each is a decimal number at the start of
// its text, blanks (the full-width space too) trimmed at both ends and what
// follows the number ignored ("1.5日" reads 1.5); a field is empty when only
// blanks remain, and unreadable when text remains that begins with no number.
EpochFieldValues ReadImprovementEpochFields(const std::string& year, const std::string& month, const std::string& day);
// The epoch (JD TT) of the three field texts; 0 when they name no date
// (a field empty or unreadable).
double EpochOfFieldTexts(const std::string& year, const std::string& month, const std::string& day);

// RoundFieldEpoch on the view's engine; the line goes to the view's calculation log.
void RoundFieldEpoch(CDetermination* view, double jdTT);
// CheckEpochFieldRange on a run of the view.
void CheckEpochFieldRange(CDetermination* view, IntegrationState* state);
// The three texts of the Epoch fields for jdTT: year "%d", month "%d", day "%.1f".
void EpochFieldTexts(double jdTT, std::string& year, std::string& month, std::string& day);
// Writes jdTT into the view's Epoch fields (EpochFieldTexts).
void WriteEpochFields(CDetermination* view, double jdTT);
