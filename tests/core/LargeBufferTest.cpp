// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LargeAllocator.h"

// Growing keeps every byte, whether the block comes from new, is mapped for
// the first time, is remapped to a longer mapping or fits the one it has.
TEST(LargeBuffer, GrowingKeepsWhatItHolds) {
    const std::vector<std::size_t> sizes = {
        1000,                // from new
        (1 << 20) + 7,       // mapped: copied over from the small block
        (3 << 20) + 1,       // a longer mapping
        (4 << 20) - 1,       // still the same mapping
        (40 << 20) + 4097,   // far longer: the mapping may move
    };
    LargeBuffer buf(100);
    std::size_t filled = 0;
    for (std::size_t size : sizes) {
        buf.Grow(size);
        ASSERT_EQ(buf.size(), size);
        for (std::size_t i = filled; i < size; ++i) buf.data()[i] = static_cast<std::uint8_t>(i * 31 + 7);
        filled = size;
        for (std::size_t i = 0; i < filled; i += 4093)
            ASSERT_EQ(buf.data()[i], static_cast<std::uint8_t>(i * 31 + 7)) << "at " << i << " of " << size;
        ASSERT_EQ(buf.data()[filled - 1], static_cast<std::uint8_t>((filled - 1) * 31 + 7));
    }
    buf.Grow(10); // never shrinks
    EXPECT_EQ(buf.size(), sizes.back());
}
