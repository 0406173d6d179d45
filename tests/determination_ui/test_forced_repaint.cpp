// A calculation's new text reaches the screen at once: the forced repaint
// draws the changed edit and sends it to the display server before any event
// is dispatched (under xvfb-run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "determination/det_form.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/wx_control_window.h"
#include "engine/engine_parts.h"
#include "platform/ui_services.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"

namespace {

// A text that covers much of the result edit, whatever it held.
constexpr const char* kWideText = "WWWWWWWWWWWWWWWWWWWW\r\nWWWWWWWWWWWWWWWWWWWW\r\nWWWWWWWWWWWWWWWWWWWW";

// The pixels the display server holds for the window's area of the screen.
std::vector<unsigned char> ScreenPixels(wxWindow* w)
{
  const wxPoint at = w->GetScreenPosition();
  const wxSize size = w->GetSize();
  std::vector<unsigned char> bytes;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, size.x, size.y);
  if (!pixbuf)
    return bytes;
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  bytes.assign(data, data + gdk_pixbuf_get_byte_length(pixbuf));
  g_object_unref(pixbuf);
  return bytes;
}

} // namespace

TEST(ForcedRepaint, ANewTextIsOnTheScreenBeforeAnyEventIsDispatched)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("forced_repaint");
  auto view = [] { return ViewSession::View(); };
  std::vector<unsigned char> before, after;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      // Long enough after the last forced repaint for the next to be due.
      {"settle", nullptr, nullptr, 30, 0.5},
      {"set the text", [&] {
         wxWindow* edit = view()->Widget(kIdResultEdit);
         before = ScreenPixels(edit);
         WxControlWindow(edit).SetText(kWideText);
         after = ScreenPixels(edit);
       },
       nullptr},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  ASSERT_FALSE(before.empty());
  // Without the forced repaint the old picture would still be there.
  EXPECT_TRUE(after != before);
}

// At a run's start the same text waits for the event loop: a run that ends
// within a tenth of a second is painted once, with its result.
TEST(ForcedRepaint, ARunsFirstTextWaitsForTheEventLoop)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("forced_repaint_run_start");
  auto view = [] { return ViewSession::View(); };
  std::vector<unsigned char> before, atStart, afterLoop;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      {"settle", nullptr, nullptr, 30, 0.5},
      {"start a run and set the text", [&] {
         wxWindow* edit = view()->Widget(kIdResultEdit);
         before = ScreenPixels(edit);
         view()->EnableImproveButtons(0);
         WxControlWindow(edit).SetText(kWideText);
         atStart = ScreenPixels(edit);
         view()->EnableImproveButtons(1);
       },
       nullptr},
      {"event loop", nullptr, nullptr, 30, 0.5},
      {"read", [&] { afterLoop = ScreenPixels(view()->Widget(kIdResultEdit)); }, nullptr},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(atStart == before);
  EXPECT_TRUE(afterLoop != before);
}

// A forced repaint and a serving of the queue each paint what is pending
// in the frame, so a forced repaint counts as the last serving: the queue
// waits for the next one, and is served once the pace allows.
TEST(ForcedRepaint, AForcedRepaintHoldsOffTheNextServing)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("forced_repaint_then_serving");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  bool servedAtOnce = true, servedLater = false, idleRan = false, ranAtOnce = true;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      {"settle", nullptr, nullptr, 30, 1.0},
      {"repaint, then pump", [&] {
         WxControlWindow(view()->Widget(kIdResultEdit)).SetText(kWideText);
         // Work the queue holds for certain.
         g_idle_add(
             [](gpointer ran) {
               *static_cast<bool*>(ran) = true;
               return G_SOURCE_REMOVE;
             },
             &idleRan);
         servedAtOnce = Ui().PumpOneEvent();
         ranAtOnce = idleRan;
         for (int i = 0; i < 2000 && !servedLater; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
           servedLater = Ui().PumpOneEvent();
         }
       },
       nullptr},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_FALSE(servedAtOnce);
  EXPECT_FALSE(ranAtOnce);
  EXPECT_TRUE(servedLater);
  EXPECT_TRUE(idleRan);
}
