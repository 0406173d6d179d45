// The roles the engine addresses, on the view form's controls: the reject
// fields are checked and written back, and the non-gravitational model
// chooses which parameter controls are shown.
#include <gtest/gtest.h>

#include "determination/determination_display.h"
#include "engine/engine_parts.h"

namespace {

// A year of 999 and a before-threshold of 0 are refused, so the stored 1820 and 6.0 come back;
// 1.25 is taken, and all three fields are rewritten from the results.
TEST(RejectThresholds, InvalidFieldsKeepTheStoredValues) {
  CDeterminationDisplay view(false);
  view.SetItemText(kIdRejectYear, "999");
  view.SetItemText(kIdRejectOld, "0");
  view.SetItemText(kIdRejectNew, "1.25");
  int year = 0;
  double before = 0, after = 0;
  view.GetRejectThresholds(year, before, after);
  EXPECT_EQ(year, 1820);
  EXPECT_EQ(before, 6.0);
  EXPECT_EQ(after, 1.25);
  EXPECT_EQ(view.GetItemText(kIdRejectYear), "1820");
  EXPECT_EQ(view.GetItemText(kIdRejectOld), "6.0");
  EXPECT_EQ(view.GetItemText(kIdRejectNew), "1.2");  // "%.1f" of 1.25 (binary 1.25 rounds to even)
  // Each field is judged on its own: the valid 1900 replaces 1820, while the unreadable "abc"
  // still leaves 6.0.
  view.SetItemText(kIdRejectYear, "1900");
  view.SetItemText(kIdRejectOld, "abc");
  view.GetRejectThresholds(year, before, after);
  EXPECT_EQ(year, 1900);
  EXPECT_EQ(before, 6.0);
}

TEST(NonGravControls, ModelChoosesTheShownParameters) {
  CDeterminationDisplay view(false);
  // The A3 check is ticked first, so that switching to model 3 can be seen to clear it.
  view.SetCheck(kIdNonGravA3Check, 1);
  view.SetNonGravModel(3);
  EXPECT_EQ(view.m_session.Context().m_settings.m_nNonGravModel, 3);
  EXPECT_EQ(view.GetSelection(kIdNonGravModelCombo), 3);
  EXPECT_EQ(view.IsChecked(kIdNonGravA3Check), 0);
  EXPECT_FALSE(view.IsItemVisible(kIdA2Value));
  EXPECT_TRUE(view.IsItemVisible(kIdAreaToMassText));
  // With model 3 active, the reset is expected to put A1 at 1e-10 and A2 at nought.
  view.ResetNonGravParameters();
  EXPECT_EQ(view.m_session.Context().m_state.m_el.m_dA1, 1e-10);
  EXPECT_EQ(view.m_session.Context().m_state.m_el.m_dA2, 0.0);
  view.SetNonGravModel(1);
  EXPECT_EQ(view.GetItemText(kIdA2Label), "Y2");
  // Going back to model 0 and resetting brings back the A2 label, shows the A3 check, hides the
  // area-to-mass verdict and sets A3 to 1e-11.
  view.SetNonGravModel(0);
  view.ResetNonGravParameters();
  EXPECT_EQ(view.GetItemText(kIdA2Label), "A2");
  EXPECT_TRUE(view.IsItemVisible(kIdNonGravA3Check));
  EXPECT_FALSE(view.IsItemVisible(kIdAreaToMassVerdict));
  EXPECT_EQ(view.m_session.Context().m_state.m_el.m_dA3, 1e-11);
}

}  // namespace
