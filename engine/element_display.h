#pragma once
// Where an integration run shows its element texts: the blocks listed around
// a perihelion passage and the element report at the run's end. The
// integrator calls only this; the orbit-determination view (window or
// headless host) implements it with its own writers, and a run's caller may
// set another for its engine.
class EngineWindow;
struct IntegrationState;
struct OrbitEngine;

class ElementTextDisplay {
public:
  virtual ~ElementTextDisplay() = default;
  // The pane a run's element report goes to when its caller gives none.
  virtual EngineWindow* ResultWindow() = 0;
  // Element report of the state's ElementBlock into the edit; hands the
  // orbit to the tool windows unless mode is 2.
  virtual void ShowElementText(EngineWindow* edit, IntegrationState* state, int mode) = 0;
  // Formats one element block into the element-block texts.
  virtual void FormatElementBlock(int kind, double epoch, double T, double q, double e, double peri, double node,
                                  double incl, double a, double M, const double P[3], const double Q[3]) = 0;
};

// The display engine's runs show their element texts in: the one set on the
// engine, else (a bare engine: a test's, a tool's own) the program's fallback
// view, as a run without a view has always shown them.
ElementTextDisplay& RunElementDisplay(const OrbitEngine* engine);
