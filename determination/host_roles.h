#pragma once
// What the callers of an orbit-determination host (the engine's observer,
// the NEOCP scan and batch, the views and the shell) need of it without its
// class: whether a calculation of the current object runs and its session,
// and the host's messages collected for a run. The class itself is the
// headless host (determination_host.h) and the view's form over it.
#include <string>
#include <string_view>

#include "engine/fit_run.h"
#include "platform/ui_services.h"

class CDetermination;
class ControlsById;
class DetClass;
struct IntegrationContext;
class OrbitSession;

// The host's observations; null for a null host. For the callers that are
// handed a host and read only these of it.
DetClass* HostObservations(const CDetermination* host);
// The host's session (null for a null host), for a run that holds its
// settings on the engine and its observations together, and for the
// commands that take the engine's busy guard.
const OrbitSession* HostSession(const CDetermination* host);
// The part of the host's engine a run integrates (the orbit's elements
// among it); null for a null host.
IntegrationContext* HostContext(const CDetermination* host);
// The name of the object the host works on, as the view shows it.
const std::string& HostObjectName(const CDetermination& host);
// Appends the comet's name to text as the host waits for the comet list:
// the wait keeps the windows served and gives way to the engine's cancel
// dialog (a host that collects its messages waits within the unattended bound).
void AppendHostCometName(CDetermination& host, std::string_view packed, std::string& text);
// Empties the host's element-block texts, as a calculation that makes a new
// orbit does before it integrates.
void ClearHostElementBlockTexts(CDetermination& host);

// The current object's session (null when none is current), for the
// developer dialog's generations, the Esc key and the ephemeris list's busy
// guard.
OrbitSession* CurrentDeterminationSession();

// True while a calculation of the current orbit-determination object runs
// (EngineBusy of its engine; false when none is current). A window does not
// close then: the calculation pumps events and would lose what it works on.
bool CurrentCalculationRunning();

// A notice of the host: an OK box, or the text collected while the host
// collects its messages.
void ReportHostNotice(CDetermination& host, const std::string& caption, const std::string& text, MsgIcon icon);
// A question of the host: the box and the button chosen, or, while the host
// collects its messages, the text collected and batchAnswer.
MsgAnswer AskHost(CDetermination& host, const std::string& caption, const std::string& text, MsgIcon icon,
                  MsgButtons buttons, MsgAnswer batchAnswer);

// The host's open NEOCP scan dialog, or null; the dialog's library sets it
// when it makes the dialog and clears it when the dialog goes.
ControlsById* HostScanDialog(const CDetermination& host);
void SetHostScanDialog(CDetermination& host, ControlsById* dialog);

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
