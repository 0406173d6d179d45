#pragma once
// The orbits' columns of a step as a block of fixed width. The per-step
// loops over orbits [first, end) run a handful of columns; with a count
// known only at run time the compiler's vector loops spend more on their
// set-up and remainder than on the arithmetic. A loop over a block of W
// columns from an even column `base` (W even, the block within the ten
// columns) has a constant count and goes through the vector unit in whole
// pairs. Every column still takes its own operations in its own order, so a
// block changes no bit of a live column; the columns of the block outside
// [first, end) are computed along, and nothing they get stays in the state.
#include "engine/integrator/integration_state.h"

// The step's functions whose loops run over blocks of columns are built
// three times, for processors with AVX-512 (x86-64-v4: eight columns of a
// block in one register, and twice the registers), with AVX2 and for any
// x86-64, and the loader picks the one the processor runs. Each takes the
// same additions, multiplications, divisions and square roots, correctly
// rounded in every instruction set, and none fuses a multiply-add (the build
// forbids contraction), so all three give every bit alike. Not
// under ThreadSanitizer: the loader runs the clones' resolver before the
// sanitizer's runtime is set up, and the test programs died before main.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define TSR_COLUMN_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define TSR_COLUMN_CLONES
#endif
// A block's loops inlined into the clone that calls them, so that they are
// built for its instruction set.
#define TSR_COLUMN_INLINE [[gnu::always_inline]] inline
#define TSR_COLUMN_LAMBDA_INLINE __attribute__((always_inline))

static_assert(kMaxBodies % 2 == 0, "blocks of orbit columns are whole pairs");

// The first column and the width of the narrowest even block from the even
// column at or below `first` that holds the columns up to end - 1.
inline int ColumnBlockBase(int first)
{
  return first & ~1;
}
inline int ColumnBlockWidth(int first, int end)
{
  const int pairs = (end - ColumnBlockBase(first) + 1) / 2;
  return pairs < kMaxBodies / 2 ? 2 * pairs : kMaxBodies;
}

// Calls f.template operator()<W>(base) for that block; for no columns
// (end <= first) it calls nothing, not a whole-width block from `first`
// that would run past the last column.
template <class F>
TSR_COLUMN_INLINE decltype(auto) WithColumnBlock(int first, int end, F&& f)
{
  using Result = decltype(f.template operator()<2>(0));
  if (end <= first)
    return Result();
  const int base = ColumnBlockBase(first);
  switch (ColumnBlockWidth(first, end)) {
    case 2:
      return f.template operator()<2>(base);
    case 4:
      return f.template operator()<4>(base);
    case 6:
      return f.template operator()<6>(base);
    case 8:
      return f.template operator()<8>(base);
    default:
      return f.template operator()<kMaxBodies>(base);
  }
}

// WithColumnBlock, but a single column [first, first + 1) is a block of
// one column: its pair partner computed along would double the work of
// every division and square root, and a step would keep the partner aside.
template <class F>
TSR_COLUMN_INLINE decltype(auto) WithColumnBlockOrSingle(int first, int end, F&& f)
{
  if (end - first == 1)
    return f.template operator()<1>(first);
  return WithColumnBlock(first, end, f);
}
