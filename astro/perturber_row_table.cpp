#include "astro/perturber_row_table.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "astro/jpl_eph.h"

namespace {

constexpr size_t kSideBlocks = 64;        // blocks each direction of a grid always gets (about 16 MB)
constexpr size_t kMaxGrids = 4;           // the passes' grid, a trial run's, a restart's
constexpr const char* kMajorMask = "111111111100000";

}  // namespace

PerturberRowTable::PerturberRowTable(int maxExtraBlocks) : maxExtraBlocks_(maxExtraBlocks) {}

void PerturberRowTable::Clear() {
  for (Grid& grid : grids_) Release(grid);
  grids_.clear();
  extraBlocks_ = 0;
}

int PerturberRowTable::ExtraBlocksOf(const Grid& grid) {
  int n = 0;
  for (const auto* side : {&grid.ahead, &grid.behind})
    for (size_t b = kSideBlocks; b < side->size(); ++b) n += (*side)[b] ? 1 : 0;
  return n;
}

void PerturberRowTable::Release(Grid& grid) {
  extraBlocks_ -= ExtraBlocksOf(grid);
  for (auto* side : {&grid.ahead, &grid.behind}) {
    for (Block* block : *side)
      if (block) spare_.push_back(block);
    side->clear();
  }
}

PerturberRowTable::Block* PerturberRowTable::NewBlock() {
  if (!spare_.empty()) {
    Block* block = spare_.back();
    spare_.pop_back();
    return block;
  }
  if (chunkBlocksUsed_ == chunkBlocks_) {
    // A short arc's run takes one block of plain pages, not 2 MB that the
    // kernel clears at the first touch.
    static_assert(sizeof(Block) <= LargeBuffer::kPlainBytes);
    const int blocks = blocksCut_ == 0 ? 1 : kChunkBlocks;
    LargeBuffer chunk(blocks == kChunkBlocks ? LargeBuffer::kAlignment : sizeof(Block) * static_cast<size_t>(blocks));
    if (!chunk.Data()) return nullptr;
    chunks_.push_back(std::move(chunk));
    chunkBlocks_ = blocks;
    chunkBlocksUsed_ = 0;
  }
  ++blocksCut_;
  return static_cast<Block*>(chunks_.back().Data()) + chunkBlocksUsed_++;
}

bool PerturberRowTable::OnGridOf(const Grid& grid, const Grid& other) {
  const double steps = other.step / grid.step, offset = (other.epoch - grid.epoch) / grid.step;
  return steps >= 1.0 && std::nearbyint(steps) == steps && std::nearbyint(offset) == offset;
}

void PerturberRowTable::ReleaseGridsOnPasses() {
  const Grid& passes = grids_.front();
  for (size_t i = grids_.size(); i-- > 1;)
    if (OnGridOf(passes, grids_[i])) {
      Release(grids_[i]);
      grids_.erase(grids_.begin() + static_cast<long>(i));
    }
}

PerturberRowTable::Grid& PerturberRowTable::GridOf(double epoch, double step, bool passes) {
  size_t i = 0;
  while (i < grids_.size() && !(grids_[i].epoch == epoch && grids_[i].step == step)) ++i;
  if (i < grids_.size()) {
    std::rotate(grids_.begin(), grids_.begin() + static_cast<long>(i), grids_.begin() + static_cast<long>(i) + 1);
  } else {
    if (grids_.size() >= kMaxGrids) {
      // The least recently used grid gives way, unless it is the passes'.
      size_t out = grids_.size() - 1;
      if (grids_[out].passes) --out;
      Release(grids_[out]);
      grids_.erase(grids_.begin() + static_cast<long>(out));
    }
    grids_.insert(grids_.begin(), Grid{epoch, step, false, {}, {}});
  }
  if (passes && !grids_.front().passes) {
    for (Grid& grid : grids_) grid.passes = &grid == &grids_.front();
    ReleaseGridsOnPasses();
  }
  return grids_.front();
}

double* PerturberRowTable::TakeSlot(Grid& grid, long long n) {
  auto& side = n >= 0 ? grid.ahead : grid.behind;
  const long long i = n >= 0 ? n : -n - 1;
  if (i >= kMaxSlots) return nullptr;
  const size_t block = static_cast<size_t>(i / kBlockSlots);
  if (side.size() <= block) side.resize(block + 1);
  if (!side[block]) {
    const bool extra = block >= kSideBlocks;
    if (extra && extraBlocks_ >= maxExtraBlocks_) return nullptr;  // the row is computed, just not kept
    side[block] = NewBlock();
    if (!side[block]) return nullptr;
    extraBlocks_ += extra ? 1 : 0;
    std::fill(std::begin(side[block]->written), std::end(side[block]->written), uint64_t{0});
  }
  const long long s = i % kBlockSlots;
  side[block]->written[s / 64] |= uint64_t{1} << (s % 64);
  return side[block]->slots + static_cast<size_t>(s) * kSlotDoubles;
}

const double* PerturberRowTable::KeptSlot(const Grid& grid, long long n, double t) {
  const auto& side = n >= 0 ? grid.ahead : grid.behind;
  const long long i = n >= 0 ? n : -n - 1;
  const size_t block = static_cast<size_t>(i / kBlockSlots);
  if (block >= side.size() || !side[block]) return nullptr;
  const long long s = i % kBlockSlots;
  const double* slot = side[block]->slots + static_cast<size_t>(s) * kSlotDoubles;
  const bool written = (side[block]->written[s / 64] >> (s % 64)) & 1u;
  return written && slot[0] == t ? slot : nullptr;
}

const double* PerturberRowTable::Lookup(double epoch, double h, long long n, double t, bool passes) {
  if (generation_ != JplReaderGeneration()) {
    Clear();
    generation_ = JplReaderGeneration();
  }
  // A run's next step nearly always asks the grid it asked last, which
  // GridOf would neither move nor mark: it is taken as it is.
  const bool front = !grids_.empty() && grids_.front().epoch == epoch && grids_.front().step == h &&
                     (!passes || grids_.front().passes);
  const Grid& grid = front ? grids_.front() : GridOf(epoch, h, passes);
  const double* slot = KeptSlot(grid, n, t);
  // A row depends on its time alone: one of another run's grid serves as
  // well when the time is on the passes' grid too. The trial runs restart
  // on a new grid at each change of step, at times that steps of powers of
  // two put on the passes' finer grid exactly.
  if (!slot && !grid.passes)
    for (const Grid& other : grids_) {
      long long m = 0;
      if (other.passes && StepOf(other.epoch, other.step, t, m)) slot = KeptSlot(other, m, t);
    }
  if (slot) ++served_;
  return slot;
}

bool PerturberRowTable::Holds(double epoch, double gridStep, double t) {
  long long n = 0;
  if (!StepOf(epoch, std::fabs(gridStep), t, n)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_ == JplReaderGeneration() && FindSlot(epoch, std::fabs(gridStep), n, t);
}

const double* PerturberRowTable::FindSlot(double epoch, double step, long long n, double t) const {
  for (const Grid& grid : grids_)
    if (grid.epoch == epoch && grid.step == step) return KeptSlot(grid, n, t);
  return nullptr;
}

// The grid is found again: another thread may have replaced it meanwhile.
void PerturberRowTable::Keep(double epoch, double h, long long n, double t, const double* row, bool passes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation_ != JplReaderGeneration()) return;
  double* slot = TakeSlot(GridOf(epoch, h, passes), n);
  if (!slot) return;
  slot[0] = t;
  CoordinateMajor(row, slot + 1);
}

int PerturberRowTable::ComputeAndKeep(double epoch, double h, bool kept, long long n, double t, double* row,
                                      JplScratch* scratch, bool passes) {
  const int r = JplBodiesForIntegratorWith(scratch, t, 0.0, 1, kMajorMask, row, 0);
  if (r == 0 && kept) Keep(epoch, h, n, t, row, passes);
  return r;
}

bool PerturberRowTable::ReaderOpen() { return g_pJplEph && g_pJplEph->IsOpen(); }

int PerturberRowTable::Rows(double epoch, double gridStep, double t0, double step, int count, double* rows,
                            JplScratch* scratch, bool passes) {
  if (!ReaderOpen()) return -5;
  const double h = std::fabs(gridStep);
  if (!(h > 0.0) || !std::isfinite(epoch))
    return JplBodiesForIntegratorWith(scratch, t0, step, count, kMajorMask, rows, 0);
  double t = t0;
  for (int i = 0; i < count; ++i, t += step) {
    double* row = rows + static_cast<long>(i) * kPerturberRowCoordinates;
    long long n = 0;
    const bool kept = StepOf(epoch, h, t, n);
    if (kept) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const double* slot = Lookup(epoch, h, n, t, passes)) {
        Triples(slot + 1, row);
        continue;
      }
    }
    const int r = ComputeAndKeep(epoch, h, kept, n, t, row, scratch, passes);
    if (r != 0) return r;
  }
  return 0;
}
