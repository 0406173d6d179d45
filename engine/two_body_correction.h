#pragma once
// One least-squares correction step of the six elements (five with the
// eccentricity fixed) in pure two-body motion about the Sun, for the
// improvement without perturbations. Partial derivatives by finite
// differences: orbit 0 is the nominal orbit, orbit i = 1..6 has element
// i - 1 (T, peri, node, incl, q, e) increased by its variation amount; each
// keeps its own P and Q vectors (TrialOrbitVectors columns).
#include "astro/two_body.h"
#include "engine/two_body_places.h"

class DetClass;
struct FitRun;
struct ObservationRecord;

// One step on the engine's ElementBlock: residuals of every observation
// (of the varied orbits only at the usable ones, unless m_bReuseWork is 0),
// the weighted normal equations of the usable ones (variation amounts cut
// so that no varied orbit moves an observation by more than 30"), a
// correction limited to a possible orbit, the element epoch moved to the
// 40-day grid point at or before the first observation, the covariance.
// 0 done; -1 failure with the reason in det->m_strError (the elements stay
// as they were); -9 cancelled. On the run's observation set and engine: the
// fixed e is the run's option, the emptied approach list goes to its
// observer.
int DifferentialCorrection(FitRun& run);

// The residuals of the engine's orbit itself in pure two-body motion at every
// observation, and their statistics (used count, mean and signed mean,
// weighted sums), as a step measures the orbit it starts from; nothing is
// corrected and the epoch, the variation amounts and the covariance stay.
// For a two-body solution taken back from a file. 0 done; -1 a solver
// failed or no observation is usable (the reason in det->m_strError); -9
// cancelled.
int TwoBodyResidualsOfOrbit(FitRun& run);

// Residuals of the orbits at observation j from their places: orbit 0 into
// the record (residual pair, heliocentric and observer distances), orbit
// i >= 1 into buffer[20 j + i - 1] (Δα cos δ) and buffer[20 j + i + 9] (Δδ).
void TwoBodyResiduals(int j, int count, const TwoBodyPlaces& places, ObservationRecord* obs, double* buffer);
