#pragma once
// The AI improvement (command 1243 "AI軌道改良(&A)", developer mode): from
// the loaded observations to a finished orbit without further input, in four
// phases: a preliminary orbit (the current one, or up to seven automatic
// triplets) improved with perturbations; a staged re-admission of the
// observations set aside at a jump of the residuals; for comets, gravity only
// against the non-gravitational models; rejection passes whose thresholds
// shrink down to the user's. Every decision goes into a progress log, shown
// live after the calculation log and kept in it afterwards.
#include <cmath>
#include <string>

struct FitRun;
struct FitState;
struct IntegrationContext;
class DetClass;

// Texts of the run.
inline constexpr const char* kAiLogHeading = "【AI自動改良の経過】\r\n";
inline constexpr const char* kMsgAiNoPreliminary =
    "暫定軌道の解が求まりませんでした。観測を3個選んで手動で軌道決定をお試しください。\r\n";
// An arc of three usable observations or fewer gives no orbit a three-pick
// determination could improve on.
inline constexpr const char* kMsgAiNoPreliminaryFewObs =
    "暫定軌道の解が求まりませんでした。使える観測が%d個では軌道は決まりません(3観測からの軌道は6個の数値で6個の未知数を"
    "解くだけで、確かさを測れません)。観測を増やすか、NEOCPスキャンの距離走査で軌道の範囲をお確かめください。\r\n";
// The usable observations all of one night (no gap of half a day), their
// count and the night's span in hours: the search's triplets are the picks a
// user could make there.
inline constexpr const char* kMsgAiNoPreliminaryOneNight =
    "暫定軌道の解が求まりませんでした。使える観測%d個はひと晩(%.1f時間)のもので、その中から選んだ3観測の組はどれも軌道に"
    "なりませんでした(手動で選んでも同じ夜の組です)。別の夜の観測を加えるか、NEOCPスキャンの距離走査で軌道の範囲をお確かめ"
    "ください。\r\n";
// The result pane's word on an orbit fitted to no more numbers than unknowns:
// observations used, their numbers, the unknowns.
inline constexpr const char* kMsgUndeterminedOrbit =
    "※求めた軌道は未確定です(使った観測%d個の数値%d個が、未知数%d個より多くありません。残差はいくらでも小さくなり、"
    "軌道の確かさを表しません)。観測を増やすか、NEOCPスキャンの距離走査で軌道の範囲をお確かめください";
// The same word on an orbit whose covariance leaves its distance from the
// observer unbounded: the uncertainty in percent of the distance.
inline constexpr const char* kMsgUndeterminedDistance =
    "※求めた軌道は未確定です(観測の中ほどでの距離の誤差(1σ)が距離の%.0f%%あり、観測からは距離が決まりません。残差が"
    "小さくても軌道の確かさを表しません)。観測を増やすか、NEOCPスキャンの距離走査で軌道の範囲をお確かめください";
// The same word on an orbit whose covariance leaves the object's place on
// the following nights open: the days after the last observation and the
// uncertainty of its direction from the Earth then, in arcseconds.
inline constexpr const char* kMsgUndeterminedMotion =
    "※求めた軌道は未確定です(最後の観測から%.0f日後の位置の誤差(1σ)が%.0f\"あり、観測からはこの先天体を探す範囲が"
    "決まりません。残差が小さくても軌道の確かさを表しません)。観測を増やすか、NEOCPスキャンの距離走査で軌道の範囲を"
    "お確かめください";
// The same word on one night's orbit whose numbers leave two or fewer over
// the unknowns: observations used, their numbers, the unknowns, the spare.
inline constexpr const char* kMsgUndeterminedOneNight =
    "※求めた軌道は未確定です(ひと晩の観測%d個の数値%d個は未知数%d個より%d個多いだけで、残差のばらつきから誤差の"
    "大きさが決まらず、距離も動きも測れません。残差が小さくても軌道の確かさを表しません)。観測を増やすか、NEOCPスキャンの"
    "距離走査で軌道の範囲をお確かめください";
inline constexpr const char* kMsgAiNoOrbit =
    "※平均残差(%.1f\")が、観測が軌道から外れているとみなす大きさ(%.0f\"以上)のままのため、軌道は求まりませんでした。"
    "観測を3個選んで手動で軌道決定するか、観測期間を短くして(最新側の観測だけで)お試しください\r\n";
inline constexpr const char* kMsgAiDoubtfulOrbit =
    "※求めた軌道は疑わしいため、軌道は求まらなかったものとします(使える観測%d個のうち残ったのは%d個、平均残差%.2f\"。"
    "残る観測が半分に満たないか、平均残差が%.0f\"を超える軌道は観測を表していません)。観測期間の始め・中ほど・終わりから"
    "観測を3個選んで軌道決定し、[自動]で改良してから、外れた観測を除外してお試しください";
// The kept solution and the other one, each as "q .. AU, e .., i ..°, 有効..個, 平均残差..\"".
inline constexpr const char* kMsgAiUndecided =
    "※観測に同程度に合う軌道が二つあり、軌道はまだ決まっていません(採用した解: %s / 別の解: %s)。"
    "観測を増やして改良し直してください";
// The kept solution, reached by one start alone, and the run's own orbit it
// replaced, each as in kMsgAiUndecided.
inline constexpr const char* kMsgAiUnconfirmed =
    "※軌道はまだ決まっていません(採用した解: %s は別の出発点の一つだけが達した軌道で、ほかの出発点はそこへ戻らず、"
    "はじめの改良は別の軌道: %s に落ち着きました)。観測を増やして改良し直してください";
inline constexpr const char* kMsgAiNotCompleted =
    "AI自動改良を完了できませんでした。経過は[計算ログ]タブを参照してください。\r\n";

// The four phases on a run whose options the caller has read; the engine's
// switches for the run (non-gravitational, auto-running) are the caller's.
// Every decision is appended to log (which the caller may show while it
// grows: the run reports progress through the observer). The final code:
//    0  finished (also after a cancel noticed between two steps);
//   -9  cancelled inside a step;
//   -1  no preliminary orbit, an orbit whose mean residual stayed at the
//       staged iteration's hopeless level (then in the state of a failed
//       determination, its covariance invalid: no command takes it for a
//       solution), or a failure without message;
//   -4  an orbit that keeps fewer than half of the usable observations or
//       ends above 3" (then, as above, in the state of a failed
//       determination, its covariance invalid; the reason and what to try
//       in m_strMessage);
//   -5  an undetermined orbit: too few observations or an unbounded
//       distance (UndeterminedOrbitText), as -4 with that text; or an
//       orbit whose motion the arc leaves open (kMsgUndeterminedMotion),
//       or one night's orbit with two numbers or fewer to spare over its
//       unknowns (kMsgUndeterminedOneNight),
//       or a finished run that found a different orbit fitting about as
//       well as the one it kept (kMsgAiUndecided, naming both, followed by
//       the motion's reason where that is open too), or whose kept orbit
//       one start alone reached, replacing the run's own different orbit
//       (kMsgAiUnconfirmed, naming both, as above), in m_strMessage: the
//       kept orbit stays in the engine, calculation state 5 with its
//       covariance, for the user to look at (AiOrbitKeptUndecided);
//   other  the code of the improvement step that failed (-2 perturber
//          positions, -3 initial states), its text in m_strMessage.
// undecided, when given, receives that note when the run ended undetermined
// on it, empty otherwise (a run that failed for another reason logs it).
int RunAiImprovement(FitRun& run, std::string& log, std::string* undecided = nullptr);
// What the last run on this thread found among its other starts, for the
// tools that measure the rule on many arcs (nothing shows it): the largest
// difference between two solutions that fit comparably, the kept one among
// them, in units of the margins by which two solutions are different orbits
// (the largest over q, e and i), the larger of the two's measures over the
// kept one's, and how many fit comparably. Not a number, and 0, where no
// other starts ran.
struct AiStartsSpread {
  double apart = std::nan("");
  double ratio = std::nan("");
  int comparable = 0;
  double sigmas = std::nan("");  // the same difference in (i, q, e) in the kept one's covariance
};
AiStartsSpread& ThreadAiStartsSpread();
// Whether the run's code is -5 with the kept orbit still in the engine (two
// orbits fit comparably, or the motion is open), not an orbit withdrawn as
// a failed determination.
bool AiOrbitKeptUndecided(const FitRun& run, int code);
// Why the engine's orbit is undetermined, empty when it is not: `used`
// observations in the fit give no more numbers than its unknowns
// (kMsgUndeterminedOrbit), or an orbit improved with perturbations has a
// covariance that leaves its distance unbounded, the distance's uncertainty
// at least a third of the distance (kMsgUndeterminedDistance), or its
// motion: the direction three weeks after the arc uncertain by 500" or
// more (kMsgUndeterminedMotion). With motion false the last is not asked:
// a stalled orbit's motion says nothing of the orbits other starts reach.
std::string UndeterminedOrbitText(const IntegrationContext& context, const FitState& fit, const DetClass& det,
                                  bool fixedEccentricity, int used, bool motion = true);
// After the run: a finished one's result to the observer (the improvement's
// result, or the preliminary orbit's elements) and the closing lines of the
// log (a warning on a large residual and "完了", the cancel, or the failing
// step's message, or the two orbits of an undecided run, whose kept orbit
// goes to the observer as a finished one's does).
void ReportAiOutcome(FitRun& run, int code, std::string& log);
