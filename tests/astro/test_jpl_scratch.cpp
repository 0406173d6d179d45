// The planetary file evaluated by several threads at once, each with a
// scratch of its own: every number must be the process reader's, bit for
// bit, whatever the order of the times and however the threads interleave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"
#include "astro/perturber_row_table.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"

namespace {

constexpr const char* kMajor = "111111111100000";
constexpr int kRow = kPerturberRowCoordinates;

// Every series the file has, with velocities.
void WantEverything(JplWant wanted[kJplSeriesCount]) {
  for (int s = 0; s < kJplSeriesCount; ++s)
    wanted[s] = JplCurrentHeader().pointers[s][1] > 0 ? JplWant::PositionVelocity : JplWant::None;
}

bool SameState(const double a[kJplSeriesCount][6], const double b[kJplSeriesCount][6]) {
  return std::memcmp(a, b, sizeof(double) * kJplSeriesCount * 6) == 0;
}

// Times over the file's century: record starts and ends, a record's middle,
// the same record twice (the tables kept), times that jump back across
// records and subintervals, and the span's two ends.
std::vector<double> TimesOverTheSpan() {
  std::vector<double> t{g_dJplStart, g_dJplEnd};
  for (double d = g_dJplStart + 0.37; d < g_dJplEnd; d += 997.13) t.insert(t.end(), {d, d, d + 16.0, d - 0.25});
  for (double d = g_dJplStart + 32.0; d < g_dJplEnd; d += 3200.0) t.insert(t.end(), {d, d - 1e-9, d + 4.0});
  return t;
}

// Positions and velocities of all series, and the Sun without velocity, from
// one scratch against the process reader at every time, with the process
// reader called in between so that neither gains from the other's cache.
TEST(JplScratch, StateIsTheProcessReadersBitForBit) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  JplWant wanted[kJplSeriesCount];
  WantEverything(wanted);
  ASSERT_EQ(wanted[kJplSeriesNutations], JplWant::PositionVelocity) << "the file has nutations";
  JplScratch scratch;
  int compared = 0;
  for (const double t : TimesOverTheSpan()) {
    for (const bool sunVelocity : {true, false}) {
      double own[kJplSeriesCount][6] = {}, shared[kJplSeriesCount][6] = {};
      const int r = JplState(t, wanted, own, sunVelocity);
      ASSERT_EQ(JplStateWith(scratch, t, wanted, shared, sunVelocity), r) << t;
      if (r != 0) continue;
      EXPECT_TRUE(SameState(own, shared)) << std::to_string(t) << (sunVelocity ? "" : " without the Sun's velocity");
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
  double st[kJplSeriesCount][6];
  EXPECT_EQ(JplStateWith(scratch, g_dJplEnd + 1.0, wanted, st), -1) << "beyond the span";
}

// A scratch that outlives the reader whose record it holds reads the new
// file's record. The DE431 excerpt starts one record (32 days) before the
// DE405 file, so the second time lies in the same record number of the new
// file as the first did in the old one: a kept record would be served as the
// new file's.
TEST(JplScratch, RecordOfAnEarlierReaderIsNotServed) {
  TSR_REQUIRE_DATA(de405, "de/lnxp2000p2040.405");
  TSR_REQUIRE_DATA(de431, "de/excerpts/lnxp0000.431");
  JplReaderScope reader(de405);
  JplWant wanted[kJplSeriesCount] = {};
  wanted[kJplSeriesMars] = JplWant::Position;
  JplScratch scratch;
  double before[kJplSeriesCount][6] = {}, after[kJplSeriesCount][6] = {}, direct[kJplSeriesCount][6] = {};
  ASSERT_EQ(JplStateWith(scratch, g_dJplStart + 35.0, wanted, before), 0);  // record 2
  reader.Reopen(de431);
  ASSERT_EQ(g_nJplDeNumber, 431);
  const double t = g_dJplStart + 35.0;  // record 2 of this file
  ASSERT_EQ(JplStateWith(scratch, t, wanted, after), 0);
  ASSERT_EQ(JplState(t, wanted, direct), 0);
  EXPECT_TRUE(SameState(after, direct));
  reader.Reopen("");
  EXPECT_EQ(JplStateWith(scratch, t, wanted, after), -2) << "no file open";
}

// Four threads compute interleaved rows of one long run at once, two of them
// through a shared row table, as the ring's producers do; every row must be
// the one the process reader gives alone.
TEST(JplScratch, ThreadsComputeTheSerialRowsAtOnce) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  constexpr int kThreads = 4, kRows = 6000;
  const double epoch = 2440000.5, h = 1.0 / 8;  // about two years, records changing under the threads
  std::vector<double> serial(static_cast<size_t>(kRows) * kRow, 0.0), parallel(serial.size(), 0.0);
  ASSERT_EQ(JplBodiesForIntegrator(epoch + h, h, kRows, kMajor, serial.data(), 0), 0);
  PerturberRowTable table;
  std::vector<int> codes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      JplScratch scratch;
      for (int i = k; i < kRows && codes[k] == 0; i += kThreads) {
        const double t = epoch + (i + 1) * h;
        double* row = &parallel[static_cast<size_t>(i) * kRow];
        codes[k] = k % 2 == 0 ? table.Rows(epoch, h, t, 0.0, 1, row, &scratch)
                              : JplBodiesForIntegratorWith(&scratch, t, 0.0, 1, kMajor, row, 0);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(codes[k], 0) << "thread " << k;
  for (int i = 0; i < kRows; ++i)
    ASSERT_EQ(std::memcmp(&serial[static_cast<size_t>(i) * kRow], &parallel[static_cast<size_t>(i) * kRow],
                          30 * sizeof(double)),
              0)
        << "row " << i;
  // The table kept the rows its threads computed, for the serial reader's times.
  std::vector<double> again(kRow, 0.0);
  const long long served = table.Served();
  ASSERT_EQ(table.Rows(epoch, h, epoch + h, 0.0, 1, again.data()), 0);
  EXPECT_EQ(table.Served(), served + 1);
  EXPECT_EQ(std::memcmp(again.data(), serial.data(), 30 * sizeof(double)), 0);
}

}  // namespace
