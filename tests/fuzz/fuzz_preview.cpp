// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's parsers of untrusted bytes: the first byte chooses what the
// rest is read as (a .strings, .dlstrings or .ilstrings table, a sound's
// FUZE and RIFF headers, or text). Whatever comes back must hold together:
// texts are valid UTF-8 and a sound's stream and data lie inside the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "SoundHeader.h"
#include "StringTable.h"
#include "TextPreview.h"
#include "Utf8.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void StringTables(std::span<const std::uint8_t> bytes, TStringTableKind kind) {
    for (TStringEncoding e : {TStringEncoding::Automatic, TStringEncoding::Utf8, TStringEncoding::Cp1252}) {
        const TStringTable t = ReadStringTable(bytes, kind, e);
        Check(t.Error.empty() || t.Entries.empty(), "entries beside an error");
        for (const TStringEntry& entry : t.Entries) Check(utf8::Valid(entry.Text), "text not UTF-8");
    }
}

void Sound(std::span<const std::uint8_t> bytes) {
    const TSoundHeader h = ReadSoundHeader(bytes);
    if (!h.Error.empty()) return;
    Check(h.Stream.data() >= bytes.data() &&
              h.Stream.data() + h.Stream.size() <= bytes.data() + bytes.size(),
          "stream outside the input");
    Check(h.DataSize <= h.Stream.size(), "data larger than the stream");
    Check(h.Channels > 0 && h.BlockAlign > 0 && h.SampleRate > 0, "format not checked");
    (void)h.Seconds();
}

void Text(std::span<const std::uint8_t> bytes) {
    for (const char* name : {"a.bin", "a.txt"}) {
        const auto p = PreviewText(name, bytes);
        if (p) Check(utf8::Valid(p->Text), "text not UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        StringTables(rest, TStringTableKind::Strings);
        break;
    case 1:
        StringTables(rest, TStringTableKind::DlStrings);
        break;
    case 2:
        StringTables(rest, TStringTableKind::IlStrings);
        break;
    case 3:
        Sound(rest);
        break;
    default:
        Text(rest);
        break;
    }
    return 0;
}
