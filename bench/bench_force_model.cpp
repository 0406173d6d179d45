// Force evaluations per second: 1, 2 and 10 orbits, with and without the five asteroid slots.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/integrator/force_model.h"
#include "engine/engine_parts.h"
#include "engine/run_preparation.h"

// range(0) is the number of orbits and range(1) the asteroid set; relativity and the Earth J2 term
// are switched on so that they are part of each evaluation.
static void BM_ComputeAccelerations(benchmark::State& st)
{
  const int bodies = static_cast<int>(st.range(0));
  EngineParts engine;
  engine.context.m_settings.m_nAsteroidSet = static_cast<int>(st.range(1));
  engine.context.m_settings.m_bRelativity = 1;
  engine.context.m_settings.m_bEarthJ2 = 1;
  auto state = std::make_unique<IntegrationState>();
  SetupIntegrationState(engine.context, engine.fit, state.get());
  // Fills slot 10 of the perturber positions with distinct nonzero vectors, so that no perturber
  // sits at the origin or on another.
  for (int i = 0; i < kPerturbers; ++i)
    for (int c = 0; c < 3; ++c)
      state->m_dPert[10][c][i] = (1.0 + i) * (c == 0 ? 1.0 : c == 1 ? -0.5 : 0.1);
  for (int j = 0; j < bodies; ++j)
    for (int c = 0; c < 3; ++c) {
      // Each orbit is offset by 1e-6 * j so that no two bodies share a position.
      state->Pos()[10][c][j] = (c == 0 ? 1.2 : 0.3) + 1e-6 * j;
      state->m_dVel[10][c][j] = 0.01;
    }
  double t = 2460000.5;
  for (auto _ : st) {
    ComputeAccelerations(&engine.context, state.get(), state->m_pszPerturberMask, bodies, 10, state->m_dMinusGM,
                         state->m_dAcc, t, state->Pos(), state->m_dPert);
    benchmark::DoNotOptimize(state->m_dAcc[10][0][0]);
    // The time moves on by 1e-3 each iteration, so each evaluation is made at a new epoch.
    t += 1e-3;
  }
  // One ComputeAccelerations call per iteration, so items per second is evaluations per second.
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ComputeAccelerations)->ArgNames({"orbits", "asteroidSet"})->Args({1, 0})->Args({1, 6})->Args({2, 0})->Args({2, 6})->Args({10, 0})->Args({10, 6});

BENCHMARK_MAIN();
