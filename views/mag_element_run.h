#pragma once
// A run of the magnitude curve's orbit with the planets on the engine of its
// orbit-determination object, from the elements at their epoch: the engine
// held busy for the run's life, the state moved from time to time and its
// osculating elements read as element sets.
#include "views/mag_curve.h"

class OrbitSession;

class MagElementRun {
public:
  // Checks for the engine, sets up the state and takes the busy guard;
  // Result() says whether the run can go on.
  explicit MagElementRun(CMagCurveDlg& curve);
  ~MagElementRun();
  MagElementRun(const MagElementRun&) = delete;
  MagElementRun& operator=(const MagElementRun&) = delete;

  // kSeriesDone while the run can go on, else why it cannot (one of the
  // ElementSeriesResult codes).
  int Result() const { return m_nResult; }
  // The elements at their epoch, where the run starts.
  const ApparitionElementSet& First() const { return m_first; }
  // Back to the elements at their epoch, for the other direction.
  void Restart();
  // The state moved to t and its elements in set; false when the run
  // failed there or was cancelled (Result() then says which), or another
  // object came in while the engine pumped events.
  bool Advance(double t, ApparitionElementSet& set);
  IntegrationState& State() { return *m_curve.m_pApparitionState; }
  // Another object or solution came in while the engine pumped events:
  // nothing of this run belongs to what the curve now holds.
  bool Dropped() const { return m_bBusy && m_curve.m_nApparitionGeneration != m_nGeneration; }

private:
  CMagCurveDlg& m_curve;
  const OrbitSession* m_pSession = nullptr;
  int m_nResult = kSeriesFailed;
  int m_nGeneration = 0;
  bool m_bBusy = false;
  ApparitionElementSet m_first{};
};

// The element set of a run's element block.
ApparitionElementSet ElementSetFromBlock(const ElementBlock& el);
// The element set of a log entry (epoch, T, q, e, peri, node, incl).
ApparitionElementSet ElementSetFromLog(const double entry[7]);
