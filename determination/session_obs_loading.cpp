#include "determination/session_obs_loading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/comet_list.h"
#include "data/designation.h"
#include "data/observation_reader.h"
#include "determination/obs_loading.h"
#include "engine/busy_state.h"
#include "engine/engine_transfer.h"
#include "engine/fit_state.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/run_preparation.h"
#include "engine/variation_amounts.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {

constexpr const char* kAppCaption = "Tessarune";
constexpr size_t kObsPathChars = 259;
constexpr int kMaxDesignations = 100;
constexpr double kShortArcDays = 3.0;
constexpr double kShortArcScale = 1000.0;

constexpr const char* kMsgDuplicates =
    "%d個の重複する観測データが見つかりました。\r最後に読み込んだデータを有効とし、他のデータにはリジェクトフラグを付けました。"
    "\r軌道改良時に確認することができます。\rリジェクトされたデータはダブルクリックすることにより有効なデータに変更することができます。"
    "\rなお、並び替え処理に関連し、先に読み込んだデータが下の行に表示されることがあります。";
constexpr const char* kMsgStationsOld =
    "観測所コードデータが古いようです。小惑星センターから最新の観測所コードを受信しますか？";
constexpr const char* kMsgReReadFailed = "観測ファイルの再読み込みに失敗しました。";

std::string Designation12(const ObservationRecord& o) {
  std::string d(o.m_szDesig, strnlen(o.m_szDesig, 12));
  d.resize(12, ' ');
  return d;
}

// The readable designations of the file: object name, packed names, first
// and last designation; the first readable designation without comet name.
std::string WalkDesignations(BusyState& busy, bool collecting, const ObservationRecord* obs, int count,
                             ObsLoadResult& out) {
  std::vector<std::string> table;
  std::string firstReadable;
  // A comet name may need the comet list from the network: its wait keeps
  // the window alive and can be stopped (a batch run shows no dialog).
  EngineTransfer transfer(&busy);
  const TransferControl* control = collecting ? nullptr : transfer.Control();
  for (int i = 0; i < count; ++i) {
    const std::string cols = Designation12(obs[i]);
    if (std::find(table.begin(), table.end(), cols) != table.end()) continue;
    if (static_cast<int>(table.size()) == kMaxDesignations) break;
    table.push_back(cols);
    const std::string readable = UnpackDesignation(cols);
    std::string named = readable;
    AppendCometName(cols, named, control);
    const std::string packed(TrimSpace(cols));
    if (table.size() == 1) {
      out.objectName = named;
      out.packNames = packed;
      out.firstDesignation = cols;
      firstReadable = readable;
    } else {
      out.objectName += " = " + std::string(TrimSpace(named));
      out.packNames += "=" + packed;
    }
    out.designation = cols;
  }
  return firstReadable;
}

void GuessCometOrAsteroid(IntegrationState& state, const std::string& readable, ObsLoadResult& out) {
  if (readable.empty()) return;
  char letter = 0;
  out.guessed = true;
  out.comet = IsCometDesignationText(readable, &letter);
  out.cometLetter = out.comet ? letter : 0;
  state.m_bAsteroid = out.comet ? 0 : 1;
}

// Unknown stations: the offer of a station-code update, and the second read
// after it. When that read fails the first read's observations stay.
void OfferStationUpdate(ObsLoadHost& host, const std::string& path, ObservationRecord*& obs, int& count) {
  bool unknown = false;
  for (int i = 0; i < count && !unknown; ++i) unknown = obs[i].m_nUnknownStation != 0;
  if (!unknown) return;
  if (host.Collecting()) {
    host.Message("", kMsgStationsOld, MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok);
    return;
  }
  if (host.Message("観測所コードの更新", kMsgStationsOld, MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No) !=
      MsgAnswer::Yes)
    return;
  if (host.UpdateStationCodes() != 0) return;
  ObservationRecord* again = nullptr;
  const int n = CTessaruneLib::GetMpcObs(path, &again);
  if (n < 0) {
    host.Message(kAppCaption, kMsgReReadFailed, MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok);
    return;
  }
  std::free(obs);
  obs = again;
  count = n;
}

}  // namespace

void ApplyShortArcRule(RunSettings& settings, FitState& fit, double arcDays) {
  if (!(arcDays >= 0.0 && arcDays < kShortArcDays)) return;
  for (int i = 0; i < kVariationCount; ++i) settings.m_dVariation[i] = kStandardVariation[i] / kShortArcScale;
  fit.m_strPendingNote = FormatC("※観測弧が%.2f日と短いため、要素変化量を標準の1/%dにして改良を始めます\r\n", arcDays,
                                    static_cast<int>(kShortArcScale));
}

int LoadObservationsIntoSession(OrbitSession& session, const std::string& path, ObsLoadHost& host,
                                ObsLoadResult& out) {
  out = ObsLoadResult{};
  FitState& fit = session.Fit();
  IntegrationContext& context = session.Context();
  DetClass& det = *session.Observations();
  if (fit.m_nCalcState == kCalcFatal) return kObsLoadRefused;
  out.file = std::string(Utf8Prefix(path, kObsPathChars));
  if (out.file.empty()) return kObsLoadNoPath;

  // Read first: a file that cannot be read leaves what is loaded alone. In
  // batch mode the reader's notes of a failure stay unshown: the failure is
  // collected below.
  ObservationRecord* obs = nullptr;
  const CTessaruneLib::ObsReadResult read = CTessaruneLib::ReadMpcObs(out.file, &obs);
  const bool told = CTessaruneLib::ShowObsReadNotes(read, host.Collecting());
  int count = read.count;
  if (count < 0) {
    // A box that told why is not followed by a second that only says it
    // failed; a batch run collects its refusal all the same.
    if (!told || host.Collecting())
      host.Message(kAppCaption, ObsReadFailureMessage(count, read.sunFailureJdTt), MsgIcon::None, MsgButtons::Ok,
                   MsgAnswer::Ok);
    return kObsLoadRefused;
  }
  host.FileAccepted(out.file);
  fit.m_bCovarianceValid = 0;
  fit.m_bErrValid = 0;
  ResetVariationAmounts(context.m_settings, fit);
  OfferStationUpdate(host, out.file, obs, count);
  std::free(det.m_pOrbObs);
  det.m_pOrbObs = obs;
  ResetOrbitEngine(context, fit, session.Busy(), &det);
  det.m_nObsCount = count;
  out.count = count;

  const int duplicates = MarkDuplicateObservations(obs, count);
  if (duplicates != 0)
    host.Message(kAppCaption, FormatC(kMsgDuplicates, duplicates), MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok);
  std::sort(obs, obs + count,
            [](const ObservationRecord& a, const ObservationRecord& b) { return a.m_dJdTt < b.m_dJdTt; });

  GuessCometOrAsteroid(context.m_state, WalkDesignations(session.Busy(), host.Collecting(), obs, count, out), out);

  context.m_settings.m_bNonGrav = 0;
  if (CloseApproachRecord* record = context.m_state.m_pApproach) record->Reset();
  const double first = count > 0 ? obs[0].m_dJdTt : 0.0;
  const double last = count > 0 ? obs[count - 1].m_dJdTt : 0.0;
  if (count > 0) out.proposedEpochJd = ProposedEpochJd(last, 40.0);
  out.arcDays = last - first;
  ApplyShortArcRule(context.m_settings, fit, out.arcDays);
  fit.m_nCalcState = kCalcLoaded;
  fit.m_dStopResidual = kNoStopResidual;
  return kObsLoadTaken;
}
