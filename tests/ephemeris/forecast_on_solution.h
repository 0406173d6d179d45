#pragma once
// The forecast's tests on a solution in the view's engine: the DE405 file of
// 1960-2060 opened, the form on the automatic step and its first body entry,
// and the main-belt solution of 2023 Jan 17 to give the view.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "data/step_texts.h"
#include "engine/tool_sinks.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"

class ForecastFixture : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>("", de);
    double p[3];
    JplPosition(2451545.0, 3, 11, p);  // opens the file: its span is known from here on
    m_form.SetText(kFcStep, kStepAutomatic);
    m_form.m_controls[kFcBody].m_nSelection = 0;
  }

  // The main-belt solution as the engine's two-body one.
  static void GiveBeltSolution(EngineParts& e) {
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 1, 0.0, true);
    e.context.m_state.m_el = run.state->m_el;
    e.context.m_state.m_dEpoch = kBeltT0;
    e.fit.m_bPerturbations = 1;
    e.fit.m_nCalcState = kCalcImprovedTwoBody;
  }
  static void GiveBeltSolution(CDetermination& view) { GiveBeltSolution(view.m_session.Parts()); }
  void GiveBeltSolution() { GiveBeltSolution(m_view); }

  // The epoch fields of a Julian day.
  void TypeEpoch(double jd) {
    double y, m, d;
    JdToCalendar(jd, y, m, d);
    m_form.SetEpoch(std::to_string(static_cast<int>(y)), std::to_string(static_cast<int>(m)), FormatEpochDay(d));
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  CountingView m_view;
  TestForecastForm m_form;
};
