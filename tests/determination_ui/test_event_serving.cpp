// How the long loops hand the program's events over, in the running program
// (under xvfb-run): the queue whole, then a rest, as a calculation's steps ask.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/wx/wx_ui_services.h"
#include "tests/common/display_check.h"
#include "tests/determination_ui/view_session.h"

namespace {

gboolean Count(gpointer n)
{
  ++*static_cast<int*>(n);
  return G_SOURCE_REMOVE;
}

// A command taken from the queue that runs a long loop of its own.
gboolean LongHandler(gpointer)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  return G_SOURCE_REMOVE;
}

} // namespace

// A serving paints a frame of the view: handing over one event per look had
// the view laid out and painted again at nearly every step of a calculation.
// A serving whose handler runs a long loop counts for its budget only, so
// that the loop's end is not followed by a pause many times its length.
TEST(EventServing, LongLoopsServeTheQueueWholeAndThenLetItRest)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  using namespace std::chrono_literals;
  ViewSession session("event_serving");
  int handled = 0;
  bool served[5] = {false, true, false, false, false};
  int seen[3] = {-1, -1, -1};
  auto post = [&handled](int n) {
    for (int i = 0; i < n; ++i)
      g_idle_add(Count, &handled);
  };
  std::vector<ViewStep> steps = {{"settle", nullptr, nullptr, 30, 0.3},
                                 {"serve", [&] {
                                    WxUiServices ui;
                                    post(20);
                                    served[0] = ui.PumpOneEvent();
                                    seen[0] = handled;
                                    post(5);
                                    served[1] = ui.PumpOneEvent();
                                    seen[1] = handled;
                                    std::this_thread::sleep_for(80ms);
                                    served[2] = ui.PumpOneEvent();
                                    seen[2] = handled;
                                    std::this_thread::sleep_for(80ms);
                                    g_idle_add(LongHandler, nullptr);
                                    served[3] = ui.PumpOneEvent();
                                    std::this_thread::sleep_for(250ms);
                                    post(1);
                                    served[4] = ui.PumpOneEvent();
                                  },
                                  nullptr}};
  ASSERT_TRUE(session.Run({}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(served[0]);
  EXPECT_EQ(seen[0], 20);
  // Events that come right after a serving wait for the next.
  EXPECT_FALSE(served[1]);
  EXPECT_EQ(seen[1], 20);
  EXPECT_TRUE(served[2]);
  EXPECT_EQ(seen[2], 25);
  EXPECT_TRUE(served[3]);
  EXPECT_TRUE(served[4]);
  EXPECT_EQ(handled, 26);
}
