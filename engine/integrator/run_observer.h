#pragma once
// What the runs that take only an engine tell the outside world: the element
// blocks an integration lists, the elements it reached at its end, warnings
// and the object's name for captions. The integrator calls it and knows no
// more of who listens; the fit's observer extends it with what the
// improvement procedures report.
#include <optional>
#include <string>

#include "astro/orbit_elements.h"

struct IntegrationState;
struct IntegrationContext;

// One element block an integration lists (kind 0: at a grid point near a
// perihelion passage): the osculating elements at epoch, a, M and the
// orientation vectors P and Q.
struct ListedElements {
  int kind = 0;
  double epoch = 0.0;
  OrbitElements orbit{};
  double a = 0.0, M = 0.0;
  double P[3] = {}, Q[3] = {};
};

class RunObserver {
public:
  virtual ~RunObserver() = default;
  // A warning the user must see (the view's warning box; batch: collected).
  virtual void Warning(const std::string& text) { (void)text; }
  // The name of the object the run is on, as loaded, for captions.
  virtual std::string ObjectName() { return {}; }
  // An integration whose caller shows nothing of it reached its end time
  // with its elements in state: the observer shows them as its own result
  // (the view: its result pane and the tool windows).
  virtual void RunEnded(IntegrationState* state) { (void)state; }
  // The element report of state in the report's mode (4: the end of a run
  // that moved the epoch) for a pane of the caller's: the elements are
  // handed on as the observer's own result would be (the view's tool
  // windows), the text comes back; nothing when the observer writes none.
  virtual std::optional<std::string> ElementReport(IntegrationState* state, int mode) {
    (void)state, (void)mode;
    return std::nullopt;
  }
  // The integration listed an element block.
  virtual void ElementsListed(const ListedElements& block) { (void)block; }
};

// The observer of the runs that take only an engine (moving the epoch, the
// impact probability, the integrator's element listing): the one its holder
// set on it (a view's own), for a bare engine (a test's, a benchmark's) one
// that shows nothing: such a run that needs its reports shown sets
// m_pObserver.
RunObserver& EngineObserver(const IntegrationContext* engine);
