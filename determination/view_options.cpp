/*
 * Keeps the view's option menu items in order and flips the options behind them.
 * ArrangeOptionItems edits an ordered list of item ids: the relativity and J2 items appear only in
 * developer mode, and the Epoch-field item is always present. OptionChecked reads each item's
 * check state from the view and its session's integration and fit state. ToggleViewOption inverts
 * the same flags and writes an explanation to the message box, calculation log or operation log.
 */
#include "determination/view_options.h"

#include <algorithm>

#include "determination/determination_display.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "resources/determination_ids.h"

namespace {

constexpr const char* kMsgRelativityOff =
    "一般相対論補正をOFFにしました(ニュートン重力のみ)。\n比較検証用の一時的な設定で、再起動すればONに戻ります。";
constexpr const char* kMsgJ2Off =
    "地球の扁平(J2)補正をOFFにしました(地球は質点)。\n比較検証用の一時的な設定で、再起動すればONに戻ります。";
constexpr const char* kApophisOn =
    "【Apophisモード ON】\r\n積分と残差計算を「リジェクトされていない観測の範囲」に限定します。\r\n"
    "・範囲の外(前後のリジェクト部分)は積分しないため、計算時間を大幅に短縮できます。\r\n"
    "・その代わり、範囲外の観測の残差(O-C)は更新されず、画面には古い値が残ります。\r\n"
    "・元期は範囲の末尾に合わせて自動的に移動します。\r\n"
    "・残差が小さくなったらリジェクトを少しずつ解除して範囲を広げてください。\r\n";
constexpr const char* kApophisOff = "【Apophisモード OFF】従来どおり全観測期間を積分します。\r\n";
constexpr const char* kEpochFieldOn =
    "【元期をEpoch欄で指定する ON】\r\nEpoch欄の日付を改良の元期にします(標準の元期へは自動で移しません)。\r\n"
    "・Epoch欄に年・月・日を入れられるようになります。\r\n"
    "・欄の日付がいまの要素の元期と違えば、摂動積分で要素をその日付へ移してから改良します\r\n"
    "　(日付は0.5日単位に丸めます)。\r\n"
    "・元期が観測期間の中にあれば、残差の積分を元期の前後2回に分けます。\r\n"
    "・再現用ファイルは、ファイルの元期のまま読み込みます。\r\n";
constexpr const char* kEpochFieldOff =
    "【元期をEpoch欄で指定する OFF】元期は従来どおり自動で決めます(次の[計算をやり直す]・要素の読み込みから、"
    "最後の観測の直後へ置かれます)。\r\n";

bool Has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Erase-remove drops every copy of id, so duplicates in the list all go.
void Remove(std::vector<int>& ids, int id) { ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end()); }

// Inserts id right after the item after (appended when after is missing or last).
void InsertAfter(std::vector<int>& ids, int after, int id) {
  const auto it = std::find(ids.begin(), ids.end(), after);
  ids.insert(it == ids.end() ? ids.end() : it + 1, id);
}

// Any nonzero flag becomes 0 and 0 becomes 1; the new value is returned so callers can branch on
// the state after the flip.
int Flip(int& flag) { return flag = flag ? 0 : 1; }

} // namespace

void ArrangeOptionItems(std::vector<int>& ids, bool developer) {
  // Relativity is placed before J2 is inserted, so J2 lands right after it. With ids {A, OPLOG, B}
  // in developer mode: {A, OPLOG, REL, J2, B}, then the Epoch item goes after J2.
  if (developer && !Has(ids, ID_RELATIVITY)) InsertAfter(ids, ID_OPLOG_TOGGLE, ID_RELATIVITY);
  if (!developer) Remove(ids, ID_RELATIVITY);
  if (developer && !Has(ids, ID_J2)) InsertAfter(ids, ID_RELATIVITY, ID_J2);
  if (!developer) Remove(ids, ID_J2);
  if (!Has(ids, ID_EPOCH_FROM_FIELD)) {
    // When none of the candidates is in the list, InsertAfter finds no match and appends the Epoch
    // item at the end.
    int after = 0;
    // Candidates are tried from the last-placed item back, so the Epoch item follows whichever of
    // them is present.
    for (int candidate : {static_cast<int>(ID_J2), static_cast<int>(ID_RELATIVITY), static_cast<int>(ID_OPLOG_TOGGLE)})
      if (Has(ids, candidate)) {
        after = candidate;
        break;
      }
    InsertAfter(ids, after, ID_EPOCH_FROM_FIELD);
  }
}

bool OptionChecked(const CDeterminationDisplay& view, int id) {
  const FitState& fit = view.m_session.Fit();
  const IntegrationContext& context = view.m_session.Context();
  switch (id) {
  case ID_OPLOG_TOGGLE: return view.m_bOpLog != 0;
  case ID_PARALLEL_VARIATION: return context.m_bParallel != 0;
  case ID_RELATIVITY: return context.m_settings.m_bRelativity != 0;
  case ID_J2: return context.m_settings.m_bEarthJ2 != 0;
  case ID_APOPHIS_MODE: return context.m_settings.m_bApophis != 0;
  case ID_EPOCH_FROM_FIELD: return fit.m_bEpochFromField != 0;
  default: return false;
  }
}

bool ToggleViewOption(CDeterminationDisplay& view, int id) {
  FitState& fit = view.m_session.Fit();
  IntegrationContext& context = view.m_session.Context();
  // Returns true for the ids handled here and false for any other id.
  switch (id) {
  case ID_OPLOG_TOGGLE:
    view.OnOpLogToggle();
    return true;
  case ID_PARALLEL_VARIATION:
    view.WriteOpLogLine(Flip(context.m_bParallel) ? "[要素変化法を並列計算] ON" : "[要素変化法を並列計算] OFF");
    return true;
  case ID_RELATIVITY:
    // Only switching off shows a message; switching back on is silent.
    if (!Flip(context.m_settings.m_bRelativity)) view.ReportMessage("", kMsgRelativityOff, MsgIcon::None);
    return true;
  case ID_J2:
    if (!Flip(context.m_settings.m_bEarthJ2)) view.ReportMessage("", kMsgJ2Off, MsgIcon::None);
    return true;
  case ID_APOPHIS_MODE: {
    const char* text = Flip(context.m_settings.m_bApophis) ? kApophisOn : kApophisOff;
    view.AppendCalcLog(text);
    view.WriteOpLog(text);
    return true;
  }
  case ID_EPOCH_FROM_FIELD: {
    const bool on = Flip(fit.m_bEpochFromField) != 0;
    view.ApplyDeveloperLayout();
    view.AppendCalcLog(on ? kEpochFieldOn : kEpochFieldOff);
    view.WriteOpLogLine(on ? "[元期をEpoch欄で指定する] ON" : "[元期をEpoch欄で指定する] OFF");
    return true;
  }
  default: return false;
  }
}
