// The large buffers that the planets' row table cuts its blocks from and the
// approach record keeps its samples and track in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/large_buffer.h"

namespace {

// Whole 2 MB regions on 2 MB boundaries (the row table cuts eight blocks
// from one and relies on that size), whole pages up to 256 kB (a huge page
// is cleared whole at its first touch, and a short arc needs kilobytes),
// zero-filled, every byte writable, and a move hands the region over whole.
TEST(LargeBuffer, WholeAlignedRegionsOfZerosThatMoveWhole)
{
  const std::size_t twoMb = std::size_t{2} << 20, page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    std::size_t asked, expected, alignment;
  };
  const std::size_t plain = LargeBuffer::kPlainBytes;
  for (const Case& c : {Case{1, page, page}, Case{page + 1, 2 * page, page}, Case{plain, plain, page},
                        Case{plain + 1, twoMb, twoMb}, Case{twoMb, twoMb, twoMb}, Case{twoMb + 1, 2 * twoMb, twoMb},
                        Case{5 * twoMb - 7, 5 * twoMb, twoMb}}) {
    SCOPED_TRACE(c.asked);
    LargeBuffer buffer(c.asked);
    ASSERT_NE(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), c.expected);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % c.alignment, 0u);
    auto* bytes = static_cast<unsigned char*>(buffer.Data());
    for (std::size_t i = 0; i < buffer.Size(); i += 4096)
      EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[buffer.Size() - 1], 0);
    std::memset(bytes, 0x5a, buffer.Size());

    LargeBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(moved.Data(), bytes);
    EXPECT_EQ(moved.Size(), c.expected);
    LargeBuffer assigned(twoMb);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Data(), bytes);
    EXPECT_EQ(static_cast<unsigned char*>(assigned.Data())[assigned.Size() - 1], 0x5a);
  }
  EXPECT_EQ(LargeBuffer(0).Data(), nullptr);
}

}  // namespace
