// The scan table as the dialog's list shows it: cells and colours.
#include <cmath>

#include "astro/constants.h"
#include "neocp/scan_dlg.h"
#include "platform/numbers.h"

// Each entry gives the header, the width and a flag that is true for the numeric columns. The
// position here is the column number that GetScanListCell switches on, so a column added or moved
// here must be added or moved there too.
const ScanListColumn kScanListColumnDefs[kScanListColumns] = {
    {"トラックレットID", 96, false}, {"仮符号", 74, false},        {"既知天体の候補", 150, false},
    {"状態", 104, false},           {"解き方", 64, false},        {"観測", 52, true},
    {"弧(日)", 52, true},           {"残差(\")", 56, true},       {"名目(LD)", 66, true},
    {"名目の日時(UT)", 112, false},  {"最小(LD)", 66, true},       {"最小(km)", 82, true},
    {"最小の日時(UT)", 112, false},  {"衝突の確率", 100, true},    {"中央値(LD)", 74, true},
    {"H", 40, true},                {"スコア", 48, true},         {"秒", 40, true},
    {"補足", 400, false},
};

namespace {

std::string ListValue(double v, const char* format)
{
  // A value still at kScanUnknown shows as "-" instead of a formatted number.
  return v == kScanUnknown ? "-" : FormatC(format, v);
}

std::string ImpactCell(const NeocpScanRow& r)
{
  // With no impacting clone the cell reads "0 (0/n_valid)", for example "0 (0/200)".
  if (r.n_impact < 1)
    return FormatC("0 (0/%d)", r.n_valid);
  const double p = r.imp_prob * 100;
  // For example, 3 impacts of 200 valid clones with imp_prob 0.015 give p = 1.5 and "1.5%
  // (3/200)". A value of 0.0042 gives "0.42%". From 99.95 up the cell reads "100%" rather than
  // "100.0%".
  const std::string percent = p >= 99.95 ? "100%" : p >= 1 ? FormatC("%.1f%%", p) : FormatC("%.2g%%", p);
  return FormatC("%s (%d/%d)", percent.c_str(), r.n_impact, r.n_valid);
}

std::string ClonesCell(const NeocpScanRow& r, int column)
{
  // Columns 10 to 14 stay blank for a row without clones.
  if (!HasScanClones(r))
    return "";
  switch (column) {
  case 10: return r.clo_impact ? "衝突" : FormatLdCell(r.clo_dist);
  // clo_dist is in au and is turned into whole km. A distance at or above kScanNoDistance shows
  // "-".
  case 11: return r.clo_dist < kScanNoDistance ? FormatC("%.0f", r.clo_dist * kAstronomicalUnitKm) : "-";
  case 12: return FormatJdCell(r.clo_jd);
  case 13: return ImpactCell(r);
  // The caller passes only 10 to 14, so the default serves column 14.
  default: return FormatLdCell(r.clo_median);
  }
}

} // namespace

std::string GetScanListCell(const NeocpScanRow& r, int column)
{
  switch (column) {
  case 0: return r.desig;
  case 1: return GetScanNote(r);
  case 2: return FormatKnownCandidate(r);
  case 3: return GetScanStateText(r);
  case 4:
    if (r.n_used < 1)
      return "";
    // Mode 1 and mode 2 are named; every other mode falls to the last text.
    return r.mode == 1 ? "距離走査" : r.mode == 2 ? "距離走査+改良" : "AI+共分散";
  case 5:
    // A row whose list count grew since its scan shows both counts, for example "5→8". Otherwise
    // the scan's own count is shown, and the list's count only when there is no scan count.
    if (IsRowUpdatedSinceScan(r))
      return FormatC("%.0f→%.0f", r.nobs_at_scan, r.list_nobs);
    if (r.n_obs >= 1)
      return FormatC("%d", r.n_obs);
    return ListValue(r.list_nobs, "%.0f");
  case 6: return r.n_obs >= 1 ? FormatC("%.2f", r.arc_days) : ListValue(r.list_arc, "%.2f");
  case 7: return r.n_used >= 1 ? FormatC("%.2f", r.rms) : "";
  case 8:
    if (!HasScanOrbit(r))
      return "";
    return r.nom_impact ? "衝突" : FormatLdCell(r.nom_dist);
  case 9: return HasScanOrbit(r) ? FormatJdCell(r.nom_jd) : "";
  case 10:
  case 11:
  case 12:
  case 13:
  case 14: return ClonesCell(r, column);
  case 15: return ListValue(r.h, "%.1f");
  case 16: return ListValue(r.score, "%.0f");
  case 17: return r.elapsed_sec > 0 ? FormatC("%.0f", r.elapsed_sec) : "";
  case 18: {
    std::string text = r.fate;
    if (!r.fate.empty() && !r.note.empty())
      text += " / ";
    return text + r.note;
  }
  default: return "";
  }
}

ScanRowColours GetScanRowColours(const NeocpScanRow& r)
{
  ScanRowColours c;
  auto background = [&c](uint32_t colour) {
    c.hasBackground = true;
    c.background = colour;
  };
  auto text = [&c](uint32_t colour) {
    c.hasText = true;
    c.text = colour;
  };
  // A computing row gets only this background and returns at once, so no later colour covers it.
  if (r.status == kScanComputing) {
    background(0xFFEEE1);
    return c;
  }
  bool isNew = false;
  // A row neither on the NEOCP nor from a local file gets grey text. A row on the NEOCP that was
  // never scanned or has grown since its scan is marked new by its background.
  if (r.list_state != kListOnNeocp && r.list_state != kListLocalFile) {
    text(0x6E6E6E);
  } else if (r.list_state == kListOnNeocp && (r.status == kScanNever || IsRowUpdatedSinceScan(r))) {
    background(0xDEF4DE);
    isNew = true;
  }
  if (HasScanOrbit(r)) {
    // The clones' minimum is used when there are valid clones and it comes closer than the
    // nominal. For example, nominal 0.08 au and clones 0.002 au give d = 0.002.
    const double d = r.n_valid >= 1 && r.clo_dist < r.nom_dist ? r.clo_dist : r.nom_dist;
    // These calls come after the new-row background and replace it, so an impact or close approach
    // outranks "new".
    if (r.n_impact >= 1 || r.nom_impact == 1)
      background(0xCDCDFF);
    else if (d < kLunarDistanceAu)
      background(0xBEE2FF);
    else if (d < 0.05)
      background(0xCDFAFF);
  } else if (r.status != kScanNever && !isNew && !c.hasText) {
    // A scanned row without an orbit gets grey text, but only when it is not new and has no text
    // colour yet.
    text(0x808080);
  }
  // This comes last, so the red text of a just-scanned row replaces any grey set above.
  if (r.just_scanned == 1) {
    text(0xFF0000);
    c.keepSelectedReadable = true;
    c.selectedBackground = 0xF7E4CC;
  }
  return c;
}
