#pragma once
// Rows of the major perturbers (Mercury to Pluto and the Moon, no asteroids)
// that an improvement has computed, kept by integration step: the trial run,
// the passes and the next call of an improvement integrate on the same grid
// of times (epoch + n h) and would otherwise evaluate every planetary record
// again. A row is handed out only for the very time it was computed at, so
// the rows are those JplBodiesForIntegrator gives, bit for bit. Threads may
// ask at once when each passes a JplScratch of its own: the table is locked
// only to look a row up and to keep it, never while a row is computed.
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "astro/perturber_positions.h"
#include "platform/large_buffer.h"

struct JplScratch;

class PerturberRowTable {
public:
  // Rows are kept in blocks of 1024 rows (about 250 kB each). Each
  // direction of a grid always gets its first 64 blocks; blocks beyond them
  // come from one budget of maxExtraBlocks over all grids, given back when a
  // grid gives way: a long arc at a short step (Icarus at a sixteenth of a
  // day) reaches far from its epoch in one direction, where the first grid
  // to ask should not take every other grid's room. The blocks' memory
  // stays with the table until it goes: a block given back serves the next
  // grids, so the table holds no more than the most blocks in use at once.
  static constexpr int kDefaultMaxExtraBlocks = 512;  // about 130 MB
  explicit PerturberRowTable(int maxExtraBlocks = kDefaultMaxExtraBlocks);

  // The rows of JplBodiesForIntegrator(t0, step, count, "111111111100000",
  // rows, 0) for a run on the grid epoch + n |gridStep|: the same times,
  // values and codes (the five asteroid triples of each row are left as they
  // were). A single step's row asks with step 0 and the run's step as
  // gridStep. Rows not in the table are computed with scratch (null: the
  // planetary reader's own record buffer, for one thread at a time).
  // passes: the rows are a fixed-step pass's, whose grid the next passes
  // (of this call and the next) take again; it stays while other grids come
  // and go (the trial runs restart on a new grid at every change of step,
  // and pushed the passes' grid out at every call).
  int Rows(double epoch, double gridStep, double t0, double step, int count, double* rows,
           JplScratch* scratch = nullptr, bool passes = false);

  // The row of a single step at time t, as Rows(epoch, gridStep, t, 0, 1,
  // row, scratch, passes) gives it but coordinate-major (the x of the ten
  // bodies, then their y, then their z: kMajorBodies each), handed to
  // take(row) where it is kept, not copied first (take runs with the table
  // locked: it copies the row and nothing more). 0, or the reader's code.
  static constexpr int kMajorBodies = 10;
  template <class Take>
  int StepRow(double epoch, double gridStep, double t, JplScratch* scratch, bool passes, Take&& take);

  // Whether the row of time t on the grid (epoch, |gridStep|) is kept.
  bool Holds(double epoch, double gridStep, double t);

  // Forgets every row.
  void Clear();

  // Rows handed out from the table rather than computed, since construction.
  long long Served() {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
  }
  // Blocks of 1024 rows the table has taken memory for, since construction.
  int BlocksHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocksCut_;
  }

private:
  static constexpr int kMajorCoordinates = 3 * kMajorBodies;
  // Time, then the coordinates as StepRow hands them: a step takes each
  // coordinate's ten values as one copy, where the triples were thirty
  // loads of their own.
  static constexpr int kSlotDoubles = 1 + kMajorCoordinates;
  static constexpr long long kMaxSlots = 1 << 22;  // per direction of a grid: bounds the block index only
  static constexpr long long kBlockSlots = 1 << 10;           // slots allocated together (about 250 kB)

  // Slots of 1024 steps. Only the slots written since the block joined its
  // grid are read: a block comes to a grid with its marks cleared (128
  // bytes), not its 250 kB, and blocks of grids that gave way serve the
  // next grids (a trial run takes a new grid at each change of step: filling
  // a fresh block for each was a sixth of Apollo's run).
  struct Block {
    uint64_t written[kBlockSlots / 64];
    double slots[kBlockSlots * kSlotDoubles];
  };
  // The rows of one grid (epoch, |step|): slot n ≥ 0 in ahead, n < 0 in
  // behind at -n - 1, in blocks of slots taken as the runs reach them (a
  // growing vector would copy every row it holds at each growth).
  struct Grid {
    double epoch = 0.0, step = 0.0;
    bool passes = false;  // the grid of the latest fixed-step pass
    std::vector<Block*> ahead, behind;  // in the table's chunks
  };
  // Blocks are cut from large buffers of eight after the first: a pass at a
  // short step fills hundreds of them (Apollo's passes at 3 hours, 286),
  // and the first touch of each 4 kB page was a fault of the kernel's. The
  // first block is a chunk of its own, of plain pages: a short arc's runs
  // fill some tens of its rows.
  static constexpr int kChunkBlocks = static_cast<int>(LargeBuffer::kAlignment / sizeof(Block));
  // A block not in use, from the spare ones or a chunk; null when refused.
  Block* NewBlock();
  // Whether every time of other's grid is a time of grid's.
  static bool OnGridOf(const Grid& grid, const Grid& other);
  // The grids whose times all lie on the passes' new grid give their blocks
  // back: the passes keep those rows themselves and serve the other runs
  // from them, and 2009 FD's passes at 22.5 minutes, kept beside the last
  // call's at 45, held half as much again.
  void ReleaseGridsOnPasses();
  Grid& GridOf(double epoch, double step, bool passes);
  // The slot of step n, marked written, or null beyond the table's size or budget.
  double* TakeSlot(Grid& grid, long long n);
  // The grid's slot of step n if it was written for time t, else null.
  static const double* KeptSlot(const Grid& grid, long long n, double t);
  // KeptSlot on the grid (epoch, step): nothing taken, no grid made or moved.
  const double* FindSlot(double epoch, double step, long long n, double t) const;
  static int ExtraBlocksOf(const Grid& grid);
  // Gives the grid's blocks back to the spare ones and to the budget.
  void Release(Grid& grid);
  static bool ReaderOpen();
  // The step n of time t on the grid of |step| h, false when no slot can hold it.
  static bool StepOf(double epoch, double h, double t, long long& n) {
    if (!(h > 0.0) || !std::isfinite(epoch)) return false;
    // Rounded half to even, as nearbyint rounds: adding and taking away
    // 1.5 * 2^52 leaves a number below 2^51 rounded to a whole one, without
    // the library call this made at every step. Larger ones are refused
    // below as they are.
    const double q = (t - epoch) / h;
    const double steps = std::fabs(q) < 0x1p51 ? (q + 0x1.8p52) - 0x1.8p52 : q;
    if (!(std::fabs(steps) < static_cast<double>(kMaxSlots))) return false;
    n = static_cast<long long>(steps);
    return true;
  }
  // The slot of step n kept for time t, with the mutex held; null when none.
  const double* Lookup(double epoch, double h, long long n, double t, bool passes);
  // Keeps row as the row of step n at time t, when the table has room.
  void Keep(double epoch, double h, long long n, double t, const double* row, bool passes);
  // The ten bodies' triples of a row, coordinate by coordinate, and back.
  static void CoordinateMajor(const double* triples, double* major) {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < kMajorBodies; ++i) major[c * kMajorBodies + i] = triples[i * 3 + c];
  }
  static void Triples(const double* major, double* triples) {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < kMajorBodies; ++i) triples[i * 3 + c] = major[c * kMajorBodies + i];
  }
  // Computes the one row of time t into row and keeps it.
  int ComputeAndKeep(double epoch, double h, bool kept, long long n, double t, double* row, JplScratch* scratch,
                     bool passes);

  std::mutex mutex_;         // guards the members below
  std::vector<Grid> grids_;  // most recently used first
  std::vector<LargeBuffer> chunks_;    // every block's memory
  int chunkBlocks_ = 0;                // blocks the last chunk holds
  int chunkBlocksUsed_ = 0;            // blocks cut from the last chunk
  int blocksCut_ = 0;                  // from all chunks
  std::vector<Block*> spare_;          // blocks of grids that gave way
  long long generation_ = -1;
  long long served_ = 0;
  const int maxExtraBlocks_;
  int extraBlocks_ = 0;  // taken beyond the first 64 of their direction, over all grids
};

template <class Take>
int PerturberRowTable::StepRow(double epoch, double gridStep, double t, JplScratch* scratch, bool passes,
                               Take&& take) {
  if (!ReaderOpen()) return -5;
  const double h = gridStep < 0.0 ? -gridStep : gridStep;
  long long n = 0;
  const bool kept = StepOf(epoch, h, t, n);
  if (kept) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const double* slot = Lookup(epoch, h, n, t, passes)) {
      take(slot + 1);
      return 0;
    }
  }
  double row[kPerturberRowCoordinates], major[kMajorCoordinates];
  const int r = ComputeAndKeep(epoch, h, kept, n, t, row, scratch, passes);
  if (r != 0) return r;
  CoordinateMajor(row, major);
  take(static_cast<const double*>(major));
  return 0;
}
