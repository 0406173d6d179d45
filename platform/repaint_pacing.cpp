/*
 * Pushes the next allowed repaint past a finished one.
 */
#include "platform/repaint_pacing.h"

#include <algorithm>

void RepaintPacer::Painted(Clock::time_point start, Clock::time_point end)
{
  const Clock::duration took = std::max(Clock::duration::zero(), end - start);
  // A 5 ms repaint holds the next 95 ms; a 1 ms one, the 50 ms minimum.
  m_next = end + std::max<Clock::duration>(kMinGap, took * (kShare - 1));
}
