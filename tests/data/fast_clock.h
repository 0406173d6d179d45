#pragma once
// Stand-in clocks of the test program.
//
// While an object lives, the monotonic clocks of this test program (those
// std::chrono::steady_clock and libcurl read) run factor times as fast as
// real time, so that a transfer crosses a time-out of minutes in a second or
// two: the server's silences stay real, the program's waits are scaled. The
// clocks never go back; the time gained stays after the object ends.
class ScopedFastClock {
public:
  explicit ScopedFastClock(int factor);
  ~ScopedFastClock();
  ScopedFastClock(const ScopedFastClock&) = delete;
  ScopedFastClock& operator=(const ScopedFastClock&) = delete;
};

// While an object lives, time() in this test program reads the seconds the
// test sets (the wall clock a transfer's remaining time is reckoned on).
class ScopedWallClock {
public:
  explicit ScopedWallClock(long long seconds);
  ~ScopedWallClock();
  ScopedWallClock(const ScopedWallClock&) = delete;
  ScopedWallClock& operator=(const ScopedWallClock&) = delete;
  void Set(long long seconds);
};
