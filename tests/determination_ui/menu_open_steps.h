#pragma once
// Steps that open an observation file as a user does: the view's first menu
// clicked, its "open" item clicked, the path answered in the file chooser;
// they end once the view holds the file's observations.
#include <functional>
#include <string>
#include <vector>

#include <wx/filedlg.h>

#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"

// watch must be registered and, like chosen, outlive the steps. loaded, when
// given, tells that the file is in (a view that holds a file already is
// loaded before).
inline std::vector<ViewStep> OpenObsFileThroughMenuSteps(DialogWatch<wxFileDialog>& watch, const std::string& path,
                                                         bool& chosen, std::function<bool()> loaded = {})
{
  auto view = [] { return ViewSession::View(); };
  if (!loaded)
    loaded = [view] { return view()->m_session.Fit().m_nCalcState == kCalcLoaded; };
  return {
      {"view shown", nullptr, [view] { return view() && view()->IsShownOnScreen(); }},
      ViewSession::OpenMenuStep(0, ID_OPEN_OBS_FILE),
      {"open command", [] { ViewSession::ClickMenuItem(ID_OPEN_OBS_FILE); },
       [&watch] { return watch.m_pOpen != nullptr; }},
      {"file chosen", nullptr,
       [&watch, &chosen, path, loaded] {
         AnswerFileChooser(watch.m_pOpen, ToWx(path), chosen);
         return loaded();
       }},
  };
}
