// Uses a routine of the embedded astronomy library (J2000.0 is 2000 January
// 1.5) and the embedded transport, either of them: a stream never opened
// announces no length.
#include <cstdio>

#include "astro/time_scales.h"
#include "platform/http_session.h"

int main()
{
  double y = 0, m = 0, d = 0;
  JdToCalendar(2451545.0, y, m, d);
  const HttpStream unopened;
  std::printf("%.0f/%.0f/%.1f %lld\n", y, m, d, static_cast<long long>(unopened.ContentLength()));
  return y == 2000 && m == 1 && d == 1.5 && unopened.ContentLength() == -1 ? 0 : 1;
}
