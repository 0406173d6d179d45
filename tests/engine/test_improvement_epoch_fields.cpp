// The bounds of the half-day rounding of a typed epoch at their exact
// values: a typed epoch exactly 0.05 day from the element epoch is no longer
// the element epoch, and one exactly 1e-6 day from its half day is moved
// without a note. Julian days lie exactly these distances apart only within
// a quarter of a day of JD 0, where the steps between doubles are fine enough
// to hold them, so the cases lie there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "determination/determination_host.h"
#include "determination/view_epoch_fields.h"
#include "engine/engine_parts.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

TEST(ImprovementEpochFieldBounds, ExactDistancesAreOutsideBothBounds) {
  HeadlessUiServices ui;
  ScopedUi scopedUi{ui};
  CDetermination view;
  view.m_session.Parts().fit.m_bEpochFromField = 1;
  IntegrationState& state = view.m_session.Context().m_state;
  struct Case {
    double element;
    double typed;
    double used;
    const char* note;  // null: none
  };
  const Case cases[] = {
      // 0.1 - 0.05 is 0.05 to the last bit: rounded to JD 0 (-4712 January
      // 1.5), and told.
      {0.1, 0.05, 0.0, "Epoch欄の -4712/1/1.6 は、時刻の丸めの誤差を避けるため 0.5日単位の -4712/1/1.5 に丸めて使います。\r\n"},
      // Just inside 0.05 day: the element epoch.
      {0.1, std::nextafter(0.05, 1.0), 0.1, nullptr},
      // 1e-6 day from JD 0: rounded to it, silently; just beyond, told.
      {1.0, 1e-6, 0.0, nullptr},
      {1.0, std::nextafter(1e-6, 1.0), 0.0, "Epoch欄の -4712/1/1.5 は、時刻の丸めの誤差を避けるため 0.5日単位の -4712/1/1.5 に"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatC("element %.17g typed %.17g", c.element, c.typed));
    state.m_el.m_dEpoch = c.element;
    view.m_strCalcLog.clear();
    view.m_epochRequest.field = -1.0;
    RoundFieldEpoch(&view, c.typed);
    EXPECT_EQ(view.m_epochRequest.field, c.used);
    if (c.note) {
      EXPECT_NE(view.m_strCalcLog.find(c.note), std::string::npos) << view.m_strCalcLog;
    } else {
      EXPECT_TRUE(view.m_strCalcLog.empty()) << view.m_strCalcLog;
    }
  }
}

}  // namespace
