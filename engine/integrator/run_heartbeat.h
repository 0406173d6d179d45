#pragma once
// What a run's long loops call between steps: the holder pumps its windows,
// opens its cancel dialog when the run takes long, and answers whether the
// user asked to stop. The integrator names no window and no process-wide
// service: its holder hands it this with the context it runs on.

class RunHeartbeat {
public:
  virtual ~RunHeartbeat() = default;
  // Pumps pending events (at most every 100 ms), opens the cancel dialog
  // once the calculation has run 3 s. 1 when cancel was asked for.
  virtual int PollCancel() = 0;
  // The extra pump between the observations of an automatic procedure's
  // runs, while no cancel is pending.
  virtual void PumpBetweenObservations() = 0;
  // What stopped the calculation, as the message of the run.
  virtual const char* CancelText() const = 0;
  // True while the holder's automatic procedures run quiet.
  virtual bool RunsQuiet() const = 0;
};
