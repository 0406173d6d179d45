/*
 * Turns an integration's run notes and collision notes into the Japanese text lines of its
 * reports. RunNoteText picks each note's line by its kind and fills it from the note's fields.
 * RunReportText and CollisionReportText join a report's lines in order. Dates come from
 * RunDateText, which converts a Julian day to a calendar date with two decimals of the day. Step
 * lengths are formatted through CTessaruneLib. StepChangeCount counts the notes that changed the
 * step.
 */
#include "data/run_notes.h"

#include <cmath>

#include "astro/time_scales.h"
#include "data/step_texts.h"
#include "platform/numbers.h"

// The names are indexed by CollisionNote::body 0-9; CollisionNoteText writes any other body as the
// Sun.
const char* const kCollisionBodyNames[10] = {"水星", "金星", "地球", "火星", "木星",
                                            "土星", "天王星", "海王星", "冥王星", "月"};

namespace {

std::string StepText(double days) { return CTessaruneLib::FormatStepLengthWithDays(days); }

// The date has no decimals because the int cast truncates the day, so a day of 14.7 prints as 14.
std::string WholeDay(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jd, y, m, d);
  return FormatC("%d/%d/%d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

std::string StartText(const RunNote& n) {
  std::string line = "積分開始: " + RunDateText(n.time) + " → " + RunDateText(n.span) + "   積分間隔 " + StepText(n.step);
  if (n.fixed) line += " (手動指定のため固定)";
  return line + "\r\n";
}

std::string AsteroidPerturbersText(const RunNote& n) {
  std::string line = FormatC("摂動体の小惑星: %s =", GetPerturberSetLabel(n.set));
  // The loop stops at count or at kPerturberSetMaxMembers, whichever comes first, so a count
  // larger than numbers never reads past the array.
  for (int m = 0; m < n.count && m < kPerturberSetMaxMembers; ++m)
    line += FormatC(" (%d)%s", n.numbers[m], GetPerturberName(n.set, m));
  return line + "  詳しい記号 " + MakePerturberSetCode(n.set, n.de) + "\r\n";
}

std::string RestartsRepeatedText(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(jd, 2, y, m, d);
  return FormatC(
      "積分間隔の立ち上げ直しが同じ時刻(%d/%02d/%05.2f)で繰り返されるため計算を中止しました。\r\n"
      "積分間隔を手動で固定値に設定して再実行をお試しください。\r\n",
      static_cast<int>(y), static_cast<int>(m), d);
}

std::string UtcText(const int utc[5]) {
  return FormatC("%d/%02d/%02d %02d:%02d UTC", utc[0], utc[1], utc[2], utc[3], utc[4]);
}

std::string PlanetCollisionText(const CollisionNote& n) {
  const char* name = kCollisionBodyNames[n.body];
  std::string text =
      n.timed ? FormatC("【惑星衝突】%s に衝突: %s (表面半径 %.0f km を通過)\r\n", name, UtcText(n.utc).c_str(), n.radiusKm)
              : FormatC("【惑星衝突】%s に衝突 (表面半径 %.0f km を通過)\r\n", name, n.radiusKm);
  // E and S are angles at the body's centre, and under 90 degrees means facing the Earth or the
  // Sun. The distance from the limb is |E-90|, so E=120 is 30 degrees behind the limb and E=60 is
  // 30 degrees inside it.
  const double E = n.earthAngle, S = n.sunAngle;
  if (E < 90.0)
    text += FormatC("  衝突点は地球から見て%s (地球方向との中心角 %.0f 度、縁から %.0f 度%s)\r\n", "見える面(表側)", E,
                    std::fabs(E - 90.0), "内側");
  else
    text += FormatC("  衝突点は地球から見て%s (地球方向との中心角 %.0f 度、縁から %.0f 度%s)\r\n", "見えない面(裏側)",
                    E, std::fabs(E - 90.0), "裏");
  // For E from 90 up to 110 the point lies just behind the limb, so a note is added that rotation
  // will soon bring it into view.
  if (E >= 90.0 && E < 110.0)
    text += "  ※縁のすぐ裏側です。惑星の自転により衝突痕が間もなく可視面に回ってくる位置です\r\n";
  text += FormatC("  衝突点は太陽の当たる%s (太陽方向との中心角 %.0f 度)\r\n", S < 90.0 ? "昼側" : "夜側", S);
  if (n.backward)
    text += "  ※過去へ向かう積分での検出のため、実時間では表面から出る点(脱出点)にあたります\r\n";
  return text;
}

std::string SunCollisionText(const CollisionNote& n) {
  std::string text = "【太陽衝突】太陽の光球面(半径696000km)に到達: " + UtcText(n.utc) + "\r\n";
  if (n.backward) text += "  ※過去へ向かう積分での検出のため、実時間では表面から出る点にあたります\r\n";
  return text;
}

}  // namespace

std::string CollisionNoteText(const CollisionNote& note) {
  // Bodies 0-9 get the planet text; -1, and any other out-of-range value, falls to the Sun's text.
  return note.body >= 0 && note.body < 10 ? PlanetCollisionText(note) : SunCollisionText(note);
}

std::string RunDateText(double jd) {
  double y = 0, mo = 0, d = 0;
  JdToCalendarForDecimals(jd, 2, y, mo, d);
  // The year takes six columns, and the day is padded to five characters with two decimals, so a
  // day of 3.5 prints as 03.50.
  return FormatC("%6d/%02d/%05.2f", static_cast<int>(y), static_cast<int>(mo), d);
}

std::string RunProgressText(double jd, double step) {
  return "計算中: " + RunDateText(jd) + "   積分間隔: " + CTessaruneLib::FormatStepLength(step);
}

std::string RunNoteText(const RunNote& n) {
  switch (n.kind) {
  case RunNoteKind::Start: return StartText(n);
  case RunNoteKind::StepChanged: return RunDateText(n.time) + " 積分間隔を " + StepText(n.step) + " に変更\r\n";
  case RunNoteKind::StartupNearPerturber:
    return RunDateText(n.time) + " 立ち上げ区間で摂動体へ接近: 積分間隔を " + StepText(n.step) + " に変更\r\n";
  case RunNoteKind::StartupNotSettling:
    return RunDateText(n.time) + " 積分の立ち上げが収束しないため積分間隔を " + StepText(n.step) + " に変更\r\n";
  case RunNoteKind::StartupIterations:
    // count is a long, which is why the format uses %ld.
    return RunDateText(n.time) + FormatC(" 積分立ち上げの収束に%ld回の反復を要しました\r\n", n.count);
  case RunNoteKind::RestartsRepeated: return RestartsRepeatedText(n.time);
  case RunNoteKind::AsteroidPerturbers: return AsteroidPerturbersText(n);
  case RunNoteKind::NoAsteroidEphemeris:
    return "摂動体の小惑星: 摂動用小惑星暦(mpeph.dat)が読めないため加えていません\r\n";
  case RunNoteKind::AsteroidMisses:
    return FormatC("※小惑星の摂動を掛けられなかった時刻があります(%ld回)。摂動用小惑星暦の収録は ", n.count) +
           WholeDay(n.time) + " 〜 " + WholeDay(n.span) + " です\r\n";
  case RunNoteKind::AsteroidsLeftOut:
    return "※摂動用小惑星暦(mpeph.dat)が読めないため、小惑星の摂動を掛けていません\r\n";
  case RunNoteKind::SmallestStep:
    return "実際に使われた最小の積分間隔: " + StepText(n.step) + " = 基準 " + StepText(n.base) +
           FormatC(" の 1/%.0f\r\n", n.ratio);
  case RunNoteKind::FixedStepHint:
    return FormatC("(参考)全区間をこの間隔で固定して計算し直すには[積分間隔]で「%s」を選ぶ。概算 %.0f "
                   "ステップ(基準間隔のときの %.0f 倍)\r\n",
                   n.choice, n.steps, n.ratio);
  case RunNoteKind::StepTooFine:
    return FormatC("(参考)この間隔は[積分間隔]の選択肢より細かいため固定値では指定できない。概算 %.0f "
                   "ステップ(基準間隔のときの %.0f 倍)\r\n",
                   n.steps, n.ratio);
  }
  // This return is reached only by a kind outside the enumerators, and it yields an empty line.
  return {};
}

std::string CollisionReportText(const CollisionReport& report) {
  std::string text;
  for (const CollisionNote& note : report) text += CollisionNoteText(note);
  return text;
}

std::string RunReportText(const RunReport& report) {
  std::string text;
  for (const RunNote& note : report) text += RunNoteText(note);
  return text;
}

// Each matching note adds its bool as 1: StepChanged and the two start-up kinds that restart on a
// new step. A report of Start, StepChanged and StartupNotSettling gives 2.
int StepChangeCount(const RunReport& report) {
  int count = 0;
  for (const RunNote& note : report)
    count += note.kind == RunNoteKind::StepChanged || note.kind == RunNoteKind::StartupNearPerturber ||
             note.kind == RunNoteKind::StartupNotSettling;
  return count;
}
