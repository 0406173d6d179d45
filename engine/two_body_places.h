#pragma once
// The places of the two-body correction's orbits (the nominal one and the
// varied ones) at its observations, with light time, several observations
// at a time.
#include "astro/two_body.h"

struct ObservationRecord;

inline constexpr int kTwoBodyOrbitsMax = 7;
// Observations whose places are computed side by side.
inline constexpr int kTwoBodyPlacesBlock = 4;

// Heliocentric and observer-centred positions (AU, J2000 equatorial) of
// orbits 0..count-1 at one observation.
struct TwoBodyPlaces {
  double helio[kTwoBodyOrbitsMax][3];
  double geo[kTwoBodyOrbitsMax][3];
};

// The places of orbits 0..count-1 at observation j, light time iterated
// (the light distance carries over from orbit to orbit). nominal: T, peri,
// node, incl, q, e; variations the same order. 0, or -1 when a solver fails.
int TwoBodyOrbitPositions(int j, int count, const double nominal[6], const double variations[6],
                          const TrialOrbitVectors& P, const TrialOrbitVectors& Q, const ObservationRecord* obs,
                          TwoBodyPlaces& places);

// The same at observations first..first+n-1 (n at most
// kTwoBodyPlacesBlock), orbits 0..counts[k]-1 at the k-th; status[k] 0 or
// -1. Each observation's numbers are those of its own call above, to the
// bit: the blocks' solutions of Kepler's equation (Newton's method, each
// step waiting on the one before) overlap in the processor.
void TwoBodyOrbitPositionsOfBlock(int first, int n, const int counts[], const double nominal[6],
                                  const double variations[6], const TrialOrbitVectors& P, const TrialOrbitVectors& Q,
                                  const ObservationRecord* obs, TwoBodyPlaces places[], int status[]);
