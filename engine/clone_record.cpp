/*
 * Copies orbits between the engine's element block and CloneRecord. NominalCloneFromEngine reads
 * one out with a default weight and marks. ApplyCloneElements writes one back, deriving a, n and M
 * for ellipses.
 */
#include "engine/clone_record.h"

#include <cmath>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/integration_state.h"

namespace {

// Into (0, 2π].
double IntoFullTurn(double x) {
  double f = x / kTwoPi;
  f -= std::floor(f);
  const double r = f * kTwoPi;
  // x = -π/2 gives f = 0.75 and 3π/2; x = 0 gives 0, which becomes 2π.
  return r <= 0.0 ? r + kTwoPi : r;
}

}  // namespace

void NominalCloneFromEngine(const IntegrationContext* engine, CloneRecord& rec) {
  const ElementBlock& el = engine->m_state.m_el;
  rec = CloneRecord{};
  rec.epoch = engine->m_state.m_dEpoch;
  rec.T = el.m_dT;
  rec.q = el.m_dQ;
  rec.e = el.m_dE;
  rec.peri = el.m_dPeri;
  rec.node = el.m_dNode;
  rec.incl = el.m_dIncl;
  rec.A1 = el.m_dA1;
  rec.A2 = el.m_dA2;
  rec.A3 = el.m_dA3;
  rec.weight = 1.0;
  rec.plausible = 1;
  rec.rms = -1.0;
  rec.range = 0.0;
}

void ApplyCloneElements(const CloneRecord& rec, IntegrationState* state) {
  ElementBlock& el = state->m_el;
  state->m_dEpoch = el.m_dEpoch = rec.epoch;
  el.m_dT = rec.T;
  el.m_dQ = rec.q;
  el.m_dE = rec.e;
  el.m_dPeri = rec.peri;
  el.m_dNode = rec.node;
  el.m_dIncl = rec.incl;
  el.m_dA1 = rec.A1;
  el.m_dA2 = rec.A2;
  el.m_dA3 = rec.A3;
  // a = q/(1-e): q 1 and e 0.5 give a 2 AU and n = k/2^1.5 per day. Above e 0.97 all three are set
  // to -1.
  if (rec.e <= 0.97) {
    el.m_dA = rec.q / (1.0 - rec.e);
    el.m_dN = kGaussK / std::pow(el.m_dA, 1.5);
    el.m_dM = IntoFullTurn((rec.epoch - rec.T) * el.m_dN);
  } else {
    el.m_dA = el.m_dN = el.m_dM = -1.0;
  }
}
