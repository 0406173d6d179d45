#pragma once
// The engine's parts made ready: for a session's observations (the view's
// state after a load) and for one run (its state prepared with the fit's
// correction history cleared). Each function takes the parts it sets.
struct BusyState;
struct FitState;
struct IntegrationContext;
struct IntegrationState;
struct ObservationList;

// Non-gravitational forces off, model 0, covariance invalid, no cancel
// dialog, the runs on observations; allocates the zeroed perturber cache
// once. 0, or -1 when the cache cannot be allocated (the pointer stays null).
int ResetOrbitEngine(IntegrationContext& context, FitState& fit, BusyState& busy, ObservationList* observations);

// The integrator's state preparation (PrepareRunState) with the fit's
// correction history cleared: damping 1, no saved elements, the correction
// neither stopped nor damped nor reduced.
void SetupIntegrationState(IntegrationContext& context, FitState& fit, IntegrationState* state);
