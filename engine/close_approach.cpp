/*
 * Keeps, for each body slot, the closest sample, the last two samples and a distance-sorted list
 * of local minima, plus a time-binned track for the approach graph, all fed through UpdateSlots.
 * Init sizes the track to the run's window and reuses buffers. Rows are cleared lazily by
 * comparing a per-row stamp with a preparation counter. FormatCloseApproaches turns the closest
 * samples, or one slot's minima, into the listing text.
 */
#include "engine/close_approach.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "app/registry/window_registry.h"
#include "astro/constants.h"
#include "astro/mpeph_store.h"
#include "engine/approach_graph.h"
#include "platform/app_services.h"
#include "astro/time_scales.h"
#include "platform/numbers.h"

namespace {

constexpr double kKmPerAu = kAstronomicalUnitKm;
constexpr ApproachSample kEmpty = {0.0, kNoApproachDistance, 0.0};

// Leaves aux as it is, unlike assigning kEmpty.
void Clear(ApproachSample& s)
{
  s.time = kEmpty.time;
  s.distance = kEmpty.distance;
}

const char* const kBodyNames[10] = {"水星  ", "金星  ", "地球  ", "火星  ", "木星  ",
                                    "土星  ", "天王星", "海王星", "冥王星", "月    "};

// One entry of the list: date and distance, and whole km below 400000 km.
std::string FormatEntry(const ApproachSample& s, int decimals)
{
  static const char* const kDayFormats[4] = {"%2.0f", "%3.1f", "%4.2f", "%5.3f"};
  double y, m, d;
  JdToCalendar(s.time, y, m, d);
  std::string text = FormatC("  %4d/%2d/", static_cast<int>(y), static_cast<int>(m));
  text += FormatC(kDayFormats[std::clamp(decimals, 0, 3)], d);
  text += FormatC("\r\n  %.5f AU\r\n", s.distance);
  const double km = s.distance * kKmPerAu;
  if (km < 400000.0)
    text += FormatC("    %ldKm\r\n", static_cast<long>(km));
  return text + "\r\n";
}

} // namespace

CloseApproachRecord::~CloseApproachRecord()
{
  // The graph lets go of the track before it is freed, so it never keeps a pointer to deleted
  // rows.
  LeaveGraph();
  delete[] minima;
  delete[] track;
}

void CloseApproachRecord::LeaveGraph()
{
  CMpDisGraphDlg* graph = OpenWindows().m_pMpDisGraphDlg;
  if (graph && track && graph->m_pTrack == track)
    graph->SetTrack(nullptr, 0);
}

void CloseApproachRecord::ClearStaleRow(int row)
{
  // A row stamped with this preparation is already clean or written by it; otherwise it is zeroed
  // once and stamped.
  if (m_pRowStamp[row] == m_nPreparation)
    return;
  std::memset(static_cast<void*>(track[row]), 0, sizeof(ApproachTrackRow));
  m_pRowStamp[row] = m_nPreparation;
}

ApproachTrackRow* CloseApproachRecord::ShownTrack()
{
  for (int row = 0; row < m_nTrackRows; ++row)
    ClearStaleRow(row);
  return track;
}

CloseApproachRecord* CloseApproachRecord::Init(double t0, double t1, double h)
{
  double step = std::fabs(h);
  // The window is padded by five steps on each side: t0 100, t1 200 and h 1 give 95 to 205, and
  // 110 + 12 = 122 rows.
  m_dWindowStart = std::min(t0, t1) - 5.0 * step;
  m_dWindowEnd = std::max(t0, t1) + 5.0 * step;
  m_dStep = h;
  if (step <= 0.0)
    step = 1.0;
  // The track is capped at 20000 step widths: a 40000-day window at h 1 gets a track step of 2
  // days.
  if ((m_dWindowEnd - m_dWindowStart) / step > 20000.0)
    step = (m_dWindowEnd - m_dWindowStart) / 20000.0;
  m_dTrackStep = step;

  LeaveGraph();
  m_dRowTime = 0.0;
  m_nRow = -1;
  // An improvement prepares its record at every call: the buffers stay, so
  // that each call does not map and fault in megabytes afresh.
  m_nTrackRows = static_cast<int>((m_dWindowEnd - m_dWindowStart) / step) + 12;
  // A new preparation number makes every existing row stale without touching it.
  ++m_nPreparation;
  if (!track || m_nTrackRows > m_nTrackCapacity) {
    delete[] track;
    track = new (std::nothrow) ApproachTrackRow[m_nTrackRows]();
    m_pRowStamp.reset(track ? new (std::nothrow) unsigned long long[m_nTrackRows] : nullptr);
    // If the stamp allocation fails the track is freed too; with no track, rows become 0 and
    // TrackRow returns -1.
    if (!m_pRowStamp) {
      delete[] track;
      track = nullptr;
    }
    m_nTrackCapacity = track ? m_nTrackRows : 0;
    // A new buffer is all zeros: clean.
    std::fill(m_pRowStamp.get(), m_pRowStamp.get() + m_nTrackCapacity, m_nPreparation);
  }
  if (!track)
    m_nTrackRows = 0;
  // The minima buffer is allocated once and kept; Reset clears only what was used.
  if (!minima) {
    minima = new (std::nothrow) ApproachSample[kApproachSlots * kApproachMinima]();
    if (minima)
      std::fill(minima, minima + kApproachSlots * kApproachMinima, kEmpty);
    std::fill(std::begin(m_nMinimaUsed), std::end(m_nMinimaUsed), 0);
  }
  for (int i = 0; i < kApproachSlots; ++i)
    closest[i].aux = latest[i].aux = previous[i].aux = 0.0;
  Reset();
  return this;
}

void CloseApproachRecord::Reset()
{
  for (int i = 0; i < kApproachSlots; ++i) {
    Clear(closest[i]);
    Clear(latest[i]);
    Clear(previous[i]);
  }
  for (int slot = 0; slot < kApproachSlots; ++slot)
    ClearMinima(slot);
}

// Only the entries a sample reached since the last clearing: the rest are
// still clear, and an improvement prepares its record at every call.
void CloseApproachRecord::ClearMinima(int slot)
{
  if (minima)
    for (int i = 0; i < m_nMinimaUsed[slot]; ++i)
      minima[slot * kApproachMinima + i] = kEmpty;
  m_nMinimaUsed[slot] = 0;
}

void CloseApproachRecord::ResetSlot(int slot)
{
  Clear(closest[slot]);
  Clear(latest[slot]);
  Clear(previous[slot]);
  ClearMinima(slot);
}

void CloseApproachRecord::InsertMinimum(int slot, const ApproachSample& s)
{
  if (!minima)
    return;
  ApproachSample* m = minima + slot * kApproachMinima;
  // A sample not closer than the last entry is dropped; while the list is not full, that entry
  // holds the empty distance, so any real sample passes.
  if (s.distance >= m[kApproachMinima - 1].distance)
    return;
  int at = 0;
  // Equal distances go after the ones already kept.
  while (at < kApproachMinima && m[at].distance <= s.distance)
    ++at;
  // Beyond the used entries all are clear: moving them changes nothing.
  int& used = m_nMinimaUsed[slot];
  // Shifting stops at the used count or at the last entry, which drops the farthest entry when the
  // list is full.
  for (int i = std::min(used, kApproachMinima - 1); i > at; --i)
    m[i] = m[i - 1];
  m[at] = s;
  used = std::min(used + 1, kApproachMinima);
}

// The sample's part in the slot's closest, minima, previous and latest;
// false when the slot ignores it (its time again, or a short step back).
inline bool CloseApproachRecord::TakeSample(int slot, double t, double d, double direction)
{
  ApproachSample& last = latest[slot];
  // A sample at or before the latest time is ignored when less than six steps back; further back,
  // it starts the slot afresh. With h 0.5, 2 days back is ignored and 5 days back resets.
  if (last.time != 0.0 && (t - last.time) * direction <= 0.0) {
    const double back = (last.time - t) * direction;
    if (back < 6.0 * std::fabs(m_dStep))
      return false;
    ResetSlot(slot);
  }
  if (d < closest[slot].distance) {
    closest[slot].time = t;
    closest[slot].distance = d;
  }
  ApproachSample& before = previous[slot];
  // The latest sample is a minimum when it is below both neighbours: distances 3, 2, 4 put the 2
  // into the list.
  if (before.time != 0.0 && before.distance > last.distance && last.distance < d)
    InsertMinimum(slot, last);
  before = last;
  last.time = t;
  last.distance = d;
  return true;
}

// The track row of time t, -1 outside the track.
inline int CloseApproachRecord::TrackRow(double t)
{
  if (!track || !(m_dTrackStep > 0.0))
    return -1;
  // The bodies of one evaluation share its time: the row is worked out once.
  if (t != m_dRowTime || m_dRowTime == 0.0) {
    // Rows are offset by 5, so a time at the window start falls in row 5.
    const double row = std::trunc((t - m_dWindowStart) / m_dTrackStep) + 5.0;
    m_dRowTime = t;
    m_nRow = row >= 0.0 && row < m_nTrackRows ? static_cast<int>(row) : -1;
    if (m_nRow >= 0)
      ClearStaleRow(m_nRow);
  }
  return m_nRow;
}

void CloseApproachRecord::Update(int slot, double t, double d)
{
  if (slot < 0 || slot >= kApproachSlots)
    return;
  double samples[kApproachSlots];
  // Only d[slot] is filled; UpdateSlots reads only the entries whose bits are set.
  samples[slot] = d;
  UpdateSlots(t, 1u << slot, samples);
}

void CloseApproachRecord::UpdateSlots(double t, unsigned slots, const double* d)
{
  const double direction = m_dStep >= 0.0 ? 1.0 : -1.0;
  slots &= (1u << kApproachSlots) - 1;
  int row = -2;  // not worked out yet: only once a slot takes the sample
  // Clearing the lowest set bit each pass visits the slots in increasing order.
  for (; slots != 0; slots &= slots - 1) {
    const int slot = std::countr_zero(slots);
    if (!TakeSample(slot, t, d[slot], direction))
      continue;
    if (row == -2)
      row = TrackRow(t);
    if (row >= 0) {
      ApproachSample& cell = track[row][slot];
      cell.time = t;
      cell.distance = d[slot];
    }
  }
}

std::string ApproachSlotName(int slot, int asteroidSet)
{
  if (slot >= 0 && slot < 10)
    return kBodyNames[slot];
  return std::string(GetPerturberName(asteroidSet, slot - 10));
}

bool FormatCloseApproaches(const CloseApproachRecord& record, int body, int count, int decimals, int asteroidSet,
                           std::string& text)
{
  if (body == -1 || (body == 99 && record.closest[0].time == 0.0)) {
    text.clear();
    return true;
  }
  if (count < 10 || count > kApproachSlots)
    return false;
  std::string out;
  if (body == 99) {
    for (int k = 0; k < count; ++k)
      out += ApproachSlotName(k, asteroidSet) + "\r\n" + FormatEntry(record.closest[k], decimals);
  } else if (body >= 0 && body < count) {
    const ApproachSample* m = record.Minima(body);
    // With no minima but a closest sample, the closest is shown instead; with neither, the list
    // stays empty.
    if (m && (m[0].time != 0.0 || record.closest[body].time == 0.0)) {
      double lastTime = 0.0;
      for (int i = 0; i < kApproachMinima && m[i].time != 0.0; ++i) {
        // Adjacent entries with the same time are written once.
        if (i > 0 && m[i].time == lastTime)
          continue;
        out += FormatEntry(m[i], decimals);
        lastTime = m[i].time;
      }
    } else {
      out += FormatEntry(record.closest[body], decimals);
    }
  } else {
    return false;
  }
  text = out;
  return true;
}
