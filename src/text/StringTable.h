// SPDX-License-Identifier: GPL-3.0-or-later
// String tables (.strings, .dlstrings, .ilstrings): the localised texts of
// a game's plugins, each under a 32-bit id.
//
// Layout: u32 count, u32 data size, count records of (u32 id, u32 offset),
// then the data block; offsets count from the start of that block. In a
// .strings table each text ends with a zero byte; in the other two a u32
// length (counting the zero) comes before it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class TStringTableKind { Strings, DlStrings, IlStrings };

// The kind told by a name's extension, in any letter case; nothing for
// other files.
std::optional<TStringTableKind> StringTableKind(std::string_view name);

// How the texts are decoded. Automatic takes UTF-8 when every text is valid
// UTF-8 and one at least is not plain ASCII, Windows-1252 otherwise (UTF-8
// is what Skyrim Special Edition and Fallout 4 write, Windows-1252 what the
// games before them wrote).
enum class TStringEncoding { Automatic, Utf8, Cp1252 };

struct TStringEntry {
    std::uint32_t Id = 0;
    std::string Text; // UTF-8
};

struct TStringTable {
    // Empty when the table was read; otherwise what is wrong with it, and
    // Entries is empty.
    std::string Error;
    std::vector<TStringEntry> Entries; // in the table's order
    TStringEncoding Encoding = TStringEncoding::Cp1252; // the one used: Utf8 or Cp1252
};

// The texts of one table. Every count, offset and length is checked against
// the bytes; a table that lies fails as a whole with a message, and the
// texts of one, however they overlap, take a bounded amount of memory.
TStringTable ReadStringTable(std::span<const std::uint8_t> bytes, TStringTableKind kind,
                             TStringEncoding encoding = TStringEncoding::Automatic);

// An id as the table shows it: "0x0001A2F3".
std::string StringIdText(std::uint32_t id);
