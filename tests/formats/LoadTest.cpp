// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"
#include "Bsa.h"

using testbsa::File;
using testbsa::Folder;
using testbsa::Options;

namespace {


// Writes archives with the test writers, loads them through TBSA and compares names, sizes, flags
// and extracted bytes with what went in. Load returns an empty string on success and a message
// otherwise, so the tests assert on it before they index getFolders() and the Files of each
// folder. Further tests feed it damaged directories, files that cannot be opened, the older layout
// and archives without name tables. The folders returned here supply the edge cases for the layout
// tests: an empty folder, an empty file, names with no dot or two, and content longer than 64 KB.
std::vector<Folder> SampleFolders() {
    return {
        {"textures\\armor", {{"iron.dds", std::string(3000, 'i')}, {"readme", "plain words"}}},
        {"meshes", {{"a.b.nif", "mesh data mesh data mesh data"}}},
        {"empty", {}},
        {"sound\\fx\\ui", {{"click.wav", ""}, {"x.TxT", std::string(70000, 'q')}}},
    };
}

// Version and flags go to the writer; compressed and embedded state how the loader must read them.
// The two can differ from the raw bits: 0x100 means embedded names in versions 104 and 105 but not
// in 103, so v103_flag100 expects embedded to be false.
struct LayoutCase {
    const char* label;
    std::uint32_t version;
    std::uint32_t flags;
    bool compressed;     // entries compressed by default
    bool embedded;       // data blocks start with a name
    bool toggleFirst;    // the first file of each folder flips compression
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failures instead of
// the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// Every layout reads back exactly what the writer put in, including entries
// whose size carries the compression toggle bit.
TEST_P(Layouts, RoundTrip) {
    const LayoutCase& c = GetParam();
    auto folders = SampleFolders();
    // Sets the opposite of the archive's default on one file per folder, which makes the writer
    // set the toggle bit in that entry's size. The empty folder has no file to flip.
    if (c.toggleFirst)
        for (Folder& f : folders)
            if (!f.files.empty()) f.files[0].compressed = !c.compressed;
    TempDir dir;
    testbsa::WriteArchive(dir / "a.bsa", folders, {.version = c.version, .archiveFlags = c.flags});

    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "a.bsa"), "");
    EXPECT_EQ(bsa.compressedByDefault(), c.compressed);
    EXPECT_EQ(bsa.getHeader().version, c.version);
    // 2 + 1 + 0 + 2 files; the empty folder still counts as a folder below.
    EXPECT_EQ(bsa.getHeader().filesCount, 5u);
    ASSERT_EQ(bsa.getFolders().size(), folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        TBSAFolder& folder = *bsa.getFolders()[i];
        EXPECT_EQ(folder.Name, folders[i].name);
        ASSERT_EQ(folder.Files.size(), folders[i].files.size());
        EXPECT_EQ(folder.FileRecords.size(), folders[i].files.size());
        for (std::size_t k = 0; k < folder.Files.size(); ++k) {
            TBSAFile& file = folder.Files[k];
            const File& want = folders[i].files[k];
            // An entry without a setting of its own follows the archive's default, the same rule
            // the toggle bit expresses on disk.
            const bool compressed = want.compressed.value_or(c.compressed);
            SCOPED_TRACE(file.ArchivePath());
            EXPECT_EQ(file.Name, want.name);
            EXPECT_EQ(file.FolderName(), folders[i].name);
            EXPECT_EQ(file.Compressed, compressed);
            if (compressed) {
                // A compressed block holds a 4-byte uncompressed size ahead of the packed data,
                // and CompSize leaves those bytes out.
                EXPECT_EQ(file.CompSize, std::int64_t{file.DataSize} - 4);
                // -1 means not known yet: the uncompressed size stands in the data block, which
                // Load does not read for it.
                EXPECT_EQ(file.RealSize, -1);
            } else {
                EXPECT_EQ(file.CompSize, 0);
                // The size in the directory covers an embedded name too, so with one the content's
                // length is also unknown until the block is read. Without one, a stored entry's
                // size is known at once.
                EXPECT_EQ(file.RealSize, c.embedded ? -1 : std::int64_t(want.content.size()));
            }
            // GetRealSize fills in RealSize, so the checks for -1 above must come before this call
            // and the check of the cached value after it.
            EXPECT_EQ(file.GetRealSize(), std::int64_t(want.content.size()));
            EXPECT_EQ(file.RealSize, std::int64_t(want.content.size()));
            TBSAExtractResult r = file.Extract();
            ASSERT_TRUE(r.Success) << r.ErrorMsg;
            EXPECT_EQ(Text(r.Data), want.content);
        }
    }
}

// The bits used here are 0x1 for folder names, 0x2 for file names, 0x4 for compression by default
// and 0x100 for embedded names. Labels become part of the test names, so each must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Archives, Layouts,
    ::testing::Values(
        LayoutCase{"v103_stored", 103, 0x3, false, false, false},
        LayoutCase{"v103_compressed", 103, 0x7, true, false, false},
        // Version 103 archives set 0x100 without embedding names.
        LayoutCase{"v103_flag100", 103, 0x107, true, false, true},
        LayoutCase{"v104_stored", 104, 0x3, false, false, false},
        LayoutCase{"v104_compressed_toggled", 104, 0x7, true, false, true},
        LayoutCase{"v104_stored_toggled", 104, 0x3, false, false, true},
        LayoutCase{"v104_embedded_stored", 104, 0x103, false, true, false},
        LayoutCase{"v104_embedded_compressed", 104, 0x107, true, true, true},
        LayoutCase{"v105_compressed_toggled", 105, 0x7, true, false, true},
        LayoutCase{"v105_embedded_compressed", 105, 0x107, true, true, true},
        LayoutCase{"v105_stored", 105, 0x3, false, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Load, ProgressCallsFolderPassThenNamePass) {
    TempDir dir;
    testbsa::WriteArchive(dir / "a.bsa", {{"one", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
                                          {"two", {{"d", "4"}, {"e", "5"}}}});
    std::vector<std::tuple<std::string, int, int>> calls;
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "a.bsa",
                       [&](std::string_view n, int cur, int total) { calls.emplace_back(n, cur, total); }),
              "");
    // The first pass reports each folder with its own number. The second reports each file with
    // the number of its folder, not of the file, so "a", "b" and "c" all come as 1 of 2 and the
    // total stays the folder count.
    std::vector<std::tuple<std::string, int, int>> want = {
        {"one", 1, 2}, {"two", 2, 2}, {"a", 1, 2}, {"b", 1, 2}, {"c", 1, 2}, {"d", 2, 2}, {"e", 2, 2}};
    EXPECT_EQ(calls, want);
}

TEST(Load, ExtensionsAndNameDecoding) {
    struct Case {
        std::string stored;
        std::string name;
        std::string ext;
    };
    // Stored bytes are Windows-1252 and names come out as UTF-8: 0xE4 becomes C3 A4. The extension
    // is what follows the last dot, with a to z raised to capitals, so "a.b.dds" gives "DDS",
    // while no dot or a final dot gives an empty one.
    std::vector<Case> cases = {
        {"readme", "readme", ""},
        {"a.b.dds", "a.b.dds", "DDS"},
        {"x.txt", "x.txt", "TXT"},
        {"y.t\xe4x", "y.t\xc3\xa4x", "T\xc3\xa4X"},    // letters outside a to z keep their case
        {"\x80uro\xe9.\x9a", "\xe2\x82\xacuro\xc3\xa9.\xc5\xa1", "\xc5\xa1"}, // Windows-1252
        {"dot.", "dot.", ""},
    };
    // Folder names go through the same decoding: 0xE9 becomes C3 A9.
    Folder folder{"f\xe9", {}};
    for (const Case& c : cases) folder.files.push_back({c.stored, "x"});
    TempDir dir;
    testbsa::WriteArchive(dir / "a.bsa", {folder});
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "a.bsa"), "");
    const TBSAFolder& f = *bsa.getFolders()[0];
    EXPECT_EQ(f.Name, "f\xc3\xa9");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(f.Files[i].Name, cases[i].name);
        EXPECT_EQ(f.Files[i].Ext, cases[i].ext) << cases[i].name;
    }
}

TEST(Load, NoFoldersAndEmptyFolders) {
    TempDir dir;
    // Zero folders is a valid archive, not a damaged one.
    testbsa::WriteArchive(dir / "none.bsa", {});
    TBSA none;
    ASSERT_EQ(none.Load(dir / "none.bsa"), "");
    EXPECT_TRUE(none.getFolders().empty());

    testbsa::WriteArchive(dir / "empty.bsa", {{"a", {}}, {"b", {{"f", "x"}}}, {"c", {}}});
    TBSA empty;
    ASSERT_EQ(empty.Load(dir / "empty.bsa"), "");
    // Empty folders keep their places, so "b" stays at index 1 and its file is not credited to a
    // neighbour.
    ASSERT_EQ(empty.getFolders().size(), 3u);
    EXPECT_TRUE(empty.getFolders()[0]->Files.empty());
    EXPECT_EQ(empty.getFolders()[1]->Files[0].Name, "f");
    EXPECT_TRUE(empty.getFolders()[2]->FileRecords.empty());
}

TEST(Load, FileNameParts) {
    TBSA bsa;
    // The result is ignored on purpose: the file does not exist, yet the name is kept for
    // getFileName. The short form cuts after the last slash, backslash or drive colon, even on a
    // platform whose own separator is the slash.
    bsa.Load("/no/such/dir/data.bsa");
    EXPECT_EQ(bsa.getFileName(true), "/no/such/dir/data.bsa");
    EXPECT_EQ(bsa.getFileName(false), "data.bsa");
    TBSA win;
    win.Load("C:\\x\\data.bsa");
    EXPECT_EQ(win.getFileName(false), "data.bsa");
    TBSA drive;
    drive.Load("C:data.bsa");
    EXPECT_EQ(drive.getFileName(false), "data.bsa");
}

TEST(Load, OpenFailures) {
    TempDir dir;
    TBSA missing;
    EXPECT_EQ(missing.Load(dir / "missing.bsa"), "File \"" + (dir / "missing.bsa") + "\" not exists");

    TBSA directory;
    // The end of the message is the system's own text for the error EISDIR.
    EXPECT_EQ(directory.Load(dir.path()), "Error while opening \"" + dir.path() + "\" file: Is a directory");

    // A FIFO, a device: refused at once instead of waiting for data.
    ASSERT_EQ(::mkfifo((dir / "fifo.bsa").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end, so the file type has to be checked before any wait or read.
    for (std::string path : {dir / "fifo.bsa", std::string("/dev/zero")}) {
        TBSA special;
        EXPECT_EQ(special.Load(path), "File \"" + path + "\" is not a regular file");
    }

    // Readers share the archive; a program writing it holds it alone.
    testbsa::WriteArchive(dir / "a.bsa", {{"f", {{"x", "y"}}}});
    TBSA first, second;
    ASSERT_EQ(first.Load(dir / "a.bsa"), "");
    // The first reader is still open here, and the extraction below shows that the second can also
    // read data.
    ASSERT_EQ(second.Load(dir / "a.bsa"), "");
    EXPECT_EQ(Text(second.getFolders()[0]->Files[0].Extract().Data), "y");
    testbsa::WriteArchive(dir / "b.bsa", {{"f", {{"x", "y"}}}});
    // The writer must stay open until refused.Load has run, since its hold on the file is what
    // causes the refusal.
    TFileStream writer(dir / "b.bsa", TFileOpenMode::foOpenExist);
    ASSERT_TRUE(writer.Valid());
    TBSA refused;
    EXPECT_EQ(refused.Load(dir / "b.bsa"), "File \"" + (dir / "b.bsa") + "\" is in use by another program");
}

TEST(Load, ReadOnlyArchiveOpens) {
    TempDir dir;
    testbsa::WriteArchive(dir / "ro.bsa", {{"f", {{"x", "content"}}}});
    // Load would fail here if it asked for write access, except when the test runs as root, whom
    // the mode bits do not stop.
    ASSERT_EQ(::chmod((dir / "ro.bsa").c_str(), 0444), 0);
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "ro.bsa"), "");
    EXPECT_EQ(Text(bsa.getFolders()[0]->Files[0].Extract().Data), "content");
}

TEST(Load, GetRealSizeKeepsStreamPositionAndCaches) {
    TempDir dir;
    // Bit 0x4 compresses the entry, so its size is not known after Load and the first GetRealSize
    // has to read the stream.
    testbsa::WriteArchive(dir / "a.bsa", {{"f", {{"x", std::string(500, 'x')}}}}, {.archiveFlags = 0x107});
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "a.bsa"), "");
    TBSAFile& file = bsa.getFolders()[0]->Files[0];
    // The stream is shared by the archive's files, so a size query that moved it would disturb
    // whoever is reading. The cast is needed only to place it at 7, a position the query would not
    // leave by chance.
    TFileStream* stream = const_cast<TFileStream*>(bsa.stream());
    stream->Seek(std::int64_t{7}, TSeekOrigin::soBeginning);
    EXPECT_EQ(file.GetRealSize(), 500);
    EXPECT_EQ(stream->Pos(), 7);
    file.Offset = 1u << 30; // would fail now if it read again
    EXPECT_EQ(file.GetRealSize(), 500);
}

// Directories that claim more than the file holds are refused with one
// message, without a crash or a large allocation.
TEST(Load, DamagedDirectories) {
    const std::vector<Folder> folders = {{"a\\b", {{"one.txt", "1"}, {"two.txt", "22"}}},
                                         {"c", {{"three", "333"}}}};
    // Built once, and each case damages its own copy; the layout gives the positions to patch.
    const testbsa::Archive good = testbsa::Build(folders);
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    const auto& L = good.layout;
    struct Case {
        const char* label;
        Damage damage;
    };
    // The header is 36 bytes, so 35 is one short. Folder records here are 16 bytes, with the file
    // count at 8 and the offset at 12. Stored offsets include the length of the file names, 8 + 8
    // + 6 = 22 bytes with terminators: an offset of 3 would go below zero, and 40 + 24 = 64 leads
    // to 42, inside the two records at 36 to 67.
    std::vector<Case> cases = {
        {"shorter than the header", [](auto& b) { b.resize(35); }},
        {"folder count beyond the file", [](auto& b) { testbsa::PutU32(b, testbsa::kFolderCount, 0xFFFFFFFF); }},
        {"records offset beyond the file", [](auto& b) { testbsa::PutU32(b, testbsa::kFolderRecordsOffset, 0xFFFFFFF0); }},
        {"folder file count beyond the file", [&](auto& b) { testbsa::PutU32(b, L.folderRecords + 8, 0x7FFFFFFF); }},
        {"folder offset below the names bias", [&](auto& b) { testbsa::PutU32(b, L.folderRecords + 12, 3); }},
        {"folder offset beyond the file", [&](auto& b) { testbsa::PutU32(b, L.folderRecords + 12, 0xFFFFFF00); }},
        {"folder block inside the records", [&](auto& b) { testbsa::PutU32(b, L.folderRecords + 12, 40 + 24); }},
        {"names longer than the file", [](auto& b) { testbsa::PutU32(b, testbsa::kTotalFilesNameLength, 0x7FFFFFFF); }},
        {"folder names length beyond the file", [](auto& b) { testbsa::PutU32(b, testbsa::kTotalFoldersNameLength, 0xFFFFFFFF); }},
        {"folder name without terminator", [&](auto& b) {
             // Overwrites everything up to the file names, so no zero byte is left to end a folder
             // name before that block.
             for (std::uint64_t p = L.folderBlocks; p < L.names; ++p) b[p] = 'x';
         }},
        {"file names without terminator", [&](auto& b) {
             // Stops at the first file's data, so the whole names block is without a zero byte.
             for (std::uint64_t p = L.names; p < L.data[0][0]; ++p) b[p] = 'n';
         }},
        {"truncated inside the names", [&](auto& b) { b.resize(L.names + 3); }},
        // Fits the (padded) file, but no three names need 12 KB.
        {"names block far larger than its names", [](auto& b) {
             // The padding makes the claimed length fit the file, so a check against the file size
             // alone would let it pass. The length is 12289, one more than 4096 for each of the
             // three names.
             b.resize(b.size() + 16384);
             testbsa::PutU32(b, testbsa::kTotalFilesNameLength, 3 * 4096 + 1);
         }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto bytes = good.bytes;
        c.damage(bytes);
        testbsa::WriteFile(dir / "bad.bsa", bytes);
        TBSA bsa;
        EXPECT_EQ(bsa.Load(dir / "bad.bsa"),
                  "File \"" + (dir / "bad.bsa") + "\" is damaged or is not a BSA archive");
    }
}

// The older layout: folders from the paths in order of first appearance,
// files grouped under them in archive order, every entry stored.
TEST(Load, Magic100Layout) {
    TempDir dir;
    testbsa::WriteFile(dir / "old.bsa", testbsa::BuildMagic100({{"meshes\\a.nif", "aaa"},
                                                                {"top.txt", "top level"},
                                                                {"textures\\b.dds", "bb"},
                                                                {"meshes\\c.nif", ""},
                                                                {"Meshes\\d.NIF", "dd"}}));
    std::vector<std::tuple<std::string, int, int>> calls;
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "old.bsa", [&](std::string_view n, int c, int t) { calls.emplace_back(n, c, t); }), "");
    EXPECT_TRUE(bsa.isMagic100());
    // "meshes", the root, "textures" and "Meshes": folders that differ only in case stay separate,
    // so each path keeps its spelling.
    EXPECT_EQ(bsa.getHeader().folderCount, 4u);
    EXPECT_EQ(bsa.getHeader().filesCount, 5u);
    std::vector<std::string> seen;
    for (TBSAFolder* f : bsa.getFolders())
        for (TBSAFile& file : f->Files) {
            EXPECT_FALSE(file.Compressed);
            // Nothing is compressed in this layout, so the size is known without reading the data.
            EXPECT_EQ(file.RealSize, file.DataSize);
            TBSAExtractResult r = file.Extract();
            ASSERT_TRUE(r.Success) << r.ErrorMsg;
            seen.push_back(file.ArchivePath() + "=" + Text(r.Data) + ":" + std::string(file.Ext));
        }
    // c.nif moves up beside a.nif because files are listed by folder, although it comes fourth in
    // the archive. Extensions are capitals whatever the stored case.
    EXPECT_EQ(seen, (std::vector<std::string>{"meshes\\a.nif=aaa:NIF", "meshes\\c.nif=:NIF",
                                              "top.txt=top level:TXT", "textures\\b.dds=bb:DDS",
                                              "Meshes\\d.NIF=dd:NIF"}));
    // Four folder calls, then five file calls. Files follow the grouped order, so top.txt comes at
    // index 6, after a.nif and c.nif, with folder number 2.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("meshes"), 1, 4));
    EXPECT_EQ(calls[4], std::make_tuple(std::string("a.nif"), 1, 4));
    EXPECT_EQ(calls[6], std::make_tuple(std::string("top.txt"), 2, 4));
    EXPECT_EQ(calls[8], std::make_tuple(std::string("d.NIF"), 4, 4));
}

// A file at an archive's root has an empty folder, and its path is its
// name alone, in every layout.
TEST(Load, RootFilesPathIsTheName) {
    TempDir dir;
    testbsa::Build({{"", {File("top.txt", "t")}}, {"sub", {File("in.txt", "i")}}}).write(dir / "a.bsa");
    testbsa::WriteFile(dir / "b.bsa", testbsa::BuildMagic100({{"top.txt", "t"}, {"sub\\in.txt", "i"}}));
    testba2::WriteArchive(dir / "c.ba2", {testba2::File("top.txt", {"t"}), testba2::File("sub\\in.txt", {"i"})});
    for (const char* name : {"a.bsa", "b.bsa", "c.ba2"}) {
        SCOPED_TRACE(name);
        TBSA bsa;
        ASSERT_EQ(bsa.Load(dir / name), "");
        std::vector<std::string> paths;
        // The bar separates folder from path, so a root file must give "|top.txt", with no
        // backslash before the name.
        for (TBSAFolder* f : bsa.getFolders())
            for (const TBSAFile& file : f->Files) paths.push_back(file.FolderName() + "|" + file.ArchivePath());
        EXPECT_EQ(paths, (std::vector<std::string>{"|top.txt", "sub|sub\\in.txt"}));
    }
}

// A directory and data that lie beyond 2 and 4 GiB are reached (sparse file).
TEST(Load, PositionsBeyondTwoGiB) {
    TempDir dir;
    // Above 2^31, so a position held in a signed 32-bit integer would turn negative.
    const std::uint32_t far = 0xC0000000u; // 3 GiB
    // Only the directory's start is set; the file blocks, names and data follow it, which puts
    // them past 3 GiB as well. The gap before it is never filled with real data.
    testbsa::Archive a = testbsa::Build({{"far\\away", {{"f.txt", "distant"}, {"g", std::string(9000, 'g')}}}},
                                        {.archiveFlags = 0x7, .folderRecordsOffset = far});
    a.write(dir / "far.bsa");
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "far.bsa"), "");
    const TBSAFolder& f = *bsa.getFolders()[0];
    EXPECT_GT(f.Files[1].Offset, 0x80000000ull);
    EXPECT_EQ(Text(f.Files[0].Extract().Data), "distant");
    EXPECT_EQ(f.Files[1].Extract().Data.size(), 9000u);
}

// Archives whose flags leave out the folder names (0x1), the file names
// (0x2) or both still load: names come from the embedded names (0x100) when
// there are any, otherwise from the hashes.
TEST(Load, WithoutNameTables) {
    const std::vector<Folder> folders = {{"meshes\\a", {File("x.nif", "xx"), File("y.nif", std::string(900, 'y'))}},
                                         {"sound", {File("z.wav", "zzz")}}};
    struct Case {
        std::uint32_t version, flags;
        std::vector<std::string> paths;
    };
    const std::vector<std::string> real = {"meshes\\a\\x.nif", "meshes\\a\\y.nif", "sound\\z.wav"};
    // A missing name becomes "#" and the hash in 16 hex digits. The writer numbers folders from
    // 0x1000 and files from 0x2000 without restarting per folder, so the second folder's only file
    // is 2002.
    const std::vector<std::string> hashed = {"#0000000000001000\\#0000000000002000",
                                             "#0000000000001000\\#0000000000002001",
                                             "#0000000000001001\\#0000000000002002"};
    // Each part of a path is settled on its own: 0x1 alone gives real folders with hashed files,
    // and 0x2 alone the reverse. With 0x105 the folder table is present and the file names come
    // from the data blocks; with 0x106 the folder names do.
    const std::vector<Case> cases = {
        {104, 0x0, hashed},
        {104, 0x4, hashed},
        {105, 0x4, hashed},
        {104, 0x1, {"meshes\\a\\#0000000000002000", "meshes\\a\\#0000000000002001", "sound\\#0000000000002002"}},
        {104, 0x2, {"#0000000000001000\\x.nif", "#0000000000001000\\y.nif", "#0000000000001001\\z.wav"}},
        {104, 0x100, real},
        {104, 0x104, real},
        {105, 0x105, real},
        {105, 0x106, real},
        {103, 0x104, hashed}, // version 103 embeds no names
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " flags " + std::to_string(c.flags));
        testbsa::WriteArchive(dir / "n.bsa", folders, {.version = c.version, .archiveFlags = c.flags});
        TBSA bsa;
        ASSERT_EQ(bsa.Load(dir / "n.bsa"), "");
        std::vector<std::string> paths;
        std::vector<std::string> contents;
        for (TBSAFolder* f : bsa.getFolders())
            for (TBSAFile& file : f->Files) {
                paths.push_back(file.ArchivePath());
                TBSAExtractResult r = file.Extract();
                EXPECT_TRUE(r.Success) << r.ErrorMsg;
                contents.push_back(Text(r.Data));
            }
        EXPECT_EQ(paths, c.paths);
        // Content must come out whole even under a made-up name, and an embedded name must not end
        // up in it.
        EXPECT_EQ(contents, (std::vector<std::string>{"xx", std::string(900, 'y'), "zzz"}));
        // The extension has to be set from a name recovered from a data block too, not just from
        // one in the names table.
        if (c.paths == real) {
            EXPECT_EQ(bsa.getFolders()[0]->Files[0].Ext, "NIF");
        }
    }
}

} // namespace
