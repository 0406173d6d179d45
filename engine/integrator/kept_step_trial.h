#pragma once
// One nominal-orbit trial run of an improvement call as the engine keeps it
// for the next call (engine/step_trial_memo.h takes and keeps them).
#include <array>
#include <string>

#include "data/run_notes.h"
#include "engine/integrator/integration_state.h"

inline constexpr int kStepTrialInputs = 13 + 2 * kPerturbers + 3;

struct KeptStepTrial {
  // The elements and epoch of the run, its direction, end and step, the
  // perturbers' masses, then the force-model flags and the planetary file's
  // generation.
  std::array<double, kStepTrialInputs> inputs{};
  int level = 0;                    // what the trial gave
  RunReport runReport;              // what it left in the engine: its notes
  CollisionReport collisions;       // and its collisions
};
