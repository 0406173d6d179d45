#pragma once
// A bound on a run's residuals beyond which its caller has no use for the
// rest: the range grid of a short arc measures every cell on every
// observation, and a cell that passes through the Earth's neighbourhood is
// integrated in steps of seconds over the whole arc, though its first
// observations already put it thousands of arcseconds off. With a cutoff
// set, the run stops as soon as the squares of the usable residuals it has
// written exceed the bound.
#include <vector>

struct ObservationRecord;

class ResidualCutoff {
public:
  // limitArcsecSq: the bound on the sum of (Δα cos δ)² + Δδ² over the usable
  // observations, arcsec²; obsCount: the records of the run's list.
  ResidualCutoff(double limitArcsecSq, int obsCount);

  // A leg over records lo..hi begins (or begins again after a restart):
  // what an earlier run of these records wrote no longer counts.
  void BeginLeg(int lo, int hi);
  // Record i's residuals were written; true once the sum exceeds the bound.
  bool Add(int i, const ObservationRecord& o);

  bool Reached() const { return reached_; }
  void Clear();

private:
  double limit_;
  double sum_ = 0.0;
  bool reached_ = false;
  std::vector<double> parts_;  // arcsec², the last square sum written at each record
};
