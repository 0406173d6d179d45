#pragma once
// Millisecond ticks and sleeps: the busy guard's delays and the progress
// display's interval. Tests hand in a fake clock.
#include <cstdint>

class EngineClock {
public:
  virtual ~EngineClock() = default;
  virtual uint32_t TickMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // The same ticks, read cheaply and up to a few milliseconds behind: for
  // the checks that run at every integration step.
  virtual uint32_t CoarseTickMs() { return TickMs(); }
};
// The steady clock of the process.
EngineClock& SystemEngineClock();
// The given clock, or the system clock when none is given.
inline EngineClock& ClockOr(EngineClock* clock) { return clock ? *clock : SystemEngineClock(); }
