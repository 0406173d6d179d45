// The Väisälä view without its window: reading the file, the candidate
// families of both modes, the chosen orbit and the hand-over to the search
// range.
#include "ephemeris/vaisala.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/registry/window_registry.h"
#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/time_scales.h"
#include "data/comet_list.h"
#include "data/designation.h"
#include "data/observation_reader.h"
#include "determination/host_roles.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "resources/info_topics.h"

namespace {

constexpr int kEllipseDistances = 14;   // 0.25 ... 3.50 AU
constexpr int kParabolaDistances = 197; // 0.1 ... 5.0 AU

double EllipseDistance(int i) { return 0.25 * (i + 1); }
double ParabolaDistance(int i) { return 0.1 + 0.025 * i; }
// The probes' distances on their 0.1 AU grid, exactly as written (0.9, not 0.9000000000000001).
double ProbeDistance(const VaisalaProbe& p, int i) { return std::round((p.firstDelta + p.step * i) * 100.0) / 100.0; }

// A warning box with only an OK button.
void Message(const std::string& text) { Ui().ShowMessage("Tessarune", text, MsgIcon::Warning, MsgButtons::Ok); }

// Strips spaces only, not tabs; an empty or all-space string gives an empty result.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Every line gets CR LF, the last one too; no lines give an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace

// Registers in OpenWindows only when asked to. The destructor clears the entry only when it still
// points at this object, so a newer registered instance stays.
CVaisala::CVaisala(bool bRegister) : m_bRegistered(bRegister) {
  if (m_bRegistered) OpenWindows().m_pVaisala = this;
}

CVaisala::~CVaisala() {
  // Releases the observation array taken over in OpenObsFile.
  std::free(m_pOrbObs);
  if (m_bRegistered && OpenWindows().m_pVaisala == this) OpenWindows().m_pVaisala = nullptr;
}

// Cancelling the dialog clears the title but keeps the loaded observations and results.
void CVaisala::OnOpenObsFile() {
  std::string path;
  if (!AskObsFile(path)) {
    SetFrameTitle("");
    return;
  }
  OpenObsFile(path);
}

// The title and szObsFile take the path before reading; on a failed read szObsFile is cleared
// again. The new array replaces the old one only after a successful read, so a failed read keeps
// the earlier observations. Returns true only when a file was read.
bool CVaisala::OpenObsFile(const std::string& path) {
  SetFrameTitle(path);
  szObsFile = path;
  if (path.empty()) return false;
  ObservationRecord* obs = nullptr;
  const CTessaruneLib::ObsReadResult read = CTessaruneLib::ReadMpcObs(path, &obs);
  const bool told = CTessaruneLib::ShowObsReadNotes(read, false);
  const int result = read.count;
  // A negative count is an error code from the reader: -1 cannot open the file, -2 cannot open the
  // station file, and -3 is a sun-position failure at the JD TT in the read result.
  if (result < 0) {
    switch (result) {
    case -1:
      // After the reader's own box of why, a second would only repeat that it failed.
      if (!told) Message("観測ファイルを開くことができませんでした。");
      break;
    case -2:
      Message("観測所コードファイル(Stations.txt)を開くことができませんでした。\r"
              "[オプション]→[環境設定]でファイルの場所を確認してください。");
      break;
    case -3:
      Message(CTessaruneLib::SunPositionRefusal(read.sunFailureJdTt));
      break;
    case CTessaruneLib::kObsMissingSecondLine:
      Message(CTessaruneLib::MissingSecondLineRefusal());
      break;
    default:
      Message("未定義のエラーが発生しました。\rresult = CTessaruneLib::GetMpcObs(szObsFile, &m_pOrbObs))");
      break;
    }
    szObsFile.clear();
    return false;
  }
  std::free(m_pOrbObs);
  m_pOrbObs = obs;
  int count = 0;
  while (m_pOrbObs[count].m_dJdUtc != -1.0) ++count;
  m_nObs = count;

  // The names in file order, before the sort.
  std::vector<std::string> packed;
  // Distinct designations in first-seen order, at most kMaxDesignations: observations A, B, A, C
  // give A, B, C. Each is read up to 12 characters, so the field need not end in a NUL.
  for (int i = 0; i < count; ++i) {
    const std::string desig(m_pOrbObs[i].m_szDesig, strnlen(m_pOrbObs[i].m_szDesig, 12));
    if (std::find(packed.begin(), packed.end(), desig) != packed.end()) continue;
    if (static_cast<int>(packed.size()) == kMaxDesignations) break;
    packed.push_back(desig);
  }
  m_strName.clear();
  // A comet's name may wait for the comet list from the network: the wait
  // gives way to the orbit-determination engine's cancel dialog, as the tool
  // windows' long work does.
  CDetermination* det = OpenWindows().m_pDetermination ? OpenWindows().m_pDetermination
                                                       : OpenWindows().m_pIdleDetermination;
  for (const std::string& p : packed) {
    std::string name = UnpackDesignation(p);
    if (det)
      AppendHostCometName(*det, p, name);
    else
      AppendCometName(p, name);
    // Names are joined with " = ", e.g. two designations give "X = Y".
    if (!m_strName.empty()) m_strName += " = ";
    m_strName += Trim(name);
  }

  // Sorting by TT makes m_nFirst and m_nLast the earliest and latest observations; a stable sort
  // keeps the file order of records at the same instant.
  std::stable_sort(m_pOrbObs, m_pOrbObs + count,
                   [](const ObservationRecord& a, const ObservationRecord& b) { return a.m_dJdTt < b.m_dJdTt; });
  m_nFirst = 0;
  m_nLast = count - 1;
  ComputeVaisalaCandidates();
  return true;
}

void CVaisala::OnElliptic() {
  m_bParabolic = 0;
  ComputeVaisalaCandidates();
}

void CVaisala::OnParabolic() {
  m_bParabolic = 1;
  ComputeVaisalaCandidates();
}

// The two-position input for a Väisälä orbit: times, positions and sun vectors of the observations
// at m_nFirst and m_nLast. It needs a loaded array.
VaisalaObservations CVaisala::Inputs() const {
  VaisalaObservations in;
  const ObservationRecord& a = m_pOrbObs[m_nFirst];
  const ObservationRecord& b = m_pOrbObs[m_nLast];
  in.t1 = a.m_dJdTt;
  in.t2 = b.m_dJdTt;
  in.ra1 = a.m_dRa;
  in.dec1 = a.m_dDec;
  in.ra2 = b.m_dRa;
  in.dec2 = b.m_dDec;
  for (int i = 0; i < 3; ++i) {
    in.sun1[i] = a.m_dSun[i];
    in.sun2[i] = b.m_dSun[i];
  }
  return in;
}

VaisalaOrbit CVaisala::OrbitAt(double delta) const {
  return m_bParabolic ? VaisalaParabola(delta, Inputs()) : VaisalaEllipse(delta, Inputs());
}

void CVaisala::ClearResults() {
  m_candidateLines.clear();
  m_nCandidateSel = -1;
  m_nCandidateTop = 0;
  m_residualLines.clear();
  m_strText.clear();
  m_strEpochField.clear();
  m_strCandidates.clear();
  m_nCandidates = 0;
  m_nChosen = -1;
  m_nDistances = 0;
  m_chosen[3] = -1.0;
}

// The order T, q, e, peri, node, incl, M, a, epoch is the one ChosenOrbit reads. A parabola is
// stored with e = 1 and with -1 for M, a and epoch, so ChosenOrbit gives its epoch as 0.
void CVaisala::SetChosen(const VaisalaOrbit& o) {
  const double values[9] = {o.T, o.q, o.e, o.peri, o.node, o.incl, o.M, o.a, o.epoch};
  std::copy(values, values + 9, m_chosen);
  if (m_bParabolic) m_chosen[2] = 1.0, m_chosen[6] = m_chosen[7] = m_chosen[8] = -1.0;
}

// One residual line for every observation, not just the two used for the fit. The text is the
// elements, then the residuals, then the candidate list, with a blank line between each part.
void CVaisala::ShowOrbit(const VaisalaOrbit& o) {
  m_residualLines.clear();
  for (int i = 0; i < m_nObs; ++i)
    m_residualLines.push_back(VaisalaResidualLine(m_pOrbObs[i], o.T, o.q, o.e, o.peri, o.node, o.incl));
  m_strText = FormatVaisalaElements(m_strName, o.epoch, o.T, o.q, o.e, o.peri, o.node, o.incl, o.a) + "\r\n\r\n" +
              JoinLines(m_residualLines) + "\r\n\r\n" + m_strCandidates;
}

// Every early exit still calls ShowResults, so the controls show the cleared state or the message.
// The family goes to an open search-range window only when candidates were stored.
void CVaisala::ComputeVaisalaCandidates() {
  if (!m_pOrbObs) return;
  // Nothing of an earlier calculation survives into this one, also when a
  // file too short for one replaced the observations it was made from.
  ClearResults();
  if (m_nObs < 2) {
    m_strText = kVaisalaTooFewObservations;
    ShowResults();
    return;
  }
  // After the sort, equal first and last times mean that every observation falls at one instant.
  if (m_pOrbObs[m_nFirst].m_dJdTt == m_pOrbObs[m_nLast].m_dJdTt) {
    m_strText = kVaisalaSameInstant;
    ShowResults();
    return;
  }
  const double selected = m_bParabolic ? ComputeParabolic() : ComputeElliptic();
  if (selected < 0) {
    ShowResults();
    return;
  }
  const VaisalaOrbit orbit = OrbitAt(selected);
  if (orbit.Failed()) {
    ShowResults();
    return;
  }
  SetChosen(orbit);
  ShowOrbit(orbit);
  // Only elliptic mode fills the epoch field; in parabolic mode it stays empty from ClearResults.
  if (!m_bParabolic) {
    double y, m, d;
    const int month = JdToCalendarForDecimals(orbit.epoch, 1, y, m, d);
    m_strEpochField = FormatC("%d %s %4.1f\r\nTT = JDT %9.1f", static_cast<int>(y), g_aszMonthAbbrev[month - 1], d,
                              orbit.epoch);
  }
  ShowResults();
  if (m_nCandidates > 0)
    if (SearchRangeSink* sink = ToolSinks().SearchRange()) HandFamilyToSearchRange(*sink);
}

// Among the orbits within every bound of the probe, returns the index whose a is nearest aTarget;
// the first wins a tie, and -1 means none fits. With aTarget 2.6, a = 2.5 and a = 2.65 give
// offsets 0.1 and 0.05, so the second wins. Writing the tolerance test as !(off < tol) also
// rejects a NaN offset.
int PickProbeIndex(const VaisalaProbe& probe, const std::vector<VaisalaOrbit>& orbits) {
  int best = -1;
  double bestOff = 0;
  for (int i = 0; i < static_cast<int>(orbits.size()); ++i) {
    const VaisalaOrbit& o = orbits[i];
    const double incl = o.incl * kDegPerRad;
    const double off = std::fabs(o.a - probe.aTarget);
    if (o.Failed() || o.a < probe.aMin || o.a > probe.aMax || o.e > probe.eMax || incl < probe.inclMinDeg ||
        incl > probe.inclMaxDeg || !(off < probe.aTolerance))
      continue;
    if (best < 0 || off < bestOff) best = i, bestOff = off;
  }
  return best;
}

// Considers only orbits with 2.15 < a < 3.4 and e < 0.4: first those with M below 20 or above 340,
// then the others. Within a class it takes the first with e < 0.15, else the first with e < 0.2,
// else the last with e < 0.3, else the last member.
int PickEllipseIndex(const std::vector<VaisalaOrbit>& orbits) {
  const int n = static_cast<int>(orbits.size());
  auto pickInClass = [&](bool nearPerihelion) {
    std::vector<int> members;
    for (int i = 0; i < n; ++i) {
      const VaisalaOrbit& o = orbits[i];
      if (!(o.a > 2.15 && o.a < 3.4 && o.e < 0.4)) continue;
      if ((o.M < 20 || o.M > 340) == nearPerihelion) members.push_back(i);
    }
    if (members.empty()) return -1;
    for (int i : members)
      if (orbits[i].e < 0.15) return i;
    for (int i : members)
      if (orbits[i].e < 0.2) return i;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
      if (orbits[*it].e < 0.3) return *it;
    return members.back();
  };
  int pick = pickInClass(true);
  if (pick < 0) pick = pickInClass(false);
  for (double limit : {0.2, 0.4, 0.6, 1.0}) {
    if (pick >= 0) break;
    // With no member in either class, takes the highest index whose e is under the limit, trying
    // 0.2, 0.4, 0.6 and 1.0 in turn; -1 if none.
    for (int i = n - 1; i >= 0 && pick < 0; --i)
      if (orbits[i].e < limit) pick = i;
  }
  return pick;
}

// Probes are tried in kVaisalaProbes order, and the first fitting distance is returned with no
// candidate list. Otherwise the 14-distance scan is judged by PickEllipseIndex. Each orbit that
// passes the plausibility test becomes a list line and a distance, and a candidate while under
// kMaxCandidates. Returns the picked distance, or -1.
double CVaisala::ComputeElliptic() {
  const VaisalaObservations in = Inputs();
  for (const VaisalaProbe& probe : kVaisalaProbes) {
    std::vector<VaisalaOrbit> orbits;
    for (int i = 0; i < probe.count; ++i) orbits.push_back(VaisalaEllipse(ProbeDistance(probe, i), in));
    const int hit = PickProbeIndex(probe, orbits);
    // A family hit: that distance alone, no candidate list.
    if (hit >= 0) return ProbeDistance(probe, hit);
  }
  std::vector<VaisalaOrbit> orbits;
  for (int i = 0; i < kEllipseDistances; ++i) orbits.push_back(VaisalaEllipse(EllipseDistance(i), in));
  const int pick = PickEllipseIndex(orbits);
  if (pick < 0) return -1;

  for (int i = 0; i < kEllipseDistances; ++i) {
    const VaisalaOrbit& o = orbits[i];
    // Plausible means 0 < q < 100 and 0 ≤ e < 900, with a either 0 or in (0, 999).
    if (!(o.q > 0 && o.q < 100 && o.e >= 0 && o.e < 900 && (o.a == 0 || (o.a > 0 && o.a < 999)))) continue;
    const double delta = EllipseDistance(i);
    if (m_nCandidates < kMaxCandidates) {
      // Set before the increment, so m_nChosen is the picked orbit's index in m_candidates.
      if (i == pick) m_nChosen = m_nCandidates;
      m_candidates[m_nCandidates++] = {delta, o.T, o.q, o.e, o.peri, o.node, o.incl};
    }
    // Mean motion is k / a^1.5 rad/day; the time since perihelion, taken modulo one revolution,
    // gives M in (0, 2π]. If (epoch − T)·k/a^1.5 is 2π·1.25, fmod leaves 0.25 and M = π/2, shown
    // as 90.00. A negative fmod result is moved up by 2π.
    double M = std::fmod((o.epoch - o.T) * kGaussK / std::pow(o.a, 1.5) / kTwoPi, 1.0) * kTwoPi;
    if (M <= 0) M += kTwoPi;
    std::string line = FormatC("delta:%4.2f M:%6.2f q:%4.2f e:%4.2f peri:%6.2f node:%6.2f inc:%6.2f a:%4.2f", delta,
                               M * kDegPerRad, o.q, o.e, o.peri * kDegPerRad, o.node * kDegPerRad,
                               o.incl * kDegPerRad, o.a);
    if (i == pick) {
      line += "  (*)";
      // The pick's row in the list, which differs from i when nearer distances failed the
      // plausibility test.
      m_nCandidateSel = static_cast<int>(m_candidateLines.size());
    }
    m_candidateLines.push_back(line);
    if (m_nDistances < kMaxCandidates) m_distances[m_nDistances++] = delta;
  }
  if (m_candidateLines.empty()) {
    m_candidateLines.push_back(kVaisalaNoCandidate);
    m_strCandidates = std::string(kVaisalaNoCandidate) + "\r\n";
  } else {
    m_strCandidates = JoinLines(m_candidateLines);
  }
  return EllipseDistance(pick);
}

// Scans 197 distances from 0.1 to 5.0 AU. Each parabola that passes the q test and can be computed
// is scored by its sky residual in arcseconds at the observation after the first. Every scored
// distance gets a line and a distance; only every fourth index (0.1, 0.2, 0.3 AU and so on) is
// stored as a family candidate. A residual of 10000 or more can never be best.
double CVaisala::ComputeParabolic() {
  const VaisalaObservations in = Inputs();
  const ObservationRecord& second = m_pOrbObs[m_nFirst + 1];
  double bestResidual = 10000;
  int bestLine = -1;
  double bestDelta = -1;
  for (int i = 0; i < kParabolaDistances; ++i) {
    const double delta = ParabolaDistance(i);
    const VaisalaOrbit o = VaisalaParabola(delta, in);
    if (!(o.e <= 900 && o.q > 0 && o.q < 100)) continue;
    double P[3], Q[3], dRa, dDec;
    OrbitOrientationVectors(o.peri, o.node, o.incl, P, Q);
    if (!VaisalaObservedMinusComputed(second, o.T, o.q, 1.0, P, Q, dRa, dDec)) continue;
    // An angle on the sky: the right-ascension difference shrinks with cos(dec).
    const double residual = std::hypot(dRa * std::cos(second.m_dDec), dDec) * kArcsecPerRad;
    if (i % 4 == 0 && m_nCandidates < kMaxCandidates)
      m_candidates[m_nCandidates++] = {delta, o.T, o.q, 1.0, o.peri, o.node, o.incl};
    m_candidateLines.push_back(FormatC("Delta = %6.3f    Residual = %f", delta, residual));
    if (m_nDistances < kMaxCandidates) m_distances[m_nDistances++] = delta;
    if (residual < bestResidual) {
      bestResidual = residual;
      bestLine = static_cast<int>(m_candidateLines.size()) - 1;
      bestDelta = delta;
      // The most recently stored candidate, the nearest stored distance at or below the best one;
      // it is -1 while none has been stored.
      m_nChosen = m_nCandidates - 1;
    }
  }
  if (bestLine < 0) {
    m_strCandidates = JoinLines(m_candidateLines);
    m_strText = kVaisalaNoBestLine;
    return -1;
  }
  m_candidateLines[bestLine] += "  (*)";
  m_strCandidates = JoinLines(m_candidateLines);
  m_nCandidateSel = bestLine;
  m_nCandidateTop = bestLine < 5 ? 0 : bestLine - 4;
  return bestDelta;
}

// index is a list row, and rows match m_distances by position. An orbit that fails leaves
// selection and display unchanged. The candidate lines are not rebuilt, only the text, residuals
// and chosen orbit.
void CVaisala::OnCandidateSelect(int index) {
  if (index < 0 || index >= m_nDistances) return;
  const VaisalaOrbit orbit = OrbitAt(m_distances[index]);
  if (orbit.Failed()) return;
  m_nCandidateSel = index;
  ShowOrbit(orbit);
  SetChosen(orbit);
  ShowResults();
}

void CVaisala::HandFamilyToSearchRange(SearchRangeSink& sink) {
  // The latest observation's TT, or 0 when none is loaded.
  const double lastTT = m_pOrbObs && m_nObs > 0 ? m_pOrbObs[m_nLast].m_dJdTt : 0.0;
  sink.SetVaisalaFamily(MakeSearchRangeFamily(m_strName, m_candidates, m_nCandidates, m_nChosen, lastTT));
}

void CVaisala::OnSearchRange() {
  // With no stored candidates, a warning is shown instead of opening the window.
  if (m_nCandidates <= 0) {
    Message(kVaisalaNoFamily);
    return;
  }
  // Opened (and shown) when none is; nothing while the window is not in this build.
  if (SearchRangeSink* sink = ToolSinks().OpenSearchRange()) HandFamilyToSearchRange(*sink);
}

// Copies m_chosen in SetChosen's order. An epoch that is not positive, as for a parabola, becomes
// 0, and the orbit counts as valid only when q is positive.
DisplayOrbit CVaisala::ChosenOrbit() const {
  DisplayOrbit o;
  o.m_dT = m_chosen[0];
  o.m_dQ = m_chosen[1];
  o.m_dE = m_chosen[2];
  o.m_dPeri = m_chosen[3];
  o.m_dNode = m_chosen[4];
  o.m_dIncl = m_chosen[5];
  o.m_dEpoch = m_chosen[8] > 0 ? m_chosen[8] : 0;
  o.m_strName = m_strName;
  o.m_bValid = o.m_dQ > 0;
  return o;
}

// The help topics' texts, shown by the view's two info marks.
const char* const kVaisalaHelpText = kTopicVaisala.text;

const char* const kVaisalaRangeHelpText = kTopicVaisalaRange.text;
