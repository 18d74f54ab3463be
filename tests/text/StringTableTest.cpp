// SPDX-License-Identifier: GPL-3.0-or-later
// String tables: each kind, each encoding with the automatic choice, and
// hostile tables (counts, sizes, offsets and lengths that lie; texts that
// overlap into a bomb), each failing with its message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StringTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TStringTableKind;

// Appends the value lowest byte first, so 0x1A2B becomes 2B 1A 00 00, whatever the byte order of
// the machine.
void PutU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A table of the kind holding the texts in order, each at its own offset.
Bytes Table(const std::vector<std::pair<std::uint32_t, std::string>>& texts, Kind kind) {
    // The two blocks grow side by side because each directory entry needs the offset its text is
    // about to get. Offsets count from the start of the data block, not of the file.
    Bytes data, directory;
    for (const auto& [id, text] : texts) {
        PutU32(directory, id);
        // Taken before the text is appended, so it points at the length where the kind has one,
        // and at the first character otherwise.
        PutU32(directory, static_cast<std::uint32_t>(data.size()));
        // The stored length includes the closing zero: "one" is written as 4.
        if (kind != Kind::Strings) PutU32(data, static_cast<std::uint32_t>(text.size() + 1));
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
    }
    Bytes b;
    // The file is the count and the data size (8 bytes), then 8 bytes for each directory entry,
    // then the data. The hostile cases patch fixed positions, so a change to this layout moves
    // their targets.
    PutU32(b, static_cast<std::uint32_t>(texts.size()));
    PutU32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), directory.begin(), directory.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Overwrites four bytes in a copy of the table and leaves its size alone. The position must leave
// room for all four, since nothing checks it.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

TEST(StringTable, KindsByExtension) {
    EXPECT_EQ(StringTableKind("Skyrim_English.STRINGS"), Kind::Strings);
    EXPECT_EQ(StringTableKind("strings\\a_english.dlstrings"), Kind::DlStrings);
    EXPECT_EQ(StringTableKind("a.ILStrings"), Kind::IlStrings);
    // Only the last extension decides, and a bare name without a dot is no table.
    EXPECT_EQ(StringTableKind("a.strings.txt"), std::nullopt);
    EXPECT_EQ(StringTableKind("strings"), std::nullopt);
}

TEST(StringTable, ReadsEachKind) {
    // An empty text, the largest id and a line break inside a text must all survive, and the ids
    // are not sorted, so the entries have to keep the directory's order.
    const std::vector<std::pair<std::uint32_t, std::string>> texts = {
        {0x1A2B, "Iron Sword"}, {7, ""}, {0xFFFFFFFF, "Line one\nline two"}};
    for (Kind kind : {Kind::Strings, Kind::DlStrings, Kind::IlStrings}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const TStringTable t = ReadStringTable(Table(texts, kind), kind);
        ASSERT_EQ(t.Error, "");
        ASSERT_EQ(t.Entries.size(), 3u);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(t.Entries[i].Id, texts[i].first);
            EXPECT_EQ(t.Entries[i].Text, texts[i].second);
        }
    }
    EXPECT_EQ(StringIdText(0x1A2B), "0x00001A2B");
}

TEST(StringTable, SharedOffsetsAndLengthsWithAnEarlyZero) {
    // Two ids at one offset; a length that counts past a zero inside.
    Bytes data;
    // The 6 counts the inner zero and the closing one. The text still ends at the first zero,
    // which leaves "ab".
    PutU32(data, 6);
    for (char c : std::string("ab\0cd", 6)) data.push_back(static_cast<std::uint8_t>(c));
    Bytes b;
    // Written by hand because Table() gives every text an offset of its own, while here both
    // entries point at offset 0.
    PutU32(b, 2);
    PutU32(b, static_cast<std::uint32_t>(data.size()));
    PutU32(b, 1);
    PutU32(b, 0);
    PutU32(b, 2);
    PutU32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
    const TStringTable t = ReadStringTable(b, Kind::DlStrings);
    ASSERT_EQ(t.Error, "");
    ASSERT_EQ(t.Entries.size(), 2u);
    EXPECT_EQ(t.Entries[0].Text, "ab");
    EXPECT_EQ(t.Entries[1].Text, "ab");
}

TEST(StringTable, Encodings) {
    using E = TStringEncoding;
    // Literals such as "\xE9" "e" are split because a hex escape takes in every hex digit that
    // follows it. In the automatic cases a single text that is invalid UTF-8 switches the whole
    // table, so the valid "Épée" in the same table comes out as "Ã‰pÃ©e".
    struct Case {
        const char* label;
        std::vector<std::string> texts;
        E asked, used;
        std::vector<std::string> decoded;
    } cases[] = {
        {"UTF-8 with accents", {"Épée", "plain"}, E::Automatic, E::Utf8, {"Épée", "plain"}},
        {"Windows-1252 bytes", {"\xC9p\xE9" "e", "\x93" "q\x94"}, E::Automatic, E::Cp1252,
         {"Épée", "“q”"}},
        {"one invalid text makes all Windows-1252", {"Épée", "caf\xE9"}, E::Automatic, E::Cp1252,
         {"Ã‰pÃ©e", "café"}},
        {"plain ASCII", {"abc"}, E::Automatic, E::Cp1252, {"abc"}},
        {"forced UTF-8 repairs", {"caf\xE9!"}, E::Utf8, E::Utf8, {"caf\xEF\xBF\xBD!"}},
        {"forced Windows-1252", {"é"}, E::Cp1252, E::Cp1252, {"Ã©"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::pair<std::uint32_t, std::string>> texts;
        // The ids are simply 0, 1, 2 and so on, the size before each text is added.
        for (const std::string& s : c.texts) texts.emplace_back(texts.size(), s);
        const TStringTable t = ReadStringTable(Table(texts, Kind::Strings), Kind::Strings, c.asked);
        ASSERT_EQ(t.Error, "");
        // The encoding reported is the one used, not the one asked for: plain ASCII under the
        // automatic choice counts as Windows-1252.
        EXPECT_EQ(t.Encoding, c.used);
        ASSERT_EQ(t.Entries.size(), c.decoded.size());
        for (std::size_t i = 0; i < c.decoded.size(); ++i) EXPECT_EQ(t.Entries[i].Text, c.decoded[i]);
    }
}

// One damaged table and the complete message it must give. The table is built only when its case
// runs, and the kind is the one it is read as, which has to match the kind it was built with.
struct HostileTable {
    const char* label;
    Kind kind;
    std::function<Bytes()> build;
    std::string error;
};

std::vector<HostileTable> HostileTables() {
    const std::string damaged = "The string table is damaged: ";
    // Two texts: "one" at 0 and "two" at 4 (.strings), 0 and 8 (with lengths);
    // the directory lies at 8, the data at 24.
    auto two = [](Kind k) { return Table({{1, "one"}, {2, "two"}}, k); };
    // In the patched tables the count is at 0, the data size at 4, the offsets at 12 and 20, and
    // with lengths the second text's length at 32. The files have 24 + 8 = 32 bytes, or 24 + 16 =
    // 40 with lengths. A count of 0xFFFFFFFF needs 8 + 8 × 4294967295 = 34359738368 bytes, a sum
    // that would wrap to 0 in 32 bits and pass a size check. An offset of 14 leaves 2 of the 16
    // data bytes, too few for a length.
    return {
        {"empty", Kind::Strings, [] { return Bytes{}; },
         damaged + "its 0 bytes are too few for the header."},
        {"header cut short", Kind::Strings, [] { return Bytes{1, 0, 0, 0, 9}; },
         damaged + "its 5 bytes are too few for the header."},
        {"count beyond the file", Kind::Strings,
         [two] { return Patched(two(Kind::Strings), 0, 0x10000000); },
         damaged + "it claims 268435456 strings, whose list needs 2147483656 bytes, but the "
                   "file has 32 bytes."},
        {"count of 4 billion", Kind::DlStrings,
         [two] { return Patched(two(Kind::DlStrings), 0, 0xFFFFFFFF); },
         damaged + "it claims 4294967295 strings, whose list needs 34359738368 bytes, but the "
                   "file has 40 bytes."},
        {"data size beyond the file", Kind::Strings,
         [two] { return Patched(two(Kind::Strings), 4, 9); },
         damaged + "its data block claims 9 bytes, but only 8 bytes follow the list of strings."},
        {"offset past the data", Kind::Strings,
         [two] { return Patched(two(Kind::Strings), 20, 8); },
         damaged + "string 0x00000002 starts at offset 8, past the end of the data block (8 "
                   "bytes)."},
        {"offset of 4 billion", Kind::IlStrings,
         [two] { return Patched(two(Kind::IlStrings), 12, 0xFFFFFFFF); },
         damaged + "string 0x00000001 starts at offset 4294967295, past the end of the data "
                   "block (16 bytes)."},
        {"no closing zero", Kind::Strings,
         [two] {
             Bytes b = two(Kind::Strings);
             // The last byte of the file is the closing zero of "two", so replacing it leaves that
             // text without an end.
             b.back() = 'x';
             return b;
         },
         damaged + "string 0x00000002 at offset 4 does not end within the data block."},
        {"no room for the length", Kind::DlStrings,
         [two] { return Patched(two(Kind::DlStrings), 20, 14); },
         damaged + "string 0x00000002 at offset 14 has no room for its length."},
        {"length past the data", Kind::DlStrings,
         [two] { return Patched(two(Kind::DlStrings), 32, 0x7FFFFFFF); },
         damaged + "string 0x00000002 at offset 8 claims 2147483647 bytes, but only 4 bytes "
                   "follow in the data block."},
        {"overlapping texts", Kind::IlStrings,
         [] {
             // 100 ids at one text of 60 KB: 6 MB of texts from a 60 KB file.
             const std::string text(60000, 'x');
             Bytes b = Table({{0, text}}, Kind::IlStrings);
             // Skips the 8-byte header and the single directory entry, which leaves the length,
             // the text and its zero: 4 + 60000 + 1 = 60005 bytes.
             Bytes data(b.begin() + 16, b.end());
             Bytes t;
             PutU32(t, 100);
             PutU32(t, static_cast<std::uint32_t>(data.size()));
             for (std::uint32_t i = 0; i < 100; ++i) {
                 PutU32(t, i);
                 // Every entry is valid by itself, as it points at the same good text. Only the
                 // running total of the texts gives the table away.
                 PutU32(t, 0);
             }
             t.insert(t.end(), data.begin(), data.end());
             return t;
         },
         damaged + "its texts overlap so much that they add up to more than 2008656 bytes."},
    };
}

TEST(StringTable, HostileTablesFailWithAMessage) {
    for (const HostileTable& c : HostileTables()) {
        SCOPED_TRACE(c.label);
        const TStringTable t = ReadStringTable(c.build(), c.kind);
        EXPECT_EQ(t.Error, c.error);
        // A failed read hands back no entries, not even those read before the damage was met.
        EXPECT_TRUE(t.Entries.empty());
    }
}

} // namespace
