#include "platform/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace {

std::size_t PageSize()
{
  static const std::size_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
  }();
  return page;
}

} // namespace

LargeBuffer::LargeBuffer(std::size_t bytes)
{
  if (bytes == 0)
    return;
  // A small buffer is plain pages, as many as asked: a huge page's first
  // touch clears all of its 2 MB, and a short arc's record or first row
  // block needs a few kilobytes of it. Above some tens of pages, their
  // faults cost more than the clearing (a fault was some 10 us here).
  if (bytes <= kPlainBytes) {
    const std::size_t size = (bytes + PageSize() - 1) / PageSize() * PageSize();
    void* raw = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
      return;
    data_ = raw;
    size_ = size;
    return;
  }
  const std::size_t size = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  // One alignment more than asked, and the ends beyond the aligned region
  // given back: mmap promises the page size only.
  void* raw = mmap(nullptr, size + kAlignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    return;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kAlignment - 1) / kAlignment * kAlignment;
  if (aligned > start)
    munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kAlignment;
  if (end > aligned + size)
    munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  data_ = reinterpret_cast<void*>(aligned);
  size_ = size;
#ifdef MADV_HUGEPAGE
  madvise(data_, size_, MADV_HUGEPAGE);  // a hint: refused, the buffer stays plain memory
#endif
}

LargeBuffer::~LargeBuffer()
{
  if (data_)
    munmap(data_, size_);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
  if (this != &other) {
    LargeBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}
