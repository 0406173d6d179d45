/*
 * Routes a run's step reports, collisions, stop messages, final element report and progress into
 * whichever panes the caller supplied, falling back to the observer where there is no result pane.
 */
#include "engine/run_panes.h"

#include <optional>

#include "data/run_notes.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/run_observer.h"
#include "platform/engine_window.h"

void AppendRunLog(EngineWindow* log, EngineWindow* pane, const std::string& text) {
  // When there is a log pane, text never goes to the result pane, even if the log is not live.
  if (log) {
    if (log->IsLive()) log->AppendText(text);
    return;
  }
  if (pane && pane->IsLive()) pane->SetText(pane->GetText() + text);
}

void PaneRunSink::StepNoted(const RunNote& note) { AppendRunLog(log_, result_, RunNoteText(note)); }

void PaneRunSink::Collided(const CollisionNote& note) {
  if (result_ && result_->IsLive()) result_->AppendText(CollisionNoteText(note));
}

void PaneRunSink::Stopped(const std::string& message) {
  if (result_) result_->SetText(message);
}

void PaneRunSink::Ended(IntegrationState* state) {
  RunObserver& observer = EngineObserver(engine_);
  if (!result_)
    observer.RunEnded(state);
  else if (std::optional<std::string> text = observer.ElementReport(state, 4))
    result_->SetText(*text);
}

void PaneProgress::Advanced(int percent, double time, double step) {
  // A negative percentage leaves the bar as it is, while the status text still updates.
  if (bar_ && percent >= 0) bar_->SetProgress(percent);
  if (status_) status_->SetText(RunProgressText(time, step));
}
