// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two versions: the line diff (shortest, lined up, bounded),
// the first differing byte and the hex rows around it, the per-pixel
// difference of two pictures, and how two textures' headers differ.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Dds.h"
#include "TextureDecode.h"
#include "VersionDiff.h"

namespace {

// The rows in a short form: "=a" same, "~a>b" changed, "-a" removed, "+b"
// added, joined by spaces.
std::string Render(const std::vector<std::string_view>& L, const std::vector<std::string_view>& R,
                   const TLineDiff& Diff) {
    std::string out;
    for (const TDiffRow& row : Diff.Rows) {
        if (!out.empty()) out += ' ';
        const auto left = [&] { return std::string(L.at(static_cast<std::size_t>(row.Left))); };
        const auto right = [&] { return std::string(R.at(static_cast<std::size_t>(row.Right))); };
        switch (row.Change) {
        case TLineChange::Same: out += '=' + left(); break;
        case TLineChange::Changed: out += '~' + left() + '>' + right(); break;
        case TLineChange::Removed: out += '-' + left(); break;
        case TLineChange::Added: out += '+' + right(); break;
        }
    }
    return out;
}

// Every line of both sides appears once, in order, and Same rows agree.
void ExpectLinesUp(const std::vector<std::string_view>& L, const std::vector<std::string_view>& R,
                   const TLineDiff& Diff) {
    std::int64_t nextLeft = 0, nextRight = 0;
    for (const TDiffRow& row : Diff.Rows) {
        if (row.Left >= 0) {
            EXPECT_EQ(row.Left, nextLeft++);
        }
        if (row.Right >= 0) {
            EXPECT_EQ(row.Right, nextRight++);
        }
        EXPECT_EQ(row.Left < 0, row.Change == TLineChange::Added);
        EXPECT_EQ(row.Right < 0, row.Change == TLineChange::Removed);
        if (row.Change == TLineChange::Same) {
            EXPECT_EQ(L[static_cast<std::size_t>(row.Left)], R[static_cast<std::size_t>(row.Right)]);
        }
    }
    EXPECT_EQ(nextLeft, static_cast<std::int64_t>(L.size()));
    EXPECT_EQ(nextRight, static_cast<std::int64_t>(R.size()));
}

// Lines removed plus lines added by the shortest edit: |L| + |R| − 2 LCS.
std::size_t ShortestEditCount(const std::vector<std::string_view>& L,
                              const std::vector<std::string_view>& R) {
    std::vector<std::vector<std::size_t>> lcs(L.size() + 1, std::vector<std::size_t>(R.size() + 1));
    for (std::size_t i = L.size(); i-- > 0;)
        for (std::size_t j = R.size(); j-- > 0;)
            lcs[i][j] = L[i] == R[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    return L.size() + R.size() - 2 * lcs[0][0];
}

} // namespace

TEST(VersionDiff, SplitLines) {
    EXPECT_EQ(SplitLines(""), std::vector<std::string_view>{});
    EXPECT_EQ(SplitLines("a"), (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(SplitLines("a\n"), (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(SplitLines("a\r\nb\r\n\r\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
    EXPECT_EQ(SplitLines("\n\n"), (std::vector<std::string_view>{"", ""}));
}

TEST(VersionDiff, LineDiffCases) {
    struct Case {
        const char* left;
        const char* right;
        const char* rows;
        const char* summary;
    };
    const Case cases[] = {
        {"a\nb\nc\n", "a\nb\nc", "=a =b =c", "The texts are the same"},
        {"a\r\nb\r\n", "a\nb\n", "=a =b", "The texts are the same"},
        {"", "x\ny\n", "+x +y", "2 lines added"},
        {"x\ny\n", "", "-x -y", "2 lines removed"},
        {"a\nb\nc\n", "a\nx\nb\nc\n", "=a +x =b =c", "1 line added"},
        {"a\nb\nc\n", "a\nc\n", "=a -b =c", "1 line removed"},
        {"a\nb\nc\n", "a\nB\nc\n", "=a ~b>B =c", "1 line changed"},
        // A run of removed and added lines pairs up; what is left over stays.
        {"a\nb\nc\nd\n", "a\nX\nd\n", "=a ~b>X -c =d", "1 line changed, 1 removed"},
        {"a\nd\n", "a\nX\nY\nd\n", "=a +X +Y =d", "2 lines added"},
        {"a\nb\nd\n", "a\nX\nY\nd\n", "=a ~b>X +Y =d", "1 line changed, 1 added"},
        // Repeated lines: the shortest diff keeps as many as it can.
        {"x\na\nx\na\n", "a\nx\na\nx\n", "-x =a =x =a +x", "1 line removed, 1 added"},
        {"[General]\nfoo=1\nbar=2\n", "[General]\nfoo=3\nbar=2\nbaz=4\n",
         "=[General] ~foo=1>foo=3 =bar=2 +baz=4", "1 line changed, 1 added"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " | " + c.right);
        const auto l = SplitLines(c.left), r = SplitLines(c.right);
        const TLineDiff diff = DiffLines(l, r);
        EXPECT_EQ(Render(l, r, diff), c.rows);
        EXPECT_EQ(DescribeLineDiff(diff), c.summary);
        EXPECT_FALSE(diff.Approximate);
        ExpectLinesUp(l, r, diff);
    }
}

// Random texts over a small alphabet of lines: the diff is always a
// shortest one and lines both sides up.
TEST(VersionDiff, LineDiffIsShortest) {
    std::mt19937 random(19);
    const std::vector<std::string> alphabet = {"a", "b", "c", "d"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string_view> l, r;
        const int nl = static_cast<int>(random() % 12), nr = static_cast<int>(random() % 12);
        for (int i = 0; i < nl; ++i)
            l.push_back(alphabet[random() % alphabet.size()]);
        for (int i = 0; i < nr; ++i)
            r.push_back(alphabet[random() % alphabet.size()]);
        const TLineDiff diff = DiffLines(l, r);
        SCOPED_TRACE(Render(l, r, diff));
        ExpectLinesUp(l, r, diff);
        EXPECT_EQ(2 * diff.Changed + diff.Removed + diff.Added, ShortestEditCount(l, r));
    }
}

// More differences than the diff lines up: the common start and end stay,
// the middle shows as changed, and every line still appears once.
TEST(VersionDiff, TooManyDifferencesStayBounded) {
    std::vector<std::string> leftLines, rightLines;
    leftLines.push_back("head");
    rightLines.push_back("head");
    for (int i = 0; i < 300; ++i) {
        leftLines.push_back("left " + std::to_string(i));
        rightLines.push_back("right " + std::to_string(i));
    }
    rightLines.push_back("extra");
    leftLines.push_back("tail");
    rightLines.push_back("tail");
    const std::vector<std::string_view> l(leftLines.begin(), leftLines.end());
    const std::vector<std::string_view> r(rightLines.begin(), rightLines.end());
    const TLineDiff diff = DiffLines(l, r, 100);
    EXPECT_TRUE(diff.Approximate);
    ExpectLinesUp(l, r, diff);
    EXPECT_EQ(diff.Rows.front().Change, TLineChange::Same);
    EXPECT_EQ(diff.Rows.back().Change, TLineChange::Same);
    EXPECT_EQ(diff.Changed, 300u);
    EXPECT_EQ(diff.Added, 1u);
    EXPECT_EQ(DescribeLineDiff(diff),
              "300 lines changed, 1 added (too many differences to line up: the middle shows as changed)");

    // The same texts with room enough line up exactly.
    const TLineDiff exact = DiffLines(l, r);
    EXPECT_FALSE(exact.Approximate);
    EXPECT_EQ(exact.Changed, 300u);
    EXPECT_EQ(exact.Added, 1u);
}

TEST(VersionDiff, FirstDifference) {
    std::vector<std::uint8_t> base(10000);
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = static_cast<std::uint8_t>(i * 7);
    const auto changedAt = [&](std::size_t at) {
        std::vector<std::uint8_t> copy = base;
        copy[at] ^= 0x40;
        return copy;
    };
    const std::vector<std::uint8_t> prefix(base.begin(), base.begin() + 4097);
    const std::vector<std::uint8_t> empty;
    struct Case {
        std::vector<std::uint8_t> left, right;
        std::optional<std::uint64_t> first;
        std::string text;
    };
    const Case cases[] = {
        {base, base, std::nullopt, "The versions are identical (10,000 bytes)."},
        {empty, empty, std::nullopt, "The versions are identical (0 bytes)."},
        {base, changedAt(0), 0, "The versions first differ at byte 0 (0x0)."},
        // Past the first block compared at once, and in the last byte.
        {base, changedAt(4660), 4660, "The versions first differ at byte 4,660 (0x1234)."},
        {changedAt(9999), base, 9999, "The versions first differ at byte 9,999 (0x270F)."},
        {prefix, base, 4097, "The first 4,097 bytes are the same; the right version has 5,903 more."},
        {base, prefix, 4097, "The first 4,097 bytes are the same; the left version has 5,903 more."},
        {empty, prefix, 0, "One version is empty; the right version has 4,097 more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::uint64_t> first = FirstDifference(c.left, c.right);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(DescribeFirstDifference(c.left.size(), c.right.size(), first), c.text);
    }
    std::vector<std::uint8_t> longer = changedAt(20);
    longer.push_back(1);
    EXPECT_EQ(DescribeFirstDifference(base.size(), longer.size(), FirstDifference(base, longer)),
              "The versions first differ at byte 20 (0x14); their sizes are 10,000 and 10,001 bytes.");
}

TEST(VersionDiff, HexAroundMarksTheByte) {
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
    // Byte 0x29 = 41: row 2, column 9 (after the wider gap).
    const std::string text = HexAround(bytes, 41, 1, 1);
    const std::string expected =
        "  00000010  51 52 53 54 55 56 57 58  59 5A 41 42 43 44 45 46  QRSTUVWXYZABCDEF\n"
        "> 00000020  47 48 49 4A 4B 4C 4D 4E  4F 50 51 52 53 54 55 56  GHIJKLMNOPQRSTUV\n" +
        std::string(40, ' ') + "^^\n"
        "  00000030  57 58 59 5A 41 42 43 44  45 46 47 48 49 4A 4B 4C  WXYZABCDEFGHIJKL\n";
    EXPECT_EQ(text, expected);
    // The carets stand under the byte that differs.
    const std::size_t marked = text.find("> ");
    const std::size_t carets = text.find("^^");
    const std::size_t caretLine = text.rfind('\n', carets) + 1;
    EXPECT_EQ(text.substr(marked + (carets - caretLine), 2), "50");

    // At the start no rows before; past the end of the shorter side only
    // what it has, the marker on the row after its last.
    EXPECT_EQ(HexAround(bytes, 0, 4, 0).substr(0, 12), "> 00000000  ");
    const std::string end = HexAround(bytes, 100, 1, 4);
    EXPECT_NE(end.find("  00000050  "), std::string::npos);
    EXPECT_EQ(end.find("00000070"), std::string::npos);
    const std::string shortRow = HexAround(bytes, 97, 0, 0);
    EXPECT_EQ(shortRow.substr(0, 12), "> 00000060  ");
    // The ASCII of a short row lines up with that of full rows.
    EXPECT_EQ(shortRow.find("STUV"), expected.find("QRST"));
}

TEST(VersionDiff, PixelDifference8Bit) {
    DecodedImage a, b;
    a.width = b.width = 2;
    a.height = b.height = 1;
    a.pixels = {10, 20, 30, 255, /**/ 0, 0, 0, 255};
    b.pixels = {10, 20, 30, 255, /**/ 3, 0, 1, 128};
    TPixelDifference d;
    ASSERT_EQ(PixelDifference(a, false, b, false, 16, {true, true, true, true}, d), "");
    EXPECT_EQ(d.Pixels, 2u);
    EXPECT_EQ(d.DifferentPixels, 1u);
    EXPECT_EQ(DescribePixelDifference(d),
              "1 of 2 pixels differ (50.0%); the largest difference: R 3, G 0, B 1, A 127 (of 255)");
    // The same pixel: black, opaque. The other: every colour channel at
    // least the alpha difference (saturated by the amplification).
    EXPECT_EQ((std::vector<std::uint8_t>(d.Image.pixels.begin(), d.Image.pixels.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ((std::vector<std::uint8_t>(d.Image.pixels.begin() + 4, d.Image.pixels.end())),
              (std::vector<std::uint8_t>{255, 255, 255, 255}));

    // Colours only: 3 × 16 = 48, 0, 1 × 16 = 16.
    ASSERT_EQ(PixelDifference(a, false, b, false, 16, {true, true, true, false}, d), "");
    EXPECT_EQ((std::vector<std::uint8_t>(d.Image.pixels.begin() + 4, d.Image.pixels.end())),
              (std::vector<std::uint8_t>{48, 0, 16, 255}));
    // Red alone as grey, unamplified.
    ASSERT_EQ(PixelDifference(a, false, b, false, 1, {true, false, false, false}, d), "");
    EXPECT_EQ((std::vector<std::uint8_t>(d.Image.pixels.begin() + 4, d.Image.pixels.end())),
              (std::vector<std::uint8_t>{3, 3, 3, 255}));
    // The counts do not depend on the channels shown.
    EXPECT_EQ(d.DifferentPixels, 1u);

    ASSERT_EQ(PixelDifference(a, false, a, false, 16, {true, true, true, true}, d), "");
    EXPECT_EQ(DescribePixelDifference(d), "No pixel differs");

    DecodedImage wide = a;
    wide.width = 1;
    wide.height = 2;
    EXPECT_EQ(PixelDifference(a, false, wide, false, 1, {true, true, true, true}, d),
              "The pictures' sizes differ (2 × 1 and 1 × 2)");
    DecodedImage cut = a;
    cut.pixels.resize(4);
    EXPECT_EQ(PixelDifference(a, false, cut, false, 1, {true, true, true, true}, d),
              "A picture is incomplete");
}

// Float pictures: a signed one is taken as it shows (-1..1 as 0..1), and
// an 8-bit one against a float one compares in 0..1.
TEST(VersionDiff, PixelDifferenceFloat) {
    DecodedImage f, s, e;
    f.width = s.width = e.width = 1;
    f.height = s.height = e.height = 1;
    f.type = s.type = PixelType::Rgba32f;
    const float fv[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const float sv[4] = {0.0f, -0.5f, 1.0f, 1.0f}; // shows as 0.5, 0.25, 1
    f.pixels.resize(16);
    s.pixels.resize(16);
    std::memcpy(f.pixels.data(), fv, 16);
    std::memcpy(s.pixels.data(), sv, 16);
    e.pixels = {128, 64, 255, 255};
    TPixelDifference d;
    ASSERT_EQ(PixelDifference(f, false, s, true, 1, {true, true, true, true}, d), "");
    EXPECT_EQ(d.DifferentPixels, 0u);
    EXPECT_FALSE(d.EightBit);
    ASSERT_EQ(PixelDifference(f, false, e, false, 100, {true, false, false, false}, d), "");
    EXPECT_EQ(d.DifferentPixels, 1u);
    EXPECT_NEAR(d.Largest[0], 0.5f / 255, 1e-6);
    EXPECT_EQ(d.Image.pixels[0], 50); // 0.5/255 × 100 × 255
    EXPECT_EQ(DescribePixelDifference(d),
              "1 of 1 pixel differs (100.0%); the largest difference: R 0.002, G 0.001, B 0.000, A 0.000");
}

// A mip compared a band of rows at a time counts what the whole mips
// compared at once count, whatever the band's size (down to four rows, and
// a last band shorter than the others), in an 8-bit and a block format;
// mips of different sizes give the message the whole ones do.
TEST(VersionDiff, MipDifferenceInBands) {
    struct TCase {
        std::uint8_t format;
        std::uint16_t side;
    };
    std::mt19937 random(7);
    const TCase cases[] = {{28, 50}, {71, 64}, {71, 30}};
    int compared = 0;
    for (const TCase& c : cases) {
        TextureInfo info;
        info.width = info.height = c.side;
        info.mips = 2;
        info.dxgiFormat = c.format;
        std::vector<std::uint8_t> head(kDdsMaxHeaderSize);
        head.resize(BuildDdsHeader(info, head.data()));
        DdsTexture t;
        ASSERT_EQ(ParseDds(head, head.size() + (std::uint64_t{1} << 20), t), "");
        std::vector<std::uint8_t> left = head;
        left.resize(t.dataOffset + t.dataSize);
        for (std::size_t i = head.size(); i < left.size(); ++i)
            left[i] = static_cast<std::uint8_t>(random());
        // The right one: a few bytes of the largest mip changed.
        std::vector<std::uint8_t> right = left;
        for (const std::size_t at : {std::size_t{3}, t.MipBytes(0) / 2, t.MipBytes(0) - 1})
            right[t.dataOffset + at] ^= 0x5A;
        ASSERT_EQ(ParseDds(left, t), "");
        DecodedImage a, b;
        ASSERT_EQ(DecodeSurface(t, left, 0, 0, a), "");
        ASSERT_EQ(DecodeSurface(t, right, 0, 0, b), "");
        TPixelDifference whole;
        ASSERT_EQ(PixelDifference(a, false, b, false, 1, {true, true, true, true}, whole), "");
        ASSERT_GT(whole.DifferentPixels, 0u);
        for (const std::uint64_t band : {std::uint64_t{1}, std::uint64_t{c.side} * 4 * 7, std::uint64_t{1} << 20}) {
            TPixelDifference banded;
            ASSERT_EQ(MipDifference({&t, left, 0}, {&t, right, 0}, banded, band), "");
            EXPECT_EQ(banded.Pixels, whole.Pixels) << c.side << " " << band;
            EXPECT_EQ(banded.DifferentPixels, whole.DifferentPixels) << c.side << " " << band;
            EXPECT_EQ(banded.Largest, whole.Largest) << c.side << " " << band;
            EXPECT_TRUE(banded.EightBit);
            EXPECT_TRUE(banded.Image.pixels.empty());
        }
        TPixelDifference none;
        EXPECT_EQ(MipDifference({&t, left, 1}, {&t, right, 1}, none), "");
        EXPECT_EQ(none.DifferentPixels, 0u);
        EXPECT_EQ(none.Pixels, std::uint64_t{t.MipWidth(1)} * t.MipHeight(1));
        EXPECT_EQ(MipDifference({&t, left, 0}, {&t, right, 1}, none),
                  "The pictures' sizes differ (" + std::to_string(c.side) + " × " + std::to_string(c.side) +
                      " and " + std::to_string(c.side / 2) + " × " + std::to_string(c.side / 2) + ")");
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(std::size(cases)));
}

TEST(VersionDiff, TextureDifferencesAndMatchingMips) {
    DdsTexture a;
    a.width = a.height = 2048;
    a.mips = 12;
    a.formatName = "BC7_UNORM_SRGB";
    a.dataSize = 5592416;
    DdsTexture b = a;
    EXPECT_TRUE(TextureDifferences(a, b).empty());
    b.width = 1024;
    b.height = 512;
    b.mips = 11;
    b.faces = 6;
    b.formatName = "BC1_UNORM";
    b.dataSize = 1398128;
    EXPECT_EQ(TextureDifferences(a, b),
              (std::vector<std::string>{"Format: BC7_UNORM_SRGB ≠ BC1_UNORM", "Size: 2048 × 2048 ≠ 1024 × 512",
                                        "Mips: 12 ≠ 11", "Cube map: no ≠ yes",
                                        "Data size: 5.3 MB ≠ 1.3 MB"}));

    // The mip of the same size, else the largest not larger, else the last.
    DdsTexture c;
    c.width = c.height = 1024;
    c.mips = 3; // 1024, 512, 256
    EXPECT_EQ(MatchingMip(c, 1024, 1024), 0u);
    EXPECT_EQ(MatchingMip(c, 512, 512), 1u);
    EXPECT_EQ(MatchingMip(c, 2048, 2048), 0u);
    EXPECT_EQ(MatchingMip(c, 600, 300), 2u);
    EXPECT_EQ(MatchingMip(c, 16, 16), 2u);
}
