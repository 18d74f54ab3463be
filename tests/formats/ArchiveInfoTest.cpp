// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of archives and entries: each format and version, flags and
// content types in words (unknown bits by value), counts and sizes, and the
// hashes each format stores for an entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiveInfo.h"
#include "Ba2Writer.h"
#include "Bsa.h"
#include "ByteSize.h"
#include "BsaWriter.h"
#include "TempDir.h"

namespace {

using testbsa::File;

std::string Line(const TInfoLines& lines, const std::string& name) {
    for (const TInfoLine& l : lines)
        if (l.Name == name) return l.Value;
    return "<none>";
}

// Hands out the archive's own entry, not a copy, so the reference is good only while the archive
// lives. A folder index out of range throws from at() and fails the test.
TBSAFile& Entry(TBSA& a, std::size_t folder, std::size_t file) {
    return a.getFolders().at(folder)->Files[file];
}

class ArchiveInfoTest : public ::testing::Test {
  protected:
    // googletest builds a new fixture object for each test, so the tests can reuse simple file
    // names without seeing each other's archives.
    TempDir dir;
};

TEST_F(ArchiveInfoTest, BsaArchiveAndEntries) {
    const std::string path = dir / "a.bsa";
    // Three files in two folders: "b.nif" is marked false and stored as it is, which leaves two
    // compressed files out of three. The contents add up to 1000 + 3 + 300 = 1303 bytes.
    const testbsa::Archive built =
        testbsa::Build({{"meshes", {{"a.nif", std::string(1000, 'a')}, {"b.nif", "bee", false}}},
                        {"textures\\x", {{"t.dds", std::string(300, 't')}}}},
                       {.version = 105, .archiveFlags = 0x107, .fileFlags = 0x3});
    built.write(path);
    TBSA a;
    ASSERT_EQ(a.Load(path), "");

    const TArchiveInfo info = ArchiveInfo(a);
    EXPECT_EQ(info.Format, "BSA");
    EXPECT_EQ(info.Version, 105u);
    EXPECT_EQ(info.Folders, 2u);
    EXPECT_EQ(info.Files, 3u);
    EXPECT_EQ(info.CompressedFiles, 2u);
    EXPECT_EQ(info.UnpackedSize, 1303u);
    EXPECT_EQ(info.UnreadSizes, 0u);
    EXPECT_EQ(info.ArchiveSize, std::filesystem::file_size(path));
    // The stored total is summed from the entries instead of written as a number, because
    // compressed sizes depend on the compressor. The archive's figure has to agree with what its
    // entries report.
    std::uint64_t stored = 0;
    for (TBSAFolder* f : a.getFolders())
        for (const TBSAFile& file : f->Files) stored += file.DataSize;
    EXPECT_EQ(info.StoredSize, stored);

    const TInfoLines lines = ArchiveInfoLines(info);
    EXPECT_EQ(Line(lines, "Format"), "BSA");
    EXPECT_EQ(Line(lines, "Version"), "105");
    EXPECT_EQ(Line(lines, "Games"), "Skyrim Special Edition");
    // 0x107 is 0x100 + 0x4 + 0x2 + 0x1, and the words come in order from the lowest bit to the
    // highest.
    EXPECT_EQ(Line(lines, "Archive flags"),
              "0x00000107: folder names, file names, compressed by default, embedded file names");
    EXPECT_EQ(Line(lines, "Content types"), "0x00000003: meshes, textures");
    EXPECT_EQ(Line(lines, "Compression"), "LZ4 frames");
    EXPECT_EQ(Line(lines, "Files"), "3");
    EXPECT_EQ(Line(lines, "Compressed files"), "2");
    // The text in brackets is in units of 1024 bytes: 1303 / 1024 is about 1.27, shown as 1.3 KB.
    // A size below 1024, such as the 1000 bytes further down, has no such bracket.
    EXPECT_EQ(Line(lines, "Uncompressed data"), "1303 bytes (1.3 KB)");

    TEntryInfo e = EntryInfo(a, Entry(a, 0, 0));
    EXPECT_EQ(e.Path, "meshes\\a.nif");
    EXPECT_EQ(e.Size, 1000);
    EXPECT_TRUE(e.Compressed);
    // The offset is checked against the position the writer noted while laying out the file, so
    // reader and writer have to agree on it.
    EXPECT_EQ(e.Offset, built.layout.data[0][0]);
    EXPECT_EQ(e.EmbeddedName, "meshes\\a.nif");
    TInfoLines el = EntryInfoLines(e);
    EXPECT_EQ(Line(el, "Compressed"), "yes, LZ4 frame");
    // The hashes in these archives simply count up: files from 0x2000 and folders from 0x1000, so
    // the third file has 0x2002 and the second folder 0x1001. The properties must therefore show
    // the stored value, not one worked out from the name.
    EXPECT_EQ(Line(el, "File name hash"), "0x0000000000002000");
    EXPECT_EQ(Line(el, "Folder name hash"), "0x0000000000001000");
    EXPECT_EQ(Line(el, "Size"), "1000 bytes");
    EXPECT_EQ(Line(el, "Chunks"), "<none>");

    e = EntryInfo(a, Entry(a, 1, 0));
    el = EntryInfoLines(e);
    EXPECT_EQ(Line(el, "Path"), "textures\\x\\t.dds");
    EXPECT_EQ(Line(el, "File name hash"), "0x0000000000002002");
    EXPECT_EQ(Line(el, "Folder name hash"), "0x0000000000001001");
    // The offset appears twice, in decimal and then in hexadecimal padded to eight upper-case
    // digits. The lambda builds the second form in place.
    EXPECT_EQ(Line(el, "Offset"),
              std::to_string(e.Offset) + " (0x" + [&] {
                  char t[16];
                  std::snprintf(t, sizeof t, "%08llX", static_cast<unsigned long long>(e.Offset));
                  return std::string(t);
              }() + ")");

    el = EntryInfoLines(EntryInfo(a, Entry(a, 0, 1)));
    EXPECT_EQ(Line(el, "Compressed"), "no");
    EXPECT_EQ(Line(el, "Size"), "3 bytes");
}

// The stored size says what the block holds besides the content, the
// embedded name and the size word named; the file name hash shows for
// a copy of the entry (as the windows pass it) as for the entry itself.
TEST_F(ArchiveInfoTest, StoredSizeNamesWhatTheBlockHolds) {
    // Takes the top byte of each step of a fixed number sequence, so the bytes look random but are
    // the same on every run. The compressed stream must stay at 1024 bytes or more for the line to
    // gain its KB text, which the last check of the test confirms.
    std::string big; // hardly compressible
    for (std::uint32_t v = 1; big.size() < 3000; v = v * 1103515245u + 12345u)
        big += static_cast<char>(v >> 24);
    const std::string zbig = testbsa::Zlib(big, 1);
    const std::string zsmall = testbsa::Zlib("small content, compressed", 9);
    struct TCase {
        const char* label;
        std::uint32_t flags;
        std::string name;       // in folder "meshes"
        std::string content;
        bool compressed;
        std::string stream;     // the compressed bytes, when compressed
        std::string storedSize; // the line
    };
    const auto n = [](std::size_t v) { return std::to_string(v); };
    // An embedded name takes one length byte plus the full path: "meshes\\a.nif" has 12
    // characters, so 13 bytes, and "meshes\\big.nif" gives 15. Compressed content adds a 4-byte
    // size word before its stream. The stored entry with a name is thus 13 + 5 = 18 bytes. With
    // nothing besides the content the line is the plain size.
    const std::vector<TCase> cases = {
        {"compressed", 0x7, "a.nif", "small content, compressed", true, zsmall,
         n(4 + zsmall.size()) + " bytes (4-byte size word + " + n(zsmall.size()) + " compressed)"},
        {"compressed, embedded name", 0x107, "a.nif", "small content, compressed", true, zsmall,
         n(13 + 4 + zsmall.size()) + " bytes (13-byte embedded name + 4-byte size word + " +
             n(zsmall.size()) + " compressed)"},
        {"large, compressed, embedded name", 0x107, "big.nif", big, true, zbig,
         n(15 + 4 + zbig.size()) + " bytes (" +
             ByteSizeText(15 + 4 + zbig.size()) + ": 15-byte embedded name + 4-byte size word + " +
             n(zbig.size()) + " compressed)"},
        {"stored, embedded name", 0x103, "s.txt", "plain", false, "",
         "18 bytes (13-byte embedded name + 5 of content)"},
        {"stored", 0x3, "s.txt", "plain", false, "", "5 bytes"},
    };
    int seen = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / (std::to_string(seen) + ".bsa");
        testbsa::File file(c.name, c.content, c.compressed);
        // Gives the writer the exact compressed bytes, since the expected sizes were computed from
        // these same streams. Letting it compress by itself could yield another length.
        if (c.compressed) file.stream = c.stream;
        // The entry under test comes second, so facts taken from the folder's first record by
        // mistake would not match.
        testbsa::Build({{"meshes", {{"first.nif", "another entry before it"}, file}}},
                       {.version = 104, .archiveFlags = c.flags})
            .write(path);
        TBSA a;
        ASSERT_EQ(a.Load(path), "");
        TBSAFile& entry = Entry(a, 0, 1);
        ASSERT_EQ(entry.Name, c.name);
        // As the list reads it, then as the Properties tab gets it: a copy.
        EXPECT_EQ(entry.GetRealSize(), static_cast<std::int64_t>(c.content.size()));
        if (c.compressed) {
            // The list's compressed size: the block less its size word.
            const std::size_t name = (c.flags & 0x100) ? 1 + ("meshes\\" + c.name).size() : 0;
            EXPECT_EQ(entry.CompSize, static_cast<std::int64_t>(name + c.stream.size()));
        }
        TBSAFile copy = entry;
        const TInfoLines lines = EntryInfoLines(EntryInfo(a, copy));
        EXPECT_EQ(Line(lines, "Stored size"), c.storedSize);
        EXPECT_EQ(Line(lines, "File name hash"), Line(EntryInfoLines(EntryInfo(a, entry)), "File name hash"));
        EXPECT_NE(Line(lines, "File name hash"), "<none>");
        ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(cases.size()));
    EXPECT_GE(zbig.size(), 1024u); // the large one's line names its size in KB too
}

TEST_F(ArchiveInfoTest, FlagWords) {
    // No bits set gives an empty list, not a word for zero.
    EXPECT_EQ(ArchiveFlagWords(0, 104), std::vector<std::string>{});
    // 0x3F8 covers the seven bits from 0x8 to 0x200, one for each expected word. Together with the
    // three low bits of the first test, this names the ten lowest flags.
    EXPECT_EQ(ArchiveFlagWords(0x3F8, 104),
              (std::vector<std::string>{"retain folder names", "retain file names",
                                        "retain file name offsets", "Xbox 360 archive",
                                        "retain strings during startup", "embedded file names",
                                        "XMem codec"}));
    // 0x80000500 splits into 0x100, 0x400 and 0x80000000. The first has a meaning in later
    // versions but not in 103, so it is shown as ignored; the other two are unknown and appear by
    // value alone.
    EXPECT_EQ(ArchiveFlagWords(0x80000500, 103),
              (std::vector<std::string>{"0x00000100 (ignored in version 103)", "0x00000400",
                                        "0x80000000"}));
    // 0x1FC holds the seven bits from 0x4 to 0x100. The next bit up, 0x200, has no word and is
    // reported by value.
    EXPECT_EQ(ContentTypeWords(0x1FC),
              (std::vector<std::string>{"menus", "sounds", "voices", "shaders", "trees", "fonts",
                                        "miscellaneous"}));
    EXPECT_EQ(ContentTypeWords(0x200), std::vector<std::string>{"0x00000200"});
}

TEST_F(ArchiveInfoTest, OlderBsaVersionsAndUnreadableSizes) {
    const std::string path = dir / "old.bsa";
    testbsa::Archive built = testbsa::Build(
        {{"sound", {{"a.wav", std::string(50, 'w')}, {"b.wav", std::string(70, 'v')}}}},
        {.version = 103, .archiveFlags = 0x7});
    // The second entry's data lies past the end of the file.
    testbsa::PutU32(built.bytes, built.layout.fileRecord[0][1] + 12, 0x7FFFFFF0);
    built.write(path);
    TBSA a;
    ASSERT_EQ(a.Load(path), "");
    const TArchiveInfo info = ArchiveInfo(a);
    const TInfoLines lines = ArchiveInfoLines(info);
    EXPECT_EQ(Line(lines, "Games"), "Oblivion");
    EXPECT_EQ(Line(lines, "Compression"), "zlib");
    // Only the first file's 50 bytes enter the total. The entry that could not be read is counted
    // apart, so the sum does not pass for a complete one.
    EXPECT_EQ(info.UnreadSizes, 1u);
    EXPECT_EQ(Line(lines, "Uncompressed data"),
              "50 bytes, without 1 whose size could not be read");
    const TEntryInfo e = EntryInfo(a, Entry(a, 0, 1));
    // -1 marks a size that could not be read, which keeps it apart from an empty file's 0.
    EXPECT_EQ(e.Size, -1);
    EXPECT_EQ(Line(EntryInfoLines(e), "Size"), "unknown (it could not be read)");
}

TEST_F(ArchiveInfoTest, MorrowindLayout) {
    const std::string path = dir / "mw.bsa";
    // This layout has no archive flags and no compression, so the one line is absent and the other
    // says "none". The total is 4 + 2 = 6 bytes.
    testbsa::WriteFile(path, testbsa::BuildMagic100({{"meshes\\a.nif", "aaaa"}, {"b.txt", "bb"}}));
    TBSA a;
    ASSERT_EQ(a.Load(path), "");
    const TInfoLines lines = ArchiveInfoLines(ArchiveInfo(a));
    EXPECT_EQ(Line(lines, "Format"), "BSA (Morrowind)");
    EXPECT_EQ(Line(lines, "Version"), "0x00000100");
    EXPECT_EQ(Line(lines, "Games"), "Morrowind");
    EXPECT_EQ(Line(lines, "Archive flags"), "<none>");
    EXPECT_EQ(Line(lines, "Compression"), "none");
    EXPECT_EQ(Line(lines, "Uncompressed data"), "6 bytes");
    const TInfoLines el = EntryInfoLines(EntryInfo(a, Entry(a, 0, 0)));
    EXPECT_EQ(Line(el, "Path"), "meshes\\a.nif");
    EXPECT_EQ(Line(el, "File name hash"), "0x0000000000003000");
    // An entry here carries a single hash, shown as the file name hash, and the folder line is
    // left out.
    EXPECT_EQ(Line(el, "Folder name hash"), "<none>");
}

TEST_F(ArchiveInfoTest, Ba2GeneralAndTextures) {
    const std::string general = dir / "g.ba2";
    // The second file has one chunk that follows the archive's compression and one stored as it
    // is. The total of 5006 bytes is 5000 + 5 + 1, or about 4.9 KB.
    testba2::WriteArchive(general,
                          {testba2::File("Sound\\FX\\boom.xwm", {std::string(5000, 'b')}),
                           testba2::File("readme.txt", {"hello", testba2::Chunk("!", false)})},
                          {.version = 3, .codec = testba2::Codec::Lz4});
    TBSA a;
    ASSERT_EQ(a.Load(general), "");
    TInfoLines lines = ArchiveInfoLines(ArchiveInfo(a));
    EXPECT_EQ(Line(lines, "Format"), "BA2");
    EXPECT_EQ(Line(lines, "Version"), "3");
    EXPECT_EQ(Line(lines, "Games"), "Starfield");
    EXPECT_EQ(Line(lines, "Type"), "general files (GNRL)");
    EXPECT_EQ(Line(lines, "Compression"), "LZ4 blocks");
    EXPECT_EQ(Line(lines, "Content types"), "<none>");
    EXPECT_EQ(Line(lines, "Uncompressed data"), "5006 bytes (4.9 KB)");
    TInfoLines el = EntryInfoLines(EntryInfo(a, Entry(a, 0, 0)));
    EXPECT_EQ(Line(el, "Path"), "Sound\\FX\\boom.xwm");
    EXPECT_EQ(Line(el, "Compressed"), "yes, LZ4 block");
    char hash[16];
    // The name hash covers the name without its extension, and the folder hash the path in lower
    // case: "Sound\\FX" is stored, yet the hash is that of "sound\\fx".
    std::snprintf(hash, sizeof hash, "0x%08X", testba2::Hash("boom"));
    EXPECT_EQ(Line(el, "Name hash"), hash);
    std::snprintf(hash, sizeof hash, "0x%08X", testba2::Hash("sound\\fx"));
    EXPECT_EQ(Line(el, "Folder hash"), hash);
    EXPECT_EQ(Line(el, "Chunks"), "1");
    EXPECT_EQ(Line(el, "Dimensions"), "<none>");
    el = EntryInfoLines(EntryInfo(a, Entry(a, 1, 0)));
    EXPECT_EQ(Line(el, "Chunks"), "2");

    const std::string textures = dir / "t.ba2";
    // Flag bit 1 makes the texture a cube map. Format 98 is shown as its plain number.
    testba2::File cube("textures\\sky.dds", {std::string(6 * 8 * 3, 'c')},
                       {.height = 8, .width = 8, .mips = 3, .dxgiFormat = 98, .flags = 1});
    testba2::WriteArchive(textures, {cube}, {.version = 1, .type = "DX10"});
    TBSA t;
    ASSERT_EQ(t.Load(textures), "");
    lines = ArchiveInfoLines(ArchiveInfo(t));
    EXPECT_EQ(Line(lines, "Games"), "Fallout 4, Fallout 76");
    EXPECT_EQ(Line(lines, "Type"), "textures (DX10)");
    EXPECT_EQ(Line(lines, "Compression"), "zlib");
    el = EntryInfoLines(EntryInfo(t, Entry(t, 0, 0)));
    // The sign between the two numbers is the multiplication sign, not the letter x.
    EXPECT_EQ(Line(el, "Dimensions"), "8 \u00D7 8");
    EXPECT_EQ(Line(el, "Mips"), "3");
    EXPECT_EQ(Line(el, "DXGI format"), "98");
    EXPECT_EQ(Line(el, "Cube map"), "yes");
}

} // namespace
