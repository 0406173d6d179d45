// The error-growth measurement's table and verdict: each column the returned
// element less the starting one, and the e-folding time read off the rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/tool_sinks.h"
#include "platform/app_services.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"
#include "tests/ephemeris/forecast_on_solution.h"

namespace {

// A main-belt solution of 2023 Jan 17 in the view's engine, with the DE405
// file of 1960-2060.
class ForecastGrowth : public ForecastFixture {
protected:
  void SetUp() override {
    ForecastFixture::SetUp();
    if (IsSkipped()) return;
    GiveBeltSolution();
  }

  // The error growth measured with the form as it stands: the result's text.
  std::string MeasuredTable(ForecastModel& model) {
    EXPECT_EQ(model.MeasureErrorGrowth(m_form, nullptr), 0) << m_form.Text(kFcResult);
    return m_form.Text(kFcResult);
  }

  struct Row {
    double years, dT, dq, de, di;
  };
  static std::vector<Row> Rows(const std::string& text) {
    std::vector<Row> rows;
    for (size_t at = text.find("\r\n     "); at != std::string::npos; at = text.find("\r\n     ", at + 2)) {
      Row r{};
      if (std::sscanf(text.c_str() + at, "%lf %lf %lf %lf %lf", &r.years, &r.dT, &r.dq, &r.de, &r.di) == 5) {
        rows.push_back(r);
      }
    }
    return rows;
  }

  // The e-folding time of a straight line through ln|column| over the
  // printed rows with a nonzero figure, 0 when the line does not rise.
  static double EFold(const std::vector<Row>& rows, double Row::*column) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Row& r : rows) {
      if (r.*column == 0) continue;
      const double y = std::log(std::fabs(r.*column));
      n += 1, sx += r.years, sy += y, sxx += r.years * r.years, sxy += r.years * y;
    }
    const double rise = n * sxy - sx * sy;
    return n >= 3 && rise > 0 ? (n * sxx - sx * sx) / rise : 0.0;
  }
};

// Twenty years to 2043: the orbit comes back to within a few thousandths of
// a day in T and 1e-6 in q and e, so each column is the returned element
// less the starting one (a sum would be twice the element). ΔT grows over
// the first three rows (the last two return exactly); a straight line
// through ln|ΔT| of the printed rows rises by an e-fold in 0.72 years, which
// prints as 1; Δq falls with the interval and gives no time of its own.
TEST_F(ForecastGrowth, ColumnsAreDifferencesAndTheVerdictReadsOffTheRows) {
  ForecastModel model(&m_view);
  m_form.SetEpoch("2043", "1", "1");
  const std::string text = MeasuredTable(model);
  const std::vector<Row> rows = Rows(text);
  ASSERT_EQ(rows.size(), 5u) << text;
  for (const Row& r : rows) {
    EXPECT_LT(std::fabs(r.dT), 0.02) << text;
    EXPECT_LT(std::fabs(r.dq), 5e-6) << text;
    EXPECT_LT(std::fabs(r.de), 5e-6) << text;
  }
  const double eFold = EFold(rows, &Row::dT);
  EXPECT_GT(eFold, 0.5) << text;
  EXPECT_LT(eFold, 1.0) << text;
  EXPECT_EQ(EFold(rows, &Row::dq), 0.0) << text;
  EXPECT_NE(text.find("\r\n誤差がe倍になる区間の目安: ΔTから 1 年  \r\n\r\n誤差が区間に対して指数的に"), std::string::npos)
      << text;
}

// With 8-day steps 500 days measure three stages (a quarter, a half and the
// whole; an eighth is within twelve steps). There Δq grows by an e-fold in
// under half a year, which prints as 0: a time of less than a year is still
// a time, and is named beside ΔT's.
TEST_F(ForecastGrowth, AnEFoldUnderAYearIsNamed) {
  ForecastModel model(&m_view);
  m_form.SetText(kFcStep, "8日");
  TypeEpoch(kBeltT0 + 500);
  const std::string text = MeasuredTable(model);
  EXPECT_EQ(Rows(text).size(), 3u) << text;
  EXPECT_NE(text.find("\r\n誤差がe倍になる区間の目安: ΔTから 1 年  Δqから 0 年\r\n"), std::string::npos) << text;
}

// Three stages are enough to judge: with 2-day steps 180 days measure a
// quarter, a half and the whole, and the errors, which fall from the first
// stage on, read as no growth at all rather than as too few intervals.
TEST_F(ForecastGrowth, ThreeStagesWithoutGrowthAreJudged) {
  ForecastModel model(&m_view);
  m_form.SetText(kFcStep, "2日");
  TypeEpoch(kBeltT0 + 180);
  const std::string text = MeasuredTable(model);
  const std::vector<Row> rows = Rows(text);
  ASSERT_EQ(rows.size(), 3u) << text;
  EXPECT_GT(std::fabs(rows[0].dT), std::fabs(rows[2].dT)) << text;
  EXPECT_GT(std::fabs(rows[0].dq), std::fabs(rows[2].dq)) << text;
  EXPECT_NE(text.find("\r\n\r\n誤差に増加傾向が読み取れませんでした(区間を長くしても誤差が\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("誤差がe倍"), std::string::npos) << text;
  EXPECT_EQ(text.find("測定できた区間が少ない"), std::string::npos) << text;
}

// The Δi column is in arcseconds: the first stage's round trip of the
// twenty years to 2043 (a sixteenth, there and back from the restored
// state) changes the inclination by -9.6e-10 rad, printed as -1.984e-04".
TEST_F(ForecastGrowth, InclinationChangeInArcseconds) {
  ForecastModel model(&m_view);
  m_form.SetEpoch("2043", "1", "1");
  const std::string text = MeasuredTable(model);
  const std::vector<Row> rows = Rows(text);
  ASSERT_EQ(rows.size(), 5u) << text;

  IntegrationState s = model.State();
  s.m_pApproach = nullptr;
  s.m_pImpacts = nullptr;
  s.m_pGeoTrack = nullptr;
  s.m_nOrbitKind = 0;
  const double start = s.m_dEpoch, step = s.m_dStep, incl = s.m_el.m_dIncl, direction = s.m_dDirection;
  IntegrationContext& context = m_view.m_session.Context();
  s.m_nStepCount = 0;
  s.m_dEnd = start + (s.m_dEnd - start) / 16;
  ASSERT_EQ(IntegrateOrbit(&context, nullptr, nullptr, &s), 0);
  s.m_dEnd = start;
  s.m_dDirection = -direction;
  s.m_dStep = -step;
  s.m_dEpoch = s.m_el.m_dEpoch;
  ASSERT_EQ(IntegrateOrbit(&context, nullptr, nullptr, &s), 0);
  const double arcseconds = (s.m_el.m_dIncl - incl) * 648000.0 / 3.14159265358979;
  EXPECT_NEAR(rows[0].di, arcseconds, 1e-3 * std::fabs(arcseconds)) << text;
}

// With 1-day steps 141.16 days ahead (four stages) ΔT shows no growth while
// Δq grows by an e-fold in under half a year: the verdict names Δq's time
// alone, with no time of 0 years for ΔT.
TEST_F(ForecastGrowth, OnlyQGrows) {
  ForecastModel model(&m_view);
  m_form.SetText(kFcStep, "1日");
  TypeEpoch(kBeltT0 + 141.15633);
  const std::string text = MeasuredTable(model);
  std::vector<Row> rows = Rows(text);
  ASSERT_EQ(rows.size(), 4u) << text;
  // The rows print their intervals to a tenth of a year; the fit takes the
  // eighth, quarter, half and whole of the span as they are.
  for (size_t k = 0; k < rows.size(); ++k) rows[k].years = 141.15633 / 365.25 / (8 >> k);
  EXPECT_EQ(EFold(rows, &Row::dT), 0.0) << text;
  EXPECT_GT(EFold(rows, &Row::dq), 0.0) << text;
  EXPECT_LT(EFold(rows, &Row::dq), 0.5) << text;
  EXPECT_NE(text.find("\r\n誤差がe倍になる区間の目安: Δqから 0 年\r\n"), std::string::npos) << text;
}

}  // namespace
