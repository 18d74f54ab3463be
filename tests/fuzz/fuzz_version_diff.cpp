// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two versions cut from the fuzzer's bytes: the first two bytes
// say where to cut, the next eight choose the textures' formats, sizes and
// how they are compared; the rest is cut in two. Both versions go through
// the line diff, the first difference and the hex rows around it, and,
// as the texels of two small DDS textures made around them, the pixel
// difference whole and a band at a time, which must agree.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Dds.h"
#include "DdsTexture.h"
#include "TextureDecode.h"
#include "TextureViews.h"
#include "VersionDiff.h"

namespace {

// Ends the process by abort, so a failed check stops the run at that input, after the message has
// gone to stderr.
void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// Replays the rows with one cursor per side: a row that has a line on a side must carry that
// side's next number, and both cursors must finish at the line counts. So no line is skipped,
// repeated or moved.
void Texts(std::string_view left, std::string_view right, std::size_t maxEdits) {
    const std::vector<std::string_view> l = SplitLines(left), r = SplitLines(right);
    const TLineDiff d = DiffLines(l, r, maxEdits);
    std::int64_t nextLeft = 0, nextRight = 0;
    std::size_t changed = 0, removed = 0, added = 0;
    for (const TDiffRow& row : d.Rows) {
        // The cursor advances inside the argument, which works because Check is a function and its
        // arguments are evaluated even when the check passes.
        if (row.Change != TLineChange::Added) Check(row.Left == nextLeft++, "left lines out of order");
        else Check(row.Left == -1, "an added row with a left line");
        if (row.Change != TLineChange::Removed) Check(row.Right == nextRight++, "right lines out of order");
        else Check(row.Right == -1, "a removed row with a right line");
        switch (row.Change) {
        case TLineChange::Same: Check(l[row.Left] == r[row.Right], "a same row of different lines"); break;
        case TLineChange::Changed: ++changed; break;
        case TLineChange::Removed: ++removed; break;
        case TLineChange::Added: ++added; break;
        }
    }
    Check(nextLeft == static_cast<std::int64_t>(l.size()) && nextRight == static_cast<std::int64_t>(r.size()),
          "lines left out of the rows");
    Check(changed == d.Changed && removed == d.Removed && added == d.Added, "counts differ from the rows");
    Check(d.Identical() == (l == r), "identical for different texts");
    // Unless approximate, the shortest: as many lines kept as the longest
    // common subsequence holds (counted here the slow way, for short texts).
    if (!d.Approximate && l.size() <= 200 && r.size() <= 200) {
        // Cell [i][j] holds the longest common subsequence of the lines from i in the left text
        // and from j in the right. The extra row and column stay zero as the base, so the loops
        // run backwards.
        std::vector<std::vector<std::uint16_t>> lcs(l.size() + 1, std::vector<std::uint16_t>(r.size() + 1));
        for (std::size_t i = l.size(); i-- > 0;)
            for (std::size_t j = r.size(); j-- > 0;)
                lcs[i][j] = l[i] == r[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        // A changed row uses up one line of each side, so it counts in both sums. Left a b c
        // against right a x c d keeps 2 lines: 3 - 2 = 1 changed, and 4 - 2 = 1 changed + 1 added.
        Check(d.Removed + d.Changed == l.size() - lcs[0][0] && d.Added + d.Changed == r.size() - lcs[0][0],
              "not the shortest diff");
    }
    (void)DescribeLineDiff(d);
}

void Bytes(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) {
    const auto offset = FirstDifference(left, right);
    std::size_t i = 0;
    while (i < left.size() && i < right.size() && left[i] == right[i]) ++i;
    // When one side is a prefix of the other, the difference lies at the shorter length: "ab"
    // against "abc" must give 2.
    if (i == left.size() && i == right.size()) Check(!offset, "a difference in equal bytes");
    else Check(offset && *offset == i, "the wrong first difference");
    (void)DescribeFirstDifference(left.size(), right.size(), offset);
    // With equal inputs this is one past the last byte, where there is no byte to mark; the same
    // happens when left is a prefix of right.
    const std::uint64_t at = offset.value_or(left.size());
    const std::string hex = HexAround(left, at, 2, 2);
    if (at < left.size()) Check(hex.find("^^") != std::string::npos, "no mark under the byte");
    (void)HexAround(right, at, 0, 0);
}

constexpr std::uint8_t kFormats[] = {71, 74, 77, 80, 81, 83, 84, 95, 96, 98, 99, 28,
                                     87, 88, 85, 86, 115, 61, 49, 65, 56, 24, 10, 2};

// A DDS texture of the given shape whose texels repeat Bytes; false when
// the header made is one that is not read.
bool MakeDds(std::span<const std::uint8_t> bytes, std::uint8_t format, std::uint16_t width,
             std::uint16_t height, std::uint8_t mips, std::vector<std::uint8_t>& file, DdsTexture& t) {
    // The values are positional, height before width, the reverse of this function's parameters.
    const TextureInfo info{height, width, mips, format, false};
    file.assign(kDdsMaxHeaderSize, 0);
    file.resize(BuildDdsHeader(info, file.data()));
    // Only the header exists yet, so the parse is told of 1 MiB more than there is; the layout it
    // returns then says how many texel bytes to append.
    if (!ParseDds(file, file.size() + (1u << 20), t).empty()) return false;
    const std::size_t end = t.dataOffset + t.dataSize;
    for (std::size_t i = file.size(), k = 0; i < end; ++i, ++k)
        file.push_back(bytes.empty() ? 0 : bytes[k % bytes.size()]);
    Check(ParseDds(file, t).empty(), "a texture made whole is not read");
    return true;
}

// Reads p[0] to p[7], some of them twice: p[4] gives the same-size bit, the right width and the
// band argument, p[5] the right height and the scale.
void Pictures(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right, const std::uint8_t* p) {
    const std::uint16_t lw = 1 + p[1] % 12, lh = 1 + p[2] % 12;
    const bool sameSize = !(p[4] & 0x80);
    // A p[4] below 128 reuses the left size. At 133 the top bit is set and the width is 1 + 133 %
    // 12 = 2.
    const std::uint16_t rw = sameSize ? lw : 1 + p[4] % 12, rh = sameSize ? lh : 1 + p[5] % 12;
    std::vector<std::uint8_t> lf, rf;
    DdsTexture l, r;
    if (!MakeDds(left, kFormats[p[0] % std::size(kFormats)], lw, lh, 1 + p[3] % 3, lf, l)) return;
    if (!MakeDds(right, kFormats[p[6] % std::size(kFormats)], rw, rh, 1 + (p[3] >> 2) % 3, rf, r)) return;
    (void)TextureDifferences(l, r);
    const std::uint32_t rightMip = MatchingMip(r, l.width, l.height);
    Check(rightMip < r.mips, "no such mip matched");
    const bool lSigned = p[7] & 1, rSigned = p[7] & 2;
    const bool lRebuild = (p[7] & 4) && IsTwoChannel(l), rRebuild = (p[7] & 8) && IsTwoChannel(r);
    DecodedImage a, b;
    Check(DecodeSurface(l, lf, 0, 0, a).empty() && DecodeSurface(r, rf, 0, rightMip, b).empty(),
          "a whole texture does not decode");
    // Done by hand here, while MipDifference gets the same choice as a flag; the two must match or
    // the results cannot be compared.
    if (lRebuild) ReconstructNormalZ(a);
    if (rRebuild) ReconstructNormalZ(b);
    const std::array<bool, 4> channels{bool(p[7] & 16), bool(p[7] & 32), bool(p[7] & 64), bool(p[7] & 128)};
    TPixelDifference whole;
    const std::string error = PixelDifference(a, lSigned, b, rSigned, 1.0f + p[5] % 16, channels, whole);
    TPixelDifference bands;
    const std::string bandError = MipDifference({&l, lf, 0, lSigned, lRebuild}, {&r, rf, rightMip, rSigned, rRebuild},
                                                bands, 1 + p[4] * 16);
    Check(error.empty() == bandError.empty(), "one comparison refused, the other not");
    if (!error.empty()) {
        // Different sizes are the one accepted ground for a refusal.
        Check(a.width != b.width || a.height != b.height, "pictures of one size refused");
        return;
    }
    Check(whole.Image.width == a.width && whole.Image.height == a.height &&
              whole.Image.pixels.size() == whole.Image.RowBytes() * a.height,
          "a difference picture of another size");
    Check(whole.Pixels == std::uint64_t{a.width} * a.height && whole.DifferentPixels <= whole.Pixels,
          "pixels miscounted");
    // The pictures are left out, since the scale is passed to PixelDifference alone.
    Check(bands.Pixels == whole.Pixels && bands.DifferentPixels == whole.DifferentPixels &&
              bands.Largest == whole.Largest && bands.EightBit == whole.EightBit,
          "bands and the whole differ");
    // The signs must match too, because the same bytes can stand for other values when read as
    // signed.
    if (a.type == b.type && a.pixels == b.pixels && lSigned == rSigned)
        Check(whole.DifferentPixels == 0, "equal pictures differ");
    (void)DescribePixelDifference(whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    const std::uint8_t* p = data + 2;
    const std::span<const std::uint8_t> rest(data + 10, size - 10);
    // The + 1 lets the cut fall at the very end and avoids a modulo by zero when exactly ten bytes
    // came. Bytes 5 and 1 make 261; with 100 bytes left, 261 % 101 = 59, so left gets 59 and right
    // 41.
    const std::size_t cut = (data[0] | std::size_t{data[1]} << 8) % (rest.size() + 1);
    const auto left = rest.first(cut), right = rest.subspan(cut);
    Texts({reinterpret_cast<const char*>(left.data()), left.size()},
          {reinterpret_cast<const char*>(right.data()), right.size()}, p[0] & 1 ? 2000 : p[1] % 32);
    Bytes(left, right);
    Pictures(left, right, p);
    return 0;
}
