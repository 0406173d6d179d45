#pragma once
// While an object lives, fsync in this test program fails with EIO, as on a
// disk that did not take the writes: a write-back error is told only there.
// With a part given, only for files whose path holds it.
#include <string>

class ScopedSyncFailure {
public:
  explicit ScopedSyncFailure(std::string part = {});
  ~ScopedSyncFailure();
  ScopedSyncFailure(const ScopedSyncFailure&) = delete;
  ScopedSyncFailure& operator=(const ScopedSyncFailure&) = delete;
};
