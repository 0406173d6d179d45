// How soon a window may be repainted at once again after a forced repaint.
#include <gtest/gtest.h>

#include "platform/repaint_pacing.h"

namespace {

using std::chrono::milliseconds;

// The first moment (in whole ms after the repaint's end) at which the next
// forced repaint is due.
long FirstDueAfter(RepaintPacer& pacer, milliseconds took)
{
  const RepaintPacer::Clock::time_point start{std::chrono::seconds(1000)};
  const RepaintPacer::Clock::time_point end = start + took;
  pacer.Painted(start, end);
  long ms = 0;
  while (!pacer.Due(end + milliseconds(ms)))
    ++ms;
  return ms;
}

} // namespace

TEST(RepaintPacer, FirstRepaintIsDue)
{
  const RepaintPacer pacer;
  EXPECT_TRUE(pacer.Due(RepaintPacer::Clock::now()));
}

// A quick repaint (an idle display server) keeps 20 repaints a second; a
// slow one (a busy server) spaces the next so that repainting stays a
// twentieth of the time.
TEST(RepaintPacer, GapFollowsTheRepaintsDuration)
{
  struct Case {
    long tookMs;
    long gapMs;
  };
  const Case cases[] = {{0, 50}, {1, 50}, {2, 50}, {3, 57}, {5, 95}, {10, 190}, {40, 760}};
  for (const Case& c : cases) {
    RepaintPacer pacer;
    EXPECT_EQ(FirstDueAfter(pacer, milliseconds(c.tookMs)), c.gapMs) << c.tookMs << " ms";
  }
}

// Each repaint sets the gap afresh: a slow one does not hold back the
// repaints once the server is quick again.
TEST(RepaintPacer, GapIsSetByTheLastRepaint)
{
  RepaintPacer pacer;
  EXPECT_EQ(FirstDueAfter(pacer, milliseconds(10)), 190);
  EXPECT_EQ(FirstDueAfter(pacer, milliseconds(1)), 50);
}
