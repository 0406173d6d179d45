#include "determination/approach_graph_window.h"

#include "app/registry/window_registry.h"

CMpDisGraphDlg::~CMpDisGraphDlg()
{
  if (OpenWindows().m_pMpDisGraphDlg == this)
    OpenWindows().m_pMpDisGraphDlg = nullptr;
}

void CMpDisGraphDlg::SetTrack(ApproachTrackRow* track, int rows)
{
  m_pTrack = track;
  m_nTrackRows = track ? rows : 0;
  DrawGraph();
}
