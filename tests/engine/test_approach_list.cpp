#include <gtest/gtest.h>

#include <string>

#include "astro/constants.h"
#include "astro/mpeph_store.h"
#include "astro/time_scales.h"
#include "engine/approach_list.h"
#include "engine/integrator/close_approach.h"
#include "platform/numbers.h"

namespace {

TEST(ApproachList, SlotNamesAreTheTenBodiesThenTheAsteroidSet) {
  EXPECT_EQ(ApproachSlotName(0, 0), "水星  ");
  EXPECT_EQ(ApproachSlotName(9, 0), "月    ");
  for (int member = 0; member < 5; ++member) {
    const std::string name = GetPerturberName(static_cast<PerturberSet>(1), member);
    EXPECT_FALSE(name.empty()) << member;
    EXPECT_EQ(ApproachSlotName(10 + member, 1), name) << member;
  }
}

// One approach of Mercury is enough to list; the list takes 10 to 15 slots,
// a body only below the count, and 0 to 3 decimals of the day.
TEST(ApproachList, EdgesOfCountBodyAndDecimals) {
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 1);
  const double jd = CalendarToJd(2024, 3, 15.25);
  rec.Update(0, jd, 0.5);
  std::string text;
  ASSERT_TRUE(FormatCloseApproaches(rec, 99, 10, 0, 0, text));
  EXPECT_EQ(text.rfind("水星  \r\n  2024/ 3/15\r\n  0.50000 AU\r\n\r\n金星  \r\n", 0), 0u) << text;

  ASSERT_TRUE(FormatCloseApproaches(rec, 99, kApproachSlots, 0, 1, text));
  const std::string last = ApproachSlotName(kApproachSlots - 1, 1) + "\r\n";
  EXPECT_NE(text.find(last), std::string::npos) << text;

  const struct {
    int decimals;
    const char* day;
  } days[] = {{0, "15"}, {-2, "15"}, {1, "15.2"}, {3, "15.250"}, {7, "15.250"}};
  for (const auto& d : days) {
    ASSERT_TRUE(FormatCloseApproaches(rec, 0, 10, d.decimals, 0, text)) << d.decimals;
    EXPECT_EQ(text, std::string("  2024/ 3/") + d.day + "\r\n  0.50000 AU\r\n\r\n") << d.decimals;
  }

  text = "unchanged";
  EXPECT_FALSE(FormatCloseApproaches(rec, 10, 10, 0, 0, text));
  EXPECT_FALSE(FormatCloseApproaches(rec, -2, 10, 0, 0, text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(FormatCloseApproaches(rec, -1, 10, 0, 0, text));
  EXPECT_EQ(text, "");
}

// The km line is for approaches closer than 400000 km, in whole km.
TEST(ApproachList, KmLineBelow400000Km) {
  const struct {
    double km;
    const char* line;
  } cases[] = {{399999.9, "    399999Km\r\n"}, {400000.05, ""}, {384400.0, "    384400Km\r\n"}};
  for (const auto& c : cases) {
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, 1);
    const double au = c.km / kAstronomicalUnitKm;
    rec.Update(2, 2460010.5, au);
    std::string text;
    ASSERT_TRUE(FormatCloseApproaches(rec, 2, 10, 0, 0, text));
    EXPECT_EQ(text, "  2023/ 3/ 7\r\n" + std::string(FormatC("  %.5f AU\r\n", au)) + c.line + "\r\n") << c.km;
  }
}

// A body's list is its minima, closest first; a body that never came near
// lists nothing.
TEST(ApproachList, MinimaOfABodyClosestFirst) {
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 1);
  const double d[] = {0.3, 0.2, 0.25, 0.1, 0.15};
  for (int i = 0; i < 5; ++i) rec.Update(3, 2460010.5 + i, d[i]);
  std::string text;
  ASSERT_TRUE(FormatCloseApproaches(rec, 3, 10, 0, 0, text));
  const std::string once = "  2023/ 3/10\r\n  0.10000 AU\r\n\r\n  2023/ 3/ 8\r\n  0.20000 AU\r\n\r\n";
  EXPECT_EQ(text, once);
  // Still closing in at the end: the closest sample is no minimum, and the
  // one minimum is listed.
  const double closing[] = {0.3, 0.2, 0.25, 0.1};
  for (int i = 0; i < 4; ++i) rec.Update(5, 2460010.5 + i, closing[i]);
  ASSERT_TRUE(FormatCloseApproaches(rec, 5, 10, 0, 0, text));
  EXPECT_EQ(text, "  2023/ 3/ 8\r\n  0.20000 AU\r\n\r\n");
  text = "unchanged";
  ASSERT_TRUE(FormatCloseApproaches(rec, 4, 10, 0, 0, text));
  EXPECT_EQ(text, "");
  // A leg back over the same days finds both minima again, each beside its
  // twin in the list: an entry of the time just listed is left out, the
  // closest one too.
  rec.BeginLeg(-1);
  for (int i = 4; i >= 0; --i) rec.Update(3, 2460010.5 + i, d[i]);
  ASSERT_EQ(rec.Minima(3)[1].time, rec.Minima(3)[0].time);
  ASSERT_TRUE(FormatCloseApproaches(rec, 3, 10, 0, 0, text));
  EXPECT_EQ(text, once);
}

// A body's list holds its 1000 closest minima and ends there, though the
// next body's minima follow them in the record: the Moon's approaches over
// some eighty years are a thousand minima.
TEST(ApproachList, AFullListEndsAtItsThousandthMinimum) {
  CloseApproachRecord rec;
  rec.Init(2460000, 2462100, 1);
  // Pluto's slot: 1001 minima, alternate days at 0.3 AU and a little more.
  double t = 2460000.5;
  for (int i = 0; i <= kApproachMinima; ++i, t += 2) {
    rec.Update(8, t, 1.0);
    rec.Update(8, t + 1, 0.3 + 1e-6 * i);
  }
  rec.Update(8, t, 1.0);
  // The Moon's slot, next in the record: one minimum of 0.00200 AU.
  const double moon[] = {0.003, 0.002, 0.0025};
  for (int i = 0; i < 3; ++i) rec.Update(9, 2460010.5 + i, moon[i]);
  ASSERT_EQ(rec.Minima(8)[kApproachMinima - 1].time, 2460000.5 + 2 * 999 + 1);
  std::string text;
  ASSERT_TRUE(FormatCloseApproaches(rec, 8, 10, 0, 0, text));
  int entries = 0;
  for (size_t at = text.find(" AU\r\n"); at != std::string::npos; at = text.find(" AU\r\n", at + 1)) ++entries;
  EXPECT_EQ(entries, kApproachMinima);
  EXPECT_EQ(text.find("0.00200 AU"), std::string::npos);
}

}  // namespace
