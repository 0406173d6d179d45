#pragma once
// The differential correction of one deep encounter: an arc of at most a day
// over which the nominal orbit came where the Earth pulls harder than the Sun
// (kDeepEncounterAu).

struct FitState;
struct IntegrationContext;
struct IntegrationState;

// Whether the improvement this state belongs to fits one deep encounter.
bool DeepEncounterFit(const IntegrationContext& context, const FitState& fit, const IntegrationState* state);

// Applies `fraction` of the engine's last correction of the six elements as
// the change of the heliocentric state at the epoch that it stands for, and
// puts the elements of the changed state in the block (A1-A3 untouched).
// False, with nothing changed, when the fit is no deep encounter, an element
// is held, or a state cannot be had.
// With the engine's m_bStateCorrection, m_dLastCorrection[0..5] is itself
// the change of the state, and it is applied whatever the fit is now.
bool ApplyCorrectionAsStateChange(const IntegrationContext& context, const FitState& fit, IntegrationState* state,
                                  double fraction);

// Whether the coming step of the improvement takes its partials against the
// heliocentric state at the epoch: a deep encounter with all six elements
// solved and their six varied orbits integrated.
bool WantsStatePartials(const IntegrationContext& context, const FitState& fit, const IntegrationState* state);

// The varied orbits of such partials start in StartVariedOrbitsFromState
// (engine/integrator/varied_state_start.h).

// The elements T, peri, node, incl, q, e of the state at the epoch of the
// block's elements changed by fraction × dx. False when a state or an element
// cannot be had.
bool StateChangedElements(const IntegrationState* state, const double dx[6], double fraction, double out[6]);

// Turns the first six unknowns of the m normal equations N (rows of
// `stride` doubles, right-hand side in column m) from the state at the
// epoch into the elements of the block: N becomes BᵀNB with B the
// derivative of the state by the elements (central differences over the
// variation amounts). False, with N unchanged, when a state cannot be had.
bool NormalEquationsToElements(const IntegrationState* state, int m, double* N, int stride);
