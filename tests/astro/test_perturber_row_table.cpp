// The row table hands out exactly the rows the planetary reader computes:
// for runs in both directions, for repeated and for off-grid times, and
// never a row of a file that is no longer the open one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"
#include "astro/perturber_row_table.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"

namespace {

constexpr const char* kMajor = "111111111100000";

// count rows from the reader itself and through the table on the grid
// (epoch, gridStep); the codes must agree and so must every bit of the ten
// triples. A step of 0 asks for one row, as a single integration step does.
void ExpectSameRows(PerturberRowTable& table, double epoch, double gridStep, double t0, double step, int count,
                    bool passes = false) {
  std::vector<double> direct(static_cast<size_t>(count) * kPerturberRowCoordinates, 0.0), kept(direct);
  const int r = JplBodiesForIntegrator(t0, step, count, kMajor, direct.data(), 0);
  ASSERT_EQ(table.Rows(epoch, gridStep, t0, step, count, kept.data(), nullptr, passes), r) << t0;
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(std::memcmp(&direct[i * kPerturberRowCoordinates], &kept[i * kPerturberRowCoordinates],
                          30 * sizeof(double)),
              0)
        << "row " << i << " from " << t0;
}

TEST(PerturberRowTable, RowsAreTheReadersBitForBit) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  PerturberRowTable table;
  const double epoch = 2453000.5, h = 0.5;
  struct Case {
    double t0, step;
    int count;
    long long served;  // rows the case takes from the table
  } cases[] = {
      {epoch - 5 * h, h, 11, 0},       // a start-up window
      {epoch - 5 * h, h, 11, 11},      // the same again, from the table
      {epoch + 5 * h, -h, 11, 11},     // the backward window over the same times
      {epoch + 6 * h, 0.0, 1, 0},      // single steps ahead
      {epoch + 6 * h, 0.0, 1, 1},      // and again
      {epoch - 6 * h, 0.0, 1, 0},      // and behind
      {epoch + 5 * h, 0.0, 1, 1},      // a step onto a time of the window
      {epoch + 0.3, h, 3, 0},          // times off the grid take a slot's place
      {epoch + h, 0.0, 1, 0},          // and give it back
      {epoch + h, 0.0, 1, 1},
      {epoch + 20000.0 * h, 0.0, 1, 0},  // far along one direction: kept as well
      {epoch + 20000.0 * h, 0.0, 1, 1},
      {2436000.5, 0.0, 1, 0},          // before the file: the reader's code
  };
  for (const Case& c : cases) {
    const long long before = table.Served();
    ExpectSameRows(table, epoch, h, c.t0, c.step, c.count);
    EXPECT_EQ(table.Served() - before, c.served) << c.t0 << " step " << c.step;
  }
  // A grid of another step or epoch is kept beside the first.
  ExpectSameRows(table, epoch, h / 4, epoch + 6 * h / 4, h / 4, 5);
  ExpectSameRows(table, epoch + 1.0, h, epoch + 1.0 + 6 * h, h, 4);
  const long long before = table.Served();
  ExpectSameRows(table, epoch, h, epoch + 5 * h, h, 2);
  EXPECT_EQ(table.Served() - before, 2);
}

long long ServedFor(PerturberRowTable& table, double gridEpoch, double h, double t, bool passes = false) {
  const long long before = table.Served();
  ExpectSameRows(table, gridEpoch, h, t, 0.0, 1, passes);
  return table.Served() - before;
}

// Each step of a grid whose step is no power of two has a slot of its own:
// the times a run asks for (epoch + n h, rounded to the date's resolution)
// lie a little below or above the whole step n, and the step is the nearest
// whole one. A step taken as the whole part would share its slot with the
// one before, and half the rows, asked again, would be computed again.
TEST(PerturberRowTable, EveryStepOfAnInexactGridKeepsItsRow) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  PerturberRowTable table;
  const double epoch = 2453000.123456789, h = 0.3;
  constexpr int kSteps = 400;
  for (int pass = 0; pass < 2; ++pass)
    for (int n = -kSteps; n <= kSteps; ++n)
      EXPECT_EQ(ServedFor(table, epoch, h, epoch + n * h), pass) << "step " << n << ", pass " << pass;
}

// The rows a fixed-step pass keeps stay while the trial runs between two
// passes take grid after grid (one at each change of their step), and
// serve those runs at the times on the passes' grid, until the passes move
// to another grid; the grids that give way hand their blocks on, and the
// rows on those blocks are the reader's again. A single step's row, handed
// over where it is kept, is the reader's too.
TEST(PerturberRowTable, ThePassesGridOutlastsTheGridsOfOtherRuns) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  PerturberRowTable table;
  const double epoch = 2453000.5, h = 0.125, far = 3000 * h;
  EXPECT_EQ(ServedFor(table, epoch, h, epoch + far, true), 0);
  EXPECT_EQ(ServedFor(table, epoch, h, epoch - far, true), 0);
  ExpectSameRows(table, epoch, h, epoch + 40 * h, h, 11, true);
  for (int g = 1; g <= 8; ++g) {
    // A trial's grid, on the same slots of a block the last one gave back.
    EXPECT_EQ(ServedFor(table, epoch + g * 0.3, h / 2, epoch + g * 0.3 + far / 2), 0) << g;
    EXPECT_EQ(ServedFor(table, epoch + g * 0.3, h / 2, epoch + g * 0.3 + far / 2), 1) << g;
  }
  EXPECT_EQ(ServedFor(table, epoch, h, epoch + far, true), 1);
  EXPECT_EQ(ServedFor(table, epoch, h, epoch - far), 1);

  double row[kPerturberRowCoordinates] = {}, direct[kPerturberRowCoordinates] = {};
  ASSERT_EQ(JplBodiesForIntegrator(epoch + far, 0.0, 1, kMajor, direct, 0), 0);
  const long long before = table.Served();
  EXPECT_EQ(table.StepRow(epoch, -h, epoch + far, nullptr, true,
                          [&](const double* kept) {
                            // Handed coordinate-major: the x of the ten bodies, their y, their z.
                            for (int c = 0; c < 3; ++c)
                              for (int i = 0; i < 10; ++i) row[i * 3 + c] = kept[c * 10 + i];
                          }),
            0);
  EXPECT_EQ(table.Served() - before, 1);
  EXPECT_EQ(std::memcmp(row, direct, 30 * sizeof(double)), 0);

  // A run restarted on the passes' grid at twice its step (a trial's next
  // step level) finds the passes' rows at its times, bit for bit; a time
  // off the passes' grid does not.
  const double restart = epoch + 40 * h;
  EXPECT_EQ(ServedFor(table, restart, 2 * h, restart + 6 * h), 1);
  EXPECT_EQ(ServedFor(table, restart + 0.3, 2 * h, restart + 0.3 + 6 * h), 0);

  // Passes on another step: the old grid is one of the others now.
  EXPECT_EQ(ServedFor(table, epoch, h / 4, epoch + far, true), 0);
  for (int g = 1; g <= 3; ++g) ServedFor(table, epoch + g * 0.3, h / 2, epoch + g * 0.3 + far / 2);
  EXPECT_EQ(ServedFor(table, epoch, h, epoch - far), 0);
  EXPECT_EQ(ServedFor(table, epoch, h / 4, epoch + far, true), 1);
}

// The passes moving to half their step (a call's trials found a closer
// approach) keep the new grid's rows alone: the old grid's times are all
// on it, and its blocks go to the new grid, not beside it. A trial run on
// the old step is served from the new passes' rows, bit for bit.
TEST(PerturberRowTable, PassesOnAFinerGridTakeTheBlocksOfTheGridsItCovers) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  PerturberRowTable table;
  const double epoch = 2455000.5, h = 0.03125;
  ExpectSameRows(table, epoch, h, epoch - h, -h, 2048, true);   // two blocks behind
  EXPECT_EQ(table.BlocksHeld(), 2);
  ExpectSameRows(table, epoch + 0.3, h, epoch + 0.3, h, 10);          // a trial off the passes' times
  ExpectSameRows(table, epoch, h / 2, epoch - h / 2, -h / 2, 4096, true);
  EXPECT_EQ(table.BlocksHeld(), 5) << "four blocks of the new passes and the trial's";
  const long long before = table.Served();
  ExpectSameRows(table, epoch, h, epoch - h, -h, 2048);
  EXPECT_EQ(table.Served() - before, 2048);
  const long long trial = table.Served();
  ExpectSameRows(table, epoch + 0.3, h, epoch + 0.3, h, 10);
  EXPECT_EQ(table.Served() - trial, 10) << "the grid off the passes' times stays";
}

// Each direction of a grid keeps its first 65,536 rows; rows beyond them
// take blocks from a budget over all grids, and a row that finds it spent is
// computed every time. A grid that gives way gives its blocks back.
TEST(PerturberRowTable, FarRowsShareOneBudgetThatDroppedGridsGiveBack) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  // A long arc at a sixteenth of a day reaches 70,000 steps from its epoch
  // in one direction.
  const double epoch = 2453000.5, h = 0.0625, far = 70000 * h, near = 7 * h;
  PerturberRowTable whole;
  EXPECT_EQ(ServedFor(whole, epoch, h, epoch - far), 0);
  EXPECT_EQ(ServedFor(whole, epoch, h, epoch - far), 1);

  PerturberRowTable table(1);
  const auto served = [&](double gridEpoch, double t) { return ServedFor(table, gridEpoch, h, t); };
  struct Case {
    double gridEpoch, t;
    long long served;
  } cases[] = {
      {epoch, epoch + far, 0},   {epoch, epoch + far, 1},    // the one block of the budget
      {epoch, epoch - far, 0},   {epoch, epoch - far, 0},    // the budget is spent
      {epoch, epoch - near, 0},  {epoch, epoch - near, 1},   // a direction's first blocks need none
      {epoch + 1, epoch + 1 + near, 0}, {epoch + 2, epoch + 2 + near, 0}, {epoch + 3, epoch + 3 + near, 0},
      {epoch + 4, epoch + 4 + far, 0},  {epoch + 4, epoch + 4 + far, 1},  // the first grid gave its block back
  };
  for (const Case& c : cases) EXPECT_EQ(served(c.gridEpoch, c.t), c.served) << c.gridEpoch << " " << c.t - c.gridEpoch;
}

// Asking whether a row is kept keeps nothing: no block of the budget, no
// grid that would push another out.
TEST(PerturberRowTable, AskingWhetherARowIsKeptTakesNoRoom) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  const double epoch = 2453000.5, h = 0.0625, far = 70000 * h;
  PerturberRowTable table(1);
  EXPECT_EQ(ServedFor(table, epoch, h, epoch + h), 0);
  EXPECT_FALSE(table.Holds(epoch, h, epoch + far));
  EXPECT_EQ(ServedFor(table, epoch + 1, h, epoch + 1 + far), 0);
  EXPECT_EQ(ServedFor(table, epoch + 1, h, epoch + 1 + far), 1) << "the budget's block went to the question";
  EXPECT_TRUE(table.Holds(epoch + 1, h, epoch + 1 + far));
  for (int g = 2; g <= 3; ++g) ServedFor(table, epoch + g, h, epoch + g + h);
  EXPECT_FALSE(table.Holds(epoch + 5, h, epoch + 5 + h));
  EXPECT_EQ(ServedFor(table, epoch + 1, h, epoch + 1 + far), 1) << "the question pushed a grid out";
}

TEST(PerturberRowTable, AnotherFileReplacesTheKeptRows) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  TSR_REQUIRE_DATA(de430, "de/lnxp1990p2030.430");
  JplReaderScope reader(de405);
  PerturberRowTable table;
  const double epoch = 2455000.5, h = 1.0;
  ExpectSameRows(table, epoch, h, epoch + 6 * h, h, 3);
  reader.Reopen(de430);
  ExpectSameRows(table, epoch, h, epoch + 6 * h, h, 3);
  reader.Reopen("");
  double row[kPerturberRowCoordinates];
  EXPECT_EQ(table.Rows(epoch, h, epoch + 6 * h, h, 1, row), -5);
}

}  // namespace
