// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexView.h"

#include <algorithm>

#include "ByteSize.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

std::size_t Shown(std::size_t size) { return std::min(size, kHexPreviewLimit); }

} // namespace

std::size_t HexRowCount(std::uint64_t size) {
    // The minimum is taken in 64 bits, before narrowing, so a huge size cannot wrap to a small
    // one.
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHexPreviewLimit));
    // Rounds up, so a partly filled row counts: 17 bytes give (17 + 15) / 16 = 2 rows, 0 bytes
    // give none.
    return (shown + kHexBytesPerRow - 1) / kHexBytesPerRow;
}

THexRow HexRowAt(std::span<const std::uint8_t> bytes, std::size_t i) {
    THexRow row;
    const std::size_t shown = Shown(bytes.size());
    if (i >= HexRowCount(shown)) return row;
    const std::size_t start = i * kHexBytesPerRow;
    const std::size_t end = std::min(shown, start + kHexBytesPerRow);
    // Eight hexadecimal digits, highest first: row 0x123 starts at 0x1230 and gives "00001230".
    for (int shift = 28; shift >= 0; shift -= 4) row.Offset += kDigits[(start >> shift) & 15];
    for (std::size_t k = start; k < end; ++k) {
        // No space before the first byte, two before the ninth, one before the others.
        if (k > start) row.Hex += k - start == kHexBytesPerRow / 2 ? "  " : " ";
        row.Hex += kDigits[bytes[k] >> 4];
        row.Hex += kDigits[bytes[k] & 15];
        row.Ascii += bytes[k] >= 0x20 && bytes[k] < 0x7F ? static_cast<char>(bytes[k]) : '.';
    }
    return row;
}

std::string HexNote(std::uint64_t TotalBytes) {
    if (TotalBytes <= kHexPreviewLimit) return "";
    return "Only the first " + ByteSizeText(kHexPreviewLimit) + " of " + ByteSizeText(TotalBytes) +
           " are shown.";
}

std::string HexDump(std::span<const std::uint8_t> bytes, std::uint64_t TotalBytes) {
    // "0000FFF0  " + 16 bytes of "XX " with a second space in the middle + " " + 16
    constexpr std::size_t kHexWidth = kHexBytesPerRow * 3; // 47 characters and the gap
    std::string out;
    const std::size_t rows = HexRowCount(bytes.size());
    out.reserve(rows * (8 + 2 + kHexWidth + 2 + kHexBytesPerRow + 1));
    for (std::size_t i = 0; i < rows; ++i) {
        const THexRow row = HexRowAt(bytes, i);
        out += row.Offset;
        out += "  ";
        out += row.Hex;
        // A full row is 32 digits and 16 spaces, exactly kHexWidth, and gets no padding; a row
        // with one byte gets 46 spaces, so the ASCII column stays aligned.
        out.append(kHexWidth - row.Hex.size(), ' ');
        out += "  ";
        out += row.Ascii;
        out += '\n';
    }
    // The larger of the two sizes counts, so the default TotalBytes of 0 falls back to the bytes
    // given.
    const std::string note = HexNote(std::max<std::uint64_t>(TotalBytes, bytes.size()));
    if (!note.empty()) out += note + '\n';
    return out;
}
