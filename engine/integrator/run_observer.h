#pragma once
// What the runs that take only an engine tell the outside world: the element
// blocks an integration lists, its element report at the end, the pane that
// report goes to, warnings and the object's name for captions. The
// integrator calls it and knows no more of who listens; the fit's observer
// extends it with what the improvement procedures report.
#include <string>

#include "astro/orbit_elements.h"

class EngineWindow;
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
  // The pane an integration's element report goes to when its caller gives
  // none (the view's result edit); null: none.
  virtual EngineWindow* ResultWindow() { return nullptr; }
  // The element report of state into window, in the report's mode (4: the
  // end of a run that moved the epoch).
  virtual void ElementReport(EngineWindow* window, IntegrationState* state, int mode) {
    (void)window, (void)state, (void)mode;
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
