#include "neocp/scan_dlg.h"

#include "neocp/batch_orbit.h"
#include "neocp/view_scan_load_host.h"

BatchOrbitHost* CNeocpScanDlg::ScanBatchHost()
{
  auto* view = dynamic_cast<CDeterminationDisplay*>(m_pView);
  if (!view)
    return nullptr;
  if (!m_pBatchHost || &m_pBatchHost->View() != view)
    m_pBatchHost = std::make_unique<ViewBatchOrbitHost>(*view);
  return m_pBatchHost.get();
}

int CNeocpScanDlg::ComputeBatchOrbit(const std::string& obsPath, NeocpScanRow& row)
{
  auto* view = dynamic_cast<CDeterminationDisplay*>(m_pView);
  if (!view)
    return ScanObjectHost::ComputeScanOrbit(m_settings, obsPath, row);
  return ::ComputeBatchOrbit(*view, obsPath, m_settings, row, ScanEngineWindow(), this);
}

int CNeocpScanDlg::ComputeScanOrbit(const NeocpScanSettings& settings, const std::string& obsPath, NeocpScanRow& row)
{
  // The dialog's tests put their own driver in the dialog's virtual.
  (void)settings;
  return ComputeBatchOrbit(obsPath, row);
}

double CNeocpScanDlg::ObjectSeconds()
{
  return (NowMs() - m_dwObjectStart) / 1000.0;
}
