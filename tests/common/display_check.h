#pragma once
// The display tests open real windows: without an X display (a plain ctest
// run) they skip themselves instead of failing in the toolkit's start-up.
#include <cstdlib>

#include <gtest/gtest.h>

inline bool HaveDisplay()
{
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

#define TSR_SKIP_WITHOUT_DISPLAY()                           \
  do {                                                       \
    if (!HaveDisplay())                                      \
      GTEST_SKIP() << "no display: run under xvfb-run";      \
  } while (0)
