/*
 * Stands in for the scan's orbit computation and observation fetch. The dialog and the worker host
 * both record each designation, store the observation path on the row and run an optional hook
 * before a canned complete result is copied in. The dialog can instead abort, fail every fetch
 * with a set message or defer to the real fetch. Otherwise it writes a single observation line.
 */
#include "tests/neocp/scan_run_support.h"

#include "tests/common/test_data.h"
#include "tests/neocp/scan_settings_support.h"

namespace {

// The stand-in orbit: a complete result with the nominal approach at 0.05 AU.
int SetFakeOrbit(NeocpScanRow& row, double closest)
{
  // Only orbit and clone fields are copied over, so the row keeps its designation, path and list
  // data, and its n_impact, imp_prob and clo_median stay as they were.
  const NeocpScanRow done = CompleteRow(row.desig, 0.05, closest);
  row.status = kScanComplete;
  row.n_obs = done.n_obs;
  row.n_used = done.n_used;
  row.arc_days = done.arc_days;
  row.rms = done.rms;
  row.qdis = done.qdis;
  row.ecc = done.ecc;
  row.nom_dist = done.nom_dist;
  row.nom_jd = done.nom_jd;
  row.n_clones = done.n_clones;
  row.n_valid = done.n_valid;
  row.clo_dist = done.clo_dist;
  row.clo_jd = done.clo_jd;
  return 0;
}

} // namespace

int FakeOrbitScanDlg::ComputeBatchOrbit(const std::string& obsPath, NeocpScanRow& row)
{
  m_computed.push_back(row.desig);
  m_obsPaths.push_back(obsPath);
  row.obs_path = obsPath;
  // The designation was recorded first, so the hook gets a 1-based call count.
  if (m_onCompute)
    m_onCompute(static_cast<int>(m_computed.size()), row);
  // The flag is read after the hook, so a hook that raises it aborts this very object.
  if (m_bAbort) {
    row.status = kScanAborted;
    return -9;
  }
  const auto it = m_closest.find(row.desig);
  // Designations without an entry get 0.01 AU.
  return SetFakeOrbit(row, it == m_closest.end() ? 0.01 : it->second);
}

int FakeOrbitWorkerHost::ComputeScanOrbit(const NeocpScanSettings& settings, const std::string& obsPath,
                                          NeocpScanRow& row)
{
  // Kept so a test can see the settings the last object was scanned with.
  m_settings = settings;
  m_computed.push_back(row.desig);
  row.obs_path = obsPath;
  if (m_onCompute)
    m_onCompute(row);
  return SetFakeOrbit(row, 0.01);
}

int FakeOrbitScanDlg::FetchObservations(const std::string& desig, const std::string& path, std::string& error)
{
  // The real fetch takes precedence over a configured error.
  if (m_bRealFetch)
    return CNeocpScanDlg::FetchObservations(desig, path, error);
  if (!m_strFetchError.empty()) {
    error = m_strFetchError;
    return 0;
  }
  // The designation fills the line's name columns. Returning 1 tells the caller the fetch
  // succeeded.
  WriteFileText(path, "     " + desig + "  C2025 01 01.00000 00 00 00.00 +00 00 00.0          20.0 V      500\n");
  return 1;
}

void FakeOrbitScanDlg::SetStatusText(const std::string& text)
{
  CNeocpScanDlg::SetStatusText(text);
  m_statusLines.push_back(text);
}

ScanRunFixture::ScanRunFixture(const std::string& tag) : dir(MakeTempDir(tag))
{
  dlg.m_strScanDir = dir + "NEOCP_scan";
  dlg.m_strFileDir = dlg.m_strScanDir + "/files";
  TypeScanSettings(dlg, 200, 0, 1);
  dlg.m_strMpcHost = "http://127.0.0.1:1";  // the list refresh fails at once
}

void ScanRunFixture::SetTable(const std::vector<NeocpScanRow>& rows)
{
  NeocpScanRow* array = NewScanRowArray(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i)
    CopyScanRow(array[i], rows[i]);
  dlg.SetRows(array, static_cast<int>(rows.size()));
}

std::vector<std::string> ScanRunFixture::DisplayedDesigs() const
{
  std::vector<std::string> out;
  for (int i = 0; i < dlg.m_table.Count(); ++i)
    out.push_back(dlg.m_table.Row(dlg.m_table.Order()[i]).desig);
  return out;
}
