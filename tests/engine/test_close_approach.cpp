#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "astro/time_scales.h"
#include "engine/approach_list.h"
#include "engine/integrator/close_approach.h"

namespace {

// Every field a reader sees, bit for bit.
void ExpectSameReading(CloseApproachRecord& a, CloseApproachRecord& b)
{
  const auto same = [](const void* x, const void* y, size_t bytes) { return std::memcmp(x, y, bytes) == 0; };
  for (int slot = 0; slot < kApproachSlots; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(same(&a.Closest(slot), &b.Closest(slot), sizeof(ApproachSample)));
    EXPECT_TRUE(same(&a.Latest(slot), &b.Latest(slot), sizeof(ApproachSample)));
    EXPECT_TRUE(same(&a.Previous(slot), &b.Previous(slot), sizeof(ApproachSample)));
    EXPECT_TRUE(same(a.Minima(slot), b.Minima(slot), sizeof(ApproachSample) * kApproachMinima));
  }
  EXPECT_EQ(a.Step(), b.Step());
  ASSERT_EQ(a.TrackRows(), b.TrackRows());
  EXPECT_TRUE(same(a.ShownTrack(), b.ShownTrack(), sizeof(ApproachTrackRow) * static_cast<size_t>(a.TrackRows())));
}

} // namespace

TEST(CloseApproachRecord, WindowAndTrackFromTheRun)
{
  struct Case {
    double t0, t1, h, start, end, step;
    int rows;
  } cases[] = {
      {2460000, 2459000, -2, 2458990, 2460010, 2, 522},
      {2460000, 2460100, 0, 2460000, 2460100, 1, 112},
      {2400000, 2500000, 1, 2399995, 2500005, 5.0005, 20012},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    CloseApproachRecord rec;
    rec.Init(c.t0, c.t1, c.h);
    EXPECT_EQ(rec.WindowStart(), c.start);
    EXPECT_EQ(rec.WindowEnd(), c.end);
    EXPECT_NEAR(rec.TrackStep(), c.step, 1e-12);
    EXPECT_EQ(rec.TrackRows(), c.rows);
    EXPECT_EQ(rec.Closest(3).distance, kNoApproachDistance);
  }
}

// A record prepared again keeps its buffer and clears a row only when its
// runs write it or the track is shown: shown, its track must read as a fresh
// record's does, after a shorter run and after a longer one, with and without
// the graph having written its drawing positions into rows no sample reached.
TEST(CloseApproachRecord, PreparedAgainItsTrackReadsAsAFreshOne)
{
  const auto sameTrack = [](CloseApproachRecord& a, CloseApproachRecord& b) {
    return a.TrackRows() == b.TrackRows() &&
           std::memcmp(a.ShownTrack(), b.ShownTrack(), sizeof(ApproachTrackRow) * static_cast<size_t>(a.TrackRows())) == 0;
  };
  for (const bool graphShown : {false, true}) {
    SCOPED_TRACE(graphShown ? "graph shown" : "no graph");
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, 1);
    for (double t : {2460010.0, 2460050.0, 2460090.0}) {
      rec.Update(2, t, 0.3);
      rec.Update(9, t, 0.002);
    }
    if (graphShown) {
      ApproachTrackRow* shown = rec.ShownTrack();
      shown[0][4].aux = -1.0;
      shown[rec.TrackRows() - 1][7].aux = 12.0;
    }

    rec.Init(2460000, 2460080, 1);
    rec.Update(2, 2460050, 0.4);  // a row the first run wrote, in another slot too
    CloseApproachRecord fresh;
    fresh.Init(2460000, 2460080, 1);
    fresh.Update(2, 2460050, 0.4);
    EXPECT_TRUE(sameTrack(rec, fresh)) << "shorter run";

    rec.Init(2460000, 2460100, 1);
    CloseApproachRecord longer;
    longer.Init(2460000, 2460100, 1);
    EXPECT_TRUE(sameTrack(rec, longer)) << "longer run in the kept buffer";
  }
}

// A new record's track is cleared as its rows are written or shown, not
// when it is made: shown, every row no sample reached reads as zeros even
// where the buffer came from memory the program had written before.
TEST(CloseApproachRecord, NewTrackReadsAsZerosWhereNoSampleWrote)
{
  const int rows = 122;  // Init(t, t + 100, 1): 110 days of window and 12
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      std::vector<unsigned char> dirty(sizeof(ApproachTrackRow) * rows, 0xAB);
      asm volatile("" : : "g"(dirty.data()) : "memory");  // the writes stay
    }
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, 1);
    ASSERT_EQ(rec.TrackRows(), rows);
    rec.Update(2, 2460050, 0.3);
    const ApproachTrackRow* track = rec.ShownTrack();
    int written = 0;
    for (int r = 0; r < rows; ++r)
      for (int slot = 0; slot < kApproachSlots; ++slot) {
        const ApproachSample& cell = track[r][slot];
        if (cell.time == 2460050 && cell.distance == 0.3 && slot == 2) {
          ++written;
          continue;
        }
        EXPECT_TRUE(cell.time == 0.0 && cell.distance == 0.0 && cell.aux == 0.0) << "row " << r << " slot " << slot;
      }
    EXPECT_EQ(written, 1);
  }
}

// The minima are cleared only as far as samples reached them: a record
// prepared again, or a slot restarted, must list exactly what a fresh record
// fed the same samples lists, also after a slot's list overflowed.
TEST(CloseApproachRecord, PreparedAgainItsMinimaReadAsAFreshOnes)
{
  // Alternately nearer and farther: every nearer sample is a minimum.
  const auto feed = [](CloseApproachRecord& rec, int slot, double t0, int samples, double base) {
    for (int i = 0; i < samples; ++i)
      rec.Update(slot, t0 + 0.01 * i, base + (i % 2 ? 0.1 : 0.0) + 1e-6 * ((i * 7) % 13));
  };
  const auto sameMinima = [](const CloseApproachRecord& a, const CloseApproachRecord& b) {
    for (int slot = 0; slot < kApproachSlots; ++slot)
      if (std::memcmp(a.Minima(slot), b.Minima(slot), sizeof(ApproachSample) * kApproachMinima) != 0)
        return false;
    return true;
  };
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 1);
  feed(rec, 2, 2460000, 2500, 0.3);  // more minima than the list keeps
  feed(rec, 9, 2460000, 40, 0.002);
  ASSERT_NE(rec.Minima(2)[kApproachMinima - 1].time, 0.0);

  rec.Init(2460000, 2460100, 1);
  feed(rec, 2, 2460010, 30, 0.4);
  CloseApproachRecord fresh;
  fresh.Init(2460000, 2460100, 1);
  feed(fresh, 2, 2460010, 30, 0.4);
  EXPECT_TRUE(sameMinima(rec, fresh)) << "prepared again";

  feed(rec, 2, 2460000, 12, 0.5);  // ten days back: the slot restarts
  feed(fresh, 2, 2460000, 12, 0.5);
  EXPECT_TRUE(sameMinima(rec, fresh)) << "slot restarted";
  EXPECT_NE(rec.Minima(2)[4].time, 0.0);
  EXPECT_EQ(rec.Minima(2)[5].time, 0.0);

  rec.Reset();
  CloseApproachRecord empty;
  empty.Init(2460000, 2460100, 1);
  EXPECT_TRUE(sameMinima(rec, empty)) << "reset";
}

TEST(CloseApproachRecord, SamplesMinimaAndRestarts)
{
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 1);
  rec.Update(2, 2460001, 0.3);
  rec.Update(2, 2460002, 0.2);
  rec.Update(2, 2460003, 0.25);
  EXPECT_EQ(rec.Closest(2).time, 2460002);
  EXPECT_EQ(rec.Closest(2).distance, 0.2);
  EXPECT_EQ(rec.Minima(2)[0].time, 2460002);
  EXPECT_EQ(rec.Minima(2)[1].time, 0);

  rec.Update(2, 2460003, 0.01);  // the same time again changes nothing
  EXPECT_EQ(rec.Latest(2).distance, 0.25);
  rec.Update(2, 2459998, 0.01);  // back by less than six steps: ignored
  EXPECT_EQ(rec.Closest(2).distance, 0.2);

  // A second minimum, deeper, goes first.
  rec.Update(2, 2460004, 0.1);
  rec.Update(2, 2460005, 0.15);
  EXPECT_EQ(rec.Minima(2)[0].distance, 0.1);
  EXPECT_EQ(rec.Minima(2)[1].distance, 0.2);
  // The track keeps the sample in its row: trunc((t - start) / step) + 5.
  EXPECT_EQ(rec.ShownTrack()[static_cast<int>(2460005 - rec.WindowStart()) + 5][2].distance, 0.15);

  rec.Update(2, 2459999, 0.5);  // six steps back: a new run empties the slot first
  EXPECT_EQ(rec.Closest(2).distance, 0.5);
  EXPECT_EQ(rec.Minima(2)[0].time, 0);
  EXPECT_EQ(rec.ShownTrack()[static_cast<int>(2460005 - rec.WindowStart()) + 5][2].distance, 0.15);
}

TEST(CloseApproachRecord, ListsApproachesWithTheKmLineBelow400000Km)
{
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 1);
  std::string text = "unchanged";
  EXPECT_TRUE(FormatCloseApproaches(rec, 99, 10, 0, 0, text));
  EXPECT_EQ(text, "");  // no approach at all

  const double jd = CalendarToJd(2024, 3, 15.25);
  for (int k = 0; k < 10; ++k)
    rec.Update(k, jd, 1.0 + k);
  rec.Update(9, jd + 1, 0.002);
  rec.Update(2, jd + 1, 0.003);

  EXPECT_TRUE(FormatCloseApproaches(rec, 9, 10, 0, 0, text));
  EXPECT_EQ(text, "  2024/ 3/16\r\n  0.00200 AU\r\n    299195Km\r\n\r\n");
  EXPECT_TRUE(FormatCloseApproaches(rec, 2, 10, 2, 0, text));
  EXPECT_EQ(text, "  2024/ 3/16.25\r\n  0.00300 AU\r\n\r\n");

  EXPECT_TRUE(FormatCloseApproaches(rec, 99, 10, 1, 0, text));
  EXPECT_EQ(text.rfind("水星  \r\n  2024/ 3/15.2\r\n  1.00000 AU\r\n\r\n金星", 0), 0u);
  EXPECT_NE(text.find("月    \r\n  2024/ 3/16.2\r\n  0.00200 AU\r\n    299195Km\r\n\r\n"), std::string::npos);

  text = "unchanged";
  EXPECT_FALSE(FormatCloseApproaches(rec, 99, 16, 0, 0, text));
  EXPECT_FALSE(FormatCloseApproaches(rec, 99, 9, 0, 0, text));
  EXPECT_EQ(text, "unchanged");
}

// The force model feeds one evaluation's slots in one call: the record must
// read exactly as when each slot's sample came alone, in slot order, also
// where the slots of one call part ways (a slot that missed steps, one that
// ignores its sample, one that restarts, a slot outside the fed set). The
// distances fall to the fifth call and rise after it: minima are recorded.
TEST(CloseApproachRecord, OneCallPerEvaluationReadsAsOneCallPerSlot)
{
  struct Batch {
    double t;
    unsigned slots;
  } batches[] = {
      {2460010.0, 0x7FFF},  // every slot
      {2460011.0, 0x03FF},  // the asteroid slots miss a step
      {2460012.0, 0x7C05},
      {2460012.0, 0x7FFF},  // the same time again: only slots that missed it take it
      {2460014.0, 0x1204},
      {2460011.5, 0x7FFF},  // a short step back: the slots at 2460014 ignore it, the others take it
      {2460020.0, 0x7FFF},
      {2460013.0, 0x0300},  // seven days back: these two slots restart
      {2460021.0, 0x7FFF},
      {2460500.0, 0x0001},  // beyond the track; the next call restarts the slot
      {2460022.0, 0x7FFF},
      {2460023.0, 0x8001},  // a bit above the slots is not a slot
      {2460024.0, 0x0FFF},  // a block of twelve from slot 0, as a perturber set with massless members feeds it
      {2460025.0, 0x003F},  // a block of six
  };
  CloseApproachRecord bySlot, byCall;
  bySlot.Init(2460000, 2460100, 1);
  byCall.Init(2460000, 2460100, 1);
  for (size_t b = 0; b < std::size(batches); ++b) {
    double d[16];
    for (int slot = 0; slot < 16; ++slot)
      d[slot] = 0.5 + 0.1 * slot + 0.05 * std::fabs(static_cast<double>(b) - 4.0) + 1e-4 * slot * static_cast<double>(b);
    for (int slot = 0; slot < kApproachSlots; ++slot)
      if (batches[b].slots & (1u << slot))
        bySlot.Update(slot, batches[b].t, d[slot]);
    byCall.UpdateSlots(batches[b].t, batches[b].slots, d);
  }
  ExpectSameReading(bySlot, byCall);
  EXPECT_NE(byCall.Minima(2)[0].time, 0.0) << "the sequence makes minima";
  EXPECT_EQ(byCall.Latest(8).time, 2460024.0) << "restarted at 2460013, then fed on";
}

// The record keeps its samples and works them out when read: fed a stream
// over two legs (short steps back it ignores, a jump back that restarts
// slots, minima, a reset between), it must read as a record read after every
// sample, also when its bound on kept samples is reached mid-stream or its
// buffer cannot be had.
TEST(CloseApproachRecord, KeptSamplesReadAsSamplesWorkedOutAtOnce)
{
  const auto feed = [](CloseApproachRecord& rec, bool readEach) {
    const auto read = [&] {
      if (readEach)
        (void)rec.Latest(0);
    };
    const auto sample = [&](double t, unsigned slots, int i) {
      double d[kApproachSlots];
      for (int slot = 0; slot < kApproachSlots; ++slot)
        d[slot] = 0.02 + 0.01 * slot + 0.3 * std::fabs(std::sin(0.37 * i / (1.0 + 0.25 * slot)));
      rec.UpdateSlots(t, slots, d);
      read();
    };
    rec.Init(2460000, 2460100, -1);
    int i = 0;
    for (double t = 2460060; t >= 2460000; t -= 1, ++i) {
      sample(t, i % 5 == 0 ? 0x03FFu : i % 7 == 0 ? 0x7C05u : 0x7FFFu, i);
      if (i == 20)
        sample(t + 2, 0x7FFF, i);  // a short step back: ignored
      if (i == 30)
        sample(t + 9, 0x0006, i);  // far back: these slots restart
    }
    rec.BeginLeg(1);
    read();
    for (double t = 2460060; t <= 2460100; t += 0.5, ++i) {
      sample(t, i % 3 == 0 ? 0x0204u : 0x7FFFu, i);
      if (t == 2460080)
        rec.Reset();
    }
  };
  CloseApproachRecord eager;
  feed(eager, true);
  ASSERT_NE(eager.Minima(2)[1].time, 0.0) << "the stream makes minima";
  ASSERT_GT(eager.Closest(2).time, 2460080.0) << "and its reset is seen";
  // A first buffer of 40 values fills mid-stream: its samples move on to the
  // bound's buffer, or stay and are worked out where that buffer is refused.
  // A bound of more memory than a process can address, asked first: the
  // record, refused its buffer, works each sample out as it comes.
  constexpr size_t kUnaddressable = size_t{1} << 44;
  struct Bounds {
    size_t bound, first;
  };
  for (const Bounds& b : {Bounds{CloseApproachRecord::kDefaultKeptValues, CloseApproachRecord::kFirstKeptValues},
                          Bounds{CloseApproachRecord::kMaxSampleValues, 1}, Bounds{40, 40}, Bounds{1000, 40},
                          Bounds{kUnaddressable, 40}, Bounds{kUnaddressable, kUnaddressable}}) {
    SCOPED_TRACE(testing::Message() << b.bound << " first " << b.first);
    CloseApproachRecord kept(b.bound, b.first);
    feed(kept, false);
    ExpectSameReading(eager, kept);
  }
}

// The track's rows: a window of 20000 steps keeps the run's step and one a
// twentieth of a step longer takes the window over 20000; a sample's row counts five
// before the window's start and is cut toward zero, so that up to six steps
// before it still find row 0 and the row of the start spans a step either
// side of it; the last row is the one 116 whole steps past a start with 122 rows.
TEST(CloseApproachRecord, TrackStepAndRowsAtTheirEdges)
{
  struct Window {
    double t1, h, step;
    int rows;
    int firstRow;  // the row of a sample at the run's start, 2460000
  } windows[] = {
      {2460000 + 19990, 1, 1, 20012, 10},       // 20000 steps exactly: the step stays
      {2460000 + 19990.05, 1, 20000.05 / 20000, -1, 9},  // a twentieth of a step more: the window over 20000
      {2460000 + 39980, 2, 2, 20012, 10},
      {2460000 + 4900, 10, 10, 512, 10},        // 500 steps of 10 days: far under 20000
      {2460000 + 100, 0.0625, 0.0625, 1622, 10},  // a step of an hour and a half is no step of 0
      {2460000 + 100, -0.5, 0.5, 222, 10},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.t1);
    CloseApproachRecord rec;
    rec.Init(2460000, w.t1, w.h);
    EXPECT_NEAR(rec.TrackStep(), w.step, 1e-13);
    if (w.rows > 0) {
      EXPECT_EQ(rec.TrackRows(), w.rows);
    }
    rec.Update(4, 2460000, 0.7);
    EXPECT_EQ(rec.ShownTrack()[w.firstRow][4].distance, 0.7);
  }

  // Init(2460000, 2460100, 1): window start 2459995, 122 rows.
  struct Sample {
    double sinceStart;
    int row;  // -1: in no row
  } samples[] = {
      {-5.9, 0}, {-6.0, -1}, {-1.0, 4}, {-0.5, 5}, {0.0, 5}, {116.5, 121}, {117.0, -1},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.sinceStart);
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, 1);
    ASSERT_EQ(rec.TrackRows(), 122);
    const double t = 2459995 + s.sinceStart;
    rec.Update(4, t, 0.7);
    const ApproachTrackRow* track = rec.ShownTrack();
    int found = -1;
    for (int r = 0; r < rec.TrackRows(); ++r)
      if (track[r][4].time == t && track[r][4].distance == 0.7)
        found = r;
    EXPECT_EQ(found, s.row);
    EXPECT_EQ(rec.Closest(4).distance, 0.7) << "taken outside the track too";
  }
}

// Samples are taken in the run's direction, a step of 0 counting as forward;
// a step back of less than six steps is ignored, one of six or more starts
// the slot again. A flat bottom of two equal samples is no minimum. A local minimum equal to one listed goes after it; with
// the list full, one at the last entry's distance is left out, one below
// it takes the last place, and one deeper than all moves the list down.
TEST(CloseApproachRecord, SamplesInTheRunsDirectionAndTheMinimaAtTheirEdges)
{
  struct Run {
    double h;
    std::vector<double> times, distances;
    double closest;
    int minima;
  } runs[] = {
      {-1, {2460050, 2460049, 2460048, 2460047}, {0.4, 0.2, 0.3, 0.35}, 0.2, 1},
      {-1, {2460050, 2460049, 2460054.9}, {0.4, 0.3, 0.1}, 0.3, 0},   // 5.9 steps back (forward): ignored
      {1, {2460050, 2460051, 2460045.1}, {0.4, 0.3, 0.1}, 0.3, 0},    // 5.9 steps back forward: ignored
      {-1, {2460050, 2460049, 2460055}, {0.4, 0.3, 0.5}, 0.5, 0},     // six steps back: the slot begins again
      {-2, {2460050, 2460049, 2460060.9}, {0.4, 0.3, 0.1}, 0.3, 0},   // under 12 days with steps of 2: ignored
      {0, {2460001, 2460002, 2460003}, {0.4, 0.2, 0.3}, 0.2, 1},      // a step of 0 goes forward
      {0, {2460003, 2460002.5}, {0.4, 0.1}, 0.1, 0},                  // and any step back begins again
      {1, {2460001, 2460002, 2460003, 2460004}, {0.4, 0.2, 0.2, 0.3}, 0.2, 0},  // a flat bottom is no minimum
      {1, {2460001, 2460002, 2460003, 2460004}, {0.4, 0.2, 0.1, 0.1}, 0.1, 0},
      {1, {2460001, 2460002}, {0.2, 0.3}, 0.2, 0},  // the first sample, with none before it, is no minimum
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(testing::Message() << r.h << " " << r.times.back());
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, r.h);
    for (size_t i = 0; i < r.times.size(); ++i)
      rec.Update(7, r.times[i], r.distances[i]);
    EXPECT_EQ(rec.Closest(7).distance, r.closest);
    int minima = 0;
    while (minima < kApproachMinima && rec.Minima(7)[minima].time != 0.0)
      ++minima;
    EXPECT_EQ(minima, r.minima);
  }

  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 0.001);
  for (double t : {2460001.0, 2460002.0, 2460003.0})
    rec.Update(1, t, t == 2460002.0 ? 0.3 : 0.2);
  EXPECT_EQ(rec.Closest(1).time, 2460001.0) << "of two equally close, the first";
  rec.Update(1, 2460002.995, 0.1);  // a short step back, ignored: not in the track either
  EXPECT_EQ(rec.ShownTrack()[static_cast<int>((2460002.995 - rec.WindowStart()) / rec.TrackStep()) + 5][1].time, 0.0);

  rec.Init(2460000, 2460100, 0.001);
  double t = 2460000;
  const auto minimum = [&](double d) {  // a sample at d between two farther ones
    rec.Update(1, t += 0.001, 1.0);
    rec.Update(1, t += 0.001, d);
    rec.Update(1, t += 0.001, 1.0);
    return t - 0.001;
  };
  const double first = minimum(0.2);
  const double second = minimum(0.2);
  EXPECT_EQ(rec.Minima(1)[0].time, first);
  EXPECT_EQ(rec.Minima(1)[1].time, second) << "an equal minimum after the one listed";
  for (int i = 2; i < kApproachMinima; ++i)
    minimum(0.3 + 1e-6 * i);
  const ApproachSample last = rec.Minima(1)[kApproachMinima - 1];
  ASSERT_EQ(last.distance, 0.3 + 1e-6 * (kApproachMinima - 1));
  minimum(last.distance);
  EXPECT_EQ(rec.Minima(1)[kApproachMinima - 1].time, last.time) << "at the last entry's distance: left out";
  const double below = minimum(std::nextafter(last.distance, 0.0));
  EXPECT_EQ(rec.Minima(1)[kApproachMinima - 1].time, below) << "just below it: in the last place";
  EXPECT_EQ(rec.Minima(1)[kApproachMinima - 2].distance, 0.3 + 1e-6 * (kApproachMinima - 2));
  const double deepest = minimum(0.1);
  EXPECT_EQ(rec.Minima(1)[0].time, deepest);
  EXPECT_EQ(rec.Minima(1)[1].time, first);
  EXPECT_EQ(rec.Minima(1)[kApproachMinima - 1].distance, 0.3 + 1e-6 * (kApproachMinima - 2))
      << "the full list moved down by one, its last entry dropped";
}

// Reset empties every slot, the first and the last too; a slot that begins
// again (a new run in the same record) empties only its own minima, also
// when its list was full and the next slot's list follows it.
TEST(CloseApproachRecord, ResetAndRestartEmptyTheirSlotsOnly)
{
  const auto dip = [](CloseApproachRecord& rec, int slot, double t, double d) {
    rec.Update(slot, t, d + 0.1);
    rec.Update(slot, t + 0.001, d);
    rec.Update(slot, t + 0.002, d + 0.1);
  };
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 0.001);
  for (int slot : {0, 14}) {
    dip(rec, slot, 2460001, 0.2);
    ASSERT_NE(rec.Minima(slot)[0].time, 0.0);
  }
  rec.Reset();
  for (int slot : {0, 14}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(rec.Minima(slot)[0].time, 0.0);
    EXPECT_EQ(rec.Minima(slot)[0].distance, kNoApproachDistance);
    EXPECT_EQ(rec.Closest(slot).distance, kNoApproachDistance);
    EXPECT_EQ(rec.Latest(slot).time, 0.0);
    EXPECT_EQ(rec.Previous(slot).time, 0.0);
  }

  rec.Init(2460000, 2460100, 0.001);
  double t = 2460001;
  for (int i = 0; i <= kApproachMinima; ++i, t += 0.003)
    dip(rec, 5, t, 0.3 + 1e-6 * i);
  dip(rec, 6, 2460001, 0.4);
  ASSERT_NE(rec.Minima(5)[kApproachMinima - 1].time, 0.0);
  rec.Update(5, 2460001, 0.5);  // far back: slot 5 begins again
  EXPECT_EQ(rec.Minima(5)[0].time, 0.0);
  EXPECT_EQ(rec.Minima(6)[0].distance, 0.4) << "the next slot's minima stay";
}

// A run of two legs in one record, forward then back from the epoch:
// the second leg starts its samples afresh but keeps the closest
// approach and the minima of the first.
TEST(CloseApproachRecord, SecondLegKeepsTheFirstLegsApproaches)
{
  for (int slot : {0, 3, 14}) {
    SCOPED_TRACE(slot);
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, 1);
    for (double t : {2460050.0, 2460051.0, 2460052.0})
      rec.Update(slot, t, t == 2460051.0 ? 0.1 : 0.2);
    rec.BeginLeg(-1);
    rec.Update(slot, 2460050, 0.3);
    EXPECT_EQ(rec.Previous(slot).time, 0.0) << "the first leg's samples are not the second's";
    rec.Update(slot, 2460049, 0.3);
    EXPECT_EQ(rec.Closest(slot).time, 2460051.0);
    EXPECT_EQ(rec.Minima(slot)[0].time, 2460051.0);
    EXPECT_EQ(rec.Latest(slot).time, 2460049.0);
    EXPECT_EQ(rec.Previous(slot).time, 2460050.0);
  }
}
