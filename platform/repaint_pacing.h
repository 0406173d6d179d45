#pragma once
// When a running calculation may repaint again (a forced repaint or a
// serving of the window queue). A repaint waits for the display server; its
// wait grows with the machine's load (5 ms and more on a busy one, against
// well under 1 ms on an idle one). The next one comes no sooner than the
// minimum gap, nor sooner than the last one's duration times the share: the
// waits stay a small part of the calculation's time whatever the server's
// speed, and the texts still change on screen several times a second.
#include <algorithm>
#include <chrono>

// How long a calculation may run before it shows anything: its greyed
// buttons, its first progress and its cancel dialog all wait this long, which
// a user does not notice, and a run that ends sooner shows only its end.
inline constexpr std::chrono::milliseconds kUnnoticedStart{100};

class RepaintPacer {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kMinGap = std::chrono::milliseconds(50);
  static constexpr int kShare = 20;  // a repaint, then at least 19 times its time without one

  bool Due(Clock::time_point now) const { return now >= m_next; }
  // A repaint ran from start to end.
  void Painted(Clock::time_point start, Clock::time_point end);
  // No repaint before then.
  void Hold(Clock::time_point until) { m_next = std::max(m_next, until); }

private:
  Clock::time_point m_next{};
};
