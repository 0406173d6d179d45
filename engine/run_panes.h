#pragma once
// A run's texts in the panes of its caller (a view's result edit, a
// dialog's result, log, progress bar and status text): what the integrator
// hands its sink, written as the panes have always shown it.
#include <string>

#include "engine/integrator/run_sink.h"

class EngineWindow;
struct IntegrationContext;

// The step report goes to the log pane when there is one (appended, when it
// is live), else to the end of the result pane's text; collisions are
// appended to a live result pane; a stop's message replaces the result
// pane's text; the end's element report is the observer's text in the
// result pane, or with no result pane the observer's own result. With
// neither pane the run shows what it would show with no sink.
class PaneRunSink : public RunSink {
public:
  PaneRunSink(IntegrationContext* engine, EngineWindow* result, EngineWindow* log = nullptr)
      : engine_(engine), result_(result), log_(log) {}
  void StepNoted(const RunNote& note) override;
  void Collided(const CollisionNote& note) override;
  void Stopped(const std::string& message) override;
  void Ended(IntegrationState* state) override;

private:
  IntegrationContext* engine_;
  EngineWindow* result_;
  EngineWindow* log_;
};

// Appends text to the log pane when there is one (at its end, scrolled
// there), else to the end of pane's text; nothing when the one it goes to
// is not a live window.
void AppendRunLog(EngineWindow* log, EngineWindow* pane, const std::string& text);

// A run's progress on a bar (its percentage) and a status text ("計算中:
// ..."); either may be null.
class PaneProgress : public RunProgress {
public:
  PaneProgress(EngineWindow* bar, EngineWindow* status) : bar_(bar), status_(status) {}
  void Advanced(int percent, double time, double step) override;
  // What a state attaches: this, or null when there is neither pane.
  RunProgress* Attached() { return bar_ || status_ ? this : nullptr; }

private:
  EngineWindow* bar_;
  EngineWindow* status_;
};
