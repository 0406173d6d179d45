/*
 * Routes the dialog's orbit computations to the scan's view when that view takes objects, and
 * otherwise to ScanObjectHost's own computation. It also reports how long the current object has
 * taken.
 */
#include "neocp/scan_dlg.h"

#include "neocp/batch_orbit.h"

ScanView* CNeocpScanDlg::ObjectView() const
{
  return m_pView && m_pView->TakesObjects() ? m_pView.get() : nullptr;
}

BatchOrbitHost* CNeocpScanDlg::ScanBatchHost()
{
  ScanView* view = ObjectView();
  return view ? &view->BatchHost() : nullptr;
}

int CNeocpScanDlg::ComputeBatchOrbit(const std::string& obsPath, NeocpScanRow& row)
{
  ScanView* view = ObjectView();
  if (!view)
    return ScanObjectHost::ComputeScanOrbit(m_settings, obsPath, row);
  return view->ComputeBatchOrbit(obsPath, m_settings, row, ScanEngineWindow(), this);
}

// The settings argument is ignored: the view path uses m_settings, and so does the fallback.
int CNeocpScanDlg::ComputeScanOrbit(const NeocpScanSettings& settings, const std::string& obsPath, NeocpScanRow& row)
{
  // The dialog's tests put their own driver in the dialog's virtual.
  (void)settings;
  return ComputeBatchOrbit(obsPath, row);
}

double CNeocpScanDlg::ObjectSeconds()
{
  // The difference is taken in milliseconds, so 2500 ms since m_dwObjectStart gives 2.5 seconds.
  return (NowMs() - m_dwObjectStart) / 1000.0;
}
