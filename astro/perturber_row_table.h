#pragma once
// Rows of the major perturbers (Mercury to Pluto and the Moon, no asteroids)
// that an improvement has computed, kept by integration step: the trial run,
// the passes and the next call of an improvement integrate on the same grid
// of times (epoch + n h) and would otherwise evaluate every planetary record
// again. A row is handed out only for the very time it was computed at, so
// the rows are those JplBodiesForIntegrator gives, bit for bit. Threads may
// ask at once when each passes a JplScratch of its own: the table is locked
// only to look a row up and to keep it, never while a row is computed.
#include <memory>
#include <mutex>
#include <vector>

struct JplScratch;

class PerturberRowTable {
public:
  // Rows are kept in blocks of 1024 rows (about 250 kB each). Each
  // direction of a grid always gets its first 64 blocks; blocks beyond them
  // come from one budget of maxExtraBlocks over all grids, given back when a
  // grid gives way: a long arc at a short step (Icarus at a sixteenth of a
  // day) reaches far from its epoch in one direction, where the first grid
  // to ask should not take every other grid's room.
  static constexpr int kDefaultMaxExtraBlocks = 512;  // about 130 MB
  explicit PerturberRowTable(int maxExtraBlocks = kDefaultMaxExtraBlocks);

  // The rows of JplBodiesForIntegrator(t0, step, count, "111111111100000",
  // rows, 0) for a run on the grid epoch + n |gridStep|: the same times,
  // values and codes (the five asteroid triples of each row are left as they
  // were). A single step's row asks with step 0 and the run's step as
  // gridStep. Rows not in the table are computed with scratch (null: the
  // planetary reader's own record buffer, for one thread at a time).
  int Rows(double epoch, double gridStep, double t0, double step, int count, double* rows,
           JplScratch* scratch = nullptr);

  // Whether the row of time t on the grid (epoch, |gridStep|) is kept.
  bool Holds(double epoch, double gridStep, double t);

  // Forgets every row.
  void Clear();

  // Rows handed out from the table rather than computed, since construction.
  long long Served() {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
  }

private:
  // The rows of one grid (epoch, |step|): slot n ≥ 0 in ahead, n < 0 in
  // behind at -n - 1, in blocks of slots allocated as the runs reach them (a
  // growing vector would copy every row it holds at each growth).
  struct Grid {
    double epoch = 0.0, step = 0.0;
    std::vector<std::unique_ptr<double[]>> ahead, behind;
  };
  Grid& GridOf(double epoch, double step);
  // The slot of step n, or null beyond the table's size or budget.
  double* Slot(Grid& grid, long long n);
  // The slot of step n on the grid (epoch, step) if one is there: nothing
  // allocated, no grid made or moved.
  const double* FindSlot(double epoch, double step, long long n) const;
  static int ExtraBlocksOf(const Grid& grid);

  // The row of step n kept for time t, copied into row; false when none.
  bool Lookup(double epoch, double h, long long n, double t, double* row);
  // Keeps row as the row of step n at time t, when the table has room.
  void Keep(double epoch, double h, long long n, double t, const double* row);

  std::mutex mutex_;         // guards the members below
  std::vector<Grid> grids_;  // most recently used first
  long long generation_ = -1;
  long long served_ = 0;
  const int maxExtraBlocks_;
  int extraBlocks_ = 0;  // allocated beyond the first 64 of their direction, over all grids
};
