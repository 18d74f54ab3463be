// SPDX-License-Identifier: GPL-3.0-or-later
// Entries shown as text: which ones are text (by their extension, or by
// bytes that read as text), their encoding, and their first part decoded
// into UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class TTextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Cp1252 };

// "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE", "Windows-1252".
const char* TextEncodingName(TTextEncoding encoding);

// How much of a text is shown.
constexpr std::size_t kTextPreviewLimit = std::size_t{4} << 20;

// True for the extensions of text files (txt, ini, xml, json, psc, lst, csv,
// html, cfg, log, toml, yaml, md), in any letter case. Name may be a path.
bool HasTextExtension(std::string_view name);

// The encoding of bytes that read as text: a UTF-8 or UTF-16 byte order mark,
// valid UTF-8, or mostly printable Windows-1252; no zero bytes (but in
// UTF-16) and few control characters. Nothing when they look binary. Bytes
// may be the first part of a longer text (complete false), which may end
// inside a character.
std::optional<TTextEncoding> DetectTextEncoding(std::span<const std::uint8_t> bytes,
                                                bool complete = true);

struct TTextPreview {
    TTextEncoding Encoding = TTextEncoding::Utf8;
    std::string Text;             // UTF-8 without a byte order mark
    std::uint64_t TotalBytes = 0; // the whole entry's size
    std::uint64_t ShownBytes = 0; // the bytes decoded into Text
    bool Truncated = false;
    // Said below the text when only a part is shown: "Only the first 4 MB of
    // 12.5 MB are shown."
    std::string Note;
};

// The entry Name as text, when it is one: by its extension (whatever its
// bytes; the encoding is then guessed, Windows-1252 when nothing else fits)
// or by its bytes. Bytes are the entry's content or its first part, at least
// kTextPreviewLimit bytes of it; TotalBytes is the entry's size (0: the size
// of bytes). Bytes that do not decode (invalid UTF-8, lone surrogates, zero
// bytes) show as U+FFFD.
std::optional<TTextPreview> PreviewText(std::string_view Name, std::span<const std::uint8_t> Bytes,
                                        std::uint64_t TotalBytes = 0);

// Bytes in an encoding, decoded into UTF-8 as PreviewText does, the whole of
// them (a character cut at the end shows as U+FFFD).
std::string DecodeText(std::span<const std::uint8_t> bytes, TTextEncoding encoding);
