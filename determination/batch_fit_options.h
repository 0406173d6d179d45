#pragma once
// The settings a batch's fits run with, as one value: what the window's
// first update leaves on the view's form and engine. A worker's session and
// batch record start from it and set no control.
#include <string>

#include "data/step_texts.h"
#include "determination/det_settings.h"

struct BatchFitOptions {
  int epochFromField = 0;             // the epoch of the Epoch fields is used (developer mode)
  RejectThresholds reject;            // the thresholds as stored
  int signature = 1;                  // "計算者署名"
  int perturbations = 1;              // "摂動計算あり"
  int autoStop = 1;                   // "自動停止", with no stop residual yet
  std::string step = kStepAutomatic;  // the step combo box's text
};
