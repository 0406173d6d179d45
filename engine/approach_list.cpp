/*
 * Builds the close-approach text from a CloseApproachRecord: slot names and dated distance entries
 * with CRLF line ends. FormatCloseApproaches chooses between the closest approach of every slot
 * (body 99) and one slot's list of minima. Every entry goes through FormatEntry at the same day
 * precision.
 */
#include "engine/approach_list.h"

#include <algorithm>

#include "astro/constants.h"
#include "astro/mpeph_store.h"
#include "astro/time_scales.h"
#include "platform/numbers.h"

namespace {

constexpr double kKmPerAu = kAstronomicalUnitKm;

const char* const kBodyNames[10] = {"水星  ", "金星  ", "地球  ", "火星  ", "木星  ",
                                    "土星  ", "天王星", "海王星", "冥王星", "月    "};

// One entry of the list: date and distance, and whole km below 400000 km.
std::string FormatEntry(const ApproachSample& s, int decimals)
{
  // The day field widens with its decimals, from 2 characters for whole days to 5 for three
  // decimals.
  static const char* const kDayFormats[4] = {"%2.0f", "%3.1f", "%4.2f", "%5.3f"};
  const int shown = std::clamp(decimals, 0, 3);
  double y, m, d;
  // The calendar conversion gets the same clamped precision that the day format then prints.
  JdToCalendarForDecimals(s.time, shown, y, m, d);
  std::string text = FormatC("  %4d/%2d/", static_cast<int>(y), static_cast<int>(m));
  text += FormatC(kDayFormats[shown], d);
  text += FormatC("\r\n  %.5f AU\r\n", s.distance);
  const double km = s.distance * kKmPerAu;
  // Kilometres appear only for approaches nearer than 400000 km, cut to a whole number by the
  // cast.
  if (km < 400000.0)
    text += FormatC("    %ldKm\r\n", static_cast<long>(km));
  return text + "\r\n";
}

}  // namespace

std::string ApproachSlotName(int slot, int asteroidSet)
{
  if (slot >= 0 && slot < 10)
    return kBodyNames[slot];
  // Slots from 10 up index the set's members from 0.
  return std::string(GetPerturberName(asteroidSet, slot - 10));
}

bool FormatCloseApproaches(const CloseApproachRecord& record, int body, int count, int decimals, int asteroidSet,
                           std::string& text)
{
  if (body == -1 || (body == 99 && record.Closest(0).time == 0.0)) {
    text.clear();
    return true;
  }
  if (count < 10 || count > kApproachSlots)
    return false;
  std::string out;
  if (body == 99) {
    for (int k = 0; k < count; ++k)
      out += ApproachSlotName(k, asteroidSet) + "\r\n" + FormatEntry(record.Closest(k), decimals);
  } else if (body >= 0 && body < count) {
    const ApproachSample* m = record.Minima(body);
    // The minima are listed when the first one exists, or when the slot has no closest approach
    // either; otherwise only the closest approach is written.
    if (m && (m[0].time != 0.0 || record.Closest(body).time == 0.0)) {
      double lastTime = 0.0;
      for (int i = 0; i < kApproachMinima && m[i].time != 0.0; ++i) {
        // Consecutive minima with the same time are written once.
        if (i > 0 && m[i].time == lastTime)
          continue;
        out += FormatEntry(m[i], decimals);
        lastTime = m[i].time;
      }
    } else {
      out += FormatEntry(record.Closest(body), decimals);
    }
  } else {
    // Any other body value fails, and text keeps its old contents.
    return false;
  }
  text = out;
  return true;
}
