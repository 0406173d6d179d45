/*
 * Lets callers that know only CDetermination find a window's view and load an observation file
 * into it, returning the resulting observation count.
 */
#include "determination/ui/determination_window.h"

#include "determination/ui/determination_view.h"

CDetermination* DeterminationOfWindow(wxWindow* window) { return dynamic_cast<CDetermination*>(window); }

int OpenObsFileInView(CDetermination* host, const std::string& path) {
  auto* shown = dynamic_cast<CDeterminationView*>(host);
  if (!shown) return 0;
  shown->OpenObsFile(path);
  return shown->m_pDetClass ? shown->m_pDetClass->m_nObsCount : 0;
}
