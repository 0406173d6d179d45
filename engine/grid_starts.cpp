/*
 * Finds starting orbits for a short arc's improvement from the range grid. FindGridStarts measures
 * the span of the usable observations, builds the attributable and scans the grid over it.
 * BestSeparatedCells then takes the lowest-residual cells that lie apart in ln ρ. Each way the
 * search ends adds one line to the caller's log.
 */
#include "engine/grid_starts.h"

#include <algorithm>
#include <cmath>

#include "data/observation_record.h"
#include "engine/attributable.h"
#include "engine/fit_run.h"
#include "engine/observation_set.h"
#include "engine/orbit_session.h"
#include "engine/range_grid.h"
#include "platform/numbers.h"

namespace {

// The step in ln ρ of the grid's first pass.
const double kFirstPassCell = std::log(kRangeGridRhoMax / kRangeGridRhoMin) / kRangeGridFirstDistances;

}  // namespace

std::vector<GridStart> BestSeparatedCells(const RangeGrid& grid, int count, double maxResidual, double separation) {
  std::vector<int> order;
  for (int i = 0; i < grid.count; ++i)
    if (grid.samples[i].valid && grid.samples[i].rms <= maxResidual) order.push_back(i);
  // The stable sort keeps grid order among cells of equal residual, so a tie goes to the earlier
  // cell.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return grid.samples[a].rms < grid.samples[b].rms; });
  std::vector<GridStart> out;
  for (int i : order) {
    // A count of zero or less gives an empty list.
    if (static_cast<int>(out.size()) >= count) break;
    const RangeSample& s = grid.samples[i];
    // Example with separation 0.1: a taken ρ of 0.010 and a candidate of 0.0105 differ by |ln|
    // 0.049, so the candidate is skipped; a candidate of 0.012 differs by 0.182 and is taken.
    const bool apart = std::all_of(out.begin(), out.end(), [&](const GridStart& g) {
      return std::fabs(std::log(g.rho) - s.log_rho) >= separation;
    });
    if (apart) out.push_back({s.orbit, s.rho, s.rho_dot, s.rms});
  }
  return out;
}

std::vector<GridStart> FindGridStarts(FitRun& run, std::string& log) {
  const DetClass* det = run.session->Observations();
  int usable = 0;
  double first = 0, last = 0;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (!KnownAndNotByHand(o)) continue;
    // The first usable observation seeds both ends, so the span never starts from the 0 they were
    // set to. With no usable observation the span is 0, and the attributable decides.
    first = usable == 0 ? o.m_dJdTt : std::min(first, o.m_dJdTt);
    last = usable == 0 ? o.m_dJdTt : std::max(last, o.m_dJdTt);
    ++usable;
  }
  if (last - first > kGridStartMaxArcDays) {
    log += FormatC("  距離走査の格子: 観測期間が%.1f日あり、1夜の可観測量からの格子の軌道は合わないため使いません\r\n",
                   last - first);
    return {};
  }
  Attributable attributable{};
  int used = 0;
  double window = 0;
  char station[4] = {};
  if (!ComputeAttributable(det->m_pOrbObs, det->m_nObsCount, attributable, used, window, station)) {
    log += "  距離走査の格子: 可観測量(方向と角速度)を求められないため使いません\r\n";
    return {};
  }
  // The scan may use up the epoch request, so it is saved here and put back after the scan for the
  // improvement that follows.
  const EpochRequest request = run.options.epochRequest;
  RangeGrid grid;
  std::string passes;
  ScanRangeGrid(run, det, attributable, 0, nullptr, 0, usable, run.options.designation, nullptr, grid, passes,
                kGridStartCutResidual);
  run.options.epochRequest = request;
  // The separation is one first-pass grid step in ln ρ, so each start lies at least one cell from
  // the others.
  std::vector<GridStart> starts = BestSeparatedCells(grid, kGridStartsMax, kGridStartMaxResidual, kFirstPassCell);
  log += FormatC("  距離走査の格子(観測所 %s の%d観測の可観測量から、標本%d本): ", station, used, grid.count);
  if (starts.empty()) {
    log += FormatC("%.0f\"以内で合う標本がありません\r\n", kGridStartMaxResidual);
    return starts;
  }
  log += FormatC("距離の離れた良い標本%d本を出発点にします\r\n", static_cast<int>(starts.size()));
  return starts;
}
