#pragma once
// Buffers of megabytes that a calculation fills as it goes (the planets'
// rows an improvement keeps, the samples of its approach record): taken from
// the system in whole regions aligned to 2 MB, and the kernel is asked for
// huge pages there, so that their first touch costs a fault per 2 MB
// instead of one per 4 kB page. The faults of such buffers were some 9,000
// a run of 1862 Apollo with "自動", in the kernel about a tenth of its time.
// Where the system gives no huge pages the buffer is plain memory. A buffer
// of at most kPlainBytes is plain pages, rounded to the page size only. It
// comes filled with zeros.
#include <cstddef>

class LargeBuffer {
public:
  static constexpr std::size_t kAlignment = std::size_t{2} << 20;
  static constexpr std::size_t kPlainBytes = std::size_t{256} << 10;

  LargeBuffer() = default;
  // bytes rounded up to whole 2 MB (up to kPlainBytes: to whole pages);
  // empty (Data() null) when refused.
  explicit LargeBuffer(std::size_t bytes);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};
