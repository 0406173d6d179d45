#pragma once
// Close approaches of the integrated object to the fifteen perturbing bodies:
// slots 0-9 in BodyIndex order, 10-14 the members of the run's perturber set.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/large_buffer.h"

inline constexpr int kApproachSlots = 15;
inline constexpr int kApproachMinima = 1000;
inline constexpr double kNoApproachDistance = 99999999.9;  // AU: no sample

struct ApproachSample {
  double time;      // Julian day (TT); 0 = no sample
  double distance;  // AU; kNoApproachDistance = none
  double aux;       // track rows: the graph's drawn x position (-1 = not drawn); else carried along
};

using ApproachTrackRow = ApproachSample[kApproachSlots];

// Called with a record's track when the record lets go of it (prepared
// again, or gone): whatever shows the track must stop. Whoever hands the
// track to the approach graph sets it on the record; unset, a record lets go
// silently.
using TrackReleaseHook = void (*)(const ApproachTrackRow* track);

class CloseApproachRecord {
public:
  // keptValues bounds the samples kept unread (in doubles). The default holds
  // a whole pass of a long arc (Icarus steps 290,000 times at 1/16 day, 12
  // values a step): a bound below a pass worked most of every pass's samples
  // out only for the next call to drop them (9 % of such a run). The samples
  // go first into a buffer of firstKeptValues (plain pages), and move to
  // one of the whole bound when it fills: a short arc keeps some thousands of
  // values, and a huge page was 2 MB cleared for them.
  explicit CloseApproachRecord(size_t keptValues = kDefaultKeptValues, size_t firstKeptValues = kFirstKeptValues)
      : m_nKeptBound(std::max(keptValues, kMaxSampleValues)),
        m_nKeptCapacity(std::clamp(firstKeptValues, kMaxSampleValues, m_nKeptBound)) {}
  ~CloseApproachRecord();
  CloseApproachRecord(const CloseApproachRecord&) = delete;
  CloseApproachRecord& operator=(const CloseApproachRecord&) = delete;

  // Prepares the window, the track and the minima for a run from t0 to t1
  // with step h (days). A record prepared again keeps its buffers when they
  // are large enough and clears them. The graph lets go of the old track.
  // The samples the former preparation's runs left unread are dropped.
  CloseApproachRecord* Init(double t0, double t1, double h);
  // Whatever shows this record's track stops (the release hook), as when the record goes.
  void LeaveGraph();
  // What LeaveGraph calls from now on; set when the track is handed to a display.
  void SetReleaseHook(TrackReleaseHook hook) { m_release = hook; }
  // The track as this preparation's runs made it, for the approach graph:
  // the rows they did not reach are cleared now.
  ApproachTrackRow* ShownTrack();
  // Empties closest, latest, previous and the minima (not the track).
  void Reset();
  // The run turns to a leg with step h: latest and previous are emptied, and
  // the samples that follow are taken in h's direction.
  void BeginLeg(double h);
  // One sample of the distance d (AU) from body slot at time t (TT).
  void Update(int slot, double t, double d);
  // One evaluation's samples at time t (TT): d[slot] (AU) for every slot
  // whose bit is set in slots, as Update slot by slot in increasing order.
  // The samples are kept and worked out in their order when the record is
  // read: an improvement prepares its record at every call and only the
  // last call's is read.
  void UpdateSlots(double t, unsigned slots, const double* d);

  // The readers: each works out the kept samples first.
  const ApproachSample& Closest(int slot) const { return WorkedOut().m_closest[slot]; }
  const ApproachSample& Latest(int slot) const { return WorkedOut().m_latest[slot]; }
  const ApproachSample& Previous(int slot) const { return WorkedOut().m_previous[slot]; }
  // kApproachMinima entries by increasing distance; nullptr without a buffer.
  const ApproachSample* Minima(int slot) const
  {
    return WorkedOut().m_pMinima ? m_pMinima + slot * kApproachMinima : nullptr;
  }
  int TrackRows() const { return m_nTrackRows; }
  double TrackStep() const { return m_dTrackStep; }      // days
  double WindowStart() const { return m_dWindowStart; }  // JD TT
  double WindowEnd() const { return m_dWindowEnd; }      // JD TT
  double Step() const { return WorkedOut().m_dStep; }    // the leg's step h; its sign is the direction

  static constexpr size_t kDefaultKeptValues = size_t{1} << 22;  // 32 MB
  static constexpr size_t kFirstKeptValues = LargeBuffer::kPlainBytes / sizeof(double);
  static constexpr size_t kMaxSampleValues = 2 + kApproachSlots;   // the largest sample kept

private:
  ApproachSample m_closest[kApproachSlots];
  ApproachSample m_latest[kApproachSlots];
  ApproachSample m_previous[kApproachSlots];
  ApproachSample* m_pMinima = nullptr;    // kApproachSlots x kApproachMinima
  TrackReleaseHook m_release = nullptr;    // told when the track goes (null: nobody shows it)
  LargeBuffer m_trackBuffer;              // the track's rows (megabytes for a long arc)
  ApproachTrackRow* m_pTrack = nullptr;   // m_nTrackRows rows, in m_trackBuffer
  int m_nTrackRows = 0;
  double m_dTrackStep = 0;
  double m_dWindowStart = 0;
  double m_dWindowEnd = 0;
  double m_dStep = 0;                     // of the samples worked out so far

  void ResetSlot(int slot);
  void ClearMinima(int slot);
  void InsertMinimum(int slot, const ApproachSample& s);
  bool TakeSample(int slot, double t, double d, double direction);
  int TrackRow(double t);
  void WorkOut(double t, unsigned slots, const double* d);
  void WorkOutKept();
  void StartLeg(double h);
  // Working the kept samples out changes what the record reads as, not what
  // it is: the readers are const, and every record is made non-const (it
  // cannot be copied, its owners hold it as it was made).
  const CloseApproachRecord& WorkedOut() const
  {
    if (m_nKept != 0)
      const_cast<CloseApproachRecord*>(this)->WorkOutKept();
    return *this;
  }

  int m_nMinimaUsed[kApproachSlots] = {};  // leading entries of each slot's minima a sample reached; the rest are clear

  int m_nTrackCapacity = 0;     // rows allocated for track
  // A row is cleared when this preparation first writes it or shows the
  // track, not by Init: a long arc's track is megabytes, an improvement
  // prepares the record at every call, and its passes write the rows again.
  // A row is clean for this preparation when its stamp is m_nPreparation.
  std::unique_ptr<unsigned long long[]> m_pRowStamp;
  unsigned long long m_nPreparation = 0;
  void ClearStaleRow(int row);
  double m_dRowTime = 0;        // time of the last track row worked out (0 = none) ...
  int m_nRow = -1;              // ... and that row (-1 = outside the track)

  // The samples not worked out yet, in their order: a sample is its slot
  // mask, its time and the distances of its slots in increasing order; a
  // leg change is kLegMark and its step. The buffer stays between
  // preparations; when full, what it holds is worked out. A pass of a long
  // arc writes megabytes into it: it is a large buffer, taken in huge pages
  // where the system gives them.
  LargeBuffer m_keptBuffer;
  double* m_pKept = nullptr;    // the buffer's values, null until the first sample
  size_t m_nKept = 0;           // values in use
  bool m_bKeepingRefused = false;  // the buffer could not be had: samples are worked out as they come
  size_t m_nKeptBound;
  size_t m_nKeptCapacity;          // of the buffer in use (or the first one to take)
  // Room for a sample of `values` more: the kept ones moved to a buffer of
  // the whole bound, or else worked out.
  void MakeRoom(size_t values);
};

