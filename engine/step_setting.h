#pragma once
// The integration step a run takes from the step combo box's text.
#include <string>

struct IntegrationState;

// The days of a step-combo text: one of the 18 steps, a number (its
// absolute value); 0, the automatic step, for "自動" and for an empty or
// unreadable text, which names no step.
double StepDaysOfText(const std::string& text);

// A step of days (0: the automatic step) into the state. Returns 0.
int ApplyStepDays(double days, IntegrationState* state);
// The step of a step-combo text into the state (StepDaysOfText). Returns 0.
int ApplyStepText(const std::string& text, IntegrationState* state);
