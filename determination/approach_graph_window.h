#pragma once
// The perturber-approach graph window without its widgets: the track it
// shows, its tabs and its scale. The window (determination/ui) derives from
// it; the application holds the one graph in OpenWindows().m_pMpDisGraphDlg,
// and the engine hands it tracks as an ApproachGraphSink through the
// tool-window sinks.
#include "engine/approach_graph.h"

class CMpDisGraphDlg : public ApproachGraphSink {
public:
  CMpDisGraphDlg() = default;
  // Clears the application's pointer when it points here.
  ~CMpDisGraphDlg() override;
  CMpDisGraphDlg(const CMpDisGraphDlg&) = delete;
  CMpDisGraphDlg& operator=(const CMpDisGraphDlg&) = delete;

  // Shows a record's track (not owned); null and 0 for none. Redraws.
  void SetTrack(ApproachTrackRow* track, int rows) override;
  void RefreshTabs() override {}
  const ApproachTrackRow* ShownTrack() const override { return m_pTrack; }
  virtual void DrawGraph() {}

  double m_dScale = 0;           // AU
  int m_nCurTab = 0;
  int m_nTabs = 0;
  int m_nEarthRows = 0;          // rows with an Earth sample: the horizontal divisor
  ApproachTrackRow* m_pTrack = nullptr;
  int m_nTrackRows = 0;
};
