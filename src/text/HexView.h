// SPDX-License-Identifier: GPL-3.0-or-later
// The hex view of entries shown as nothing else: rows of an offset, sixteen
// bytes in hexadecimal and the same as ASCII, for the first 64 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

constexpr std::size_t kHexPreviewLimit = std::size_t{64} << 10;
constexpr std::size_t kHexBytesPerRow = 16;

struct THexRow {
    std::string Offset; // "0000FFF0"
    std::string Hex;    // "48 65 6C 6C 6F 00 01 02  03 ..." (a wider gap after 8 bytes)
    std::string Ascii;  // "Hello..." (bytes outside 0x20..0x7E as '.')
};

// How many rows the first kHexPreviewLimit bytes of an entry of size bytes fill.
std::size_t HexRowCount(std::uint64_t size);

// Row i of bytes (the entry, or its first part of at least the limit); an
// empty row past the end. The last row is as short as the bytes are.
THexRow HexRowAt(std::span<const std::uint8_t> bytes, std::size_t i);

// The rows as text, one line each: offset, two spaces, the bytes padded to
// full width, two spaces, the ASCII; then, when the entry is longer than
// the limit (TotalBytes, 0: the size of bytes), a line saying so.
std::string HexDump(std::span<const std::uint8_t> bytes, std::uint64_t TotalBytes = 0);

// "Only the first 64 KB of 5.3 MB are shown.", or "" when all of it is.
std::string HexNote(std::uint64_t TotalBytes);
