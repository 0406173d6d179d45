/*
 * Checks how the run settings hold the nine variation amounts and how the variation dialog turns
 * them into edit texts and back. ResetVariationAmounts restores the standard amounts and clears
 * the fit's calibration state. SetVariationAmount and GetVariationAmount act only on indices 0 to
 * 8. ReadVariationEdits returns -1 on success, or the index of the first bad field, and then
 * writes no amount.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_parts.h"
#include "engine/variation_amounts.h"

namespace {

// Every field is first moved away from its reset value, so each expectation below shows that the
// reset itself wrote it.
TEST(VariationAmounts, ResetAndAccessors) {
  EngineParts engine;
  for (double& v : engine.context.m_settings.m_dVariation) v = 5.0;
  engine.fit.m_strPendingNote = "※";
  engine.fit.m_bAutoCalibrate = 0;
  engine.fit.m_nCalibrationRounds = 3;
  engine.fit.m_dDamping = 0.25;
  engine.fit.m_dStateStepScale = 0.5;
  engine.fit.m_bDampingActive = engine.fit.m_bNonlinearReduced = 1;
  ResetVariationAmounts(engine.context.m_settings, engine.fit);
  // kStandardVariation is the reset reference, and index 8 is also pinned to the literal 1e-11.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GetVariationAmount(engine.context.m_settings, i), kStandardVariation[i]);
  EXPECT_EQ(engine.context.m_settings.m_dVariation[8], 1e-11);
  EXPECT_TRUE(engine.fit.m_strPendingNote.empty());
  EXPECT_EQ(engine.fit.m_bAutoCalibrate, 1);
  EXPECT_EQ(engine.fit.m_nCalibrationRounds, 0);
  EXPECT_EQ(engine.fit.m_dDamping, 1.0);
  EXPECT_EQ(engine.fit.m_dStateStepScale, 1.0);
  EXPECT_EQ(engine.fit.m_bDampingActive + engine.fit.m_bNonlinearReduced, 0);

  // An index outside 0..8 writes nothing, not even the settings beside the amounts.
  engine.context.m_settings.m_nNonGravModel = 2;
  // The whole settings copy is kept so the flags beside the amount array can be compared after the
  // out-of-range writes.
  const RunSettings before = engine.context.m_settings;
  SetVariationAmount(engine.context.m_settings, 9, 1.0);
  SetVariationAmount(engine.context.m_settings, -1, 1.0);
  EXPECT_EQ(engine.context.m_settings.m_bRelativity, before.m_bRelativity);
  EXPECT_EQ(engine.context.m_settings.m_bEarthJ2, before.m_bEarthJ2);
  EXPECT_EQ(engine.context.m_settings.m_bNonGravA3, before.m_bNonGravA3);
  EXPECT_EQ(engine.context.m_settings.m_nNonGravModel, 2);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(engine.context.m_settings.m_dVariation[i], before.m_dVariation[i]) << i;
  // Reading outside 0..8 yields 0.0 instead of a neighbouring value.
  EXPECT_EQ(GetVariationAmount(engine.context.m_settings, 9), 0.0);
  EXPECT_EQ(GetVariationAmount(engine.context.m_settings, -1), 0.0);
  // Both ends of 0..8 are amounts.
  SetVariationAmount(engine.context.m_settings, 0, 3e-6);
  SetVariationAmount(engine.context.m_settings, 8, 4e-12);
  EXPECT_EQ(GetVariationAmount(engine.context.m_settings, 0), 3e-6);
  EXPECT_EQ(GetVariationAmount(engine.context.m_settings, 8), 4e-12);
}

TEST(VariationDialog, InitialTextsRoundTo14Decimals) {
  const double amounts[9] = {0.001, 1e-5, 1e-5, 1.23456789012345678e-5, 1e-6, 1e-16, 1e-10, 1e-11, 2.5e-9};
  // Texts keep at most 14 decimals, so 1e-16 becomes "0." and 1.23456789012345678e-5 ends at
  // "0.0000123456789". The last three fields are shown in units of 1e-8, so 1e-10 reads "0.01" and
  // 2.5e-9 reads "0.25".
  const VariationDialogValues v = VariationValuesFromAmounts(amounts, 0);
  const char* want[9] = {"0.001", "0.00001", "0.00001", "0.0000123456789", "0.000001", "0.",
                         "0.01",  "0.001",   "0.25"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v.edits[i], want[i]) << i;
  EXPECT_EQ(v.bAutoCalibrate, 0);
}

TEST(VariationDialog, PresetsReadBackAsTheirAmounts) {
  VariationDialogValues v;
  FillStandardVariationEdits(v);
  EXPECT_EQ(v.edits[6], "0.010000");
  double amounts[9] = {};
  std::string error;
  // -1 means every field was read, and error then explains nothing.
  ASSERT_EQ(ReadVariationEdits(v, amounts, error), -1) << error;
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(amounts[i], kStandardVariation[i]) << i;

  FillSmallVariationEdits(v);
  ASSERT_EQ(ReadVariationEdits(v, amounts, error), -1) << error;
  EXPECT_EQ(amounts[0], 1e-9);
  // The small preset changes only fields 0 to 5.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(amounts[i], 1e-13) << i;
  // A1-A3 keep their standard amounts.
  for (int i = 6; i < 9; ++i) EXPECT_DOUBLE_EQ(amounts[i], kStandardVariation[i]) << i;
}

// A zero amount would make the correction divide by zero; the dialog refuses
// it, and anything that is not a number, and names the field.
TEST(VariationDialog, RefusesZeroAndNonNumbers) {
  const struct {
    int field;
    const char* text;
  } bad[] = {{0, "0"}, {1, ""}, {4, "abc"}, {5, "0.0000"}, {6, "1e-400"}, {8, "nan"}, {3, "inf"}, {2, "1e-5x"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    VariationDialogValues v;
    FillStandardVariationEdits(v);
    v.edits[b.field] = b.text;
    // The sevens mark the output, so any partial write before the refusal would show.
    double amounts[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    std::string error;
    EXPECT_EQ(ReadVariationEdits(v, amounts, error), b.field);
    EXPECT_NE(error.find(kVariationLabels[b.field]), std::string::npos) << error;
    EXPECT_NE(error.find("0以外の数値"), std::string::npos);
    EXPECT_EQ(amounts[0], 7.0) << "nothing is written";
  }
}

TEST(VariationDialog, NegativeAndScaledValuesAreAccepted) {
  VariationDialogValues v;
  FillStandardVariationEdits(v);
  // Surrounding spaces and a minus sign are accepted, and field 8's "0.5" is read in units of
  // 1e-8, giving 0.5e-8.
  v.edits[0] = " -0.002 ";
  v.edits[8] = "0.5";
  double amounts[9];
  std::string error;
  ASSERT_EQ(ReadVariationEdits(v, amounts, error), -1) << error;
  EXPECT_EQ(amounts[0], -0.002);
  EXPECT_DOUBLE_EQ(amounts[8], 0.5e-8);
}

}  // namespace
