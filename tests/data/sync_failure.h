#pragma once
// While an object lives, fsync in this test program fails with EIO, as on a
// disk that did not take the writes: a write-back error is told only there.
class ScopedSyncFailure {
public:
  ScopedSyncFailure();
  ~ScopedSyncFailure();
  ScopedSyncFailure(const ScopedSyncFailure&) = delete;
  ScopedSyncFailure& operator=(const ScopedSyncFailure&) = delete;
};
