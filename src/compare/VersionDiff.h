// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two versions of a file: a line diff of two texts, where two
// byte strings first differ (with the hex rows around it), the per-pixel
// difference of two decoded pictures, and how two textures' formats,
// sizes and mips differ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DdsTexture.h"
#include "TextureDecode.h"

// ---- Texts ---------------------------------------------------------------------

// A text's lines: split at '\n', a '\r' before it dropped; a last line
// ending in '\n' adds no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view Text);

enum class TLineChange : std::uint8_t {
    Same,    // the line is in both
    Changed, // a line of the left side replaced by one of the right side
    Removed, // a line only the left side has
    Added,   // a line only the right side has
};

// One row of the two texts side by side.
struct TDiffRow {
    TLineChange Change = TLineChange::Same;
    std::int64_t Left = -1;  // the left line's index, -1 for none (Added)
    std::int64_t Right = -1; // the right line's index, -1 for none (Removed)
};

struct TLineDiff {
    std::vector<TDiffRow> Rows;
    std::size_t Changed = 0, Removed = 0, Added = 0;
    // The texts differ in more lines than the diff aligns (MaxEdits): past
    // their common start and end, every line shows as changed.
    bool Approximate = false;

    bool Identical() const { return Changed == 0 && Removed == 0 && Added == 0; }
};

// The shortest line diff (Myers' algorithm) of Left against Right, shown as
// rows: a run of removed lines followed by added ones pairs up as changed
// rows, the rest removed or added. When more than MaxEdits lines are
// removed or added, the part between the common start and end shows as
// changed instead (Approximate); time and memory stay bounded by MaxEdits.
TLineDiff DiffLines(std::span<const std::string_view> Left, std::span<const std::string_view> Right,
                    std::size_t MaxEdits = 2000);

// "3 lines changed, 1 removed, 2 added", or "The texts are the same".
std::string DescribeLineDiff(const TLineDiff& Diff);

// ---- Bytes ------------------------------------------------------------------------

// The offset of the first byte where Left and Right differ: the shorter
// one's size when it is the other's beginning; nothing when they are equal.
std::optional<std::uint64_t> FirstDifference(std::span<const std::uint8_t> Left,
                                             std::span<const std::uint8_t> Right);

// "The versions are identical (1,024 bytes).", "The versions first differ at
// byte 4,660 (0x1234).", or, when one is the beginning of the other, "The
// first 1,000 bytes are the same; the right version has 24 more."
std::string DescribeFirstDifference(std::uint64_t LeftSize, std::uint64_t RightSize,
                                    std::optional<std::uint64_t> Offset);

// The hex rows around Offset (Before rows before its row, After after), one
// a line as the hex view writes them; the row holding Offset starts with
// "> " (the others with two spaces) and is followed by a line with "^^"
// under the byte at Offset. Rows past the end of Bytes are left out.
std::string HexAround(std::span<const std::uint8_t> Bytes, std::uint64_t Offset,
                      std::size_t Before = 4, std::size_t After = 4);

// ---- Pictures ---------------------------------------------------------------------

struct TPixelDifference {
    // |a − b| per channel times the amplification, as 8-bit RGBA: one
    // channel chosen alone shows as grey; else the chosen colour channels,
    // each at least the alpha difference when alpha is chosen; opaque.
    DecodedImage Image;
    std::uint64_t Pixels = 0;
    std::uint64_t DifferentPixels = 0; // in any channel
    // The largest difference per channel (R, G, B, A) in 0..1 units.
    std::array<float, 4> Largest{};
    bool EightBit = true; // both pictures are 8-bit: Largest counts in 255ths
};

// The difference of two decoded pictures of the same size (8-bit or float;
// a Signed one's -1..1 is taken as 0..1 first, as it shows). Channels says
// which of R, G, B, A show. "" or why there is none (the sizes differ).
std::string PixelDifference(const DecodedImage& A, bool ASigned, const DecodedImage& B,
                            bool BSigned, float Amplify, const std::array<bool, 4>& Channels,
                            TPixelDifference& Out);

// Adds how A and B (of the same size) differ to Into, making no picture:
// their pixels, the differing ones and the largest difference per channel;
// Into.EightBit stays true only while both are 8-bit. For pictures taken a
// part at a time. "" or why not (the sizes differ).
std::string AddPixelDifference(const DecodedImage& A, bool ASigned, const DecodedImage& B,
                               bool BSigned, TPixelDifference& Into);

// How one face-0 mip of each of two textures differs, whole files in
// memory (as ParseDds read them into Left and Right), decoded and compared
// a band of rows at a time so that neither mip is ever decoded whole:
// counts and largest differences, no picture. Signed and Reconstruct (a
// two-channel normal map's blue rebuilt) say how each side's pixels read.
struct TMipSide {
    const DdsTexture* Texture = nullptr;
    std::span<const std::uint8_t> File;
    std::uint32_t Mip = 0;
    bool Signed = false, Reconstruct = false;
};
std::string MipDifference(const TMipSide& Left, const TMipSide& Right, TPixelDifference& Out,
                          std::uint64_t BandBytes = std::uint64_t{8} << 20);

// "No pixel differs", or "4,096 of 65,536 pixels differ (6.3%); the
// largest difference: R 12, G 0, B 3, A 0 (of 255)".
std::string DescribePixelDifference(const TPixelDifference& Difference);

// ---- Textures -------------------------------------------------------------------------

// How the two textures' headers differ, a line each: "Format: BC7_UNORM ≠
// BC1_UNORM", "Size: 2048 × 2048 ≠ 1024 × 1024", "Mips: 12 ≠ 11", "Cube
// map: yes ≠ no", "Data size: 5.3 MB ≠ 1.3 MB". Empty when they agree.
std::vector<std::string> TextureDifferences(const DdsTexture& Left, const DdsTexture& Right);

// The mip of T that matches a mip of Width × Height of another texture: the
// one of that size, else the largest not larger on either side, else the
// smallest.
std::uint32_t MatchingMip(const DdsTexture& T, std::uint32_t Width, std::uint32_t Height);
