#pragma once
// The settings a headless view's batch fits run with, as one value: what the
// window's first update leaves on the view's form and engine. A batch builds
// its view from it instead of setting the form's controls one by one.
#include <string>

#include "data/step_texts.h"
#include "determination/det_settings.h"

class CDeterminationDisplay;

struct BatchFitOptions {
  int epochFromField = 0;             // the epoch of the Epoch fields is used (developer mode)
  RejectThresholds reject;            // the thresholds as stored
  int signature = 1;                  // "計算者署名"
  int perturbations = 1;              // "摂動計算あり"
  int autoStop = 1;                   // "自動停止", with no stop residual yet
  std::string step = kStepAutomatic;  // the step combo box's text
  int perturberSet = 0;               // the perturber-set selection (the engine's asteroid set)
};

// The view's engine and form as the options give them; the engine's
// calculation state 0.
void ApplyBatchFitOptions(CDeterminationDisplay& view, const BatchFitOptions& options);
