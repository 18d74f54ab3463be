// SPDX-License-Identifier: GPL-3.0-or-later
// The hex view's rows: offsets, the gap after eight bytes, ASCII, the last
// short row and the 64 KiB limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HexView.h"

namespace {

// Twenty bytes make one full row and one of four. The last two values, 265 and 278, wrap to 09 and
// 16 when cast to a byte.
TEST(HexView, Rows) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < 20; ++i) b.push_back(static_cast<std::uint8_t>(i * 13 + 0x1F));
    ASSERT_EQ(HexRowCount(b.size()), 2u);
    THexRow r = HexRowAt(b, 0);
    EXPECT_EQ(r.Offset, "00000000");
    EXPECT_EQ(r.Hex, "1F 2C 39 46 53 60 6D 7A  87 94 A1 AE BB C8 D5 E2");
    EXPECT_EQ(r.Ascii, ".,9FS`mz........");
    r = HexRowAt(b, 1);
    EXPECT_EQ(r.Offset, "00000010");
    EXPECT_EQ(r.Hex, "EF FC 09 16");
    EXPECT_EQ(r.Ascii, "....");
    // A row past the end comes back empty instead of failing.
    EXPECT_EQ(HexRowAt(b, 2).Hex, "");

    // A full hex column is 48 characters wide and the last row fills 11, so 37 spaces keep its
    // ASCII in line.
    EXPECT_EQ(HexDump(b),
              "00000000  1F 2C 39 46 53 60 6D 7A  87 94 A1 AE BB C8 D5 E2  .,9FS`mz........\n"
              "00000010  EF FC 09 16" +
                  std::string(37, ' ') + "  ....\n");
}

TEST(HexView, FirstSixtyFourKilobytes) {
    EXPECT_EQ(HexRowCount(0), 0u);
    EXPECT_EQ(HexRowCount(17), 2u);
    EXPECT_EQ(HexRowCount(kHexPreviewLimit), 4096u);
    // Sizes are 64-bit, and the count stops at 65536 / 16 = 4096 rows.
    EXPECT_EQ(HexRowCount(std::uint64_t{1} << 40), 4096u);
    std::vector<std::uint8_t> b(kHexPreviewLimit + 100, 'A');
    EXPECT_EQ(HexRowAt(b, 4095).Offset, "0000FFF0");
    EXPECT_EQ(HexRowAt(b, 4096).Offset, "");
    EXPECT_EQ(HexNote(kHexPreviewLimit), "");
    EXPECT_EQ(HexNote(5557452), "Only the first 64 KB of 5.3 MB are shown.");
    const std::string dump = HexDump(b);
    // 4096 rows and the closing note, each ending its own line.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4097);
    EXPECT_NE(dump.find("Only the first 64 KB of 64.1 KB are shown.\n"), std::string::npos);
}

} // namespace
