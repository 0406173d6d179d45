#pragma once
// Whoever shows a run as it goes. The integrator hands over what the run's
// panes are to show as values (the step report's notes, the collisions,
// the message a run stops with, its end, its progress) and names no
// window: the panes' owners write them (engine/run_panes.h writes them
// into a caller's panes).

#include <string>

struct RunNote;
struct CollisionNote;
struct IntegrationState;

class RunSink {
public:
  virtual ~RunSink() = default;
  // A line of the step report (a step change, a restarted start-up), as
  // the run makes it; never while the run is quiet.
  virtual void StepNoted(const RunNote& note) { (void)note; }
  // A collision the run met; never while the run is quiet.
  virtual void Collided(const CollisionNote& note) { (void)note; }
  // The run stops short: message (the cancel's, a failure's) is what its
  // pane shows instead of what it showed.
  virtual void Stopped(const std::string& message) { (void)message; }
  // The run reached its end time with its elements in state; never while
  // the run is quiet.
  virtual void Ended(IntegrationState* state) { (void)state; }
};

// The progress of a run towards its end time, at most every 200 ms: the
// share done in percent (-1 when the run has no span to share) and the
// time and step it is at.
class RunProgress {
public:
  virtual ~RunProgress() = default;
  virtual void Advanced(int percent, double time, double step) = 0;
};
