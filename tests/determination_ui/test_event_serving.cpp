// How the long loops hand the program's events over, in the running program
// (under xvfb-run): the queue whole, then a rest, as a calculation's steps ask.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <glib.h>

#include "determination/ui/determination_view.h"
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
  // Past the longest rest a serving can earn: its 10 ms budget and 19 times
  // that. A shorter wait failed whenever a loaded machine made a serving
  // take more than a few milliseconds.
  constexpr auto kPastLongestRest = 300ms;
  constexpr auto kBudget = 10ms;
  ViewSession session("event_serving");
  int handled = 0;
  bool served[5] = {false, true, false, false, false};
  int seen[3] = {-1, -1, -1};
  // A serving stops early only at its budget: one that ended sooner must
  // have left the queue empty. A paint of the view can use up the budget on
  // a loaded machine, and then some of the counted events wait.
  bool withinBudget[3] = {false, false, false};
  auto post = [&handled](int n) {
    for (int i = 0; i < n; ++i)
      g_idle_add(Count, &handled);
  };
  std::vector<ViewStep> steps = {{"settle", nullptr, nullptr, 30, 0.3},
                                 {"serve", [&] {
                                    WxUiServices ui;
                                    auto serve = [&](int i) {
                                      const auto start = std::chrono::steady_clock::now();
                                      served[i] = ui.PumpOneEvent();
                                      withinBudget[i] =
                                          std::chrono::steady_clock::now() - start < kBudget;
                                      seen[i] = handled;
                                    };
                                    post(20);
                                    serve(0);
                                    post(5);
                                    serve(1);
                                    std::this_thread::sleep_for(kPastLongestRest);
                                    serve(2);
                                    std::this_thread::sleep_for(kPastLongestRest);
                                    g_idle_add(LongHandler, nullptr);
                                    served[3] = ui.PumpOneEvent();
                                    std::this_thread::sleep_for(kPastLongestRest);
                                    post(1);
                                    served[4] = ui.PumpOneEvent();
                                  },
                                  nullptr}};
  ASSERT_TRUE(session.Run({}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(served[0]);
  if (withinBudget[0]) {
    EXPECT_EQ(seen[0], 20);
  }
  // Events that come right after a serving wait for the next.
  EXPECT_FALSE(served[1]);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_TRUE(served[2]);
  if (withinBudget[2]) {
    EXPECT_EQ(seen[2], 25);
  }
  EXPECT_TRUE(served[3]);
  EXPECT_TRUE(served[4]);
  EXPECT_EQ(handled, 26);
}

// A run's start is painted only once the run has gone on long enough to be
// seen: the greyed buttons painted at once, and the servings of its first
// iterations, cost 2015 AB's short run in the window a fifth of its time.
TEST(EventServing, ARunsFirstTenthOfASecondIsNotPainted)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  using namespace std::chrono_literals;
  ViewSession session("event_serving_start");
  int handled = 0;
  bool servedAtStart = true, servedLater = false;
  std::vector<ViewStep> steps = {{"settle", nullptr, nullptr, 30, 0.3},
                                 {"start", [&] {
                                    WxUiServices ui;
                                    ViewSession::View()->EnableImproveButtons(0);
                                    g_idle_add(Count, &handled);
                                    servedAtStart = ui.PumpOneEvent();
                                    std::this_thread::sleep_for(60ms);
                                    servedAtStart = servedAtStart || ui.PumpOneEvent();
                                    std::this_thread::sleep_for(60ms);
                                    servedLater = ui.PumpOneEvent();
                                    ViewSession::View()->EnableImproveButtons(1);
                                  },
                                  nullptr}};
  ASSERT_TRUE(session.Run({}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_FALSE(servedAtStart);
  EXPECT_TRUE(servedLater);
  EXPECT_EQ(handled, 1);
}
