#pragma once
// What the callers of an orbit-determination host (the engine's observer,
// the NEOCP scan and batch, the views and the shell) need of it without its
// class: whether a calculation of the current object runs and its engine,
// and the host's messages collected for a run. The class itself is the
// headless host (determination_host.h) and the view's form over it.
#include <string>

#include "engine/fit_run.h"

class CDetermination;
class OrbitEngine;

// The current object's engine (CurrentDetermination; null when none is
// current), for the developer dialog's generations and the Esc key.
OrbitEngine* CurrentDeterminationEngine();

// True while a calculation of the current orbit-determination object runs
// (EngineBusy of its engine; false when none is current). A window does not
// close then: the calculation pumps events and would lose what it works on.
bool CurrentCalculationRunning();

// The text on one line: every CR LF, CR or LF becomes a blank.
std::string ReplaceLineBreaksWithBlanks(const std::string& text);

// The view's messages collected for this object's lifetime (with the
// calculation log kept empty for CollectWithoutLog), interactive again at
// its end or at End.
class MessagePolicyScope {
public:
  MessagePolicyScope(CDetermination& view, MessagePolicy policy);
  ~MessagePolicyScope() { End(); }
  MessagePolicyScope(const MessagePolicyScope&) = delete;
  MessagePolicyScope& operator=(const MessagePolicyScope&) = delete;
  void End();

private:
  CDetermination& m_view;
};
