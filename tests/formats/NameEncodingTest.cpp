// SPDX-License-Identifier: GPL-3.0-or-later
// Archive names in other code pages: decoding per code page, what Automatic
// picks, and archives of UTF-8 and Windows-1251 names listed and extracted
// under the right names, in Automatic and forced modes, in every layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "TempDir.h"
#include "Bsa.h"
#include "NameEncoding.h"

namespace fs = std::filesystem;

namespace {

TEST(NameEncoding, DecodesEachCodePage) {
    struct Row {
        TNameEncoding encoding;
        std::string raw, utf8;
    };
    // The malformed UTF-8 row expects one U+FFFD for each bad byte: two for C0 AF and three for
    // the surrogate bytes ED A0 80. Its literal is split before the b because b is a hex digit and
    // would otherwise be read as part of the \xAF escape.
    const std::vector<Row> rows = {
        {TNameEncoding::Windows1252, "caf\xE9 \x80", "caf\u00E9 \u20AC"},
        {TNameEncoding::Windows1252, "\x81\x9D", "\u0081\u009D"}, // undefined: C1 controls
        {TNameEncoding::Windows1250, "\x8A\xE8\xF8", "\u0160\u010D\u0159"},
        {TNameEncoding::Windows1251, "\xCF\xF0\xE8\xEC\xE5\xF0", "\u041F\u0440\u0438\u043C\u0435\u0440"},
        {TNameEncoding::Windows932, "\x93\xFA\x96\x7B", "\u65E5\u672C"},
        {TNameEncoding::Windows932, "\x83\x5C.txt", "\u30BD.txt"}, // a second byte of 0x5C
        {TNameEncoding::Windows932, "a\x83", "a\uFFFD"},            // a first byte alone
        {TNameEncoding::Windows936, "\xD6\xD0\xCE\xC4", "\u4E2D\u6587"},
        {TNameEncoding::Utf8, "\xE6\x97\xA5\xE6\x9C\xAC", "\u65E5\u672C"},
        {TNameEncoding::Utf8, "a\xC0\xAF" "b\xED\xA0\x80", "a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD"},
        {TNameEncoding::Windows1251, "plain ascii", "plain ascii"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(NameEncodingName(row.encoding)) + ": " + row.utf8);
        TNameDecoder decoder(row.encoding);
        EXPECT_EQ(decoder.Decode(row.raw), row.utf8);
        // Length counts the bytes of the decoded UTF-8, not characters or input bytes. The two raw
        // bytes a, 0x83 decode to a plus U+FFFD, which makes 1 + 3 = 4.
        EXPECT_EQ(decoder.Length(row.raw), row.utf8.size());
    }
}

TEST(NameEncoding, AutomaticPicksUtf8OnlyWhenEveryNameIsAndOneIsNotAscii) {
    struct Row {
        std::vector<std::string> names;
        TNameEncoding picked;
    };
    // One name that is not valid UTF-8 outweighs a valid one, as in the third row. In the fourth,
    // CF opens a two-byte sequence but F0 cannot continue it, so the Cyrillic bytes fall back to
    // 1252; 1251 itself is not guessed. Pure ASCII and an empty list give 1252 too.
    const std::vector<Row> rows = {
        {{"a.txt", "b\\c.nif"}, TNameEncoding::Windows1252},
        {{"a.txt", "\xE6\x97\xA5.txt"}, TNameEncoding::Utf8},
        {{"\xE6\x97\xA5.txt", "caf\xE9"}, TNameEncoding::Windows1252},
        {{"\xCF\xF0\xE8"}, TNameEncoding::Windows1252},
        {{}, TNameEncoding::Windows1252},
    };
    for (const Row& row : rows) {
        // The scan gathers evidence over all names added to it, so each row needs a fresh one.
        TNameScan scan;
        for (const std::string& name : row.names) scan.Add(name);
        EXPECT_EQ(scan.Pick(), row.picked) << ::testing::PrintToString(row.names);
    }
}

TEST(NameEncoding, ParsesNamesAndShortForms) {
    const std::vector<std::pair<std::string, TNameEncoding>> rows = {
        {"auto", TNameEncoding::Automatic},      {"Automatic", TNameEncoding::Automatic},
        {"1250", TNameEncoding::Windows1250},    {"cp1251", TNameEncoding::Windows1251},
        {"Windows-1252", TNameEncoding::Windows1252}, {"932", TNameEncoding::Windows932},
        {"CP936", TNameEncoding::Windows936},    {"utf8", TNameEncoding::Utf8},
        {"UTF-8", TNameEncoding::Utf8},
    };
    for (const auto& [text, expected] : rows) {
        // This start value equals the answer of the two Automatic rows, so for those the returned
        // true is what shows that the text was recognised.
        TNameEncoding e = TNameEncoding::Automatic;
        EXPECT_TRUE(ParseNameEncoding(text, e)) << text;
        EXPECT_EQ(e, expected) << text;
    }
    // A number outside the supported set is refused even if such a code page exists, and the
    // windows- prefix does not combine with utf8.
    TNameEncoding e = TNameEncoding::Utf8;
    for (const char* bad : {"", "latin1", "1253", "utf16", "windows-utf8"})
        EXPECT_FALSE(ParseNameEncoding(bad, e)) << bad;
    EXPECT_EQ(NameEncodings().size(), 7u);
    // Whatever NameEncodingName prints has to be accepted by the parser and lead back to the same
    // value, so a new encoding needs both directions and a new count above.
    for (TNameEncoding each : NameEncodings()) {
        EXPECT_TRUE(ParseNameEncoding(NameEncodingName(each), e));
        EXPECT_EQ(e, each);
    }
}

// The same two entries, named in UTF-8 or in Windows-1251, in every layout.
const std::string kUtf8Folder = "\xE6\x97\xA5\xE6\x9C\xAC";       // 日本
const std::string kUtf8File = "\xE3\x83\x86\xE3\x82\xB9.txt";     // テス.txt
// One byte per letter. CF F0 and F4 E0 are both broken UTF-8 sequences, so Automatic cannot take
// these names for UTF-8.
const std::string k1251Folder = "\xCF\xF0\xE8\xEC\xE5\xF0";        // Пример
const std::string k1251File = "\xF4\xE0\xE9\xEB.txt";              // файл.txt

// Writes the entry under test with the 5 bytes "named" and a plain ASCII entry with 1 byte. The
// first two layouts take folder and file name apart, the others one path joined by a backslash. A
// layout text that matches no branch gives a BA2.
void WriteLayout(const std::string& layout, const std::string& path, const std::string& folder,
                 const std::string& file) {
    if (layout == "BSA 104")
        testbsa::Build({{folder, {testbsa::File(file, "named")}}, {"plain", {testbsa::File("b.txt", "b")}}})
            .write(path);
    else if (layout == "BSA 105 compressed")
        testbsa::Build({{folder, {testbsa::File(file, "named")}}, {"plain", {testbsa::File("b.txt", "b")}}},
                       {.version = 105, .archiveFlags = 0x7})
            .write(path);
    else if (layout == "00 01 00 00")
        testbsa::WriteFile(path, testbsa::BuildMagic100({{folder + "\\" + file, "named"}, {"plain\\b.txt", "b"}}));
    else
        testba2::WriteArchive(path, {testba2::File(folder + "\\" + file, {"named"}),
                                     testba2::File("plain\\b.txt", {"b"})});
}

TEST(NameEncoding, ArchivesListAndExtractUnderTheRightNames) {
    // The references have to name objects that outlive the rows, as the constants above do; a
    // temporary string would be gone once the vector holds its copies.
    struct Row {
        const char* label;
        const std::string& folder;
        const std::string& file;
        // The mode passed to Load, against the one the archive reports afterwards: Automatic must
        // have been resolved to a concrete code page by then.
        TNameEncoding chosen;
        TNameEncoding used;
        std::string path; // as listed and extracted
    };
    // Decoding with the wrong code page is still expected to give exact names. Forced to 1252, the
    // three bytes E6 97 A5 of one Japanese character become three characters: U+00E6, U+2014 and
    // U+00A5.
    const std::vector<Row> rows = {
        {"UTF-8 names, Automatic", kUtf8Folder, kUtf8File, TNameEncoding::Automatic, TNameEncoding::Utf8,
         "\u65E5\u672C\\\u30C6\u30B9.txt"},
        {"UTF-8 names, forced UTF-8", kUtf8Folder, kUtf8File, TNameEncoding::Utf8, TNameEncoding::Utf8,
         "\u65E5\u672C\\\u30C6\u30B9.txt"},
        {"UTF-8 names, forced 1252", kUtf8Folder, kUtf8File, TNameEncoding::Windows1252,
         TNameEncoding::Windows1252, "\u00E6\u2014\u00A5\u00E6\u0153\u00AC\\\u00E3\u0192\u2020\u00E3\u201A\u00B9.txt"},
        {"1251 names, Automatic", k1251Folder, k1251File, TNameEncoding::Automatic, TNameEncoding::Windows1252,
         "\u00CF\u00F0\u00E8\u00EC\u00E5\u00F0\\\u00F4\u00E0\u00E9\u00EB.txt"},
        {"1251 names, forced 1251", k1251Folder, k1251File, TNameEncoding::Windows1251,
         TNameEncoding::Windows1251, "\u041F\u0440\u0438\u043C\u0435\u0440\\\u0444\u0430\u0439\u043B.txt"},
    };
    TempDir work;
    for (const char* layout : {"BSA 104", "BSA 105 compressed", "00 01 00 00", "BA2"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(layout) + ", " + row.label);
            const std::string path = work / "a.archive";
            WriteLayout(layout, path, row.folder, row.file);
            TBSA bsa;
            ASSERT_EQ(bsa.Load(path, nullptr, row.chosen), "");
            EXPECT_EQ(bsa.nameEncoding(), row.used);
            std::vector<std::string> listed;
            for (TBSAFolder* f : bsa.getFolders())
                for (const TBSAFile& file : f->Files) listed.push_back(file.ArchivePath());
            // Layouts may order their entries differently. After a bytewise sort the plain path
            // comes first in every row, since p is 0x70 and the other paths start with a UTF-8
            // lead byte of 0xC3 or more.
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, (std::vector<std::string>{"plain\\b.txt", row.path}));

            const std::string out = work / "out";
            for (TBSAFolder* f : bsa.getFolders()) ASSERT_TRUE(f->Extract(out, true).Success);
            std::string native = row.path;
            // Listed paths use backslashes, while extraction creates real folders, so the path is
            // converted before looking on disk.
            std::replace(native.begin(), native.end(), '\\', '/');
            EXPECT_TRUE(fs::is_regular_file(out + "/" + native)) << native;
            // Five bytes is the length of "named"; the other entry has one byte, so a mix-up of
            // the two would show. For the compressed layout this is the size after unpacking.
            EXPECT_EQ(fs::file_size(out + "/" + native), 5u);
            // The first two rows expect the same path, so files left from one would let the next
            // pass without extracting anything.
            fs::remove_all(out);
        }
    }
}

// In a double-byte code page a character's second byte can be 0x5C, a
// backslash in ASCII: the path is decoded before it is cut into folders.
TEST(NameEncoding, SecondByteBackslashIsNoSeparator) {
    TempDir work;
    // In the second path the bytes are 83 5C 5C: the first 5C completes the character and only the
    // next one separates. Cutting the raw bytes instead would turn the first path into a folder
    // ending in a lone 83 and a file called .txt.
    testba2::WriteArchive(work / "j.ba2", {testba2::File("d\\\x83\x5C.txt", {"so"}),
                                           testba2::File("\x83\x5C\\a.txt", {"a"})});
    testbsa::WriteFile(work / "j.bsa", testbsa::BuildMagic100({{"d\\\x83\x5C.txt", "so"}, {"\x83\x5C\\a.txt", "a"}}));
    for (const char* name : {"j.ba2", "j.bsa"}) {
        SCOPED_TRACE(name);
        TBSA bsa;
        ASSERT_EQ(bsa.Load(work / name, nullptr, TNameEncoding::Windows932), "");
        std::vector<std::string> listed;
        // The bar marks where the path was cut, which a backslash would leave ambiguous. The list
        // is not sorted, so the folders are also expected in the order they were written.
        for (TBSAFolder* f : bsa.getFolders())
            for (const TBSAFile& file : f->Files) listed.push_back(f->Name + "|" + std::string(file.Name));
        EXPECT_EQ(listed, (std::vector<std::string>{"d|\u30BD.txt", "\u30BD|a.txt"}));
    }
}

} // namespace
