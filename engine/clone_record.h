#pragma once
// One orbit of the ranging and of the NEOCP scan's clones: the elements at
// their epoch with the weight and residual it was sampled with, taken from
// the engine and put back into an integration state.
struct IntegrationContext;
struct IntegrationState;

struct CloneRecord {
  double epoch;
  double T, q, e, peri, node, incl;
  double A1, A2, A3;
  double weight;
  int plausible;
  double rms;
  double range;
};

// The engine's orbit at its state epoch, weight 1, plausible, no residual.
void NominalCloneFromEngine(const IntegrationContext* engine, CloneRecord& rec);
// The record's elements into the state at its epoch, with a, n and M of an
// ellipse up to e 0.97 (-1 beyond).
void ApplyCloneElements(const CloneRecord& rec, IntegrationState* state);
