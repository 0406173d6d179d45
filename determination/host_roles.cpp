/*
 * Gives callers access to the orbit-determination host's observations, session, engine context,
 * name, messages and scan dialog through free functions, so they need not see its class. The
 * pointer-taking accessors return null for a null host. The two current-object queries find the
 * host through the open windows. MessagePolicyScope holds one message policy on a view until End
 * or its destructor sets it back to Interactive.
 */
#include "determination/host_roles.h"

#include "app/registry/window_registry.h"
#include "determination/determination_host.h"
#include "engine/busy_state.h"

std::string ReplaceLineBreaksWithBlanks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair becomes one blank, and a lone CR or LF becomes one blank each: "a\r\nb\nc"
    // gives "a b c".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

DetClass* HostObservations(const CDetermination* host) { return host ? host->m_pDetClass : nullptr; }

const OrbitSession* HostSession(const CDetermination* host) { return host ? &host->m_session : nullptr; }

IntegrationContext* HostContext(const CDetermination* host) { return host ? &host->m_session.Context() : nullptr; }

const std::string& HostObjectName(const CDetermination& host) { return host.m_strObjectName; }

void AppendHostCometName(CDetermination& host, std::string_view packed, std::string& text) {
  host.AppendCometNameStoppably(packed, text);
}

void ClearHostElementBlockTexts(CDetermination& host) { host.ClearElementBlockTexts(); }

void ReportHostNotice(CDetermination& host, const std::string& caption, const std::string& text, MsgIcon icon) {
  host.ReportMessage(caption, text, icon);
}

MsgAnswer AskHost(CDetermination& host, const std::string& caption, const std::string& text, MsgIcon icon,
                  MsgButtons buttons, MsgAnswer batchAnswer) {
  return host.ReportMessage(caption, text, icon, buttons, batchAnswer);
}

ControlsById* HostScanDialog(const CDetermination& host) { return host.m_pNeocpScanDlg; }

void SetHostScanDialog(CDetermination& host, ControlsById* dialog) { host.m_pNeocpScanDlg = dialog; }

OrbitSession* CurrentDeterminationSession() {
  CDetermination* current = CurrentDetermination();
  return current ? &current->m_session : nullptr;
}

bool CurrentCalculationRunning() {
  const CDetermination* current = OpenWindows().m_pDetermination;
  return current && EngineBusy(&current->m_session.Busy());
}

MessagePolicyScope::MessagePolicyScope(CDetermination& view, MessagePolicy policy) : m_view(view) {
  m_view.m_messagePolicy = policy;
}

// End may run twice, once early and once from the destructor; the second call only sets
// Interactive again.
void MessagePolicyScope::End() { m_view.m_messagePolicy = MessagePolicy::Interactive; }
