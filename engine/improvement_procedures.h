#pragma once
// The improvement procedures behind the orbit-determination view's buttons:
// one step by hand, repeated steps until cancel or auto-stop, and the staged
// iteration that the AI improvement, the view's tests and the NEOCP scan run.
// They run on a FitRun (the engine, the observation set, the options read
// from the view and an observer); the buttons' handlers are the view's. Steps use
// ImproveOrbitIteration when the engine's m_bPerturbations is on, else the
// two-body DifferentialCorrection. The improvement epoch always comes from
// the run's options (the view's three Epoch fields).
#include <string>

struct FitRun;
struct BusyState;
struct IntegrationContext;

// A mean residual the staged iteration gives up on (arcsec): an orbit still
// this far from the observations is no solution.
inline constexpr double kHopelessResidual = 100000.0;

// Texts of the procedures.
inline constexpr const char* kMsgRedoExhausted = "※要素変化量の自動調整を繰り返しましたが、補正を適用できませんでした\r\n";
inline constexpr const char* kMsgPressManualAgain = "[手動]をもう一度押すと、調整後の要素変化量で改良を続行します";
inline constexpr const char* kMsgCorrectionStopped =
    "※改良は打ち切り状態のため、補正を適用していません。\r\n[要素変化量]の設定を開いて値を変えるか、非重力効果の設定(計算する／氷の種類／A3)を\r\n"
    "変更すると改良を再開します\r\n";

// One step of the manual or automatic improvement at epoch x (JD TT): with
// the engine's m_bPerturbations ImproveStepWithRedo, without it the two-body
// DifferentialCorrection (calculation state 4). Its result; the text of a
// failure is ImprovementStepMessage.
int ImprovementStep(FitRun& run, double epochJdTT);
const std::string& ImprovementStepMessage(const FitRun& run);

// The automatic improvement's steps at the run's epoch: repeated until the
// engine's cancel flag (kEngineCancelled, also for a step it stopped), a
// failure (the step's code) or, with the run's autoStop option, a mean
// residual below the value of the last stop (0: the stop value lowered, the
// result to the observer). Sets the engine's auto-running flag and leaves
// it to the caller; pumps one event between steps.
int RunAutomaticImprovement(FitRun& run);

// The staged iteration: resets the calibration state, then up to
// `iterations` improvement steps at epoch x (JD TT), each with up to twelve
// calls while the step asks to be redone, appending "  反復 %d: 平均残差
// %.3f\"" lines and a closing line to log. The view shows the log while it
// grows when the caller registers it as view.m_pCalcLogProgress (with its
// stamp in m_strCalcLogProgressStamp); the caller appends it to the
// calculation log when its procedure is over. With keepGoing 0 it stops early after two iterations
// in a row without a gain of 0.1 % + 0.001", and gives up (0, with a line)
// when after more than two iterations the mean residual is still not below
// 100000" (a residual that is not a number included).
// Does not take the busy guard: the caller holds it (or runs quiet). Unless
// the run's quietRun option, the residual list follows each iteration.
// Each step measures the orbit it starts from and then corrects it: at the
// end the stage measures the orbit the last correction left, so that the
// residuals, mean and count it ends on belong to the orbit the engine holds
// (the closing line gives that mean), and so are the uncertainties: formed
// at that orbit, unless the last correction stayed within a hundredth of the
// one-sigma ellipsoid of its normal equations. When that orbit is clearly worse than
// the best one measured (a correction can throw a good orbit far off), the
// stage ends on the best one: it is put back, its residuals recomputed, the
// covariance marked invalid, and a line says so.
// Returns 0 when the stage ended normally, -9 when the engine's cancel flag
// is 1 at the start of an iteration, else the failing code of
// ImproveOrbitIteration (which it always calls, whatever m_bPerturbations).
// firstMean, when given, receives the mean residual its first iteration
// measured (the orbit the stage started from), 0 when none was measured.
int IterateImprovement(FitRun& run, double epochJdTT, int iterations, std::string& log, int keepGoing,
                       double* firstMean = nullptr);

// The gain an iteration of IterateImprovement needs to count as progress: a
// mean residual below best - (0.001 × best + 0.001) arcsec.
bool GainsOnBestResidual(double mean, double best);
// One improvement step with perturbations as every procedure makes it: up to
// twelve RoundFieldEpoch + ImproveOrbitIteration(x, 1) while the result is 5.
// The last result (5 after twelve).
int ImproveStepWithRedo(FitRun& run, double epochJdTT);
// Opens the cancel dialog at once (not after the busy guard's delay) and
// waits, pumping events, until it has come up, at most two seconds: a window
// system that never shows it must not hang the run.
void OpenCancelDialogNow(BusyState& busy, const IntegrationContext& context);
