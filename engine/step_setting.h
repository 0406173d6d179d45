#pragma once
// The integration step a run takes from the step combo box's text.
#include <string>

struct IntegrationState;

// The step of a step-combo text into the state: one of the 18 steps, a
// number (its absolute value), else the automatic step. Returns 0.
int ApplyStepText(const std::string& text, IntegrationState* state);

// Whether the text takes the automatic step: "自動", and an empty or
// unreadable text, which names no step.
bool AutomaticStepText(const std::string& text);
