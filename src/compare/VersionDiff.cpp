// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionDiff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "ByteSize.h"
#include "HexView.h"
#include "TextureViews.h"

namespace {

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t Value) {
    // The leading group takes the digits left over after the groups of three, so the commas count
    // from the right.
    std::string digits = std::to_string(Value);
    std::string out;
    // A digit count that divides by three needs a full first group: 123456 has 6 digits, so first
    // is 3 and the text is "123,456". With the bare remainder, 0, it would start with a comma.
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first);
    for (std::size_t i = first; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits, i, 3);
    }
    return out;
}

// Zero takes the Many form: "0 lines", "1 line", "1,024 bytes".
std::string Plural(std::size_t Count, const char* One, const char* Many) {
    return Grouped(Count) + ' ' + (Count == 1 ? One : Many);
}

// The edit script between two runs of line numbers: Same, Removed (a
// line of the left side) or Added (one of the right side), in order.
enum class TEdit : std::uint8_t { Same, Removed, Added };

// Myers' greedy shortest edit script of A against B (line ids), appended
// to Script; false when it needs more than MaxEdits edits.
bool ShortestEdits(std::span<const std::uint32_t> A, std::span<const std::uint32_t> B,
                   std::size_t MaxEdits, std::vector<TEdit>& Script) {
    // x counts the lines of A taken so far and y those of B; diagonal k is where x - y = k. A step
    // right takes a line of A alone, a step down a line of B alone, and equal lines move along the
    // diagonal at no cost. The numbers are signed because diagonals run below zero.
    const std::int64_t n = static_cast<std::int64_t>(A.size());
    const std::int64_t m = static_cast<std::int64_t>(B.size());
    // n + m edits are enough for any input (remove all of A, add all of B), so a higher limit
    // would just make v larger.
    const std::int64_t most = std::min<std::int64_t>(n + m, static_cast<std::int64_t>(MaxEdits));
    // Shifts diagonals into v's index range. The neighbours of -most and most are -most - 1 and
    // most + 1, which land on 0 and 2 * most + 2, hence the 2 * most + 3 elements.
    const std::int64_t offset = most + 1;
    // The zeros matter: step 0 reads diagonal 1 and so starts at x = 0, y = 0.
    std::vector<std::int64_t> v(static_cast<std::size_t>(2 * most + 3), 0);
    // The furthest x of every diagonal after each step, for the way back.
    std::vector<std::vector<std::int32_t>> trace;
    std::int64_t found = -1;
    for (std::int64_t d = 0; d <= most && found < 0; ++d) {
        // After d edits k has the parity of d, so every second diagonal is visited. The values at
        // k - 1 and k + 1 are then still those of step d - 1, and one array serves both steps.
        for (std::int64_t k = -d; k <= d; k += 2) {
            std::int64_t x;
            // Continues from the neighbour that got further, as x is what has to grow; the
            // outermost diagonals have one neighbour to come from. A tie goes right, to a removal.
            // The way back repeats this test and must be changed along with it.
            if (k == -d || (k != d && v[static_cast<std::size_t>(offset + k - 1)] <
                                          v[static_cast<std::size_t>(offset + k + 1)]))
                x = v[static_cast<std::size_t>(offset + k + 1)]; // down: an added line
            else
                x = v[static_cast<std::size_t>(offset + k - 1)] + 1; // right: a removed line
            std::int64_t y = x - k;
            // A step can carry x past n or y past m, so both bounds are checked before the lines
            // are compared.
            while (x < n && y < m && A[static_cast<std::size_t>(x)] == B[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            v[static_cast<std::size_t>(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        // Saved after each step because v is overwritten by the next ones. Step d takes 2d + 1
        // entries, which adds up to (most + 1)² in all: at 2,000 edits 4,004,001 entries of four
        // bytes, about 16 MB.
        trace.emplace_back();
        std::vector<std::int32_t>& step = trace.back();
        step.reserve(static_cast<std::size_t>(2 * d + 1));
        for (std::int64_t k = -d; k <= d; ++k)
            step.push_back(static_cast<std::int32_t>(v[static_cast<std::size_t>(offset + k)]));
    }
    // Script has not been touched yet, so the caller can append a substitute of its own.
    if (found < 0) return false;

    // Back from the end, one step at a time.
    std::vector<TEdit> reversed;
    std::int64_t x = n, y = m;
    for (std::int64_t d = found; d > 0; --d) {
        // The state that step d started from. Its first entry belongs to diagonal -(d - 1), which
        // is why at() adds d - 1 to k.
        const std::vector<std::int32_t>& before = trace[static_cast<std::size_t>(d - 1)];
        const auto at = [&](std::int64_t k) -> std::int64_t { return before[static_cast<std::size_t>(k + d - 1)]; };
        const std::int64_t k = x - y;
        // The same choice as in the search, ties included; otherwise the walk would leave the path
        // that was found.
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const std::int64_t prevK = down ? k + 1 : k - 1;
        const std::int64_t prevX = at(prevK);
        const std::int64_t prevY = prevX - prevK;
        // Where this step stood right after its edit; the lines from there to x are the equal ones
        // that followed. For A = 1, 2 and B = 2, step 1 goes right to x = 1 and runs on to x = 2,
        // so the walk notes Same, then Removed, which reversed is Removed, Same.
        const std::int64_t startX = down ? prevX : prevX + 1;
        while (x > startX) {
            reversed.push_back(TEdit::Same);
            --x;
            --y;
        }
        reversed.push_back(down ? TEdit::Added : TEdit::Removed);
        x = prevX;
        y = prevY;
    }
    // With no edits left the path lies on diagonal 0, where x equals y, so counting x down is
    // enough.
    while (x > 0) {
        reversed.push_back(TEdit::Same);
        --x;
    }
    Script.insert(Script.end(), reversed.rbegin(), reversed.rend());
    return true;
}

} // namespace

// The views point into Text, which has to outlive them. The line ends are gone from them, so
// DiffLines sees no difference between "\r\n" and "\n", nor between a text with and without a
// final '\n'.
std::vector<std::string_view> SplitLines(std::string_view Text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // An empty Text gives no lines at all, while "a\n\nb" gives three, the middle one empty.
    while (start < Text.size()) {
        std::size_t end = Text.find('\n', start);
        // Worked out before end is replaced for an unterminated last line, where no '\n' is there
        // to be skipped.
        const std::size_t next = end == std::string_view::npos ? Text.size() : end + 1;
        if (end == std::string_view::npos) end = Text.size();
        std::string_view line = Text.substr(start, end - start);
        // Takes one '\r' at most, also from a last line that has no '\n'.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// Turns the lines into numbers, cuts off the common start and end, has ShortestEdits script the
// middle, and folds the script into rows while summing up the totals.
TLineDiff DiffLines(std::span<const std::string_view> Left, std::span<const std::string_view> Right,
                    std::size_t MaxEdits) {
    TLineDiff diff;
    // Lines as numbers, the same text the same number.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    // Both sides go through the same map, so equal numbers mean equal texts across them and the
    // search compares integers instead of strings. The keys are views of the caller's texts, which
    // stay valid during the call.
    const auto number = [&](std::span<const std::string_view> Lines) {
        std::vector<std::uint32_t> out;
        out.reserve(Lines.size());
        for (std::string_view line : Lines)
            out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    const std::vector<std::uint32_t> a = number(Left);
    const std::vector<std::uint32_t> b = number(Right);

    // The common start and end need no search.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    std::size_t tail = 0;
    // The tail may not reach into the head. For the lines x against x, x the head is 1 and leaves
    // nothing on the left, so the tail stays 0 and one x counts as added. Without the limit the
    // left middle would have 1 - 1 - 1 lines, which wraps around.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const std::span<const std::uint32_t> midA(a.data() + head, a.size() - head - tail);
    const std::span<const std::uint32_t> midB(b.data() + head, b.size() - head - tail);

    std::vector<TEdit> script(head, TEdit::Same);
    if (!ShortestEdits(midA, midB, MaxEdits, script)) {
        diff.Approximate = true;
        // Everything removed, then everything added, is a valid if long script. The loop below
        // pairs it up: 3,000 lines against 2,900 become 2,900 changed rows and 100 removed ones.
        script.insert(script.end(), midA.size(), TEdit::Removed);
        script.insert(script.end(), midB.size(), TEdit::Added);
    }
    script.insert(script.end(), tail, TEdit::Same);

    // Rows: a run of removed and added lines pairs up as changed rows.
    std::int64_t x = 0, y = 0;
    // x and y are the next lines of each side not yet in a row; i moves past a whole run at once.
    for (std::size_t i = 0; i < script.size();) {
        if (script[i] == TEdit::Same) {
            diff.Rows.push_back({TLineChange::Same, x++, y++});
            ++i;
            continue;
        }
        // The order within a run does not matter, just the two counts: Removed, Added, Removed
        // gives one changed row and one removed row.
        std::int64_t removed = 0, added = 0;
        for (; i < script.size() && script[i] != TEdit::Same; ++i)
            (script[i] == TEdit::Removed ? removed : added) += 1;
        const std::int64_t paired = std::min(removed, added);
        for (std::int64_t p = 0; p < paired; ++p)
            diff.Rows.push_back({TLineChange::Changed, x + p, y + p});
        for (std::int64_t p = paired; p < removed; ++p)
            diff.Rows.push_back({TLineChange::Removed, x + p, -1});
        for (std::int64_t p = paired; p < added; ++p)
            diff.Rows.push_back({TLineChange::Added, -1, y + p});
        diff.Changed += static_cast<std::size_t>(paired);
        diff.Removed += static_cast<std::size_t>(removed - paired);
        diff.Added += static_cast<std::size_t>(added - paired);
        // By the full counts, paired lines included, so that the next Same row gets the right
        // indexes.
        x += removed;
        y += added;
    }
    return diff;
}

// The first part carries the word "line" or "lines" and the later ones just their number, so a
// diff without changed lines still reads "2 lines removed, 1 added".
std::string DescribeLineDiff(const TLineDiff& Diff) {
    if (Diff.Identical()) return "The texts are the same";
    std::vector<std::string> parts;
    if (Diff.Changed) parts.push_back(Plural(Diff.Changed, "line", "lines") + " changed");
    if (Diff.Removed)
        parts.push_back((parts.empty() ? Plural(Diff.Removed, "line", "lines") + " " : Grouped(Diff.Removed) + " ") +
                        "removed");
    if (Diff.Added)
        parts.push_back((parts.empty() ? Plural(Diff.Added, "line", "lines") + " " : Grouped(Diff.Added) + " ") +
                        "added");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? ", " : "") + parts[i];
    if (Diff.Approximate) out += " (too many differences to line up: the middle shows as changed)";
    return out;
}

std::optional<std::uint64_t> FirstDifference(std::span<const std::uint8_t> Left,
                                             std::span<const std::uint8_t> Right) {
    const std::size_t common = std::min(Left.size(), Right.size());
    constexpr std::size_t kStep = 4096;
    // Whole blocks are compared first, which is much quicker than going byte by byte; memcmp tells
    // that a block differs but not where.
    for (std::size_t at = 0; at < common; at += kStep) {
        const std::size_t n = std::min(kStep, common - at);
        if (std::memcmp(Left.data() + at, Right.data() + at, n) == 0) continue;
        // Needs no end test, since memcmp has found a difference within this block.
        for (std::size_t i = at;; ++i)
            if (Left[i] != Right[i]) return i;
    }
    if (Left.size() == Right.size()) return std::nullopt;
    // The shared part is equal, so the longer side's first extra byte is the difference.
    // DescribeFirstDifference recognises this case by the offset.
    return common;
}

// Offset is meant to come from FirstDifference on contents of these two sizes; the bytes
// themselves are not looked at here.
std::string DescribeFirstDifference(std::uint64_t LeftSize, std::uint64_t RightSize,
                                    std::optional<std::uint64_t> Offset) {
    if (!Offset) return "The versions are identical (" + Plural(LeftSize, "byte", "bytes") + ").";
    const std::uint64_t common = std::min(LeftSize, RightSize);
    // An offset at the shorter size means that nothing differs before one side ends. Sizes of
    // 1,000 and 1,024 with offset 1,000 give "24 more".
    if (*Offset >= common && LeftSize != RightSize) {
        const std::uint64_t more = std::max(LeftSize, RightSize) - common;
        return (common == 0 ? std::string("One version is empty")
                            : "The first " + Plural(common, "byte is", "bytes are") + " the same") +
               "; the " + (LeftSize > RightSize ? "left" : "right") + " version has " + Grouped(more) +
               " more.";
    }
    // Room enough: "0x", at most 16 digits for 64 bits, and the terminator.
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(*Offset));
    std::string out = "The versions first differ at byte " + Grouped(*Offset) + " (" + hex + ")";
    if (LeftSize != RightSize)
        out += "; their sizes are " + Grouped(LeftSize) + " and " + Plural(RightSize, "byte", "bytes");
    return out + ".";
}

std::string HexAround(std::span<const std::uint8_t> Bytes, std::uint64_t Offset, std::size_t Before,
                      std::size_t After) {
    const std::uint64_t row = Offset / kHexBytesPerRow;
    // Stops at row 0, as the unsigned subtraction would wrap around near the start of the bytes.
    const std::uint64_t first = row > Before ? row - Before : 0;
    // Rounded up, so that a last row that is not full counts too.
    const std::uint64_t rows = (Bytes.size() + kHexBytesPerRow - 1) / kHexBytesPerRow;
    // An Offset well past the end leaves nothing between first and last, and the result is empty.
    const std::uint64_t last = std::min<std::uint64_t>(row + After + 1, rows);
    std::string out;
    for (std::uint64_t r = first; r < last; ++r) {
        const THexRow hex = HexRowAt(Bytes, static_cast<std::size_t>(r));
        const bool marked = r == row;
        std::string line = (marked ? "> " : "  ") + hex.Offset + "  " + hex.Hex;
        // The hex part padded to full width, so that the ASCII lines up.
        const std::size_t width = kHexBytesPerRow * 3;
        if (hex.Hex.size() < width) line.append(width - hex.Hex.size(), ' ');
        out += line + "  " + hex.Ascii + '\n';
        if (marked) {
            const std::size_t column = Offset % kHexBytesPerRow;
            // Two characters of marker, the offset text, two spaces, then three characters a byte,
            // with one more from the ninth byte on for the gap in the middle of the row. Column 9
            // is thus 28 characters into the hex part. This has to follow the layout of line above
            // and of HexRowAt.
            const std::size_t at = 2 + hex.Offset.size() + 2 + column * 3 + (column >= 8 ? 1 : 0);
            out += std::string(at, ' ') + "^^\n";
        }
    }
    return out;
}

namespace {

// The loop of PixelDifference and AddPixelDifference: adds to Out, and
// writes the picture into Image when given.
void DifferenceLoop(const DecodedImage& A, bool ASigned, const DecodedImage& B, bool BSigned,
                    float Amplify, const std::array<bool, 4>& Channels, TPixelDifference& Out,
                    std::uint8_t* Image) {
    const bool eightBit = A.type == PixelType::Rgba8 && B.type == PixelType::Rgba8;
    const std::size_t count = std::size_t{A.width} * A.height;
    // Added to, not set, so that calls for several bands of one picture sum up.
    Out.Pixels += count;
    // The index of the one chosen channel, or -1 when none or several are chosen.
    int alone = -1;
    if (std::count(Channels.begin(), Channels.end(), true) == 1)
        alone = static_cast<int>(std::find(Channels.begin(), Channels.end(), true) - Channels.begin());
    // A pixel's channels in 0..1 as the picture shows them.
    const auto read = [](const DecodedImage& Picture, bool Signed, std::size_t Index, float* Out4) {
        if (Picture.type == PixelType::Rgba8) {
            const std::uint8_t* p = Picture.pixels.data() + 4 * Index;
            for (int c = 0; c < 4; ++c)
                Out4[c] = p[c] / 255.0f;
            return;
        }
        // Copied out because the pixels are stored as bytes: four floats, 16 bytes a pixel.
        std::memcpy(Out4, Picture.pixels.data() + 16 * Index, 16);
        for (int c = 0; c < 4; ++c) {
            // A NaN would make every comparison with it false and so hide a difference. It is
            // replaced before the signed mapping, which then turns it into 0.5 in a signed colour
            // channel.
            if (std::isnan(Out4[c])) Out4[c] = 0;
            if (Signed && c < 3) Out4[c] = Out4[c] * 0.5f + 0.5f;
        }
    };
    // The 0.5 rounds to the nearest level: a difference of 10/255 amplified by 4 gives 40.5, cut
    // to 40.
    const auto level = [&](float Difference) {
        const float v = std::min(Difference * Amplify, 1.0f) * 255.0f + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Only counting: equal 8-bit pixels need no more.
        if (eightBit && !Image && std::memcmp(A.pixels.data() + 4 * i, B.pixels.data() + 4 * i, 4) == 0)
            continue;
        float a[4], b[4], d[4];
        read(A, ASigned, i, a);
        read(B, BSigned, i, b);
        bool differs = false;
        for (int c = 0; c < 4; ++c) {
            d[c] = std::fabs(a[c] - b[c]);
            // The subtraction of two float fractions can miss a whole 255th by a little. Rounding
            // brings it back, so that 200 against 188 counts as 12/255.
            if (eightBit) d[c] = std::round(d[c] * 255.0f) / 255.0f;
            if (d[c] > 0) differs = true;
            Out.Largest[static_cast<std::size_t>(c)] = std::max(Out.Largest[static_cast<std::size_t>(c)], d[c]);
        }
        Out.DifferentPixels += differs;
        if (!Image) continue;
        std::uint8_t* out = Image + 4 * i;
        if (alone >= 0) {
            out[0] = out[1] = out[2] = level(d[alone]);
        } else {
            for (int c = 0; c < 3; ++c) {
                float v = Channels[static_cast<std::size_t>(c)] ? d[c] : 0.0f;
                // Alpha lifts all three colours, also those not chosen: with R and A chosen and
                // differences of 0.1 and 0.3, the pixel becomes a grey of 0.3. It keeps an
                // alpha-only difference visible.
                if (Channels[3]) v = std::max(v, d[3]);
                out[c] = level(v);
            }
        }
        out[3] = 255;
    }
}

std::string SizesDiffer(std::uint32_t AW, std::uint32_t AH, std::uint32_t BW, std::uint32_t BH) {
    return "The pictures' sizes differ (" + std::to_string(AW) + " × " + std::to_string(AH) + " and " +
           std::to_string(BW) + " × " + std::to_string(BH) + ")";
}

} // namespace

std::string PixelDifference(const DecodedImage& A, bool ASigned, const DecodedImage& B, bool BSigned,
                            float Amplify, const std::array<bool, 4>& Channels,
                            TPixelDifference& Out) {
    // Cleared before A and B are read, so neither may be Out.Image.
    Out = {};
    if (A.width != B.width || A.height != B.height) return SizesDiffer(A.width, A.height, B.width, B.height);
    // DifferenceLoop reads width × height pixels from both sides without checking, so their
    // buffers must be full.
    if (A.pixels.size() < A.RowBytes() * A.height || B.pixels.size() < B.RowBytes() * B.height)
        return "A picture is incomplete";
    Out.EightBit = A.type == PixelType::Rgba8 && B.type == PixelType::Rgba8;
    Out.Image.width = A.width;
    Out.Image.height = A.height;
    Out.Image.type = PixelType::Rgba8;
    Out.Image.pixels.resize(Out.Image.RowBytes() * A.height);
    DifferenceLoop(A, ASigned, B, BSigned, Amplify, Channels, Out, Out.Image.pixels.data());
    return {};
}

std::string AddPixelDifference(const DecodedImage& A, bool ASigned, const DecodedImage& B, bool BSigned,
                               TPixelDifference& Into) {
    if (A.width != B.width || A.height != B.height) return SizesDiffer(A.width, A.height, B.width, B.height);
    if (A.pixels.size() < A.RowBytes() * A.height || B.pixels.size() < B.RowBytes() * B.height)
        return "A picture is incomplete";
    // One float picture turns this off for good, so Into has to start with it true, as a fresh
    // TPixelDifference does.
    Into.EightBit = Into.EightBit && A.type == PixelType::Rgba8 && B.type == PixelType::Rgba8;
    // Without an image the amplification and the channels have no effect; the counts take in all
    // four channels regardless.
    DifferenceLoop(A, ASigned, B, BSigned, 1, {true, true, true, true}, Into, nullptr);
    return {};
}

std::string MipDifference(const TMipSide& Left, const TMipSide& Right, TPixelDifference& Out,
                          std::uint64_t BandBytes) {
    // Reset once here, since the bands below add to it. An error in a later band leaves the
    // earlier ones counted, so Out is meaningful just when the result is empty.
    Out = {};
    const DdsTexture& l = *Left.Texture;
    const DdsTexture& r = *Right.Texture;
    if (Left.Mip >= l.mips || Right.Mip >= r.mips) return "The texture has no such mip";
    const std::uint32_t width = l.MipWidth(Left.Mip), height = l.MipHeight(Left.Mip);
    if (width != r.MipWidth(Right.Mip) || height != r.MipHeight(Right.Mip))
        return SizesDiffer(width, height, r.MipWidth(Right.Mip), r.MipHeight(Right.Mip));
    std::span<const std::uint8_t> leftSurface, rightSurface;
    if (std::string error = SurfaceBytes(l, Left.File, 0, Left.Mip, leftSurface); !error.empty()) return error;
    if (std::string error = SurfaceBytes(r, Right.File, 0, Right.Mip, rightSurface); !error.empty())
        return error;
    // Rows a band: as many as BandBytes of the wider pixels hold, a
    // multiple of four (the block height) but for the last band.
    const std::uint64_t rowBytes = std::uint64_t{width} * std::max(PixelBytes(l.pixelType), PixelBytes(r.pixelType));
    std::uint32_t rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(BandBytes / std::max<std::uint64_t>(rowBytes, 1), 4, height));
    // Keeps the start of each band on a block edge. In a tall mip 3,000 pixels wide, at four bytes
    // a pixel, 8 MiB hold 699 rows, which become 696.
    rows = std::max<std::uint32_t>(4, rows / 4 * 4);
    // Reused from band to band, so memory stays at one band a side.
    DecodedImage a, b;
    a.width = b.width = width;
    a.type = l.pixelType;
    b.type = r.pixelType;
    for (std::uint32_t top = 0; top < height; top += rows) {
        const std::uint32_t h = std::min(rows, height - top);
        for (auto [side, picture, surface] : {std::tuple{&Left, &a, leftSurface}, std::tuple{&Right, &b, rightSurface}}) {
            picture->height = h;
            picture->pixels.resize(picture->RowBytes() * h);
            if (std::string error = DecodeSurfaceRect(*side->Texture, side->Mip, surface, 0, top, width, h,
                                                      picture->pixels.data(), picture->RowBytes());
                !error.empty())
                return error;
            // Has to come before the comparison, or the blue channel would be compared as decoded.
            if (side->Reconstruct) ReconstructNormalZ(*picture);
        }
        if (std::string error = AddPixelDifference(a, Left.Signed, b, Right.Signed, Out); !error.empty())
            return error;
    }
    return {};
}

std::string DescribePixelDifference(const TPixelDifference& Difference) {
    // Also keeps the division below from a zero Pixels, as there cannot be more differing pixels
    // than pixels.
    if (Difference.DifferentPixels == 0) return "No pixel differs";
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f%%",
                  100.0 * static_cast<double>(Difference.DifferentPixels) /
                      static_cast<double>(Difference.Pixels));
    std::string out = Grouped(Difference.DifferentPixels) + " of " + Grouped(Difference.Pixels) +
                      (Difference.Pixels == 1 ? " pixel differs (" : " pixels differ (") + percent +
                      "); the largest difference: ";
    const char* names[4] = {"R", "G", "B", "A"};
    for (std::size_t c = 0; c < 4; ++c) {
        char value[32];
        // Largest holds whole 255ths when both pictures are 8-bit, so it prints as an integer,
        // 12/255 as 12; other values get three decimals.
        if (Difference.EightBit)
            std::snprintf(value, sizeof value, "%d", static_cast<int>(std::lround(Difference.Largest[c] * 255.0f)));
        else
            std::snprintf(value, sizeof value, "%.3f", static_cast<double>(Difference.Largest[c]));
        out += std::string(c ? ", " : "") + names[c] + ' ' + value;
    }
    if (Difference.EightBit) out += " (of 255)";
    return out;
}

std::vector<std::string> TextureDifferences(const DdsTexture& Left, const DdsTexture& Right) {
    std::vector<std::string> out;
    const auto differ = [&](const char* What, const std::string& L, const std::string& R) {
        if (L != R) out.push_back(std::string(What) + ": " + L + " ≠ " + R);
    };
    const auto size = [](const DdsTexture& T) {
        return std::to_string(T.width) + " × " + std::to_string(T.height);
    };
    differ("Format", Left.formatName, Right.formatName);
    differ("Size", size(Left), size(Right));
    differ("Mips", std::to_string(Left.mips), std::to_string(Right.mips));
    differ("Cube map", Left.cubeMap() ? "yes" : "no", Right.cubeMap() ? "yes" : "no");
    // Compared as numbers, since differ would drop the line if both sizes came out as the same
    // text.
    if (Left.dataSize != Right.dataSize)
        out.push_back("Data size: " + ByteSizeText(Left.dataSize) + " ≠ " + ByteSizeText(Right.dataSize));
    return out;
}

// An exact size wins over an earlier mip that merely fits, hence two passes.
std::uint32_t MatchingMip(const DdsTexture& T, std::uint32_t Width, std::uint32_t Height) {
    for (std::uint32_t m = 0; m < T.mips; ++m)
        if (T.MipWidth(m) == Width && T.MipHeight(m) == Height) return m;
    // Mips shrink as m grows, so the first that fits is the largest. For 1024 × 1024 a 2048 × 1024
    // texture has no exact match: mip 0 is too wide, and mip 1, 1024 × 512, is taken.
    for (std::uint32_t m = 0; m < T.mips; ++m)
        if (T.MipWidth(m) <= Width && T.MipHeight(m) <= Height) return m;
    // Even the smallest mip is too large here. Without mips the result is 0, which is no valid
    // index then.
    return T.mips ? T.mips - 1 : 0;
}
