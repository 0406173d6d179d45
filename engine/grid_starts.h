#pragma once
// Starting orbits for a short arc's automatic improvement from the ranging's
// grid of topocentric distances and range rates: the grid the NEOCP scan
// searches, measured on every usable observation, and a few of its best
// cells, each at a distance of its own.
#include <string>
#include <vector>

#include "engine/clone_record.h"

struct FitRun;
struct RangeGrid;

// A cell of the grid as a starting orbit: its orbit at the emission epoch,
// its distance (AU), range rate (AU/day) and mean residual (arcsec).
struct GridStart {
  CloneRecord orbit;
  double rho, rhoDot, rms;
};

inline constexpr int kGridStartsMax = 3;
// The grid is searched on arcs of up to two days: its cells are orbits
// through one night's attributable, which fit a longer arc's far ends
// poorly (2007 VV7's three days: the best cell 12.6" off; 2009 FD's month:
// none within 60"), while its near-Earth cells cost their integrations
// over the whole arc (2009 FD: 14 s for no start).
inline constexpr double kGridStartMaxArcDays = 2.0;
// A cell further off than this (arcsec) is no start worth refining.
inline constexpr double kGridStartMaxResidual = 60.0;
// Cells are measured only until they are sure to lie beyond this (arcsec):
// with the best cell within kGridStartMaxResidual, a cell beyond it widens
// no box of the passes from two observations on. The cells that pass close
// to the Earth, integrated in steps of seconds over the whole arc, are
// thousands of arcseconds off at their first observations (2023 QR6's two
// nights: nine tenths of the grid's time went to cells closer than
// 0.01 AU).
inline constexpr double kGridStartCutResidual = 200.0;

// The grid's valid cells by mean residual, best first, at most `count`,
// none above maxResidual, each at least `separation` in ln ρ from those
// taken before it: cells of one valley lie side by side, and only a start
// at another distance can lead to another minimum.
std::vector<GridStart> BestSeparatedCells(const RangeGrid& grid, int count, double maxResidual, double separation);

// The grid over the run's usable observations (the attributable of the
// ranging, its passes without a prior) and its best separated cells. The
// engine ends on the last cell measured and the run's epoch request as it
// was; the observations' rejections are untouched. Empty, with nothing
// measured, when the usable arc is longer than kGridStartMaxArcDays or the
// attributable cannot be had; empty when no cell is valid. A line for the
// log says what the grid found.
std::vector<GridStart> FindGridStarts(FitRun& run, std::string& log);
