/*
 * Dialog that downloads the NEOCP list as JSON from the MPC host, shows the entries in a sortable
 * report list, and returns the designation picked or typed. OnRefresh fetches synchronously under
 * a busy cursor. While the fetch runs, OK and Cancel only record their answer in m_nEndAfterFetch
 * and raise m_nAbort; the dialog ends once the fetch returns. The dialog owns the entries, freed
 * with std::free by FreeEntries. List rows follow the order of m_pEntries, so a row index is an
 * entry index.
 */
#include "data/ui/neocp_dlg.h"

#include <cstdlib>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "data/http_download.h"
#include "data/neocp_table.h"
#include "data/ui/window_routines.h"
#include "platform/numbers.h"
#include "platform/wx/wx_ui_services.h"

namespace {

const char* const kReceiving = "NEOCPの一覧を受信しています...";

} // namespace

CNeocpDlg::CNeocpDlg(wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, ToWx("NEOCPから観測データを取得")),
      m_strListUrl(std::string(kDefaultMpcWebHostUrl) + "/Extended_Files/neocp.json")
{
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
  m_pStatus = new wxStaticText(this, IDC_NEOCP_STATUS, wxEmptyString, wxDefaultPosition,
                               ConvertDialogToPixels(wxSize(366, 10)), wxST_NO_AUTORESIZE);
  statusRow->Add(m_pStatus, 1, wxALIGN_CENTER_VERTICAL);
  statusRow->Add(new wxButton(this, IDC_NEOCP_REFRESH, ToWx("再取得(&R)")), 0, wxLEFT, 8);
  top->Add(statusRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

  m_list = new wxListCtrl(this, IDC_NEOCP_LIST, wxDefaultPosition, ConvertDialogToPixels(wxSize(426, 190)),
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
  for (int c = 0; c < kNeocpColumnCount; ++c) {
    const NeocpColumn& col = NeocpColumnAt(c);
    m_list->AppendColumn(ToWx(col.header), col.rightAligned ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, col.width);
  }
  top->Add(m_list, 1, wxEXPAND | wxALL, 10);

  auto* desigRow = new wxBoxSizer(wxHORIZONTAL);
  desigRow->Add(new wxStaticText(this, wxID_ANY, ToWx("仮符号:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  m_pDesig = new wxTextCtrl(this, IDC_NEOCP_DESIG, wxEmptyString, wxDefaultPosition,
                            wxSize(ConvertDialogToPixels(wxSize(92, 0)).x, -1));
  desigRow->Add(m_pDesig, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  desigRow->Add(new wxStaticText(this, wxID_ANY,
                                 WrapTextForWindow(this,
                                                   "一覧から選ぶか、仮符号を直接入力してください(大文字・小文字は"
                                                   "区別されます)。",
                                                   ConvertDialogToPixels(wxSize(295, 0)).x)),
                0, wxALIGN_CENTER_VERTICAL);
  top->Add(desigRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* note = new wxStaticText(
      this, wxID_ANY,
      WrapTextForWindow(this,
                        "選んだ天体の観測(MPC 80桁形式)をNEOCPから受け取り、観測フォルダーへ保存してそのまま読み込みます。"
                        "スコアはNEOらしさ(0～100)で、100に近いほど地球近傍天体の可能性が高いものです。"
                        "NEOCPの天体は、符号が確定するか一覧から外されると取得できなくなります。",
                        ConvertDialogToPixels(wxSize(426, 0)).x));
  top->Add(note, 0, wxEXPAND | wxALL, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, ToWx("取得(&G)"));
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, ToWx("キャンセル")));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);

  Bind(wxEVT_BUTTON, &CNeocpDlg::OnRefresh, this, IDC_NEOCP_REFRESH);
  Bind(wxEVT_BUTTON, &CNeocpDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CNeocpDlg::OnCancel, this, wxID_CANCEL);
  m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CNeocpDlg::OnListItemChanged, this);
  m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CNeocpDlg::OnListDblClk, this);
  m_list->Bind(wxEVT_LIST_COL_CLICK, &CNeocpDlg::OnListColumnClick, this);

  m_pStatus->SetLabel(ToWx(kReceiving));
  // The first refresh runs once the dialog is on the screen.
  CallAfter([this] {
    wxCommandEvent click(wxEVT_BUTTON, IDC_NEOCP_REFRESH);
    click.SetEventObject(FindWindow(IDC_NEOCP_REFRESH));
    OnRefresh(click);
  });
  CentreOnParent();
}

CNeocpDlg::~CNeocpDlg()
{
  FreeEntries();
}

void CNeocpDlg::FreeEntries()
{
  std::free(m_pEntries);
  m_pEntries = nullptr;
  m_nEntries = 0;
}

void CNeocpDlg::OnRefresh(wxCommandEvent&)
{
  // A refresh while one is fetching is ignored.
  if (m_bFetching)
    return;
  // The old entries and rows go first, so a failed fetch leaves an empty list with the error in
  // the status line.
  FreeEntries();
  m_list->DeleteAllItems();
  m_pStatus->SetLabel(ToWx(kReceiving));
  m_pStatus->Update();

  std::string json, error;
  int ok = 0;
  {
    wxBusyCursor busy;
    DownloadProgress progress;
    progress.setText = [this](const std::string& text) { m_pStatus->SetLabel(ToWx(text)); };
    TransferControl control;
    control.progress = &progress;
    control.stop = PumpingStop(&m_nAbort);
    // Cleared just before the fetch, so an abort left from an earlier fetch cannot stop this one.
    m_nAbort = 0;
    m_bFetching = true;
    FindWindow(IDC_NEOCP_REFRESH)->Enable(false);
    ok = HttpGetText(m_strListUrl, json, &error, nullptr, &control);
    m_bFetching = false;
    FindWindow(IDC_NEOCP_REFRESH)->Enable(true);
  }
  // An OK or Cancel pressed during the fetch ends the dialog with that answer, whatever the fetch
  // returned.
  if (m_nEndAfterFetch != 0) {
    EndModal(m_nEndAfterFetch);
    return;
  }
  if (!ok) {
    m_pStatus->SetLabel(ToWx(error));
    return;
  }
  // A list cut off in transit is rejected rather than parsed in part.
  if (!NeocpListEndsWhole(json)) {
    m_pStatus->SetLabel(ToWx(kNeocpListCutMessage));
    return;
  }
  NeocpEntry* entries = nullptr;
  const int count = ParseNeocpJson(json, &entries);
  // No entries, or JSON that does not parse into any, leave m_pEntries null and the list empty.
  if (count < 1) {
    m_pStatus->SetLabel(ToWx("確認待ちの天体は今ありません(または一覧の形式が変わりました)。"));
    return;
  }
  m_pEntries = entries;
  m_nEntries = count;
  // The new list takes the column and direction last chosen, so a refresh keeps the user's sort.
  SortNeocpEntries(m_pEntries, m_nEntries, m_nSortColumn, m_bSortDescending);
  FillList();
  m_pStatus->SetLabel(ToWx(FormatC(
      "確認待ちの天体 %d個   スコアはNEOらしさ(0〜100)   列の見出しをクリックすると並べ替えます", count)));
}

void CNeocpDlg::FillList()
{
  // Frozen while rows are added, so the list redraws once instead of once per row.
  m_list->Freeze();
  m_list->DeleteAllItems();
  for (int i = 0; i < m_nEntries; ++i) {
    // Column 0 is the designation; the other columns are the texts NeocpCellText gives for their
    // column numbers.
    const long row = m_list->InsertItem(i, ToWx(m_pEntries[i].m_szDesig));
    for (int c = 1; c < kNeocpColumnCount; ++c)
      m_list->SetItem(row, c, ToWx(NeocpCellText(m_pEntries[i], c)));
  }
  m_list->Thaw();
  m_list->Refresh();
}

void CNeocpDlg::OnListItemChanged(wxListEvent& event)
{
  const long row = event.GetIndex();
  // The index is checked against m_nEntries, since a row may outlive its entry while the list is
  // being rebuilt.
  if (row >= 0 && row < m_nEntries)
    m_pDesig->ChangeValue(ToWx(m_pEntries[row].m_szDesig));
}

void CNeocpDlg::OnListDblClk(wxListEvent& event)
{
  const long row = event.GetIndex();
  if (row < 0 || row >= m_nEntries)
    return;
  m_pDesig->ChangeValue(ToWx(m_pEntries[row].m_szDesig));
  // A double click fills the designation and goes through OnOK, so it gets the same trimming and
  // the same handling during a fetch.
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  OnOK(ok);
}

void CNeocpDlg::OnListColumnClick(wxListEvent& event)
{
  const int column = event.GetColumn();
  if (column < 0 || column >= kNeocpColumnCount)
    return;
  // NeocpSortClick updates the remembered column and direction from the header clicked.
  NeocpSortClick(column, m_nSortColumn, m_bSortDescending);
  // After the re-sort the typed designation's row has moved, so it is found again, reselected and
  // scrolled into view. A designation not in the list selects nothing.
  const std::string typed = FromWx(m_pDesig->GetValue());
  SortNeocpEntries(m_pEntries, m_nEntries, m_nSortColumn, m_bSortDescending);
  FillList();
  if (typed.empty())
    return;
  const int row = FindNeocpEntry(m_pEntries, m_nEntries, typed);
  if (row >= 0) {
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(row);
  }
}

void CNeocpDlg::OnOK(wxCommandEvent&)
{
  wxString text = m_pDesig->GetValue();
  // Trimmed at both ends; an empty designation keeps the dialog open.
  text.Trim(true).Trim(false);
  m_strDesig = FromWx(text);
  if (m_strDesig.empty())
    return;
  if (m_bFetching) {  // the dialog ends once the fetch has stopped
    m_nEndAfterFetch = wxID_OK;
    m_nAbort = 1;
    return;
  }
  EndModal(wxID_OK);
}

void CNeocpDlg::OnCancel(wxCommandEvent& event)
{
  // When no fetch is running, skipping lets the dialog's default Cancel handling close it.
  if (!m_bFetching) {
    event.Skip();
    return;
  }
  m_nEndAfterFetch = wxID_CANCEL;
  m_nAbort = 1;
}
