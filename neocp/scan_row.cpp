/*
 * Allocates and resets scan rows, turns a row into the list's cells, and writes and reads the
 * stored state line through one column visitor. Writing and reading both run through
 * ScanRowFieldVisitor::Visit, so the header order, the value order and the names that reading
 * looks up all come from the same sequence of calls. ParseScanStateLine fully resets a row and
 * then overwrites only the columns that the line carries. A column missing from an older header
 * therefore keeps its reset value.
 */
#include "neocp/scan_row.h"

#include <cmath>
#include <new>

#include "astro/time_scales.h"
#include "neocp/scan_files.h"
#include "platform/numbers.h"

namespace {

constexpr double kJupiterA = 5.2044;  // AU, for the Tisserand parameter

} // namespace

NeocpScanRow* NewScanRowArray(int count)
{
  // A count of zero or less gives nullptr with no allocation, and nothrow new also gives nullptr
  // on failure, so callers must test the result (ScanFileList does). The numeric fields stay
  // indeterminate until ResetScanRow runs on each row.
  return count > 0 ? new (std::nothrow) NeocpScanRow[static_cast<size_t>(count)] : nullptr;
}

void DeleteScanRowArray(NeocpScanRow* rows)
{
  // delete[] on nullptr does nothing, so a failed allocation path can free both of its pointers
  // without testing them.
  delete[] rows;
}

void ResetScanRow(NeocpScanRow& r, ScanRowReset reset)
{
  // Only AllFields clears the list columns, the known-object match, just_scanned and source_path.
  // KeepListFields skips this block and clears only the scan's results below.
  if (reset == ScanRowReset::AllFields) {
    r.desig.clear();
    // Unknown list values use kScanUnknown (-9999) rather than 0, because 0 is a real score or
    // count; IsRowUpdatedSinceScan tests for this value.
    r.score = r.list_nobs = r.list_arc = r.h = kScanUnknown;
    r.list_state = kListOnNeocp;
    r.nobs_at_scan = kScanUnknown;
    r.prov_des.clear();
    r.prov_name.clear();
    r.fate.clear();
    r.fate_short.clear();
    r.on_pccp = 0;
    r.just_scanned = 0;
    r.known_checked = r.known_is_comet = r.known_nobs = 0;
    r.known_arc = 0;
    r.known_name.clear();
    r.known_desig.clear();
    r.known_along = r.known_cross = r.known_dmag = r.known_shift = r.known_rms0 = r.known_rms = 0;
    r.source_path.clear();
  }
  // Both modes fall back to kScanNever, so a reset row always reads as never scanned.
  r.status = kScanNever;
  r.note.clear();
  r.elapsed_sec = 0;
  r.mode = r.n_samples = 0;
  r.rho_best = r.rho_lo = r.rho_hi = 0;
  // The no-residual sentinel is -1, and the distances below use kScanNoDistance (9e9) so that
  // FormatLdCell shows "-" for them.
  r.clo_rms = kScanNoResidual;
  r.n_obs = r.n_used = 0;
  r.arc_days = r.rms = r.epoch = r.tpass = r.qdis = r.ecc = r.peri = r.node = r.inc = 0;
  r.scan_jd0 = r.scan_jd1 = 0;
  r.nom_dist = kScanNoDistance;
  r.nom_jd = 0;
  r.nom_impact = 0;
  r.n_clones = r.n_valid = r.n_invalid = r.n_impact = 0;
  r.imp_prob = r.imp_jd_min = r.imp_jd_max = 0;
  r.lov_mode = 0;
  r.lov_ratio = 0;
  r.cov_diag_only = 0;
  r.sigma0 = 0;
  r.clo_dist = kScanNoDistance;
  r.clo_jd = 0;
  r.clo_impact = 0;
  r.clo_median = kScanNoDistance;
  r.c_tpass = r.c_qdis = r.c_ecc = r.c_peri = r.c_node = r.c_inc = r.c_a1 = r.c_a2 = r.c_a3 = 0;
  r.obs_path.clear();
  r.best_path.clear();
  r.closest_path.clear();
  r.clones_path.clear();
}

void CopyScanRow(NeocpScanRow& dst, const NeocpScanRow& src)
{
  // Member-wise assignment; the std::string members get their own copies.
  dst = src;
}

bool IsRowUpdatedSinceScan(const NeocpScanRow& r)
{
  // A row counts as updated only while it is on the NEOCP, after a finished scan (neither never
  // scanned nor computing), and with both counts known. Example: nobs_at_scan 5 and list_nobs 7
  // give true; either count at -9999 gives false.
  return r.list_state == kListOnNeocp && r.status != kScanNever && r.status != kScanComputing &&
         r.nobs_at_scan != kScanUnknown && r.list_nobs != kScanUnknown && r.nobs_at_scan < r.list_nobs;
}

bool HasScanOrbit(const NeocpScanRow& r)
{
  return r.status == kScanNominalOnly || r.status == kScanComplete;
}

bool ScanFoundNoFittingOrbit(const NeocpScanRow& r)
{
  // n_used is tested first, so even a complete status counts as no fitting orbit when the scan
  // used no observation.
  return r.n_used < 1 || r.status == kScanNoOrbit || r.status == kScanLargeResidual;
}

bool HasScanClones(const NeocpScanRow& r)
{
  // A nominal-only scan has no clones, and a complete scan whose screening kept none also gives
  // false.
  return r.status == kScanComplete && r.n_valid >= 1;
}

bool IsKnownCandidatePlausible(const NeocpScanRow& r)
{
  // FormatKnownCandidate puts "? " before a candidate that fails either bound: an RMS above 1.5 or
  // an arc below 0.05.
  return r.known_rms <= 1.5 && r.known_arc >= 0.05;
}

std::string GetScanStatusName(int status)
{
  // Indexed by the status value, so the entries must keep the enum's order: 11 names, from
  // kScanNever (empty) to kScanComputing.
  static const char* const kNames[] = {"",         "飛ばした",     "観測を取得できず", "観測を読み込めず",
                                       "軌道が求まらず", "残差が大きい", "時間切れ",     "中止",
                                       "名目軌道のみ", "完了",        "計算中…"};
  // A negative value or one above kScanComputing gives an empty name instead of reading past the
  // array.
  return status >= 0 && status <= kScanComputing ? kNames[status] : "";
}

std::string GetScanRowStatusName(const NeocpScanRow& r)
{
  // rfind with position 0 only matches at the start, so this is a starts-with test; the note may
  // carry more text after kWorkerEndedNote.
  if (r.status == kScanNoOrbit && r.note.rfind(kWorkerEndedNote, 0) == 0)
    return "計算係が異常終了";
  return GetScanStatusName(r.status);
}

std::string GetScanStateText(const NeocpScanRow& r)
{
  // Computing wins over every list state, so a row that leaves the list while a worker runs still
  // shows as computing.
  if (r.status == kScanComputing)
    return "計算中…";
  // Off-list states are shown before any scan result; a removed row shows fate_short when it has
  // one. kListOnNeocp and kListLocalFile fall through to the tests below.
  switch (r.list_state) {
  case kListLeft: return "掲載終了";
  case kListProvisional: return "->";
  case kListPccp: return "PCCPへ";
  case kListRemoved: return r.fate_short.empty() ? "削除" : r.fate_short;
  case kListMerged: return "統合";
  default: break;
  }
  // A never-scanned row shows as new only when it came from the NEOCP; a local-file row stays
  // blank.
  if (r.status == kScanNever)
    return r.list_state == kListLocalFile ? "" : "新規";
  if (IsRowUpdatedSinceScan(r))
    return "更新";
  // Statuses 0 and 10 are handled above, so this guard only blanks values outside the enum.
  return r.status >= 1 && r.status <= 9 ? GetScanRowStatusName(r) : "";
}

std::string GetScanNote(const NeocpScanRow& r)
{
  // A provisional designation replaces the whole cell, including the PCCP and cometary marks.
  if (!r.prov_des.empty())
    return r.prov_des;
  std::string note = r.on_pccp == 1 ? "PCCP" : "";
  bool cometary = false;
  // The test runs only for an orbit the scan accepted, from at least 0.5 in arc_days, with q > 0
  // and e < 1.1. Values of e from 1 up to 1.1 count as cometary directly, because a = q/(1-e)
  // would be negative or infinite.
  if (r.n_used > 0 && (r.status == kScanNominalOnly || r.status == kScanComplete) && r.arc_days >= 0.5 &&
      r.qdis > 0 && r.ecc < 1.1) {
    if (r.ecc >= 1) {
      cometary = true;
    } else {
      // Example: q 1.0 and e 0.5 give a = 2.0.
      const double a = r.qdis / (1 - r.ecc);
      // The Tisserand parameter with respect to Jupiter; inc goes straight into std::cos, so it
      // must be in radians. Example: a 2, e 0.5, i 0 gives 2.602 + 2·sqrt(0.75·2/5.2044) ≈ 2.602 +
      // 1.074 = 3.676, which is not below 3.
      const double tj = kJupiterA / a + 2 * std::cos(r.inc) * std::sqrt((1 - r.ecc * r.ecc) * a / kJupiterA);
      cometary = tj < 3;
    }
  }
  if (cometary) {
    // The separator is added only when PCCP is already in the note.
    if (!note.empty())
      note += "・";
    note += "彗星的軌道";
  }
  return note;
}

std::string FormatKnownCandidate(const NeocpScanRow& r)
{
  // An unchecked row shows blank; a checked row without a candidate name shows "なし".
  if (r.known_checked == 0)
    return "";
  if (r.known_name.empty())
    return "なし";
  // known_along is in degrees and is shown in degrees from 1°, in arcminutes from 1/60°, and in
  // arcseconds below that. Example: 0.05° shows as +3.0', and 0.0125° (0.75') shows as +45".
  const double a = r.known_along;
  std::string offset;
  if (std::fabs(a) >= 1)
    offset = FormatC("%+.1f°", a);
  else if (std::fabs(a) * 60 >= 1)
    offset = FormatC("%+.1f'", a * 60);
  else
    offset = FormatC("%+.0f\"", a * 3600);
  // known_rms is printed with one decimal and an arcsecond mark, and the along-track offset
  // follows in parentheses.
  return FormatC("%s%s%s  %.1f\" (%s)", IsKnownCandidatePlausible(r) ? "" : "? ", r.known_is_comet == 1 ? "彗星 " : "",
                 r.known_name.c_str(), r.known_rms, offset.c_str());
}

std::string FormatJdCell(double jdTT)
{
  // Written as !(jdTT > 0) so that NaN is also rejected, which jdTT <= 0 would let through.
  if (!(jdTT > 0))
    return "";
  // Adding half a minute (0.5/1440 day) makes the truncations below round to the nearest minute
  // instead of cutting down.
  const double jd = DeltaT(kDeltaTTtToUt, jdTT) + 0.5 / 1440;
  double year = 0, month = 0, day = 0;
  JdToCalendar(jd, year, month, day);
  // Hours and minutes come from the fractional day; example: day 15.75 gives hours 18.0 and
  // minutes 0, printed as "15 18:00".
  const double hours = (day - std::floor(day)) * 24;
  const double minutes = (hours - std::floor(hours)) * 60;
  return FormatC("%d/%02d/%02d %02d:%02d", static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                 static_cast<int>(hours), static_cast<int>(minutes));
}

std::string FormatLdCell(double d)
{
  // 9e9 or more is the no-distance sentinel.
  if (d >= kScanNoDistance)
    return "-";
  // Three decimals are used below 10 lunar distances and one above: 2.5 LD prints as 2.500, 25 LD
  // as 25.0.
  const double ld = d / kLunarDistanceAu;
  return FormatC(ld < 10 ? "%.3f" : "%.1f", ld);
}

// ---- the stored columns ----

void ScanRowFieldVisitor::Visit(NeocpScanRow& r)
{
  // The list's: the MPC's lists and the parent's bookkeeping give them.
  m_kind = kListColumn;
  // This order is the column order of the header and value lines. Reading looks values up by name,
  // so reordering keeps old lines readable, but renaming a column does not. source_path and
  // just_scanned have no column, so a parsed row keeps their reset values.
  VisitText("desig", r.desig);
  VisitInt("list_state", r.list_state);
  VisitText("prov_des", r.prov_des);
  VisitText("prov_name", r.prov_name);
  VisitText("fate", r.fate);
  VisitText("fate_short", r.fate_short);
  VisitInt("on_pccp", r.on_pccp);
  VisitDouble("nobs_at_scan", r.nobs_at_scan);
  VisitDouble("score", r.score);
  VisitDouble("list_nobs", r.list_nobs);
  VisitDouble("list_arc", r.list_arc);
  VisitDouble("h", r.h);
  // The scan's: what scanning the object computes, in a worker or not.
  m_kind = kComputedColumn;
  // The computed block runs from status to clones_path. A reader built with kComputedColumns takes
  // only these, so a worker's line cannot overwrite the list fields or the match.
  VisitInt("status", r.status);
  VisitText("note", r.note);
  VisitDouble("elapsed_sec", r.elapsed_sec);
  VisitInt("mode", r.mode);
  VisitInt("n_samples", r.n_samples);
  VisitDouble("rho_best", r.rho_best);
  VisitDouble("rho_lo", r.rho_lo);
  VisitDouble("rho_hi", r.rho_hi);
  VisitDouble("clo_rms", r.clo_rms);
  VisitInt("n_obs", r.n_obs);
  VisitInt("n_used", r.n_used);
  VisitDouble("arc_days", r.arc_days);
  VisitDouble("rms", r.rms);
  VisitDouble("epoch", r.epoch);
  VisitDouble("tpass", r.tpass);
  VisitDouble("qdis", r.qdis);
  VisitDouble("ecc", r.ecc);
  VisitDouble("peri", r.peri);
  VisitDouble("node", r.node);
  VisitDouble("inc", r.inc);
  VisitDouble("scan_jd0", r.scan_jd0);
  VisitDouble("scan_jd1", r.scan_jd1);
  VisitDouble("nom_dist", r.nom_dist);
  VisitDouble("nom_jd", r.nom_jd);
  VisitInt("nom_impact", r.nom_impact);
  VisitInt("n_clones", r.n_clones);
  VisitInt("n_valid", r.n_valid);
  VisitInt("n_invalid", r.n_invalid);
  VisitInt("n_impact", r.n_impact);
  VisitDouble("imp_prob", r.imp_prob);
  VisitDouble("imp_jd_min", r.imp_jd_min);
  VisitDouble("imp_jd_max", r.imp_jd_max);
  VisitInt("lov_mode", r.lov_mode);
  VisitDouble("lov_ratio", r.lov_ratio);
  VisitInt("cov_diag_only", r.cov_diag_only);
  VisitDouble("sigma0", r.sigma0);
  VisitDouble("clo_dist", r.clo_dist);
  VisitDouble("clo_jd", r.clo_jd);
  VisitInt("clo_impact", r.clo_impact);
  VisitDouble("clo_median", r.clo_median);
  VisitDouble("c_tpass", r.c_tpass);
  VisitDouble("c_qdis", r.c_qdis);
  VisitDouble("c_ecc", r.c_ecc);
  VisitDouble("c_peri", r.c_peri);
  VisitDouble("c_node", r.c_node);
  VisitDouble("c_inc", r.c_inc);
  VisitDouble("c_a1", r.c_a1);
  VisitDouble("c_a2", r.c_a2);
  VisitDouble("c_a3", r.c_a3);
  VisitText("obs_path", r.obs_path);
  VisitText("best_path", r.best_path);
  VisitText("closest_path", r.closest_path);
  VisitText("clones_path", r.clones_path);
  // The known-object match's: the parent's follow-up of scanned rows.
  m_kind = kListColumn;
  // The match columns come after the computed ones in the line but are marked as list columns, so
  // a computed-only read skips them.
  VisitInt("known_checked", r.known_checked);
  VisitInt("known_is_comet", r.known_is_comet);
  VisitInt("known_nobs", r.known_nobs);
  VisitDouble("known_arc", r.known_arc);
  VisitText("known_name", r.known_name);
  VisitText("known_desig", r.known_desig);
  VisitDouble("known_along", r.known_along);
  VisitDouble("known_cross", r.known_cross);
  VisitDouble("known_dmag", r.known_dmag);
  VisitDouble("known_shift", r.known_shift);
  VisitDouble("known_rms0", r.known_rms0);
  VisitDouble("known_rms", r.known_rms);
}

void ScanRowFieldVisitor::AppendField(const char* name, const std::string& value)
{
  // A tab goes before every field except the first, so the header and value lines get equal field
  // counts and no trailing tab.
  if (m_nFields > 0) {
    m_strHeader += '\t';
    m_strValues += '\t';
  }
  m_strHeader += name;
  m_strValues += value;
  ++m_nFields;
}

const std::string* ScanRowFieldVisitor::Lookup(const char* name) const
{
  // In computed-only mode a list column looks absent, so its field keeps the value it has.
  if (m_bComputedOnly && m_kind != kComputedColumn)
    return nullptr;
  const auto it = m_pValues->find(name);
  // A column the map lacks gives nullptr, and the caller then leaves the field untouched.
  return it == m_pValues->end() ? nullptr : &it->second;
}

void ScanRowFieldVisitor::VisitText(const char* name, std::string& field)
{
  if (!IsReading()) {
    // EscapeStateField on writing and UnescapeStateField on reading must stay inverse for text to
    // round-trip.
    AppendField(name, EscapeStateField(field));
  } else if (const std::string* v = Lookup(name)) {
    // Unlike the numeric columns, an empty text cell is applied and clears the field.
    field = UnescapeStateField(*v);
  }
}

void ScanRowFieldVisitor::VisitDouble(const char* name, double& field)
{
  if (!IsReading()) {
    // %.17g round-trips a double exactly, so sentinels such as -9999 and 9e9 read back equal and
    // still match their constants.
    AppendField(name, FormatC("%.17g", field));
  } else if (const std::string* v = Lookup(name); v && !v->empty()) {
    field = ParseLeadingDouble(*v);
  }
}

void ScanRowFieldVisitor::VisitInt(const char* name, int& field)
{
  if (!IsReading()) {
    AppendField(name, FormatC("%d", field));
  } else if (const std::string* v = Lookup(name); v && !v->empty()) {
    field = ParseLeadingInt(*v);
  }
}

std::string GetScanStateHeaderLine()
{
  // Only the names matter here, so a reset row is visited and the value line is thrown away.
  NeocpScanRow row;
  ResetScanRow(row, ScanRowReset::AllFields);
  ScanRowFieldVisitor visitor;
  visitor.Visit(row);
  return visitor.m_strHeader;
}

std::string FormatScanStateLine(const NeocpScanRow& row)
{
  // Visit takes a non-const reference because reading writes fields, so the const row is written
  // out from a copy.
  NeocpScanRow copy = row;
  ScanRowFieldVisitor visitor;
  visitor.Visit(copy);
  return visitor.m_strValues;
}

void ParseScanStateLine(const std::vector<std::string>& header, const std::string& line, NeocpScanRow& row)
{
  std::vector<std::string> values;
  SplitTabFields(line, values);
  std::map<std::string, std::string> byName;
  // Names and values are paired by position up to the shorter list. Extra values are dropped, and
  // if the header repeats a name, the later value wins.
  for (size_t k = 0; k < header.size() && k < values.size(); ++k)
    byName[header[k]] = values[k];
  // The reset comes first, so columns the line lacks do not keep data from the row's previous use.
  ResetScanRow(row, ScanRowReset::AllFields);
  ScanRowFieldVisitor visitor(&byName);
  visitor.Visit(row);
}
