#pragma once
// The nominal-orbit trial runs of an improvement call, kept for the next
// call: a step that asked to be redone (the variation amounts re-calibrated,
// say) leaves the elements as they were, and its trials would give the same
// deepest level and texts again. A kept trial is taken only for inputs equal
// bit for bit.
#include <string>
#include <vector>

#include "engine/integrator/kept_step_trial.h"

class OrbitSession;

// A trial of base with direction, end and |absStep| as StepTrialRun runs it,
// taken from the last call's trials when one had the same inputs (the
// engine's run notes and collisions as that trial left them), else run
// and kept for the next call; report: the trial's run report as its lines.
// Trials are kept only with m_bReuseWork, without asteroids and without
// non-gravitational forces; only those that succeeded. kept collects this
// call's trials; the caller hands them to the engine when its trials are done.
int KeptStepTrialRun(OrbitSession& session, const IntegrationState& base, double direction, double end, double absStep,
                     int& level, std::string& report, std::vector<KeptStepTrial>& kept);
