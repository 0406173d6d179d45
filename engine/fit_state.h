#pragma once
// What the improvement procedures found and keep between their calls, and
// the view's switches they run under: the covariance and the uncertainties,
// the residual statistics, the elements before the last correction and the
// correction itself, damping and calibration, the notes of the last step,
// the calculation state. The procedures write it; the view and the scan
// read it. The integrator never sees it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/integrator/kept_step_trial.h"

// CalcState: what the orbit-determination view holds.
enum CalcState : int {
  kCalcNothing = 0,           // nothing loaded
  kCalcLoaded = 1,            // observations loaded (or the solution reset)
  kCalcPicking = 2,           // picking the three observations
  kCalcPreliminary = 3,       // preliminary orbit
  kCalcImprovedTwoBody = 4,   // improved without perturbations
  kCalcImprovedPerturbed = 5, // improved with perturbations
  kCalcPreliminaryFailed = 6, // preliminary orbit failed
  kCalcFatal = 7,             // station list or planetary file missing
};

inline constexpr double kNoStopResidual = 9999999999.9;  // arcsec: the automatic improvement never stops on it

struct FitState {
  int m_bAutoStop = 0;            // the view's "自動停止"; with m_bAutoRunning the engine runs quiet
  int m_bTrialOrbits = 0;         // 1 while the distance scan evaluates trial orbits: no epoch-placement notes
  double m_dErrT = 0, m_dErrPeri = 0, m_dErrNode = 0, m_dErrIncl = 0, m_dErrQ = 0, m_dErrE = 0,
         m_dErrA = 0, m_dErrP = 0, m_dErrN = 0, m_dErrA1 = 0, m_dErrA2 = 0, m_dErrA3 = 0;
                                  // 1σ: T d, angles deg, q and a AU, P yr, n deg/d, A1-A3 AU/d²
  int m_nUsedObs = 0;             // observations used by the last improvement step
  double m_dSumWeights = 0;       // sum of the weights of the last step
  double m_dWeightedSumSq = 0;    // sum of weight × residual², arcsec²
  double m_dMeanSignedResidual = 0;  // arcsec
  double m_dMeanResidual = 0;     // mean residual of the last solution, arcsec
  double m_dStopResidual = kNoStopResidual;  // auto-stop value of the automatic improvement, arcsec
  std::vector<KeptStepTrial> m_keptTrials;  // the last improvement call's trial runs
  std::vector<double> m_passTable;   // the storage of the varied orbits' residual table between improvement calls
  int m_bPerturbations = 0;       // the view's "摂動計算あり"
  int m_nCalcState = kCalcNothing;
  double m_covariance[9][9] = {}; // covariance of the solved parameters (T d, angles rad, q AU, e, A1-A3 AU/d²)
  int m_nCovarianceSize = 0;
  int m_bAddSystematicError = 0;
  double m_dSigma0 = 0;           // unit-weight error, arcsec
  int m_bCovarianceValid = 0;
  int m_bErrValid = 0;
  double m_dCovarianceEpoch = 0;  // JD TT of the elements the covariance belongs to
  uint32_t m_nCovarianceSignature = 0;
  std::string m_strStepLog;       // log of the automatic step of the last improvement step
  std::string m_strStepNotes;     // notes ("※...") of the last improvement step
  std::string m_strPendingNote;   // note of a step that asked to be redone
  // The notes of the automatic changes of the variation amounts since the
  // command's run began ("※" lines, each ending in CR LF): a step redone
  // after a change hands its note on only to the next step's notes, so the
  // run's record keeps them here.
  std::string m_strVariationChanges;
  int m_bAutoCalibrate = 1;       // re-scale the variation amounts from the measured displacement
  int m_nCalibrationRounds = 0;
  int m_bHaveSaved = 0;           // m_savedElements holds the elements before the last correction
  double m_dPrevMeanResidual = 0;
  int m_nPrevUsedObs = 0;
  double m_dPrevObsChecksum = 0;
  double m_savedElements[9] = {}; // T, peri, node, incl, q, e, A1, A2, A3
  int m_bCorrectionStopped = 0;
  int m_nWorsenRetries = 0;
  double m_dLastCorrection[9] = {};
  // In a deep encounter the varied orbits start from the nominal state at the
  // epoch stepped in one coordinate, and the correction is a state change:
  // m_bStatePartials for the passes and normal equations of the current
  // step (the passes are handed it in their PassRequest; the steps those
  // orbits really started with come back in the context's m_dStateStep),
  // m_bStateCorrection when m_dLastCorrection[0..5] is such a change.
  // m_dStateStepScale scales those steps: the recovery from a worsening or
  // diverged correction cuts it as it cuts the element amounts, so that the
  // redo takes finer partials instead of the same ones.
  int m_bStatePartials = 0;
  double m_dStateStepScale = 1.0;
  int m_bStateCorrection = 0;
  double m_dDamping = 1.0;
  int m_bDampingActive = 0;
  // The last correction went along directions the normal equations hardly
  // fix: a worsening shortens it by eighths, not halves.
  int m_bWeakCorrection = 0;
  int m_bNonlinearReduced = 0;
  int m_bApophisPlaced = 0;
  int m_bEpochFromField = 0;
  int m_nSnapNonGrav = -1, m_nSnapModel = -1, m_nSnapA3 = -1, m_nSnapFixE = -1;
};
