#include "astro/perturber_row_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"

namespace {

constexpr int kMajorCoordinates = 30;                // ten triples
constexpr int kSlotDoubles = 1 + kMajorCoordinates;  // time, then the triples
constexpr long long kMaxSlots = 1 << 22;             // per direction of a grid: bounds the block index only
constexpr long long kBlockSlots = 1 << 10;           // slots allocated together (about 250 kB)
constexpr size_t kSideBlocks = 64;                   // blocks each direction of a grid always gets (about 16 MB)
constexpr size_t kMaxGrids = 4;                      // the passes' grid, a trial run's, a restart's
constexpr const char* kMajorMask = "111111111100000";

}  // namespace

PerturberRowTable::PerturberRowTable(int maxExtraBlocks) : maxExtraBlocks_(maxExtraBlocks) {}

void PerturberRowTable::Clear() {
  grids_.clear();
  extraBlocks_ = 0;
}

int PerturberRowTable::ExtraBlocksOf(const Grid& grid) {
  int n = 0;
  for (const auto* side : {&grid.ahead, &grid.behind})
    for (size_t b = kSideBlocks; b < side->size(); ++b) n += (*side)[b] ? 1 : 0;
  return n;
}

PerturberRowTable::Grid& PerturberRowTable::GridOf(double epoch, double step) {
  for (size_t i = 0; i < grids_.size(); ++i)
    if (grids_[i].epoch == epoch && grids_[i].step == step) {
      std::rotate(grids_.begin(), grids_.begin() + static_cast<long>(i), grids_.begin() + static_cast<long>(i) + 1);
      return grids_.front();
    }
  if (grids_.size() >= kMaxGrids) {
    extraBlocks_ -= ExtraBlocksOf(grids_.back());
    grids_.pop_back();
  }
  grids_.insert(grids_.begin(), Grid{epoch, step, {}, {}});
  return grids_.front();
}

double* PerturberRowTable::Slot(Grid& grid, long long n) {
  auto& side = n >= 0 ? grid.ahead : grid.behind;
  const long long i = n >= 0 ? n : -n - 1;
  if (i >= kMaxSlots) return nullptr;
  const size_t block = static_cast<size_t>(i / kBlockSlots);
  if (side.size() <= block) side.resize(block + 1);
  if (!side[block]) {
    const bool extra = block >= kSideBlocks;
    if (extra && extraBlocks_ >= maxExtraBlocks_) return nullptr;  // the row is computed, just not kept
    constexpr size_t kBlockDoubles = static_cast<size_t>(kBlockSlots) * kSlotDoubles;
    side[block].reset(new (std::nothrow) double[kBlockDoubles]);
    if (!side[block]) return nullptr;
    extraBlocks_ += extra ? 1 : 0;
    // Slots not yet computed hold a time that equals no time.
    std::fill(side[block].get(), side[block].get() + kBlockDoubles, std::numeric_limits<double>::quiet_NaN());
  }
  return side[block].get() + static_cast<size_t>(i % kBlockSlots) * kSlotDoubles;
}

bool PerturberRowTable::Lookup(double epoch, double h, long long n, double t, double* row) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation_ != JplReaderGeneration()) {
    Clear();
    generation_ = JplReaderGeneration();
  }
  const double* slot = Slot(GridOf(epoch, h), n);
  if (!slot || slot[0] != t) return false;
  std::copy(slot + 1, slot + kSlotDoubles, row);
  ++served_;
  return true;
}

bool PerturberRowTable::Holds(double epoch, double gridStep, double t) {
  const double h = std::fabs(gridStep);
  if (!(h > 0.0) || !std::isfinite(epoch)) return false;
  const double n = std::nearbyint((t - epoch) / h);
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation_ != JplReaderGeneration() || !(std::fabs(n) < static_cast<double>(kMaxSlots))) return false;
  const double* slot = FindSlot(epoch, h, static_cast<long long>(n));
  return slot && slot[0] == t;
}

const double* PerturberRowTable::FindSlot(double epoch, double step, long long n) const {
  const long long i = n >= 0 ? n : -n - 1;
  for (const Grid& grid : grids_) {
    if (grid.epoch != epoch || grid.step != step) continue;
    const auto& side = n >= 0 ? grid.ahead : grid.behind;
    const size_t block = static_cast<size_t>(i / kBlockSlots);
    if (i >= kMaxSlots || block >= side.size() || !side[block]) return nullptr;
    return side[block].get() + static_cast<size_t>(i % kBlockSlots) * kSlotDoubles;
  }
  return nullptr;
}

// The grid is found again: another thread may have replaced it meanwhile.
void PerturberRowTable::Keep(double epoch, double h, long long n, double t, const double* row) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation_ != JplReaderGeneration()) return;
  double* slot = Slot(GridOf(epoch, h), n);
  if (!slot) return;
  slot[0] = t;
  std::copy(row, row + kMajorCoordinates, slot + 1);
}

int PerturberRowTable::Rows(double epoch, double gridStep, double t0, double step, int count, double* rows,
                            JplScratch* scratch) {
  if (!g_pJplEph || !g_pJplEph->IsOpen()) return -5;
  const double h = std::fabs(gridStep);
  if (!(h > 0.0) || !std::isfinite(epoch))
    return JplBodiesForIntegratorWith(scratch, t0, step, count, kMajorMask, rows, 0);
  double t = t0;
  for (int i = 0; i < count; ++i, t += step) {
    double* row = rows + static_cast<long>(i) * kPerturberRowCoordinates;
    const double n = std::nearbyint((t - epoch) / h);
    const bool kept = std::fabs(n) < static_cast<double>(kMaxSlots);
    if (kept && Lookup(epoch, h, static_cast<long long>(n), t, row)) continue;
    const int r = JplBodiesForIntegratorWith(scratch, t, 0.0, 1, kMajorMask, row, 0);
    if (r != 0) return r;
    if (kept) Keep(epoch, h, static_cast<long long>(n), t, row);
  }
  return 0;
}
