#pragma once
// The varied orbits of the last improvement pass in each direction, kept for
// the next pass: a step redone after the variation amounts were re-calibrated
// keeps the elements and most amounts, and those varied orbits would start
// from the same state, bit for bit, and give the same residuals again. The
// next pass integrates only the orbits it does not know and fills in the
// known ones' residuals and Earth minima.
//
// A kept orbit is taken only when everything its path and residuals depend on
// is equal bit for bit: its whole start-up window (which holds its initial
// state, its non-gravitational amount and the jointly iterated start-up), the
// pass's epoch, step and observation range, the nominal elements the activity
// law reads, the force model, the perturbers' masses, the planetary file, and
// every observation record of the range but for what the pass writes.
#include "engine/integrator/pass_range.h"

struct IntegrationContext;
struct IntegrationState;
class RunSink;

// After the start-up of an improvement pass with varied orbits (whole body
// range, with an output array, not inside a parallel run): loop (the
// drivers' IntegratePassLoop, serial or parallel) over the orbits not kept,
// the kept ones filled in, and this pass kept for the next. Without
// m_bReuseWork, with asteroids, or out of such a pass it is loop alone.
// The engine holds the memory (IntegrationContext::m_pVariedMemo).
int IntegrateReusing(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state,
                     PassLoop loop);
