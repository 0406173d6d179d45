#pragma once
// In a parallel run, the nominal orbit's work that no step of the calling
// thread needs back: the light time at each observation. The calling thread
// writes each observation's window into a queue, a helper thread takes them
// in the order they were written and interpolates them as the serial loop
// does, so the residuals get the same bits. (The close-approach samples of
// every step stay on the calling thread: writing them into the queue cost
// it as much as taking them into the record.) One writer, one reader; the counts are read
// and written through std::atomic_ref, each on a cache line of its own.
#include "engine/integration_state.h"

struct ObservationRecord;
struct PerturberRing;

inline constexpr int kNominalFeedItems = 1024;  // records of the queue (record i at slot i mod 1024)

struct NominalFeedItem {
  int m_nObs;              // the observation's index
  double m_dTime;          // the window's middle point (point 5), JD TT
  double m_dStep;          // the run's step h
  double m_dWindow[6][3];  // window points 3..8 of the nominal orbit, AU
};

struct alignas(64) NominalFeed {
  NominalFeedItem* m_pItems;         // [kNominalFeedItems]
  ObservationRecord* m_pObs;         // the observations the residuals go to
  PerturberRing* m_pRing;            // a failure aborts it; its abort stops the helper
  int m_nWritten;                    // records written (the calling thread's own count)
  int m_nTakenSeen;                  // the helper's count as the calling thread last read it
  alignas(64) int m_nPublished;      // records the helper may take
  alignas(64) int m_nTaken;          // records the helper has done
  alignas(64) int m_bClosed;         // 1 once the calling thread writes no more
};

// The nominal orbit's light time at observation i from window points 3..8
// of body 0 in positions (tMid the time of point 5).
void FeedObservation(NominalFeed* feed, int i, double tMid, double h,
                     const double positions[kWindowPoints][3][kMaxBodies]);
// No more records: the helper ends once it has done the ones written.
void CloseNominalFeed(NominalFeed* feed);
// The helper: every record in order until the feed is closed and done, or
// the ring is aborted. A light time that does not settle aborts the ring
// with -1, as the serial loop ends its pass. 0.
int NominalFeedThread(NominalFeed* feed);
