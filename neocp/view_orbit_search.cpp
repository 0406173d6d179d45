/*
 * Looks for known objects whose orbits lie close to the orbit now in the view, then runs an ITF
 * search for the same object. ReadCatalogueBlocks streams a catalogue file in large blocks and
 * hands each line to a callback, together with the byte offset just past that line. OrbitCloseness
 * scores each parsed record with CloseOrbitDistance and keeps a short list, sorted with the
 * closest first. OnSearchByViewOrbit makes two passes through the catalogues, asteroids first and
 * then comets. It updates progress and checks for abort every kCloseOrbitProgressRecords records,
 * logs the list through the two Format functions, and finally hands off to SearchItf through
 * DialogItfHost.
 */
#include "neocp/view_orbit_search.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "data/element_file.h"
#include "determination/solution_file.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "engine/integrator/integration_context.h"
#include "ephemeris/ident_catalogue.h"
#include "neocp/known_catalogues.h"
#include "neocp/itf_search.h"
#include "neocp/known_match.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_files.h"
#include "neocp/scan_run_end.h"
#include "neocp/batch_orbit.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

constexpr size_t kBlockBytes = size_t(1) << 20;
constexpr size_t kMaxLineChars = 1023;

// A difference in radians reduced into (-180, 180] degrees.
double SignedDegrees(double radians)
{
  double d = std::fmod(radians, 2 * kPi);
  // Testing d <= 0 rather than d < 0 sends an exact 0 to 360°, which the last line brings back to
  // 0. For example, -π/2 becomes 3π/2, which is 270° and is returned as -90°.
  if (d <= 0)
    d += 2 * kPi;
  d *= kDegPerRad;
  return d > 180 ? d - 360 : d;
}

} // namespace

bool CloseOrbitDistance(const CloseOrbitList& list, const ElementRecord& r, double& closeness)
{
  // Records that are not elliptic are skipped. The tests are written in negated form so that a NaN
  // in q or e also fails them.
  if (!(r.m_dQ > 0) || !(r.m_dE >= 0) || r.m_dE >= 1)
    return false;
  const double incl = r.m_dIncl * kRadPerDeg;
  // A difference of 0.02 in e or q counts as one unit, the same as one degree of angle. So Δq =
  // 0.04 AU adds as much to the sum as 2° of inclination does.
  const double de = (list.e - r.m_dE) / 0.02;
  const double dq = (list.q - r.m_dQ) / 0.02;
  const double di = (list.incl - incl) * kDegPerRad;
  const double dnode = SignedDegrees(list.node - r.m_dNode * kRadPerDeg);
  const double dperi = SignedDegrees(list.peri - r.m_dPeri * kRadPerDeg);
  // The node's difference is weighted by the sine of the mean inclination, with a floor of 0.05.
  // At a mean inclination of 3° (sine ≈ 0.052), a ΔΩ of 40° adds only about 2.1.
  const double s = std::max(0.05, std::sin((list.incl + incl) / 2));
  closeness = std::sqrt(de * de + dq * dq + di * di + (s * dnode) * (s * dnode) + dperi * dperi);
  return true;
}

// Always returns 1. A record that is rejected, too distant, or ranked beyond the list is simply
// not added.
int OrbitCloseness(CloseOrbitList& list, const ElementRecord& r, int comet)
{
  double closeness = 0;
  if (!CloseOrbitDistance(list, r, closeness) || !(closeness <= kCloseOrbitLimit))
    return 1;
  int at = 0;
  // The insertion point is the first entry that is strictly farther away, so an equal closeness
  // goes after the entries already listed.
  while (at < list.count && !(list.entries[at].closeness > closeness))
    ++at;
  if (at >= kCloseOrbitMax)
    return 1;
  // Entries shift up one place, and a full list loses its last entry. With a maximum of 10, a
  // count of 10 and at = 3, entries 3–8 move to 4–9, the old entry 9 is dropped, and the count
  // stays at 10.
  const int last = std::min(list.count, kCloseOrbitMax - 1);
  for (int i = last; i > at; --i)
    list.entries[i] = list.entries[i - 1];
  if (list.count < kCloseOrbitMax)
    ++list.count;

  CloseOrbitCandidate& c = list.entries[at];
  c.designation = std::string(TrimSpace(r.m_szKey));
  c.name = std::string(TrimSpace(r.m_szName));
  if (c.name.empty())
    c.name = c.designation;
  c.closeness = closeness;
  c.q = r.m_dQ;
  c.e = r.m_dE;
  c.peri = r.m_dPeri * kRadPerDeg;
  c.node = r.m_dNode * kRadPerDeg;
  c.incl = r.m_dIncl * kRadPerDeg;
  c.comet = comet;
  // For comets, for a zero mean anomaly, or when there is no positive a, the epoch is kept as T.
  // Otherwise T is the epoch minus M (in radians) divided by the mean motion k/a^1.5, which gives
  // the time of perihelion.
  if (comet || r.m_dM == 0 || !(r.m_dA > 0))
    c.T = r.m_dEpoch;
  else
    c.T = r.m_dEpoch - r.m_dM * kRadPerDeg / (kGaussK / std::pow(r.m_dA, 1.5));
  return 1;
}

// Returns 0 when the file cannot be opened, when the block cannot be allocated, or on a read
// error. In every other case it returns 1, including when the callback stops the read early.
int ReadCatalogueBlocks(const std::string& path, int64_t& fileSize,
                        const std::function<bool(std::string_view, int64_t)>& onLine)
{
  fileSize = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file)
    return 0;
  // The size is used only to turn offsets into percentages. If the seek fails, the size stays at
  // 0.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    fileSize = std::ftell(file.get());
    std::rewind(file.get());
  }
  // The nothrow form makes a failed allocation of the block return 0 instead of throwing.
  std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
  if (!block)
    return 0;
  std::string line;
  line.reserve(kMaxLineChars);
  int64_t taken = 0;
  size_t n;
  while ((n = std::fread(block.get(), 1, kBlockBytes, file.get())) > 0) {
    for (size_t i = 0; i < n; ++i) {
      const char ch = block[i];
      if (ch == '\n') {
        // The offset counts bytes up to and including this newline. A newline at index 99 of the
        // second block gives 1048576 + 100.
        if (!onLine(line, taken + int64_t(i) + 1))
          return 1;
        line.clear();
      } else if (ch != '\r' && line.size() < kMaxLineChars) {
        line += ch;
      }
    }
    taken += int64_t(n);
  }
  if (std::ferror(file.get()))
    return 0;
  // A last line with no newline is still delivered. The callback's answer to it is ignored.
  if (!line.empty())
    onLine(line, taken);
  return 1;
}

std::string FormatViewOrbitHeading(std::time_t now, const std::string& name, double T, const CloseOrbitList& list,
                                   double periodYears)
{
  return FormatC("―― 軌道計算の画面の軌道で探す %s ――\r\n  取り込んだ軌道: %s  T=%.5f q=%.6f AU e=%.6f ω=%.4f° "
                 "Ω=%.4f° i=%.4f°  公転周期 %.2f年\r\n",
                 FormatLocalTime(now, "%Y/%m/%d %H:%M:%S").c_str(), name.c_str(), T, list.q, list.e,
                 list.peri * kDegPerRad, list.node * kDegPerRad, list.incl * kDegPerRad, periodYears);
}

std::string FormatCloseOrbitLine(int number, const CloseOrbitCandidate& c, const CloseOrbitList& list, double T,
                                 double periodYears)
{
  // The difference in perihelion time is counted in periods. With a period of 2 years and c.T − T
  // = 1461 days, the result is +2.00. A period that is not positive gives 0.
  const double revolutions = periodYears > 0 ? (c.T - T) / (periodYears * 365.25) : 0;
  return FormatC("   %2d. %s%-28s (%s)  近さ %.2f   Δq=%+.4f Δe=%+.4f Δω=%+.2f° ΔΩ=%+.2f° Δi=%+.2f°   "
                 "近日点通過は %+.2f 回ぶん違い\r\n",
                 number, c.comet ? "彗星 " : "", c.name.c_str(), c.designation.c_str(), c.closeness, c.q - list.q,
                 c.e - list.e, SignedDegrees(c.peri - list.peri), SignedDegrees(c.node - list.node),
                 (c.incl - list.incl) * kDegPerRad, revolutions);
}

// ---- the search of the dialog ----

namespace {

// The ITF search's host is the dialog; the observation file and the start
// files' names come from the view the search loads into.
class DialogItfHost : public ItfSearchHost {
public:
  // Each hook forwards to the dialog, except the file hooks, which ask the view the search loads
  // into.
  DialogItfHost(CNeocpScanDlg& dlg, ScanView& view) : m_dlg(dlg), m_view(view) {}
  void SetStatusText(const std::string& text) override { m_dlg.SetStatusText(text); }
  int PumpAndCheckCancel() override { return m_dlg.PumpMessages(); }
  void AppendLog(const std::string& text) override { m_dlg.AppendLog(text); }
  void SetProgressRange(int range) override { m_dlg.SetProgressRange(range); }
  void SetProgressPos(int pos) override { m_dlg.SetProgressPos(pos); }
  void HoldObjectClock() override { m_dlg.StartObjectClock(); }
  void ClearTimedOut() override { m_dlg.m_bTimedOut = 0; }
  void RaiseMainWindow() override { m_dlg.RaiseMainWindow(); }
  std::string ObservationFile() override { return m_view.ObservationFile(); }
  SolutionFileContext FileContext() override { return m_view.FileContext(); }

private:
  CNeocpScanDlg& m_dlg;
  ScanView& m_view;
};

} // namespace

std::time_t CNeocpScanDlg::WallClockNow() const
{
  // An injected clock, when one is set, replaces system time for the heading's timestamp.
  return m_fnWallClock ? m_fnWallClock() : std::time(nullptr);
}

void CNeocpScanDlg::OnSearchByViewOrbit()
{
  // The method does nothing during a run or without a view. Afterwards, a busy session, an orbit
  // that is not elliptic, or a missing MPCORB file each show a message and stop.
  if (m_bRunning || !m_pView)
    return;
  IntegrationContext& context = m_pView->Session().Context();
  BusyState& busy = m_pView->Session().Busy();
  if (busy.m_bBusy || busy.m_bAutoRunning) {
    Ui().ShowMessage("", kMatchBusyMessage, MsgIcon::None, MsgButtons::Ok);
    return;
  }
  const ElementBlock& el = context.m_state.m_el;
  if (!(el.m_dQ > 0) || !(el.m_dE >= 0) || el.m_dE >= 1) {
    Ui().ShowMessage(kViewOrbitCaption, kViewOrbitNotElliptic, MsgIcon::Information, MsgButtons::Ok);
    return;
  }
  const std::string mpcorb = FindMpcorbFile();
  if (mpcorb.empty()) {
    Ui().ShowMessage(kViewOrbitCaption, kMatchNoMpcorbMessage, MsgIcon::Information, MsgButtons::Ok);
    return;
  }

  auto list = std::make_unique<CloseOrbitList>();
  list->q = el.m_dQ;
  list->e = el.m_dE;
  list->peri = el.m_dPeri;
  list->node = el.m_dNode;
  list->incl = el.m_dIncl;
  const double T = el.m_dT;
  std::string name(TrimSpace(m_pView->ObjectName()));
  if (name.empty())
    name = kViewOrbitUnnamed;
  // Kepler's third law gives the period in years from a = q/(1−e). For example, q = 1 and e = 0.5
  // give a = 2 AU, so the period is about 2.83 years.
  const double period = std::pow(list->q / (1 - list->e), 1.5);

  BeginScanRun();
  ScanRunEnd runEnd(*this, &busy);
  SetProgressRange(100);
  SetProgressPos(0);
  // Within the run, so that 中止 reaches a comet list that must be fetched.
  std::string cometNote;
  const std::string comets = FindCometsForRun(cometNote);
  const uint32_t start = NowMs();
  AppendLog(FormatViewOrbitHeading(WallClockNow(), name, T, *list, period));
  if (!cometNote.empty())
    AppendLog("  " + cometNote + "\r\n");

  ElementRecord record;
  int64_t compared = 0;
  bool stopped = false;
  bool unreadable = false;
  bool cometUnreadable = false;
  // Pass 0 reads the asteroid file and pass 1 the comet file. The pass number doubles as the comet
  // flag passed to OrbitCloseness. An abort, or an unreadable asteroid file, ends the loop.
  for (int pass = 0; pass < 2 && !stopped && !unreadable; ++pass) {
    if (pass == 1 && comets.empty())
      break;
    m_strReadingFile = pass == 0 ? kMpcorbFileName : kCometElementsFileName;
    int64_t size = 0;
    // Lines that do not parse are skipped without being counted. The callback returns false only
    // on abort.
    const int read = ReadCatalogueBlocks(pass == 0 ? mpcorb : comets, size, [&](std::string_view line, int64_t taken) {
      if (pass == 0) {
        if (!IsMpcorbLine(line))
          return true;
        ParseMpcorbLine(&record, line);
      } else if (!ParseCometElementLine(line, &record)) {
        return true;
      }
      ++compared;
      OrbitCloseness(*list, record, pass);
      // Only every kCloseOrbitProgressRecords-th compared record checks for abort and updates the
      // window, so most records cost no UI work.
      if (compared % kCloseOrbitProgressRecords != 0)
        return true;
      // The abort flag is read before the pump below runs. An abort raised during that pump is
      // therefore seen at the next progress record.
      if (m_bAbort) {
        stopped = true;
        return false;
      }
      // The percentage counts bytes of the current file, so it starts again for the comet pass.
      // For example, 30 MB read out of 120 MB gives 25, and an unknown size gives 0.
      const int percent = size > 0 ? static_cast<int>(taken * 100 / size) : 0;
      SetProgressPos(percent);
      SetStatusText(FormatC("取り込んだ軌道に近い既知天体を探しています: %s を読んでいます... %d%%",
                            m_strReadingFile.c_str(), percent));
      StartObjectClock();
      PumpMessages();
      return true;
    });
    if (!read) {
      // The asteroid candidates stay listed when only the comet list fails.
      if (pass == 0)
        unreadable = true;
      else
        cometUnreadable = true;
    }
  }

  if (unreadable) {
    AppendLog("  軌道要素のファイルを読めませんでした。\r\n");
  } else if (list->count > 0) {
    AppendLog("  軌道の近い既知天体(近い順。近日点通過時刻は比べていないので、公転周期の整数倍だけ離れていれば"
              "同じ天体の別の出現でありうる):\r\n");
    for (int j = 0; j < list->count; ++j)
      AppendLog(FormatCloseOrbitLine(j + 1, list->entries[j], *list, T, period));
  } else {
    AppendLog("  軌道の近い既知天体はありませんでした(この天体は、まだどこにも登録されていないようです)。\r\n");
  }
  if (cometUnreadable)
    AppendLog("  軌道要素のファイルを読めませんでした(AllCometEls.txt。彗星との照合は飛ばしました)。\r\n");

  // The ITF search runs only when the catalogue scan was not stopped and an object view exists.
  // Its summary then takes priority over the count in the status text.
  m_strSearchSummary.clear();
  ScanView* view = ObjectView();
  if (!stopped && view) {
    DialogItfHost host(*this, *view);
    const std::unique_ptr<ScanLoadHost> loadHost = view->LoadHost();
    const ItfSearchPlace place{TheApp().m_szDataDir + kItfFileName, MpcWebHost(), m_strScanDir, m_fnWallClock,
                               m_pClock};
    m_strSearchSummary =
        SearchItf(view->Session(), *loadHost, name, list->count, place, m_bAbort, EngineTextWindow(), host);
  }

  runEnd.End();
  // A stopped or unreadable scan reports 0 records compared rather than a partial count.
  if (stopped || unreadable)
    compared = 0;
  AppendLog(FormatC("―― 探索を%s  比べた既知の天体 %lld個  軌道の近い候補 %d個  所要 %.0f秒 ――\r\n",
                    stopped ? "中止" : "終了", static_cast<long long>(compared), list->count,
                    (NowMs() - start) / 1000.0));
  if (stopped)
    SetStatusText("中止しました。");
  else if (!m_strSearchSummary.empty())
    SetStatusText(m_strSearchSummary);
  else
    SetStatusText(FormatC("%s の軌道に近い既知天体は %d個でした(記録の欄を参照)", name.c_str(), list->count));
  UpdateControls();
}
