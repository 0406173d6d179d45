#include "engine/ai_improvement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "data/designation.h"
#include "data/numerics.h"
#include "engine/ai_rules.h"
#include "engine/correction_step.h"
#include "engine/differential_correction.h"
#include "engine/fit_run.h"
#include "engine/grid_starts.h"
#include "engine/improvement_covariance.h"
#include "engine/improvement_procedures.h"
#include "engine/improvement_staging.h"
#include "engine/observation_set.h"
#include "engine/observation_picking.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/range_grid.h"
#include "engine/triplet_search.h"
#include "engine/two_body_correction.h"
#include "platform/numbers.h"

namespace {

constexpr int kTriesMax = 7;
constexpr double kGoodResidual = 60.0;  // arcsec: a solution worth refining
constexpr int kStageRoundsMax = 12;
constexpr int kRejectRoundsMax = 24;
constexpr int kNonGravMinObs = 100;
constexpr double kNonGravMinArc = 200.0;     // days
constexpr double kPatternResidual = 2.0;     // arcsec
constexpr double kLargeA1 = 6.0;             // × 1e-8 AU/day²
constexpr int kNonGravModels = 3;
constexpr const char* kModelNames[kNonGravModels] = {"マースデンTypeII(水氷)", "薮下理論(CO・N2)", "CO2"};
constexpr const char* kModelLetters[kNonGravModels] = {"A", "Y", "A"};
// The log's line where the other starts begin, with the kept solution.
constexpr const char* kMsgAiOtherStartsDiverged =
    "別の出発点: 改良が発散して観測を除外した解(%s)のほかに、別の3観測からも改良して比べます\r\n";
constexpr const char* kMsgAiOtherStartsUnsettled =
    "別の出発点: リジェクト中の補正が平均残差を下げずに最良の反復へ戻った解(%s)のほかに、別の3観測からも改良して比べます\r\n";
constexpr const char* kMsgAiOtherStartsOneNight =
    "別の出発点: 1夜の観測で、リジェクト中の補正が平均残差を下げずに最良の反復へ戻った解(%s)のほかに、別の3観測からも改良して比べます(有意に良く合う解だけを採ります)\r\n";
constexpr const char* kMsgAiOneNightNotSignificant =
    "  → 1夜の観測では別の出発点の解(%s)との残差の差が有意でないため、元の解に戻します\r\n";

bool Usable(const ObservationRecord& o) { return !o.m_bRejected && !o.m_nUnknownStation; }

// The shortest arc (days) whose run, stalled without rejections, takes
// another start's lower minimum without a test of its significance:
// longer than a night.
constexpr double kOtherStartsMinArcDays = 0.5;

// From the first to the last observation in the fit (days).
double UsedSpanDays(const DetClass& det) {
  double first = 0, last = 0;
  bool any = false;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    const ObservationRecord& o = det.m_pOrbObs[i];
    if (!Usable(o)) continue;
    first = any ? std::min(first, o.m_dJdTt) : o.m_dJdTt;
    last = any ? std::max(last, o.m_dJdTt) : o.m_dJdTt;
    any = true;
  }
  return last - first;
}

// Observations of a known station not excluded by hand.
int UsableCount(const DetClass& det) {
  int n = 0;
  for (int i = 0; i < det.m_nObsCount; ++i) n += KnownAndNotByHand(det.m_pOrbObs[i]) ? 1 : 0;
  return n;
}

// Why no preliminary orbit came, and what to do. Three picks by hand are
// advised only where they could differ from the search's: an arc of three
// usable observations or fewer gives no orbit to measure, and on one night
// (no gap of half a day between usable observations) the search's triplets
// were taken from that night already (four observations of K23M01O over 48
// minutes: no triplet gives an orbit).
std::string NoPreliminaryAdvice(const DetClass& det) {
  std::vector<double> times;
  for (int i = 0; i < det.m_nObsCount; ++i)
    if (KnownAndNotByHand(det.m_pOrbObs[i])) times.push_back(det.m_pOrbObs[i].m_dJdTt);
  const int usable = static_cast<int>(times.size());
  if (usable <= 3) return FormatC(kMsgAiNoPreliminaryFewObs, usable);
  std::sort(times.begin(), times.end());
  for (size_t i = 1; i < times.size(); ++i)
    if (times[i] - times[i - 1] >= 0.5) return kMsgAiNoPreliminary;
  return FormatC(kMsgAiNoPreliminaryOneNight, usable, 24.0 * (times.back() - times.front()));
}

// trunc(v × 10 + 0.999) / 10: a threshold raised to a tenth of an arcsecond.
double TenthUp(double v) { return std::trunc(v * 10.0 + 0.999) / 10.0; }

// A stage with perturbations that started from a preliminary orbit between
// 3" and 60" off and ended no better than it started: every correction made
// the fit worse, yet the try would pass as good and its orbit go on to the
// rejections, which cut the observations down to those the wrong orbit
// passes near. Short arcs do that (raw 2007 VV7, three days, and 2009 FD's
// apparition, 30.1" and 9.5" from their triplets): the orbits the three
// observations allow spread far along the arc's weak direction, where the
// residuals are far from linear in the elements, and the correction lands
// far off (VV7 30.1" -> 914", still worse at an eighth; the same with the
// epoch inside the arc). The two-body improvement brings the same
// preliminary orbit to the observations first (1.06" and 2.29"), from where
// the stage converges. Preliminary orbits further off are left to the next
// triplet, as before.
bool StageWentNowhere(double firstMean, double lastMean) {
  return firstMean > kDoubtfulResidual && firstMean <= kGoodResidual && !(lastMean < firstMean * (1.0 - 1e-3));
}

// One run: the fit, the progress log and the epoch.
class AiRun {
public:
  AiRun(FitRun& fit, std::string& log)
      : m_log(log), fit_(fit), context_(fit.session->Context()), fitState_(fit.session->Fit()),
        busy_(fit.session->Busy()), det_(*fit.session->Observations()) {}

  // The four phases; the final code.
  int Phases();

  std::string& m_log;

private:
  bool Cancelled() const { return busy_.m_nCancel == 1; }
  void Show() { fit_.observer->ShowProgress(nullptr); }
  // Phase 1: 0 and the set-aside count, or the code that ends the run.
  int Preliminary(int& setAside);
  int TwoBodyFirst(int limit, int& setAside);
  int TwoBodyThenPerturbed(int iterations, int keepGoing, int* setAside = nullptr);
  int PerturbedThenTwoBody();
  int RetryPassWithoutPerturbations(int iterations);
  int StagedExtension();
  bool WantsNonGravComparison() const;
  int NonGravComparison();
  int Rejection();
  // Other starts of an arc whose run cut observations after a diverging
  // stage.
  struct Kept {
    SolutionSnapshot snapshot;
    double epoch = 0, elementEpoch = 0;  // the state's and the elements' epoch
    double q = 0, e = 0, incl = 0, mean = 0, measure = 0;
    int used = 0;
  };
  // The kept solution, the best other one and the usable count they are
  // measured against.
  struct Comparison {
    Kept kept, other;
    bool haveOther = false;
    int usable = 0;
    std::vector<Kept> found;  // every solution measured: the stalled one and each start's
  };
  // The last pass whose remedy went back to its own orbit: the solution
  // and observations it started from, its iterations and the stages that
  // returned to a best iterate on the way.
  struct KnownReturn {
    bool valid = false;
    Kept pass;
    int iterations = 0, returns = 0;
  };
  bool KnownToGoBack(const Kept& pass, int iterations) const;
  enum { kNoOtherStarts, kOtherStartsAfterCuts, kOtherStartsUnsettled, kOtherStartsOneNight };
  int WantsOtherStarts(bool diverged, bool unsettled) const;
  void Keep(Kept& k, int usable);
  int PutBack(const Kept& k);
  int ImproveOtherStart(int limit);
  int ImproveGridStart(const GridStart& start);
  void Consider(Comparison& c, const std::string& label);
  int GridStarts(Comparison& c);
  static const Kept* SpreadAmongComparable(const std::vector<Kept>& found, const Kept& kept);
  static AiStartsSpread MeasureSpread(const std::vector<Kept>& found, const Kept& kept);
  static double CovarianceApart(const Kept& a, const Kept& b, const Kept& kept);
  static bool ReachedByOneStartAlone(const std::vector<Kept>& found, const Kept& kept, const Kept& stalled);
  int OtherStarts(int why);
  std::string DescribeKept(const Kept& k) const;
  double Mean() const { return fitState_.m_dMeanResidual; }

  FitRun& fit_;
  IntegrationContext& context_;
  FitState& fitState_;
  BusyState& busy_;
  DetClass& det_;
  double x_ = 0;  // improvement epoch, JD TT
  bool twoBodyFirst_ = false;  // phase 1 found its orbit through the two-body improvement
  int found_ = 0;              // triplets the search has found (the limit of the next search)
  KnownReturn known_;

public:
  std::string m_undecided;  // the note of a comparable second solution, empty when none
};

int AiRun::Preliminary(int& setAside) {
  const int state = fitState_.m_nCalcState;
  int found = 0, r = 0;
  for (int j = 0; j < kTriesMax; ++j) {
    if (j == 0 && (state == kCalcPreliminary || state == kCalcImprovedTwoBody || state == kCalcImprovedPerturbed)) {
      m_log += "暫定軌道決定: 済み(現在の軌道要素から開始)\r\n";
      setAside = state == kCalcPreliminary ? StageByResidualJump(fit_, m_log) : 0;
    } else {
      if (j >= 1) {
        m_log += FormatC("→ この3点では改良がうまくいかなかったため、別の3点で試します(%d/%d回目)\r\n", j + 1,
                         kTriesMax);
        Show();
        EnableAllObservations(fit_, m_log);
      }
      // The search needs no station table or planetary file beyond what
      // loading checked (state 7 is refused at the start): -1 or -9 only.
      const int u = SelectTripletAndDetermine(fit_, m_log, found);
      if (u == kEngineCancelled) return kEngineCancelled;
      if (u != 0) {
        m_log += NoPreliminaryAdvice(det_);
        return u;
      }
      ++found;
      found_ = found;
      // The search has just written its own proposal into the Epoch fields:
      // no one chose that date, so with "元期をEpoch欄で指定する" on (developer
      // mode) the run would still be held to it, past an impactor's
      // approach, where the fit diverges. The run places its epoch by the
      // automatic rules instead, as it does with the option off.
      fitState_.m_bEpochFromField = 0;
      setAside = StageByResidualJump(fit_, m_log);
    }
    if (Cancelled()) return 0;
    x_ = fit_.options.epochJdTT;
    const bool fresh = fitState_.m_nCalcState == kCalcPreliminary;
    fitState_.m_bPerturbations = 1;
    m_log += "本改良(摂動あり):\r\n";
    double first = 0;
    r = IterateImprovement(fit_, x_, 60, m_log, 0, &first);
    if (r == 0 && fresh && found > 0 && StageWentNowhere(first, Mean())) r = TwoBodyFirst(found - 1, setAside);
    if ((r == 0 && Mean() <= kGoodResidual) || r == kEngineCancelled) break;
  }
  return r;
}

// The two-body improvement until its mean residual settles, then (after the
// staging, when setAside is given) a stage with perturbations from there; 0
// or the failing code.
int AiRun::TwoBodyThenPerturbed(int iterations, int keepGoing, int* setAside) {
  constexpr int kTwoBodySteps = 20;
  fitState_.m_bPerturbations = 0;
  fitState_.m_nCalcState = kCalcImprovedTwoBody;
  double previous = 1e300;
  for (int i = 0; i < kTwoBodySteps; ++i) {
    if (Cancelled()) return kEngineCancelled;
    const int r = DifferentialCorrection(fit_);
    if (r != 0) return r;
    const double mean = Mean();
    if (std::fabs(previous - mean) < 1e-4 * mean + 1e-4) break;
    previous = mean;
  }
  m_log += FormatC("  摂動なしの改良: 平均残差 %.3f\"\r\n", Mean());
  if (setAside) *setAside = StageByResidualJump(fit_, m_log);
  fitState_.m_bPerturbations = 1;
  m_log += "本改良(摂動あり):\r\n";
  return IterateImprovement(fit_, x_, iterations, m_log, keepGoing);
}

// A start from the first and last observations of consecutive nights
// improved as the run's first triplet is, with perturbations from the
// preliminary orbit: 2015 TF202's such start (1.0" from its triplet) went
// from there to 0.19" on all 10 observations, where the two-body improvement
// first took it to 3.2" and the stage then ended at 0.80" on a hyperbola.
// The two-body improvement follows only when that stage went nowhere. 0 or
// the failing code.
int AiRun::PerturbedThenTwoBody() {
  fitState_.m_bPerturbations = 1;
  m_log += "本改良(摂動あり):\r\n";
  double first = 0;
  const int r = IterateImprovement(fit_, x_, 60, m_log, 0, &first);
  if (r != 0 || !StageWentNowhere(first, Mean())) return r;
  return TwoBodyThenPerturbed(60, 0);
}

// The same triplet's preliminary orbit again (the search finds it with the
// same limit on the same observations), improved without perturbations
// first. 0 or the code that ends the try.
int AiRun::TwoBodyFirst(int limit, int& setAside) {
  m_log += FormatC("→ 摂動ありの補正がどれも平均残差を下げなかった(%.3f\")ため、同じ3点の暫定軌道を摂動なしの改良で観測に寄せてから"
                   "やり直します\r\n",
                   Mean());
  Show();
  EnableAllObservations(fit_, m_log);
  const int u = SelectTripletAndDetermine(fit_, m_log, limit);
  if (u != 0) return u == kEngineCancelled ? kEngineCancelled : kEngineFailed;
  fitState_.m_bEpochFromField = 0;
  const int r = TwoBodyThenPerturbed(60, 0, &setAside);
  if (r == 0) twoBodyFirst_ = true;
  return r;
}

// A rejection pass of such an arc whose corrections again went nowhere
// (2007 VV7 without its two worst observations: 0.725", every correction
// worse, where the 19 fit to 0.209"): the same remedy on the observations it
// kept; the pass's own orbit stays when the remedy does not do better, or
// fails: the two-body improvement can run off to an orbit it cannot correct
// (523599's night of 2003 September 26-27, ten observations over 9.6 hours:
// 0.652" before the remedy, then q 0.005 AU, e 13.7, and the run ended
// without an orbit). So in the other starts too: one whose last pass's
// remedy failed dropped out with the orbit it had reached, and whether a
// remedy fails is the rounding's choice (2008 KV42's first three dates read
// in time order: a start at 0.092" lost so, the run kept a hyperbola of
// e 15.7 at 1.18" and called it finished, where on glibc's paths without
// FMA a start came back from every remedy at 0.085"). 0 or the failing
// code.
int AiRun::RetryPassWithoutPerturbations(int iterations) {
  Kept pass;
  Keep(pass, UsableCount(det_));
  if (KnownToGoBack(pass, iterations)) {
    // The remedy is deterministic: from the same solution on the same
    // observations it ends where it ended, back on the pass's orbit (2023
    // QR6's two nights: four rounds that changed no observation, each
    // followed by the same 60.9" -> 142.7" -> 3.2" -> 0.214").
    fit_.returnsToBest += known_.returns;
    const int r = PutBack(pass);
    if (r != 0) return r;
    m_log += FormatC("  → 補正が平均残差を下げなかった(%.3f\")が、同じ解・同じ観測の改良し直しは元の解に戻ったばかりのため、"
                     "繰り返しません\r\n",
                     Mean());
    return 0;
  }
  m_log += FormatC("  → 補正が平均残差を下げなかった(%.3f\")ため、摂動なしの改良で観測に寄せてから改良し直します\r\n", Mean());
  const int returnsBefore = fit_.returnsToBest;
  int r = TwoBodyThenPerturbed(iterations, 1);
  if (r == kEngineCancelled) return r;
  if (r != 0) {
    r = PutBack(pass);
    if (r != 0) return r;
    m_log += FormatC("  → 改良し直しで軌道が求まらなかったため、元の解(平均残差 %.3f\")に戻しました\r\n", Mean());
    return 0;
  }
  if (Mean() < pass.mean) return 0;
  // The remedy may have moved the epoch (across an Earth approach the
  // pass's elements at another epoch are another orbit): PutBack sets both
  // epochs back with the snapshot.
  r = PutBack(pass);
  if (r != 0) return r;
  known_ = {true, pass, iterations, fit_.returnsToBest - returnsBefore};
  m_log += FormatC("  → 改良し直しても下がらなかったため、元の解(平均残差 %.3f\")に戻しました\r\n", Mean());
  return 0;
}

// Whether the pass is, bit for bit, the one whose remedy last went back to
// it: the same elements, epochs, covariance, residual and observations in
// the fit, with the same iterations.
bool AiRun::KnownToGoBack(const Kept& pass, int iterations) const {
  if (!known_.valid || known_.iterations != iterations) return false;
  const Kept& k = known_.pass;
  const SolutionSnapshot &a = k.snapshot, &b = pass.snapshot;
  return k.epoch == pass.epoch && k.elementEpoch == pass.elementEpoch && a.meanResidual == b.meanResidual &&
         a.usedObs == b.usedObs && a.rejected == b.rejected && a.covarianceSize == b.covarianceSize &&
         a.covarianceValid == b.covarianceValid && a.covarianceEpoch == b.covarianceEpoch &&
         std::memcmp(a.elements, b.elements, sizeof a.elements) == 0 &&
         std::memcmp(a.covariance, b.covariance, sizeof a.covariance) == 0;
}

int AiRun::StagedExtension() {
  int rounds = 0, idle = 0, r = 0;
  while (rounds < kStageRoundsMax) {
    if (r != 0) return r;
    if (Cancelled()) return 0;
    const double w = StageReadmitThreshold(Mean(), idle);
    int admitted = 0, left = 0, last = -1;
    for (int i = 0; i < det_.m_nObsCount; ++i) {
      ObservationRecord& o = det_.m_pOrbObs[i];
      if (!o.m_bRejected || !KnownAndNotByHand(o)) continue;
      if (LargerResidualArcsec(o) < w) {
        o.m_bRejected = 0;
        ++admitted;
        last = i;
      } else {
        ++left;
      }
    }
    if (admitted > 0) {
      fit_.observer->ScrollTo(last);
      ++rounds;
      m_log += FormatC("段階拡張第%d回: 残差%.1f\"未満の%d観測を有効化 → 再改良\r\n", rounds, w, admitted);
      Show();
      idle = 0;
    } else {
      if (left == 0) return 0;
      if (++idle == 4) {
        m_log += FormatC("段階拡張: 残差が下がらない%d観測は除外のまま進みます\r\n", left);
        return 0;
      }
      ++rounds;
      m_log += FormatC("段階拡張第%d回: 残差%.1f\"未満の観測が無いため、もう一巡改良して待ちます(残り%d観測)\r\n",
                       rounds, w, left);
    }
    r = IterateImprovement(fit_, x_, 30, m_log, 0);
  }
  return r;
}

bool AiRun::WantsNonGravComparison() const {
  if (Cancelled() || fit_.options.nonGrav || !(Mean() <= kGoodResidual)) return false;
  const std::string& d = fit_.options.designation;
  const bool blank = d.find_first_not_of(" \t\r\n") == std::string::npos;
  return blank ? context_.m_state.m_bAsteroid == 0 : IsPackedCometDesignation(d);
}

int AiRun::NonGravComparison() {
  int k = 0;
  double first = 0, last = 0;
  for (int i = 0; i < det_.m_nObsCount; ++i) {
    const ObservationRecord& o = det_.m_pOrbObs[i];
    if (o.m_nUnknownStation) continue;
    if (k == 0) first = o.m_dJdTt;
    last = o.m_dJdTt;
    ++k;
  }
  const double arc = last - first;
  if (k < kNonGravMinObs || arc < kNonGravMinArc) {
    m_log += FormatC("非重力効果: 観測%d個・アーク%.0f日では係数を支えられないため試しません\r\n", k, arc);
    return 0;
  }
  // With e held the correction keeps e's place among its varied orbits, and
  // the model's last coefficient (A1 of radiation pressure, A2 of the ices)
  // gets no column: it would stay where it starts, and the comparison would
  // weigh a model that was never solved.
  if (det_.m_bFixEcc) {
    m_log += "非重力効果: [eを固定]中は係数を解けないため試しません\r\n";
    return 0;
  }
  m_log += "非重力効果の検討: 同じ観測で重力のみと、氷の種類を変えた場合を解いて比べます\r\n";
  if (Mean() > 1.5) {
    int n = 0, large = 0, run = 0, longest = 0;
    for (int i = 0; i < det_.m_nObsCount; ++i) {
      const ObservationRecord& o = det_.m_pOrbObs[i];
      if (!Usable(o)) continue;
      ++n;
      if (LargerResidualArcsec(o) > kPatternResidual) {
        ++large;
        longest = std::max(longest, ++run);
      } else {
        run = 0;
      }
    }
    const int p = std::clamp(n / 50, 10, 50);
    if (longest >= p && 100 * large >= 10 * n)
      m_log += FormatC("残差の所見: %.0f\"超の観測が%d個(%.0f%%)、最大%d個連続。非重力効果らしい偏りがあります\r\n",
                       kPatternResidual, large, 100.0 * large / n, longest);
  }
  EnableAllObservations(fit_, m_log);
  int r = IterateImprovement(fit_, x_, 20, m_log, 0);
  if (r != 0) return r;
  SolutionSnapshot gravity, models[kNonGravModels];
  SaveSolution(fit_, gravity);
  m_log += FormatC("重力のみ: 平均残差%.3f\" 有効%d個\r\n", gravity.meanResidual, gravity.usableCount);
  if (!Cancelled()) {
    r = TryNonGravModel(fit_, 0, gravity, x_, m_log);
    if (r != 0) return r;
  }
  // After a cancel this is the gravity-only solution again, and the verdict
  // below says so.
  SaveSolution(fit_, models[0]);
  m_log += FormatC("%s: 平均残差%.3f\" 有効%d個 A1=%+.4f A2=%+.6f\r\n", kModelNames[0], models[0].meanResidual,
                   models[0].usableCount, models[0].elements[6] * 1e8, models[0].elements[7] * 1e8);
  const double a1 = models[0].elements[6] * 1e8;
  if (models[0].valid && !Cancelled() && std::fabs(a1) > kLargeA1) {
    m_log += FormatC("A1が%.4f(×1e-8)と大きいため、水より揮発しやすい氷でも解いて比べます\r\n", a1);
    for (int model = 1; model < kNonGravModels && !Cancelled(); ++model) {
      r = TryNonGravModel(fit_, model, gravity, x_, m_log);
      if (r != 0) return r;
      SolutionSnapshot& s = models[model];
      SaveSolution(fit_, s);
      m_log += FormatC("%s: 平均残差%.3f\" 有効%d個 %s1=%+.4f %s2=%+.6f\r\n", kModelNames[model], s.meanResidual,
                       s.usableCount, kModelLetters[model], s.elements[6] * 1e8, kModelLetters[model],
                       s.elements[7] * 1e8);
    }
  }
  int best = -1;
  for (int model = 0; model < kNonGravModels; ++model)
    if (models[model].valid && (best < 0 || models[model].meanResidual < models[best].meanResidual)) best = model;
  const SolutionSnapshot* chosen = &gravity;
  if (best >= 0 && ModelBeatsGravity(models[best].meanResidual, gravity.meanResidual)) {
    m_log += FormatC("→ %s を採用(%.3f\")。", kModelNames[best], models[best].meanResidual);
    for (int model = 0; model < kNonGravModels; ++model)
      if (model != best && models[model].valid)
        m_log += FormatC(" %s %.3f\"", kModelNames[model], models[model].meanResidual);
    m_log += FormatC(" 重力のみ %.3f\"\r\n", gravity.meanResidual);
    chosen = &models[best];
  } else if (best >= 0) {
    m_log += FormatC("→ 非重力効果を入れても残差が%.3f\"→%.3f\"としか下がらないため、重力のみの解を採用します\r\n",
                     gravity.meanResidual, models[best].meanResidual);
  }
  RestoreSolution(fit_, *chosen);
  // The rejection passes improve again and report any failure of their own.
  ImproveOrbitIteration(fit_, x_, 0);
  RestoreSolutionDisplay(fit_, *chosen);
  Show();
  return 0;
}

int AiRun::Rejection() {
  if (Cancelled()) return 0;
  const int year = fit_.options.rejectYear;
  // the user's thresholds up to and after the year
  const double userEarly = fit_.options.rejectOld, userLate = fit_.options.rejectNew;
  if (Mean() > kGoodResidual) {
    m_log += FormatC("リジェクト: 平均残差(%.1f\")が大きいためリジェクトせずに終了します(未収束の解でのリジェクトは危険)\r\n",
                     Mean());
    return 0;
  }
  const double start = TenthUp(std::max({userLate, userEarly, 6.0, 2.5 * Mean()}));
  double early = start, late = start;
  int passes = 0;
  std::vector<unsigned char> copy(static_cast<size_t>(det_.m_nObsCount));
  // Each observation's side of the year, once rather than at every round.
  std::vector<unsigned char> afterYear(static_cast<size_t>(det_.m_nObsCount));
  for (int i = 0; i < det_.m_nObsCount; ++i) afterYear[i] = AfterRejectYear(det_.m_pOrbObs[i].m_dJdTt, year) ? 1 : 0;
  for (int round = 0; round < kRejectRoundsMax; ++round) {
    if (Cancelled()) return 0;
    int usableBefore = 0;
    for (int i = 0; i < det_.m_nObsCount; ++i) {
      copy[i] = det_.m_pOrbObs[i].m_bRejected;
      usableBefore += Usable(det_.m_pOrbObs[i]) ? 1 : 0;
    }
    int changed = 0, rejected = 0, usable = 0;
    for (int i = 0; i < det_.m_nObsCount; ++i) {
      ObservationRecord& o = det_.m_pOrbObs[i];
      const double limit = afterYear[i] ? late : early;
      const bool out = LargerResidualArcsec(o) >= limit || o.m_nUnknownStation || o.m_bByHand;
      o.m_bRejected = out ? 1 : 0;
      changed += o.m_bRejected != copy[i] ? 1 : 0;
      rejected += out ? 1 : 0;
      usable += Usable(o) ? 1 : 0;
    }
    if (RejectionLeavesTooFew(usable, usableBefore)) {
      for (int i = 0; i < det_.m_nObsCount; ++i) det_.m_pOrbObs[i].m_bRejected = copy[i];
      m_log += FormatC("リジェクト: 閾値%.1f\"/%.1f\"では残る観測が%d個(除外前%d個)になるため中止し、除外を元に戻しました\r\n",
                       early, late, usable, usableBefore);
      return 0;
    }
    const bool final = early <= userEarly + 1e-9 && late <= userLate + 1e-9;
    if (final && passes > 0 && changed == 0) {
      m_log += FormatC("リジェクト完了: %d年以前%.1f\"/以後%.1f\" 除外%d個 有効%d個 平均残差%.3f\"(除外の変更なし)\r\n",
                       year, early, late, rejected, usable, Mean());
      Show();
      return 0;
    }
    const int iterations = final && passes == 0 ? 3 : 2;
    m_log += FormatC("リジェクト 閾値%.1f\"/%.1f\": 除外を%d個変更(計%d個, 有効%d個) → %d回改良\r\n", early, late, changed,
                     rejected, usable, iterations);
    Show();
    fit_.observer->ResidualsChanged(false);
    double first = 0;
    int r = IterateImprovement(fit_, x_, iterations, m_log, 1, &first);
    if (r == 0 && twoBodyFirst_ && !(Mean() < first * (1.0 - 1e-3))) r = RetryPassWithoutPerturbations(iterations);
    if (r != 0) return r;
    if (final) {
      if (++passes == 2) {
        m_log += FormatC("リジェクト完了: %d年以前%.1f\"/以後%.1f\" 除外%d個 有効%d個 平均残差%.3f\"\r\n", year, early,
                         late, rejected, usable, Mean());
        Show();
        return 0;
      }
    } else {
      early = NextRejectThreshold(early, userEarly);
      late = NextRejectThreshold(late, userLate);
    }
  }
  return 0;
}

// A short arc's least squares have more than one minimum, and a run that
// fell into a worse one keeps cutting observations to settle there (2023
// QR6's first two nights: every correction worsened the fit, the stage went
// back to its best iterate, and the rejection ended with 12 of 15 at 0.84"
// where the same observations fit 15 of 15 at 0.21"): runs whose stages
// before the rejections went back to a best iterate and which end with
// observations cut try the other starts. So do runs whose stages of the
// rejections went back to a best iterate: from there every correction
// worsened the fit, and the run stalled on an orbit nothing rejected (2015
// AB's first three nights: each of the six stages put back the same 0.650",
// where its whole file's orbit leads the same 14 observations to 0.230").
// kNoOtherStarts, kOtherStartsAfterCuts or kOtherStartsUnsettled.
int AiRun::WantsOtherStarts(bool diverged, bool unsettled) const {
  if (Cancelled() || context_.m_settings.m_bNonGrav) return kNoOtherStarts;
  int used = 0;
  for (int i = 0; i < det_.m_nObsCount; ++i) used += Usable(det_.m_pOrbObs[i]) ? 1 : 0;
  if (diverged && used < UsableCount(det_)) return kOtherStartsAfterCuts;
  // Within one night a lower minimum may say nothing of the orbit: 2014 AA's
  // seven observations over 69 minutes fit 0.093" from another start, where
  // the run stalled at 0.109", and that orbit enters the atmosphere 52
  // minutes before the observed entry, the run's own within three. There
  // another start replaces the stall only when it fits significantly better
  // (SignificantlyBetterFit; 2007 VV7's first night: 0.225" against 0.177",
  // the lower one its long arc's orbit). An orbit the observations leave
  // undetermined (one night's tracklet of 2021 VW32) ends so from any start.
  if (!unsettled || !UndeterminedOrbitText(context_, fitState_, det_, det_.m_bFixEcc != 0, used, false).empty())
    return kNoOtherStarts;
  return UsedSpanDays(det_) < kOtherStartsMinArcDays ? kOtherStartsOneNight : kOtherStartsUnsettled;
}

void AiRun::Keep(Kept& k, int usable) {
  SaveSolution(fit_, k.snapshot);
  k.epoch = context_.m_state.m_dEpoch;
  k.elementEpoch = context_.m_state.m_el.m_dEpoch;
  k.q = context_.m_state.m_el.m_dQ;
  k.e = context_.m_state.m_el.m_dE;
  k.incl = context_.m_state.m_el.m_dIncl;
  k.mean = Mean();
  k.used = 0;
  for (int i = 0; i < det_.m_nObsCount; ++i) k.used += Usable(det_.m_pOrbObs[i]) ? 1 : 0;
  k.measure = StartMeasure(k.mean, k.used, usable);
}

// The kept solution back in the engine, its residuals measured again; 0 or
// the failing code.
int AiRun::PutBack(const Kept& k) {
  context_.m_state.m_dEpoch = k.epoch;
  context_.m_state.m_el.m_dEpoch = k.elementEpoch;
  fitState_.m_bPerturbations = 1;
  RestoreSolution(fit_, k.snapshot);
  const int r = ImproveOrbitIteration(fit_, x_, 0);
  if (r != 0) return r;
  RestoreSolutionDisplay(fit_, k.snapshot);
  fitState_.m_nCalcState = kCalcImprovedPerturbed;
  return 0;
}

// The triplet the search finds with this limit, improved without
// perturbations and then with them on every usable observation, then the
// rejections. 0, 1 when the search found no further triplet, or the
// failing code.
int AiRun::ImproveOtherStart(int limit) {
  EnableAllObservations(fit_, m_log);
  bool nightPair = false;
  const int u = SelectTripletAndDetermine(fit_, m_log, limit, &nightPair);
  if (u != 0) return u == kEngineCancelled ? kEngineCancelled : 1;
  fitState_.m_bEpochFromField = 0;
  int r = nightPair ? PerturbedThenTwoBody() : TwoBodyThenPerturbed(60, 0);
  if (r == 0) r = Rejection();
  return r;
}

// A cell of the ranging's grid as the start: its orbit, improved with
// perturbations as phase 1 improves a preliminary orbit, then the
// rejections. The cell was measured with perturbations already: the
// two-body improvement first took 2023 QR6's cell at 0.49 AU from 1.10" to
// 230". 0 or the failing code.
int AiRun::ImproveGridStart(const GridStart& start) {
  EnableAllObservations(fit_, m_log);
  ApplyCloneElements(start.orbit, &context_.m_state);
  ElementBlock& el = context_.m_state.m_el;
  SyncOrientationVectors(el);
  ResetPreliminaryNonGravValues(el);
  fitState_.m_nCalcState = kCalcPreliminary;
  m_log += FormatC("暫定軌道: 距離走査の格子の標本(距離 %.5g AU, 視線速度 %+.2f km/s, 平均残差 %.2f\")から\r\n", start.rho,
                   start.rhoDot * kKmPerSecondPerAuPerDay, start.rms);
  fitState_.m_bPerturbations = 1;
  m_log += "本改良(摂動あり):\r\n";
  int r = IterateImprovement(fit_, x_, 60, m_log, 0);
  if (r == 0) r = Rejection();
  return r;
}

std::string AiRun::DescribeKept(const Kept& k) const {
  return FormatC("q %.5f AU, e %.5f, i %.3f°, 有効%d個, 平均残差%.3f\"", k.q, k.e, k.incl * kDegPerRad, k.used,
                 k.mean);
}

// The solution a start ended on, against the kept one: it replaces it when
// it is the same orbit fitted clearly better, or another orbit and clearly
// better; else another orbit may be the best other one.
void AiRun::Consider(Comparison& c, const std::string& label) {
  if (!(Mean() <= kDoubtfulResidual)) return;
  Kept candidate;
  Keep(candidate, c.usable);
  c.found.push_back(candidate);
  m_log += FormatC("  %s: %s\r\n", label.c_str(), DescribeKept(candidate).c_str());
  if (!DifferentOrbits(candidate.q, candidate.e, candidate.incl, c.kept.q, c.kept.e, c.kept.incl)) {
    if (SettlesTheKeptOrbitBetter(candidate.measure, c.kept.measure)) {
      m_log += FormatC("  → %sの解は同じ軌道で観測により良く合うため、こちらに替えます\r\n", label.c_str());
      c.kept = candidate;
    }
    return;
  }
  if (ClearlyBetterStart(candidate.measure, c.kept.measure)) {
    m_log += FormatC("  → %sの解の方が観測を多く残して小さな残差で合うため、こちらに替えます\r\n", label.c_str());
    c.other = c.kept, c.haveOther = true;
    c.kept = candidate;
  } else if (!c.haveOther || candidate.measure < c.other.measure) {
    c.other = candidate, c.haveOther = true;
  }
}

// The starts the ranging's grid gives, after the triplets': distances the
// triplets of a short arc may all miss. 0, or kEngineCancelled.
int AiRun::GridStarts(Comparison& c) {
  EnableAllObservations(fit_, m_log);
  const std::vector<GridStart> starts = FindGridStarts(fit_, m_log);
  Show();
  for (size_t k = 0; k < starts.size() && !Cancelled(); ++k) {
    const int r = ImproveGridStart(starts[k]);
    if (r == kEngineCancelled) return r;
    if (r == 0) Consider(c, FormatC("距離走査の出発点%d", static_cast<int>(k) + 1));
  }
  return 0;
}

// Solutions that each fit about as well as the kept one but are different
// orbits from each other (by DifferentOrbits' margins, or farther apart
// than the kept one's covariance allows: BeyondKeptCovariance) leave the
// arc undecided too, though each lies within the margins of the kept one:
// the starts spread along the arc's weak direction, and where the kept one
// falls among them is the rounding's choice. 2007 VV7's first two nights:
// six solutions at 0.169-0.179", e from 0.4346 to 0.4463 with one
// rounding, 0.4295 to 0.4413 and 0.4356 to 0.4502 with the others, where
// only the last one's kept solution had one of them beyond 0.01 in e; in
// the kept one's covariance every rounding's lie 39σ or more apart. The
// one of such a pair farther from the kept solution (in units of
// DifferentOrbits' margins), null when there is none.
const AiRun::Kept* AiRun::SpreadAmongComparable(const std::vector<Kept>& found, const Kept& kept) {
  const auto comparable = [&](const Kept& k) { return ComparableStart(k.measure, kept.measure); };
  const auto apart = [](const Kept& a, const Kept& b) { return MarginsApart(a.q, a.e, a.incl, b.q, b.e, b.incl); };
  for (size_t i = 0; i < found.size(); ++i) {
    if (!comparable(found[i])) continue;
    for (size_t j = i + 1; j < found.size(); ++j) {
      const Kept &a = found[i], &b = found[j];
      if (!comparable(b)) continue;
      if (!DifferentOrbits(a.q, a.e, a.incl, b.q, b.e, b.incl) && !BeyondKeptCovariance(CovarianceApart(a, b, kept)))
        continue;
      return apart(a, kept) >= apart(b, kept) ? &a : &b;
    }
  }
  return nullptr;
}

// How far apart two solutions are in the kept one's covariance of i, q and
// e (the three DifferentOrbits compares): the Mahalanobis distance, in
// units of its σ; not a number without a covariance of the six elements.
double AiRun::CovarianceApart(const Kept& a, const Kept& b, const Kept& kept) {
  const SolutionSnapshot& k = kept.snapshot;
  if (!k.covarianceValid || k.covarianceSize < 6) return std::nan("");
  constexpr int kAt[3] = {3, 4, 5};  // i, q, e among T, ω, Ω, i, q, e
  const double d[3] = {a.incl - b.incl, a.q - b.q, a.e - b.e};
  double rows[3][CTessaruneLib::kNormalRowDoubles] = {};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rows[r][c] = k.covariance[kAt[r]][kAt[c]];
    rows[r][3] = d[r];
  }
  double x[3] = {};
  CTessaruneLib::SolveLinearSystem(3, rows, x);
  const double squared = d[0] * x[0] + d[1] * x[1] + d[2] * x[2];
  return squared >= 0 ? std::sqrt(squared) : std::nan("");
}

// The largest difference between two comparable solutions, for
// ThreadAiStartsSpread.
AiStartsSpread AiRun::MeasureSpread(const std::vector<Kept>& found, const Kept& kept) {
  AiStartsSpread s;
  s.apart = 0;
  s.sigmas = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    const Kept& a = found[i];
    if (!ComparableStart(a.measure, kept.measure)) continue;
    ++s.comparable;
    for (size_t j = i + 1; j < found.size(); ++j) {
      const Kept& b = found[j];
      if (!ComparableStart(b.measure, kept.measure)) continue;
      const double apart = std::max(MarginsApart(a.q, a.e, a.incl, b.q, b.e, b.incl),
                                    MarginsApart(b.q, b.e, b.incl, a.q, a.e, a.incl));
      if (apart > s.apart) s.apart = apart, s.ratio = std::max(a.measure, b.measure) / kept.measure;
      s.sigmas = std::max(s.sigmas, CovarianceApart(a, b, kept));
    }
  }
  return s;
}

// Whether the kept solution is a start's that replaced the run's own, a
// different orbit, with no other start coming back to it: the other starts
// are the check of the one that replaced the run's orbit, and none confirmed
// it. MPEC 2014-R71's three dates (19 lines of 2011 May 30 - June 1): the
// run cut five observations to fit q 0.345 AU, one triplet is all the
// search finds, and its starts reach q 1.01-1.17 AU at 0.075-0.076" with
// the project's build and on glibc's non-FMA paths, the ends different
// orbits, while with the contracting build only the first of them reaches
// an orbit (q 1.128 AU), the others diverging, and the run said "完了" on
// it; the long arc's orbit (q 0.746 AU) lies some 11 % of the distance from
// these three weeks on. C/1998 P1's first three dates: the run's hyperbola
// (e 1.168, 44 of 45 at 0.436") against one start's ellipse (e 0.83, 45 at
// 0.413") with every rounding.
bool AiRun::ReachedByOneStartAlone(const std::vector<Kept>& found, const Kept& kept, const Kept& stalled) {
  if (!DifferentOrbits(kept.q, kept.e, kept.incl, stalled.q, stalled.e, stalled.incl)) return false;
  int reached = 0;
  for (const Kept& k : found) {
    const bool same = !DifferentOrbits(k.q, k.e, k.incl, kept.q, kept.e, kept.incl);
    reached += same && ComparableStart(k.measure, kept.measure) ? 1 : 0;
  }
  return reached <= 1;
}

int AiRun::OtherStarts(int why) {
  constexpr int kOtherStarts = 4;
  Comparison c;
  c.usable = UsableCount(det_);
  Keep(c.kept, c.usable);
  m_log += FormatC(why == kOtherStartsOneNight  ? kMsgAiOtherStartsOneNight
                   : why == kOtherStartsUnsettled ? kMsgAiOtherStartsUnsettled
                                                  : kMsgAiOtherStartsDiverged,
                   DescribeKept(c.kept).c_str());
  const Kept stalled = c.kept;
  c.found.push_back(stalled);
  Show();
  // The rejections of these orbits, found through the two-body
  // improvement, take its remedy too.
  const bool twoBodyFirst = twoBodyFirst_;
  twoBodyFirst_ = true;
  int r = 0;
  for (int k = 0; k < kOtherStarts && !Cancelled(); ++k) {
    r = ImproveOtherStart(found_ + k);
    if (r == kEngineCancelled || r == 1) break;
    if (r == 0) Consider(c, FormatC("出発点%d", k + 1));
  }
  if (r != kEngineCancelled && !Cancelled()) r = GridStarts(c);
  twoBodyFirst_ = twoBodyFirst;
  if (r == kEngineCancelled) return r;
  // Two residual components an observation, less the orbit's unknowns.
  const int freedom = 2 * stalled.used - FitUnknowns(det_.m_bFixEcc != 0, false, 0, false);
  if (why == kOtherStartsOneNight && !SignificantlyBetterFit(c.kept.measure, stalled.measure, freedom)) {
    // The stall stays, but a different orbit that fits the night better,
    // though not significantly, is an orbit the night cannot rule out.
    if (c.kept.measure < stalled.measure) {
      m_log += FormatC(kMsgAiOneNightNotSignificant, DescribeKept(c.kept).c_str());
      if (DifferentOrbits(c.kept.q, c.kept.e, c.kept.incl, stalled.q, stalled.e, stalled.incl))
        c.other = c.kept, c.haveOther = true;
    }
    c.kept = stalled;
  }
  const Kept& kept = c.kept;
  ThreadAiStartsSpread() = MeasureSpread(c.found, kept);
  const Kept* other = nullptr;
  if (c.haveOther && DifferentOrbits(c.other.q, c.other.e, c.other.incl, kept.q, kept.e, kept.incl) &&
      ComparableStart(c.other.measure, kept.measure))
    other = &c.other;
  else
    other = SpreadAmongComparable(c.found, kept);
  if (other)
    m_undecided = FormatC(kMsgAiUndecided, DescribeKept(kept).c_str(), DescribeKept(*other).c_str());
  else if (ReachedByOneStartAlone(c.found, kept, stalled))
    m_undecided = FormatC(kMsgAiUnconfirmed, DescribeKept(kept).c_str(), DescribeKept(stalled).c_str());
  return PutBack(kept);
}

int AiRun::Phases() {
  int setAside = 0;
  int r = Preliminary(setAside);
  if (r != 0) return r;
  if (setAside > 0 && !Cancelled()) {
    r = StagedExtension();
    if (r != 0) return r;
  }
  if (WantsNonGravComparison()) {
    r = NonGravComparison();
    if (r != 0) return r;
  }
  const bool diverged = fit_.returnsToBest > 0;
  const int returnsBefore = fit_.returnsToBest;
  r = Rejection();
  const bool unsettled = fit_.returnsToBest > returnsBefore;
  if (r != 0) return r;
  const int why = WantsOtherStarts(diverged, unsettled);
  if (why != kNoOtherStarts) r = OtherStarts(why);
  return r;
}

// A run that ends on an orbit still as far from the observations as the
// staging calls a jump off the orbit found none: it ends as a failed
// determination does, and the log says why and what to try.
int FailWithoutOrbit(FitState& fit, int code, std::string& log) {
  const int state = fit.m_nCalcState;
  const bool orbit = state == kCalcPreliminary || state == kCalcImprovedTwoBody || state == kCalcImprovedPerturbed;
  if ((code != 0 && code != kEngineImpact) || !orbit || !EndsWithoutOrbit(fit.m_dMeanResidual)) return code;
  log += FormatC(kMsgAiNoOrbit, fit.m_dMeanResidual, kNoOrbitResidual);
  fit.m_nCalcState = kCalcPreliminaryFailed;
  fit.m_bCovarianceValid = 0;
  fit.m_bErrValid = 0;
  return kEngineFailed;
}

// A finished run whose orbit rests on no more numbers than unknowns (three
// observations picked and improved, then the AI run from them: "完了" at
// 0.002") is undetermined, however small its residual: it ends as a failed
// determination, the reason and what to do in the message. So is one night's
// orbit with two numbers or fewer to spare (OneNightSpareTooFew), kept in
// the engine as one whose motion the arc leaves open.
int FailUndeterminedOrbit(const FitRun& run, int code) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  const BusyState& busy = run.session->Busy();
  const int state = fit.m_nCalcState;
  const bool orbit = state == kCalcPreliminary || state == kCalcImprovedTwoBody || state == kCalcImprovedPerturbed;
  if ((code != 0 && code != kEngineImpact) || !orbit || busy.m_nCancel == 1) return code;
  const DetClass& det = *run.session->Observations();
  int used = 0;
  for (int i = 0; i < det.m_nObsCount; ++i) used += Usable(det.m_pOrbObs[i]) ? 1 : 0;
  const std::string why = UndeterminedOrbitText(context, fit, det, det.m_bFixEcc != 0, used, false);
  const int unknowns = FitUnknowns(det.m_bFixEcc != 0, context.m_settings.m_bNonGrav != 0,
                                   context.m_settings.m_nNonGravModel, context.m_settings.m_bNonGravA3 != 0);
  if (why.empty() && state == kCalcImprovedPerturbed && UsedSpanDays(det) < kOtherStartsMinArcDays &&
      OneNightSpareTooFew(used, unknowns)) {
    // Kept, as an orbit whose motion is open is: the best the night gives.
    context.m_strMessage = FormatC(kMsgUndeterminedOneNight, used, 2 * used, unknowns, 2 * used - unknowns);
    return kEngineUndeterminedOrbit;
  }
  if (why.empty()) {
    // An orbit whose distance the arc fixes but whose motion it leaves open
    // is still the best the observations give: it stays in the engine
    // (state and covariance), as an undecided run's, for the user to look
    // at and for the forecast and impact report, which warn on it.
    const std::string motion = UndeterminedOrbitText(context, fit, det, det.m_bFixEcc != 0, used);
    if (motion.empty()) return code;
    context.m_strMessage = motion;
    return kEngineUndeterminedOrbit;
  }
  context.m_strMessage = why;
  fit.m_nCalcState = kCalcPreliminaryFailed;
  fit.m_bCovarianceValid = 0;
  fit.m_bErrValid = 0;
  return kEngineUndeterminedOrbit;
}

// A finished run whose orbit keeps too few of the usable observations, or
// fits them too loosely, ends as a failed determination too, the reason and
// what to try in the message (shown in the result pane). A run the user
// stopped between two steps keeps what it had.
int FailDoubtfulOrbit(const FitRun& run, int code) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  const BusyState& busy = run.session->Busy();
  const int state = fit.m_nCalcState;
  const bool orbit = state == kCalcPreliminary || state == kCalcImprovedTwoBody || state == kCalcImprovedPerturbed;
  if ((code != 0 && code != kEngineImpact) || !orbit || busy.m_nCancel == 1) return code;
  const DetClass& det = *run.session->Observations();
  int usable = 0, used = 0;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    const ObservationRecord& o = det.m_pOrbObs[i];
    usable += KnownAndNotByHand(o) ? 1 : 0;
    used += Usable(o) ? 1 : 0;
  }
  if (!DoubtfulOrbit(fit.m_dMeanResidual, used, usable)) return code;
  context.m_strMessage = FormatC(kMsgAiDoubtfulOrbit, usable, used, fit.m_dMeanResidual, kDoubtfulResidual);
  fit.m_nCalcState = kCalcPreliminaryFailed;
  fit.m_bCovarianceValid = 0;
  fit.m_bErrValid = 0;
  return kEngineDoubtfulOrbit;
}

// A run that found a different orbit fitting its observations about as
// well as the one it keeps has not decided the orbit, whatever it keeps:
// a finished run ends undetermined with both orbits named in the message,
// the kept one left in the engine (state and covariance) for the user to
// look at. Where the kept orbit's motion is open too, the one reason says
// both, the two orbits first. A run that ended otherwise keeps its code
// and logs the note. Whether the reason names the two orbits is returned.
bool EndUndecided(const FitRun& run, int& code, const std::string& undecided, std::string& log) {
  if (undecided.empty()) return false;
  const bool finished = (code == 0 || code == kEngineImpact) && run.session->Busy().m_nCancel != 1;
  const bool openMotion = AiOrbitKeptUndecided(run, code);
  if (!finished && !openMotion) {
    log += undecided + "\r\n";
    return false;
  }
  std::string& why = run.session->Context().m_strMessage;
  why = openMotion ? undecided + "。" + why : undecided;
  code = kEngineUndeterminedOrbit;
  return true;
}

}  // namespace

bool AiOrbitKeptUndecided(const FitRun& run, int code) {
  return code == kEngineUndeterminedOrbit && run.session->Fit().m_nCalcState == kCalcImprovedPerturbed;
}

void ReportAiOutcome(FitRun& run, int code, std::string& log) {
  const IntegrationContext& context = run.session->Context();
  const FitState& fit = run.session->Fit();
  const BusyState& busy = run.session->Busy();
  const bool kept = AiOrbitKeptUndecided(run, code);
  if (code == 0 || code == kEngineImpact || kept) {
    if (fit.m_nCalcState == kCalcImprovedPerturbed)
      run.observer->ImprovementResultChanged(1);
    else if (fit.m_nCalcState == kCalcImprovedTwoBody)
      run.observer->ImprovementResultChanged(0);
    else if (fit.m_nCalcState == kCalcPreliminary)
      run.observer->PreliminaryOrbitFound();
    if (fit.m_dMeanResidual > kGoodResidual)
      log += FormatC("※平均残差(%.1f\")が大きく、誤った解に収束した可能性があります。3観測を手動で選択して(間隔約1ヶ月・密に観測されている時期)再実行をお試しください\r\n",
                     fit.m_dMeanResidual);
  }
  if (code == 0 || code == kEngineImpact) {
    log += "完了\r\n";
  } else if (code == kEngineCancelled) {
    log += std::string(CancelMessage(busy)) + "\r\n";
  } else if (code != kEngineFailed) {
    log += context.m_strMessage + "\r\n";
  }
}

AiStartsSpread& ThreadAiStartsSpread() {
  thread_local AiStartsSpread spread;
  return spread;
}

int RunAiImprovement(FitRun& run, std::string& log, std::string* undecided) {
  ThreadAiStartsSpread() = AiStartsSpread{};
  AiRun ai(run, log);
  run.returnsToBest = 0;
  const int found = FailWithoutOrbit(run.session->Fit(), ai.Phases(), log);
  int code = FailDoubtfulOrbit(run, FailUndeterminedOrbit(run, found));
  const bool named = EndUndecided(run, code, ai.m_undecided, log);
  if (undecided) *undecided = named ? ai.m_undecided : std::string();
  return code;
}

std::string UndeterminedOrbitText(const IntegrationContext& context, const FitState& fit, const DetClass& det,
                                  bool fixedEccentricity, int used, bool motion) {
  const int unknowns =
      FitUnknowns(fixedEccentricity, context.m_settings.m_bNonGrav != 0, context.m_settings.m_nNonGravModel,
                  context.m_settings.m_bNonGravA3 != 0);
  if (UndeterminedFit(used, unknowns)) return FormatC(kMsgUndeterminedOrbit, used, 2 * used, unknowns);
  if (fit.m_nCalcState != kCalcImprovedPerturbed) return {};
  if (!fit.m_bCovarianceValid) return {};
  const double share = DistanceRelativeUncertainty(context, fit, det);
  if (UndeterminedDistance(share)) return FormatC(kMsgUndeterminedDistance, 100.0 * share);
  if (!motion) return {};
  // No number here means no planetary file then: nothing measured.
  const double sky = SkyUncertaintyAfterArc(context, fit, det, kUndeterminedSkyDays);
  if (std::isfinite(sky) && UndeterminedMotion(sky)) return FormatC(kMsgUndeterminedMotion, kUndeterminedSkyDays, sky);
  return {};
}

bool AfterRejectYear(double jdTT, int year) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jdTT, y, m, d);
  return static_cast<int>(y) > year;
}

double NextRejectThreshold(double threshold, double userThreshold) {
  return TenthUp(std::max(userThreshold, threshold > 6.0 ? std::max(6.0, threshold / 2.0) : threshold - 1.0));
}
