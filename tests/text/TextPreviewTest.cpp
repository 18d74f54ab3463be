// SPDX-License-Identifier: GPL-3.0-or-later
// Text detection and decoding: by extension and by bytes, each encoding,
// binaries refused, and the first 4 MB shown with a note beyond.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ByteSize.h"
#include "Cp1252.h"
#include "TextPreview.h"

namespace {

// Takes its length from the view, so a std::string keeps its zero bytes here, while a bare literal
// would end at the first one.
std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

// For a case that is not text, the encoding and the decoded string are only placeholders, as the
// test stops at the refusal.
struct TextCase {
    const char* label;
    std::string name;
    std::string bytes;
    bool text;
    TTextEncoding encoding;
    std::string decoded;
};

std::vector<TextCase> Cases() {
    using E = TTextEncoding;
    // The length has to be given, because a string made from the bare literal "\0" would be empty.
    const std::string nul("\0", 1);
    // Byte strings with zeros inside carry an explicit length for the same reason. The surrogate
    // pair D83D DE42 is stored as 3D D8 42 DE and gives U+1F642. Zero bytes refuse a.dat, but
    // script.PSC is shown because of its extension, with the zero replaced by U+FFFD.
    return {
        {"ASCII by bytes", "readme", "Hello,\r\nworld\t!\n", true, E::Utf8, "Hello,\r\nworld\t!\n"},
        {"UTF-8 without BOM", "a.bin", "Grüße, Ελληνικά, 日本語 🙂", true, E::Utf8,
         "Grüße, Ελληνικά, 日本語 🙂"},
        {"UTF-8 BOM stripped", "a", "\xEF\xBB\xBFKey=Wert ä", true, E::Utf8Bom, "Key=Wert ä"},
        {"UTF-16 LE BOM with a surrogate pair", "a",
         std::string("\xFF\xFE" "A\0\xE4\0=\0\x3D\xD8\x42\xDE", 12), true, E::Utf16Le,
         "Aä=🙂"},
        {"UTF-16 BE BOM", "a", std::string("\xFE\xFF\0H\0i\0\n", 8), true, E::Utf16Be, "Hi\n"},
        {"UTF-16 lone surrogate replaced", "a", std::string("\xFF\xFE" "A\0\x00\xD8" "B\0", 8),
         true, E::Utf16Le, "A\xEF\xBF\xBD" "B"},
        {"Windows-1252 prose", "a", "Caf\xE9 \x93quoted\x94 \x80 5", true, E::Cp1252,
         "Café “quoted” € 5"},
        {"binary with zero bytes", "a.dat", "MZ" + nul + nul + "\x90\x01\x02", false, E::Utf8, ""},
        {"control characters", "a", "\x01\x02\x03\x04\x05\x06 ab", false, E::Utf8, ""},
        {"undefined Windows-1252 bytes", "a",
         "\x81\x8D\x8F\x90\x9D\x81\x8D\x8F\x90\x9D\x81 abc", false, E::Utf8, ""},
        {"binary shown by its extension", "script.PSC", "ab" + nul + "\xFF" + "c", true, E::Cp1252,
         "ab\xEF\xBF\xBD\xC3\xBF" "c"},
        {"invalid UTF-8 in an .ini reads as Windows-1252", "x.ini", "a=\xC3(", true, E::Cp1252,
         "a=Ã("},
        {"UTF-16 without BOM by extension", "notes.txt", std::string("h\0i\0!\0\n\0", 8), true,
         E::Utf16Le, "hi!\n"},
        {"empty", "a", "", true, E::Utf8, ""},
        {"overlong UTF-8 is no UTF-8", "a", "ab \xC0\xAF cd", true, E::Cp1252, "ab À¯ cd"},
    };
}

TEST(TextPreview, DetectsAndDecodes) {
    for (const TextCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        const auto bytes = B(c.bytes);
        const std::optional<TTextPreview> p = PreviewText(c.name, bytes);
        // Asserted, so past this line a missing preview means that the case expected none.
        ASSERT_EQ(p.has_value(), c.text);
        if (!p) continue;
        // Comparing names makes a failure readable, and the std::string on one side compares
        // characters and not pointers.
        EXPECT_EQ(TextEncodingName(p->Encoding), std::string(TextEncodingName(c.encoding)));
        EXPECT_EQ(p->Text, c.decoded);
        EXPECT_FALSE(p->Truncated);
        EXPECT_EQ(p->Note, "");
    }
}

// UTF-8 as UTF-16 code units (no character beyond U+FFFF here).
std::u16string Utf16Units(const std::string& Utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < Utf8.size();) {
        const auto b = static_cast<unsigned char>(Utf8[i]);
        // The lead byte gives the length, and its remaining low bits start the value. For E2 80 9C
        // that is 2, then 0x80, then 0x201C. The input must be valid UTF-8, as the bytes that
        // follow are read without a check.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
        for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(Utf8[i + k]) & 0x3F);
        out += static_cast<char16_t>(c);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// Text in an encoding, made from UTF-8 that the encoding can hold.
std::string Encode(const std::string& Utf8, TTextEncoding Encoding) {
    std::string out;
    switch (Encoding) {
    case TTextEncoding::Utf8:
        return Utf8;
    case TTextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + Utf8;
    case TTextEncoding::Cp1252:
        // A character that Windows-1252 lacks marks the test as failed, so a badly chosen text
        // cannot pass unnoticed.
        EXPECT_TRUE(Utf8ToCp1252(Utf8, out));
        return out;
    case TTextEncoding::Utf16Le:
    case TTextEncoding::Utf16Be: {
        const bool be = Encoding == TTextEncoding::Utf16Be;
        out = be ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : Utf16Units(Utf8)) {
            // Each unit is split by value, not copied from memory, so the result does not depend
            // on the machine: 0x00E9 becomes E9 00 in little-endian and 00 E9 in big-endian order.
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += be ? hi : lo;
            out += be ? lo : hi;
        }
        return out;
    }
    }
    return out;
}

// Tab-indented scripts and ini files keep every tab, whatever their
// encoding, by their bytes and by their extension.
TEST(TextPreview, KeepsTabsInEveryEncoding) {
    using E = TTextEncoding;
    struct TabCase {
        const char* label;
        std::string name;
        E encoding;
        std::string text; // UTF-8, held by the encoding
    };
    // The é matters: in Windows-1252 it is a lone E9 before a space, which is invalid UTF-8, so
    // the two encodings can be told apart. With ASCII alone they would be the same bytes.
    const std::string script = "Scriptname Caf\xC3\xA9 extends Quest\n\nEvent OnInit()\n"
                               "\tIf x\n\t\tDebug.Trace(\"\tin a string\")\n\tEndIf\nEndEvent\n";
    // The curly quotes do the same job here. They are the single bytes 93 and 94 in Windows-1252
    // and one unit each in UTF-16.
    const std::string ini = "[General]\r\n\tsName=\t\xE2\x80\x9CQuoted\xE2\x80\x9D\r\n\t\t\r\n";
    const std::vector<TabCase> cases = {
        {"UTF-8 script", "quest.psc", E::Utf8, script},
        {"UTF-8 by bytes", "noext", E::Utf8, "\tfirst\n\t\tsecond \xC3\xA4\n"},
        {"UTF-8 with BOM ini", "a.ini", E::Utf8Bom, ini},
        {"UTF-16 LE script", "quest.psc", E::Utf16Le, script},
        {"UTF-16 LE by bytes", "noext", E::Utf16Le, ini},
        {"UTF-16 BE ini", "a.ini", E::Utf16Be, ini},
        {"Windows-1252 script", "quest.psc", E::Cp1252, script},
        {"Windows-1252 ini by bytes", "noext", E::Cp1252, ini},
        {"only tabs", "tabs.txt", E::Utf8, "\t\t\t"},
    };
    // Gathers the encodings detected, not those asked for. The checks after the loop then fail if
    // the table of cases stops covering one of the five.
    std::set<E> seen;
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto bytes = B(Encode(c.text, c.encoding));
        const std::optional<TTextPreview> p = PreviewText(c.name, bytes);
        ASSERT_TRUE(p);
        EXPECT_EQ(TextEncodingName(p->Encoding), std::string(TextEncodingName(c.encoding)));
        EXPECT_EQ(p->Text, c.text);
        // Equal texts already imply equal counts, but on a failure this says how many tabs were
        // lost.
        EXPECT_EQ(std::count(p->Text.begin(), p->Text.end(), '\t'),
                  std::count(c.text.begin(), c.text.end(), '\t'));
        seen.insert(p->Encoding);
    }
    // Every encoding the preview knows.
    EXPECT_EQ(seen.size(), 5u);
    for (E e : {E::Utf8, E::Utf8Bom, E::Utf16Le, E::Utf16Be, E::Cp1252})
        EXPECT_TRUE(seen.count(e)) << TextEncodingName(e);
}

TEST(TextPreview, Extensions) {
    // Case does not matter, and a folder before the name is skipped.
    for (const char* name : {"a.txt", "A.INI", "x\\y.Xml", "j.json", "s.psc", "l.lst", "c.csv",
                             "h.html", "c.cfg", "l.log", "t.toml", "y.yaml", "r.md"})
        EXPECT_TRUE(HasTextExtension(name)) << name;
    // The dot must belong to the file name itself: in "a.txt\\b" it is part of the folder. An
    // empty extension and the unlisted .htm are refused too.
    for (const char* name : {"a.dds", "txt", "a.txt\\b", "a.txt.bak", "a.", "a.htm"})
        EXPECT_FALSE(HasTextExtension(name)) << name;
}

TEST(TextPreview, ShowsTheFirstFourMegabytesWithANote) {
    // 5 MB of two-byte characters, the limit falling inside one.
    std::string s;
    s += 'a'; // shifts the characters so that the limit splits one
    while (s.size() < 5u << 20) s += "\xC3\xA9";
    const auto bytes = B(s);
    std::optional<TTextPreview> p = PreviewText("big.txt", bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Encoding, TTextEncoding::Utf8);
    EXPECT_TRUE(p->Truncated);
    // After the 'a', each character starts at an odd offset, so one starts on the last byte within
    // the limit. It is dropped whole, which leaves one byte less than the limit.
    EXPECT_EQ(p->ShownBytes, kTextPreviewLimit - 1);
    EXPECT_EQ(p->Text.size(), kTextPreviewLimit - 1);
    EXPECT_EQ(p->Text.back(), '\xA9'); // no replacement for the split character
    EXPECT_EQ(p->Note, "Only the first 4 MB of " + ByteSizeText(bytes.size()) + " are shown.");

    // Given only the first part, with the whole size beside it.
    const std::span<const std::uint8_t> head(bytes.data(), kTextPreviewLimit);
    // The name has no text extension, so the bytes alone must pass as UTF-8 although they end in
    // half a character. The note uses the size passed in: 123456789 / 1048576 = 117.7, shown as
    // 118 because from 100 on there are no decimals.
    p = PreviewText("big.bin", head, 123456789);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Encoding, TTextEncoding::Utf8);
    EXPECT_EQ(p->Note, "Only the first 4 MB of 118 MB are shown.");

    // UTF-16 never splits a surrogate pair.
    std::string u = "\xFF\xFE";
    while (u.size() < kTextPreviewLimit + 10) u += std::string("\x3D\xD8\x42\xDE", 4);
    p = PreviewText("u.txt", B(u));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Encoding, TTextEncoding::Utf16Le);
    // The mark takes 2 bytes and each pair 4, so a cut between pairs leaves a remainder of 2. A
    // cut at the limit itself, a multiple of 4, would fall inside a pair.
    EXPECT_EQ(p->ShownBytes % 4, 2u);
    EXPECT_EQ(p->Text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(TextPreview, ByteSizes) {
    EXPECT_EQ(ByteSizeText(0), "0 bytes");
    EXPECT_EQ(ByteSizeText(1), "1 byte");
    EXPECT_EQ(ByteSizeText(1023), "1023 bytes");
    // A whole number drops its decimal, unlike the 1.5 KB below.
    EXPECT_EQ(ByteSizeText(1024), "1 KB");
    EXPECT_EQ(ByteSizeText(1536), "1.5 KB");
    EXPECT_EQ(ByteSizeText(4u << 20), "4 MB");
    EXPECT_EQ(ByteSizeText(5557452), "5.3 MB");
    EXPECT_EQ(ByteSizeText(104806000), "100 MB"); // 99.95 rounds up
    EXPECT_EQ(ByteSizeText(std::uint64_t{3} << 30), "3 GB");
}

} // namespace
