#pragma once
// The start of the varied orbits of a pass whose partials are taken against
// the heliocentric state at the epoch (a deep encounter's fit): each starts
// from the nominal orbit's state stepped in one coordinate.

struct IntegrationContext;
struct IntegrationState;

// With the pass request's m_bStatePartials, puts the nominal orbit's start
// state, stepped in coordinate k - 1 (x, y, z, vx, vy, vz) by its m_dStateStepScale
// times its relative step, in varied body k = 1..6 of a run over the
// observations, and the steps really taken in the engine's m_dStateStep.
void StartVariedOrbitsFromState(IntegrationContext* engine, IntegrationState* state);
