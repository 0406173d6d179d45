#pragma once
// The integration step a run takes (the step combo box's days, read by
// StepDaysOfText in data/step_texts.h).

struct IntegrationState;

// A step of days (0: the automatic step) into the state. Returns 0.
int ApplyStepDays(double days, IntegrationState* state);
