#include "engine/nominal_feed.h"

#include <atomic>

#include "data/observation_record.h"
#include "engine/integration_drivers.h"
#include "engine/orbit_engine.h"
#include "engine/parallel_integration.h"
#include "platform/threads.h"

namespace {

constexpr int kPublishEvery = 16;  // records between two publications of the written count

int Load(int& word)
{
  return std::atomic_ref<int>(word).load(std::memory_order_acquire);
}

void Store(int& word, int value)
{
  std::atomic_ref<int>(word).store(value, std::memory_order_release);
}

bool Aborted(NominalFeed* feed)
{
  return Load(feed->m_pRing->m_nAbort) != 0;
}

// The next free slot, waiting while the helper is a whole queue behind;
// null when the run was aborted meanwhile (the record is not needed then).
NominalFeedItem* NextItem(NominalFeed* feed)
{
  const int n = feed->m_nWritten;
  // The helper's count is read only when the queue may be full: its cache
  // line goes back and forth between the two threads at each read.
  if (n - feed->m_nTakenSeen < kNominalFeedItems)
    return &feed->m_pItems[n % kNominalFeedItems];
  for (int spin = 0; n - (feed->m_nTakenSeen = Load(feed->m_nTaken)) >= kNominalFeedItems;) {
    Store(feed->m_nPublished, n);
    if (Aborted(feed))
      return nullptr;
    HoldBack(spin);
  }
  return &feed->m_pItems[n % kNominalFeedItems];
}

void Written(NominalFeed* feed)
{
  feed->m_nWritten += 1;
  if (feed->m_nWritten % kPublishEvery == 0)
    Store(feed->m_nPublished, feed->m_nWritten);
}

// One observation, as the serial loop does it; false when the light time does not settle.
bool Apply(const NominalFeed* feed, const NominalFeedItem& item)
{
  double positions[kWindowPoints][3][kMaxBodies] = {};
  for (int n = 0; n < 6; ++n)
    for (int c = 0; c < 3; ++c)
      positions[3 + n][c][0] = item.m_dWindow[n][c];
  ObservationRecord* obs = &feed->m_pObs[item.m_nObs];
  return InterpolateObservation(item.m_dTime, 0, 1, item.m_dStep, obs, nullptr, positions) == 0;
}

} // namespace

void FeedObservation(NominalFeed* feed, int i, double tMid, double h,
                     const double positions[kWindowPoints][3][kMaxBodies])
{
  NominalFeedItem* item = NextItem(feed);
  if (!item)
    return;
  item->m_nObs = i;
  item->m_dTime = tMid;
  item->m_dStep = h;
  for (int n = 0; n < 6; ++n)
    for (int c = 0; c < 3; ++c)
      item->m_dWindow[n][c] = positions[3 + n][c][0];
  Written(feed);
}

void CloseNominalFeed(NominalFeed* feed)
{
  Store(feed->m_nPublished, feed->m_nWritten);
  Store(feed->m_bClosed, 1);
}

int NominalFeedThread(NominalFeed* feed)
{
  int taken = 0;
  for (int spin = 0; !Aborted(feed);) {
    // The closed flag before the count: a count read after it holds every record.
    const bool closed = Load(feed->m_bClosed) != 0;
    const int published = Load(feed->m_nPublished);
    if (taken == published) {
      if (closed)
        break;
      HoldBack(spin);
      continue;
    }
    spin = 0;
    for (; taken < published; ++taken)
      if (!Apply(feed, feed->m_pItems[taken % kNominalFeedItems])) {
        AbortPerturberRing(feed->m_pRing, kEngineFailed);
        return 0;
      }
    Store(feed->m_nTaken, taken);
  }
  return 0;
}
