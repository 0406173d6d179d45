// The scan run's texts and names that need no dialog (the worker's job
// links them without the dialog's scan run).
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "neocp/earth_screening.h"
#include "neocp/scan_run.h"
#include "platform/numbers.h"

namespace {

// The reference semi-major axis in the parameter CometaryTag computes; it must be in the same unit
// as qdis, which the tags print as AU.
constexpr double kTjJupiterA = 5.2044;

// Folds only ASCII A to Z, so the case-blind name comparison leaves the bytes of multi-byte UTF-8
// text as they are.
std::string LowerAscii(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Modes 1 and 2 have their own labels; every other mode, 0 included, gets the third.
std::string ListMethod(int mode)
{
  return mode == 1 ? "距離走査" : mode == 2 ? "距離走査+改良" : "AI+共分散";
}

// A nonzero impact flag replaces the distance cell, whatever distance holds.
std::string DistanceText(int impact, double distance)
{
  return impact ? std::string("衝突") : FormatLdCell(distance);
}

std::string CometaryTag(const NeocpScanRow& r)
{
  // A tag needs a fitted orbit with at least one used observation, an arc of half a day or more, q
  // above 0 and e below 1.1; the negated comparisons also reject NaN values.
  if (r.n_used < 1 || (r.status != kScanNominalOnly && r.status != kScanComplete) || !(r.arc_days >= 0.5) ||
      !(r.qdis > 0) || !(r.ecc < 1.1))
    return {};
  const double i = r.inc * 180 / kPi;
  // For e from 1 up to 1.1 no semi-major axis is derived, since 1 - e would be 0 or negative, so
  // only e, q and i are shown.
  if (r.ecc >= 1)
    return FormatC("  [彗星的軌道: 放物線に近い e=%.3f q=%.2fAU i=%.0f°]", r.ecc, r.qdis, i);
  const double a = r.qdis / (1 - r.ecc);
  // Tisserand parameter: with e 0.5 and q 1, a is 2 and tj is 2.602 + 1.074 cos i, so i 0° gives
  // 3.68 (no tag) and i 90° gives 2.60 (tagged).
  const double tj = kTjJupiterA / a + 2 * std::cos(r.inc) * std::sqrt((1 - r.ecc * r.ecc) * a / kTjJupiterA);
  if (tj < 3)
    return FormatC("  [彗星的軌道: TJ=%.2f  q=%.2fAU e=%.3f i=%.0f°]", tj, r.qdis, r.ecc, i);
  return {};
}

} // namespace

std::vector<std::string> UniqueScanBaseNames(const NeocpScanRow* rows, int count)
{
  std::vector<std::string> names;
  std::set<std::string> used;
  for (int i = 0; i < count; ++i) {
    const std::string base = MakeSafeFileName(rows[i].desig);
    std::string name = base;
    // Suffixes start at (2) and rise until the lowered name is free: desigs Abc, ABC, abc give
    // Abc, ABC(2), abc(3).
    for (int k = 2; used.count(LowerAscii(name)); ++k)
      name = base + FormatC("(%d)", k);
    used.insert(LowerAscii(name));
    names.push_back(name);
  }
  return names;
}

std::string ScanRowBaseName(const NeocpScanRow* rows, int index)
{
  // Rebuilds the names of rows 0 to index, since a row's suffix depends only on earlier rows;
  // index must be below the table's row count.
  return UniqueScanBaseNames(rows, index + 1)[static_cast<size_t>(index)];
}

std::string ScanRowFileStem(const NeocpScanRow* rows, int index, const std::string& base, const std::string& scanDir,
                            const std::string& fileDir)
{
  const std::string& folder = rows[index].list_state == kListLocalFile ? fileDir : scanDir;
  return folder + "/" + (base.empty() ? ScanRowBaseName(rows, index) : base);
}

std::string LocalFileDesignation(const std::string& path)
{
  // Both separators count: "dir\a.b.txt" gives "a.b", while ".hidden" keeps its dot because that
  // dot is at position 0.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0)
    name.erase(dot);
  return name;
}

std::string FormatRowResultLine(const NeocpScanRow& r)
{
  std::string line;
  const char* desig = r.desig.c_str();
  // Three layouts: the full line with clone results for a complete scan, the nominal-only line,
  // and for any other status just its name and note.
  if (r.status == kScanComplete) {
    line = FormatC("%-8s %s 観測%3d 弧%6.2f日 残差%5.2f\"  名目 %s LD (%s)  最小 %s LD (%s)  衝突 %d/%d (確率 %s)%s  %s\r\n",
                   desig, ListMethod(r.mode).c_str(), r.n_obs, r.arc_days, r.rms,
                   DistanceText(r.nom_impact, r.nom_dist).c_str(), FormatJdCell(r.nom_jd).c_str(),
                   DistanceText(r.clo_impact, r.clo_dist).c_str(), FormatJdCell(r.clo_jd).c_str(), r.n_impact,
                   r.n_valid, FormatImpactPercent(r.imp_prob).c_str(), r.lov_mode ? "  [LOV]" : "", r.note.c_str());
  } else if (r.status == kScanNominalOnly) {
    line = FormatC("%-8s 観測%3d 弧%6.2f日 残差%5.2f\"  名目 %s LD (%s)  %s\r\n", desig, r.n_obs, r.arc_days, r.rms,
                   DistanceText(r.nom_impact, r.nom_dist).c_str(), FormatJdCell(r.nom_jd).c_str(), r.note.c_str());
  } else {
    line = FormatC("%-8s %s  %s\r\n", desig, GetScanRowStatusName(r).c_str(), r.note.c_str());
  }
  const std::string tag = CometaryTag(r);
  if (!tag.empty()) {
    // The trailing CR LF is stripped so the tag lands on the row's own line, ended by a fresh CR
    // LF.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
      line.pop_back();
    line += tag + "\r\n";
  }
  return line;
}

std::string FormatNominalNote(const NeocpScanRow& r)
{
  const char* method = r.mode == 0   ? "[AI軌道改良]の解"
                       : r.mode == 1 ? "距離走査のいちばん合う標本"
                                     : "距離走査で見つけて微分改良で仕上げた解";
  return FormatC("NEOCPの一括走査: %s の名目軌道(観測にいちばん合う軌道。%s)  平均残差 %.3f\"  採用 %d観測",
                 r.desig.c_str(), method, r.rms, r.n_used);
}

ScanRunCounts CountScanOutcome(const NeocpScanRow* rows, const std::vector<int>& jobs)
{
  ScanRunCounts c;
  for (int j : jobs) {
    const NeocpScanRow& r = rows[j];
    if (r.status != kScanNominalOnly && r.status != kScanComplete)
      continue;
    // A row counts once: an impacting clone or nominal orbit first; otherwise the clones' closest
    // distance when at least one clone is valid, else the nominal one, is tested against the lunar
    // distance. Rows without an orbit are skipped, and every index in jobs must be a valid row.
    if (r.n_impact >= 1 || r.nom_impact == 1)
      ++c.impacting;
    else if ((r.n_valid >= 1 ? r.clo_dist : r.nom_dist) < kLunarDistanceAu)
      ++c.insideMoon;
  }
  return c;
}

std::string FormatScanStartLines(const std::string& when, int n, const NeocpScanSettings& settings,
                                 const std::string& folder, int gone, int inWork)
{
  std::string text = FormatC(
      "―― 走査を開始 %s  %d天体  クローン%d個  期間: 最初の観測の%g日前〜最後の観測の%g日後  系統誤差%s ――\r\n"
      "記録: %s\r\n",
      when.c_str(), n, settings.m_nClones, settings.m_dDaysBefore, settings.m_dDaysAfter,
      settings.m_bSysError ? "を見込む" : "は見込まない", folder.c_str());
  // The parallel line needs two or more workers and two or more objects, and shows the smaller
  // count: 8 workers and 3 objects print 3.
  if (settings.m_nParallel >= 2 && n >= 2)
    text += FormatC("  同時に%d個ずつ計算します(記録の欄には、計算の終わった順に出ます)\r\n",
                    std::min(settings.m_nParallel, n));
  if (gone > 0)
    text += FormatC("  NEOCPから外れた天体 %d個は走査しません(仮符号が付いたものなど。前に調べた結果はそのまま残します)\r\n",
                    gone);
  if (inWork > 0)
    text += FormatC("  %s%d天体は走査しません(%s)\r\n", kInWorkElsewhere, inWork, kInWorkResultsLater);
  return text;
}
