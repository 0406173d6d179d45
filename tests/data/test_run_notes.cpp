// The lines of an integration's run report, its collision report and its
// status line, from the values a run notes.
#include <gtest/gtest.h>

#include <string>

#include "data/run_notes.h"
#include "data/step_texts.h"

namespace {

constexpr double kJ2000 = 2451545.0;    // 2000/01/01.50
constexpr double kFeb2023 = 2460000.5;  // 2023/02/25.00

}  // namespace

TEST(RunNotes, EachKindWritesItsLine) {
  using K = RunNoteKind;
  const struct {
    RunNote note;
    const char* line;
  } cases[] = {
      {{.kind = K::Start, .time = kJ2000, .span = kJ2000 + 200.0, .step = 0.125, .fixed = 1},
       "積分開始:   2000/01/01.50 →   2000/07/19.50   積分間隔 3時間(0.125日) (手動指定のため固定)\r\n"},
      {{.kind = K::Start, .time = kJ2000, .span = kJ2000 + 200.0, .step = -2.0},
       "積分開始:   2000/01/01.50 →   2000/07/19.50   積分間隔 2日\r\n"},
      {{.kind = K::StepChanged, .time = kFeb2023, .step = 0.03125},
       "  2023/02/25.00 積分間隔を 45分(0.03125日) に変更\r\n"},
      {{.kind = K::StartupNearPerturber, .time = kFeb2023, .step = 0.5},
       "  2023/02/25.00 立ち上げ区間で摂動体へ接近: 積分間隔を 0.5日 に変更\r\n"},
      {{.kind = K::StartupNotSettling, .time = kFeb2023, .step = 0.25},
       "  2023/02/25.00 積分の立ち上げが収束しないため積分間隔を 0.25日 に変更\r\n"},
      {{.kind = K::StartupIterations, .time = kFeb2023, .count = 1001},
       "  2023/02/25.00 積分立ち上げの収束に1001回の反復を要しました\r\n"},
      {{.kind = K::RestartsRepeated, .time = kFeb2023 + 0.25},
       "積分間隔の立ち上げ直しが同じ時刻(2023/02/25.25)で繰り返されるため計算を中止しました。\r\n"
       "積分間隔を手動で固定値に設定して再実行をお試しください。\r\n"},
      {{.kind = K::AsteroidPerturbers, .count = 5, .set = 6, .de = 405, .numbers = {1, 2, 4, 7, 324}},
       "摂動体の小惑星: 従来 +(7)(324) = (1)ケレス (2)パラス (4)ベスタ (7)アイリス (324)バンバーガ  詳しい記号 3Ej+\r\n"},
      {{.kind = K::NoAsteroidEphemeris},
       "摂動体の小惑星: 摂動用小惑星暦(mpeph.dat)が読めないため加えていません\r\n"},
      {{.kind = K::AsteroidMisses, .time = kJ2000, .span = kFeb2023, .count = 12},
       "※小惑星の摂動を掛けられなかった時刻があります(12回)。摂動用小惑星暦の収録は 2000/1/1 〜 2023/2/25 です\r\n"},
      {{.kind = K::AsteroidsLeftOut},
       "※摂動用小惑星暦(mpeph.dat)が読めないため、小惑星の摂動を掛けていません\r\n"},
      {{.kind = K::SmallestStep, .step = 0.0625, .base = 1.0, .ratio = 16.0},
       "実際に使われた最小の積分間隔: 1.5時間(0.0625日) = 基準 1日 の 1/16\r\n"},
      {{.kind = K::FixedStepHint, .ratio = 16.0, .steps = 3200.0, .choice = "1.5時間"},
       "(参考)全区間をこの間隔で固定して計算し直すには[積分間隔]で「1.5時間」を選ぶ。概算 3200 "
       "ステップ(基準間隔のときの 16 倍)\r\n"},
      {{.kind = K::StepTooFine, .ratio = 4096.0, .steps = 123456.4},
       "(参考)この間隔は[積分間隔]の選択肢より細かいため固定値では指定できない。概算 123456 "
       "ステップ(基準間隔のときの 4096 倍)\r\n"},
  };
  RunReport report;
  std::string lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.note.kind));
    EXPECT_EQ(RunNoteText(c.note), c.line);
    // A step change is a note whose line says the step became another
    // ("積分間隔を ... に変更"); the repeated restarts' line only asks for a
    // fixed step.
    const bool changed = std::string(c.line).find("積分間隔を") != std::string::npos &&
                         c.note.kind != RunNoteKind::RestartsRepeated;
    EXPECT_EQ(StepChangeCount({c.note}), changed ? 1 : 0);
    report.push_back(c.note);
    lines += c.line;
  }
  EXPECT_EQ(RunReportText(report), lines);
  EXPECT_EQ(StepChangeCount(report), 3);
  EXPECT_EQ(RunProgressText(kFeb2023, -0.125), "計算中:   2023/02/25.00   積分間隔: 3時間");
  // A typed step 40 µs short of an hour reads as the hour, not "59分60秒".
  EXPECT_EQ(RunProgressText(kFeb2023, StepDaysOfText("0.0416666662")), "計算中:   2023/02/25.00   積分間隔: 1時間");
}

// The side of the planet struck, the limb note just behind the edge, day or
// night, and the note of a run into the past; the Sun's own line.
TEST(RunNotes, CollisionLines) {
  const CollisionNote mars{
      .body = 3, .radiusKm = 3396.2, .utc = {2029, 4, 13, 21, 46}, .earthAngle = 45.4, .sunAngle = 120.0};
  EXPECT_EQ(CollisionNoteText(mars),
            "【惑星衝突】火星 に衝突: 2029/04/13 21:46 UTC (表面半径 3396 km を通過)\r\n"
            "  衝突点は地球から見て見える面(表側) (地球方向との中心角 45 度、縁から 45 度内側)\r\n"
            "  衝突点は太陽の当たる夜側 (太陽方向との中心角 120 度)\r\n");

  const CollisionNote moon{
      .body = 9, .radiusKm = 1737.4, .timed = false, .earthAngle = 100.0, .sunAngle = 30.0, .backward = true};
  EXPECT_EQ(CollisionNoteText(moon),
            "【惑星衝突】月 に衝突 (表面半径 1737 km を通過)\r\n"
            "  衝突点は地球から見て見えない面(裏側) (地球方向との中心角 100 度、縁から 10 度裏)\r\n"
            "  ※縁のすぐ裏側です。惑星の自転により衝突痕が間もなく可視面に回ってくる位置です\r\n"
            "  衝突点は太陽の当たる昼側 (太陽方向との中心角 30 度)\r\n"
            "  ※過去へ向かう積分での検出のため、実時間では表面から出る点(脱出点)にあたります\r\n");

  const CollisionNote sun{.utc = {2008, 10, 7, 2, 46}, .backward = true};
  EXPECT_EQ(CollisionNoteText(sun),
            "【太陽衝突】太陽の光球面(半径696000km)に到達: 2008/10/07 02:46 UTC\r\n"
            "  ※過去へ向かう積分での検出のため、実時間では表面から出る点にあたります\r\n");
}
