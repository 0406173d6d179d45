#include "engine/integrator/close_approach.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "astro/constants.h"
#include "astro/mpeph_store.h"
#include "platform/app_services.h"
#include "astro/time_scales.h"
#include "platform/numbers.h"

namespace {

constexpr ApproachSample kEmpty = {0.0, kNoApproachDistance, 0.0};
constexpr double kLegMark = -1.0;  // in the kept samples, where a slot mask stands

void Clear(ApproachSample& s)
{
  s.time = kEmpty.time;
  s.distance = kEmpty.distance;
}

} // namespace

CloseApproachRecord::~CloseApproachRecord()
{
  LeaveGraph();
  delete[] m_pMinima;
}

void CloseApproachRecord::LeaveGraph()
{
  if (m_release && m_pTrack)
    m_release(m_pTrack);
}

void CloseApproachRecord::ClearStaleRow(int row)
{
  if (m_pRowStamp[row] == m_nPreparation)
    return;
  std::memset(static_cast<void*>(m_pTrack[row]), 0, sizeof(ApproachTrackRow));
  m_pRowStamp[row] = m_nPreparation;
}

ApproachTrackRow* CloseApproachRecord::ShownTrack()
{
  WorkedOut();
  for (int row = 0; row < m_nTrackRows; ++row)
    ClearStaleRow(row);
  return m_pTrack;
}

CloseApproachRecord* CloseApproachRecord::Init(double t0, double t1, double h)
{
  double step = std::fabs(h);
  m_dWindowStart = std::min(t0, t1) - 5.0 * step;
  m_dWindowEnd = std::max(t0, t1) + 5.0 * step;
  m_dStep = h;
  m_nKept = 0;  // the former preparation's samples nobody read
  if (step <= 0.0)
    step = 1.0;
  if ((m_dWindowEnd - m_dWindowStart) / step > 20000.0)
    step = (m_dWindowEnd - m_dWindowStart) / 20000.0;
  m_dTrackStep = step;

  LeaveGraph();
  m_dRowTime = 0.0;
  m_nRow = -1;
  // An improvement prepares its record at every call: the buffers stay, so
  // that each call does not map and fault in megabytes afresh.
  m_nTrackRows = static_cast<int>((m_dWindowEnd - m_dWindowStart) / step) + 12;
  ++m_nPreparation;
  if (!m_pTrack || m_nTrackRows > m_nTrackCapacity) {
    m_trackBuffer = LargeBuffer(sizeof(ApproachTrackRow) * static_cast<size_t>(m_nTrackRows));
    m_pTrack = static_cast<ApproachTrackRow*>(m_trackBuffer.Data());
    m_pRowStamp.reset(m_pTrack ? new (std::nothrow) unsigned long long[m_nTrackRows] : nullptr);
    if (!m_pRowStamp) {
      m_trackBuffer = LargeBuffer();
      m_pTrack = nullptr;
    }
    m_nTrackCapacity = m_pTrack ? m_nTrackRows : 0;
    // A new buffer is cleared as the rows are written or shown, like a kept
    // one: a long arc's track is megabytes, and zeroing it whole took about
    // a twentieth of an Apophis run, mostly in first touches of its pages.
    std::fill(m_pRowStamp.get(), m_pRowStamp.get() + m_nTrackCapacity, m_nPreparation - 1);
  }
  if (!m_pTrack)
    m_nTrackRows = 0;
  if (!m_pMinima) {
    m_pMinima = new (std::nothrow) ApproachSample[kApproachSlots * kApproachMinima]();
    if (m_pMinima)
      std::fill(m_pMinima, m_pMinima + kApproachSlots * kApproachMinima, kEmpty);
    std::fill(std::begin(m_nMinimaUsed), std::end(m_nMinimaUsed), 0);
  }
  for (int i = 0; i < kApproachSlots; ++i)
    m_closest[i].aux = m_latest[i].aux = m_previous[i].aux = 0.0;
  Reset();
  return this;
}

void CloseApproachRecord::Reset()
{
  WorkedOut();  // the track keeps them
  for (int i = 0; i < kApproachSlots; ++i) {
    Clear(m_closest[i]);
    Clear(m_latest[i]);
    Clear(m_previous[i]);
  }
  for (int slot = 0; slot < kApproachSlots; ++slot)
    ClearMinima(slot);
}

// Only the entries a sample reached since the last clearing: the rest are
// still clear, and an improvement prepares its record at every call.
void CloseApproachRecord::ClearMinima(int slot)
{
  if (m_pMinima)
    for (int i = 0; i < m_nMinimaUsed[slot]; ++i)
      m_pMinima[slot * kApproachMinima + i] = kEmpty;
  m_nMinimaUsed[slot] = 0;
}

void CloseApproachRecord::ResetSlot(int slot)
{
  Clear(m_closest[slot]);
  Clear(m_latest[slot]);
  Clear(m_previous[slot]);
  ClearMinima(slot);
}

void CloseApproachRecord::InsertMinimum(int slot, const ApproachSample& s)
{
  if (!m_pMinima)
    return;
  ApproachSample* m = m_pMinima + slot * kApproachMinima;
  if (s.distance >= m[kApproachMinima - 1].distance)
    return;
  int at = 0;
  while (at < kApproachMinima && m[at].distance <= s.distance)
    ++at;
  // Beyond the used entries all are clear: moving them changes nothing.
  int& used = m_nMinimaUsed[slot];
  for (int i = std::min(used, kApproachMinima - 1); i > at; --i)
    m[i] = m[i - 1];
  m[at] = s;
  used = std::min(used + 1, kApproachMinima);
}

// The sample's part in the slot's closest, minima, previous and latest;
// false when the slot ignores it (its time again, or a short step back).
inline bool CloseApproachRecord::TakeSample(int slot, double t, double d, double direction)
{
  ApproachSample& last = m_latest[slot];
  if (last.time != 0.0 && (t - last.time) * direction <= 0.0) {
    const double back = (last.time - t) * direction;
    if (back < 6.0 * std::fabs(m_dStep))
      return false;
    ResetSlot(slot);
  }
  if (d < m_closest[slot].distance) {
    m_closest[slot].time = t;
    m_closest[slot].distance = d;
  }
  ApproachSample& before = m_previous[slot];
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
  if (!m_pTrack || !(m_dTrackStep > 0.0))
    return -1;
  // The bodies of one evaluation share its time: the row is worked out once.
  if (t != m_dRowTime || m_dRowTime == 0.0) {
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
  samples[slot] = d;
  UpdateSlots(t, 1u << slot, samples);
}

// Keeping a sample costs a few stores per slot; working it out, tens of
// instructions per slot.
void CloseApproachRecord::UpdateSlots(double t, unsigned slots, const double* d)
{
  slots &= (1u << kApproachSlots) - 1;
  if (slots == 0)
    return;
  if (!m_pKept && !m_bKeepingRefused) {
    m_keptBuffer = LargeBuffer(m_nKeptCapacity * sizeof(double));
    m_pKept = static_cast<double*>(m_keptBuffer.Data());
    m_bKeepingRefused = !m_pKept;
  }
  if (m_pKept && m_nKeptCapacity - m_nKept < kMaxSampleValues)
    MakeRoom(kMaxSampleValues);
  // Without the buffer the sample is written as it would be kept and worked out at once.
  double alone[kMaxSampleValues];
  double* const sample = m_pKept ? m_pKept + m_nKept : alone;
  double* out = sample;
  *out++ = static_cast<double>(slots);
  *out++ = t;
  if ((slots & (slots + 1)) == 0) {  // slots 0..n-1, as the nominal orbit feeds them: one block
    // Counted and copied without a library call or a string move: this runs
    // at every step of the nominal orbit, and the two took most of its time.
    const int n = std::countr_zero(slots + 1u);
    int i = 0;
    if (n >= 10) {
      std::memcpy(out, d, sizeof(double) * 10);
      i = 10;
    }
    for (; i < n; ++i)
      out[i] = d[i];
    out += n;
  } else {
    for (unsigned rest = slots; rest != 0; rest &= rest - 1)
      *out++ = d[std::countr_zero(rest)];
  }
  if (!m_pKept)
    WorkOut(t, slots, sample + 2);
  else
    m_nKept += static_cast<size_t>(out - sample);
}

void CloseApproachRecord::MakeRoom(size_t values)
{
  if (m_nKeptCapacity < m_nKeptBound) {
    LargeBuffer whole(m_nKeptBound * sizeof(double));
    if (whole.Data()) {
      std::memcpy(whole.Data(), m_pKept, m_nKept * sizeof(double));
      m_keptBuffer = std::move(whole);
      m_pKept = static_cast<double*>(m_keptBuffer.Data());
      m_nKeptCapacity = m_nKeptBound;
    }
  }
  if (m_nKeptCapacity - m_nKept < values)
    WorkOutKept();
}

void CloseApproachRecord::BeginLeg(double h)
{
  if (m_pKept && m_nKeptCapacity - m_nKept < 2)
    MakeRoom(2);
  if (!m_pKept || m_nKeptCapacity - m_nKept < 2) {
    WorkOutKept();
    StartLeg(h);
    return;
  }
  m_pKept[m_nKept++] = kLegMark;
  m_pKept[m_nKept++] = h;
}

void CloseApproachRecord::StartLeg(double h)
{
  m_dStep = h;
  for (int i = 0; i < kApproachSlots; ++i) {
    m_latest[i] = kEmpty;
    m_previous[i] = kEmpty;
  }
}

// The kept samples in their order, then none kept.
void CloseApproachRecord::WorkOutKept()
{
  const double* in = m_pKept;
  const double* const end = in + m_nKept;
  while (in < end) {
    if (in[0] == kLegMark) {
      StartLeg(in[1]);
      in += 2;
      continue;
    }
    const unsigned slots = static_cast<unsigned>(in[0]);
    WorkOut(in[1], slots, in + 2);
    in += 2 + std::popcount(slots);
  }
  m_nKept = 0;
}

// One sample: d holds the distances of the slots set in slots, in increasing order.
void CloseApproachRecord::WorkOut(double t, unsigned slots, const double* d)
{
  const double direction = m_dStep >= 0.0 ? 1.0 : -1.0;
  int row = -2;  // not worked out yet: only once a slot takes the sample
  for (; slots != 0; slots &= slots - 1, ++d) {
    const int slot = std::countr_zero(slots);
    if (!TakeSample(slot, t, *d, direction))
      continue;
    if (row == -2)
      row = TrackRow(t);
    if (row >= 0) {
      ApproachSample& cell = m_pTrack[row][slot];
      cell.time = t;
      cell.distance = *d;
    }
  }
}

