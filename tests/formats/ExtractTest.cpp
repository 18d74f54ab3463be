// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <zlib.h>

#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"
#include "Bsa.h"

namespace fs = std::filesystem;
using testbsa::File;
using testbsa::Folder;

namespace {



// Sorted because a directory iterator gives its entries in no set order. Tests compare the whole
// list, so a leftover temporary file or an unwanted output shows up as an extra name.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A zlib stream whose header asks for a preset dictionary.
std::string DictionaryStream() {
    // Zeroed fields leave the allocator pointers null, which makes zlib use its own; deflateInit
    // reads them.
    z_stream zs{};
    deflateInit(&zs, 6);
    const char dict[] = "dictionary words";
    // The dictionary must be set after deflateInit and before the first deflate call, since it
    // changes the stream header. Its length counts the closing NUL: 17 bytes.
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict), sizeof dict);
    std::string in = "dictionary words dictionary words";
    // The input is 33 bytes, the size DamagedStreamsRaise declares for this stream. 256 bytes of
    // room let a single Z_FINISH call end the stream, and total_out then gives the length to keep.
    std::string out(256, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Gives each test its own folder and archive object. The folder reference LoadFolder returns
// points to data reached through bsa, so it is to be used only while bsa keeps that archive
// loaded. Since bsa is declared after dir, it is destroyed first.
class Extract : public ::testing::Test {
  protected:
    // Loads an archive of one folder "f"; compressed by default.
    TBSAFolder& LoadFolder(std::vector<File> files, std::uint32_t flags = 0x7, std::uint32_t version = 104) {
        testbsa::WriteArchive(dir / "a.bsa", {{"f", std::move(files)}}, {.version = version, .archiveFlags = flags});
        std::string msg = bsa.Load(dir / "a.bsa");
        // A fatal ASSERT would not compile here, because it returns without a value. After a
        // failed load the next line therefore still runs.
        EXPECT_EQ(msg, "");
        return *bsa.getFolders()[0];
    }
    TempDir dir;
    TBSA bsa;
};

// Flags 0x3 leave out the 0x4 bit that makes entries compressed by default, so the block has no
// bytes at all. This must count as a success, and ExtractTo must still create the file, with size
// 0.
TEST_F(Extract, EmptyStoredEntry) {
    TBSAFolder& f = LoadFolder({{"empty", ""}}, 0x3);
    TBSAExtractResult r = f.Files[0].Extract();
    EXPECT_TRUE(r.Success);
    EXPECT_TRUE(r.Data.empty());
    r = f.Files[0].ExtractTo(dir / "out");
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.FileName, dir / "out");
    EXPECT_TRUE(fs::exists(dir / "out"));
    EXPECT_EQ(fs::file_size(dir / "out"), 0u);
}

// With 0x100 set, a block starts with a length byte and a name. A length of 0 still takes up that
// byte, which must be skipped but not counted: the real size is 7 + 1 + 7 = 15.
TEST_F(Extract, EmbeddedNameOfLengthZero) {
    TBSAFolder& f = LoadFolder({{"x", "payload payload", {}, {}, {}, std::string()}}, 0x107);
    EXPECT_EQ(f.Files[0].GetRealSize(), 15);
    EXPECT_EQ(Text(f.Files[0].Extract().Data), "payload payload");
}

// The fourth field gives the block's raw stream and the fifth the size it declares, here 3 for
// "abc". Decoding ends with the zlib stream, not with the block.
TEST_F(Extract, BytesAfterTheStreamAreIgnored) {
    TBSAFolder& f = LoadFolder({{"x", "", {}, testbsa::Zlib("abc") + "trailing junk", 3u}});
    EXPECT_EQ(Text(f.Files[0].Extract().Data), "abc");
}

// Damaged compressed data raises with zlib's fixed texts; the output file of
// ExtractTo is neither created nor, when it existed, touched.
TEST_F(Extract, DamagedStreamsRaise) {
    // 5000 + 4 = 5004 bytes, the size most cases below declare. Declaring 5003 makes the stream
    // just one byte too long.
    std::string good = testbsa::Zlib(std::string(5000, 'a') + "tail");
    std::string badCheck = good;
    // A zlib stream ends with a checksum of its content. Changing the last byte leaves the
    // compressed data intact, so only the final check can notice.
    badCheck.back() ^= 0x55;
    std::string corrupt = good;
    corrupt[0] = 0x78;
    // The two header bytes, read as one big-endian number, must be a multiple of 31. 0x7802 is
    // 30722 = 31 * 991 + 1, so it is refused.
    corrupt[1] = 0x02; // header check fails
    struct Case {
        const char* label;
        File file;
        const char* message;
    };
    std::vector<Case> cases = {
        {"corrupt header", {"a", "", {}, corrupt, 5004u}, "data error"},
        {"wrong check value", {"b", "", {}, badCheck, 5004u}, "data error"},
        {"truncated stream", {"c", "", {}, good.substr(0, good.size() / 2), 5004u}, "buffer error"},
        {"empty stream", {"d", "", {}, std::string(), 0u}, "stream error"},
        {"preset dictionary", {"e", "", {}, DictionaryStream(), 33u}, "need dictionary"},
        {"more than declared", {"f", "", {}, good, 100u}, "data error"},
        {"one byte more than declared", {"g", "", {}, good, 5003u}, "data error"},
    };
    std::vector<File> files;
    // Files go in by case order, because the loop below takes Files[i] to be the entry of
    // cases[i].
    for (const Case& c : cases) files.push_back(c.file);
    TBSAFolder& f = LoadFolder(files);
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // extraction runs.
    std::ofstream(dir / "keep") << "precious";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        try {
            f.Files[i].Extract();
            ADD_FAILURE() << "no exception";
        } catch (const EZDecompressionError& e) {
            EXPECT_STREQ(e.what(), cases[i].message);
        }
        // Passing the result in keeps it readable after the throw; a returned result would be lost
        // with the exception.
        TBSAExtractResult r;
        EXPECT_THROW(f.Files[i].ExtractTo(dir / "keep", r), EZDecompressionError);
        EXPECT_FALSE(r.Success);
        EXPECT_THROW(f.Files[i].ExtractTo(dir / "new", r), EZDecompressionError);
    }
    EXPECT_EQ(ReadFile(dir / "keep"), "precious");
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"a.bsa", "keep"}));
}

// The counterpart to the "more than declared" cases: output that fills the declared size to the
// last byte must not be taken for an overrun.
TEST_F(Extract, ExactDeclaredSizeIsAccepted) {
    std::string content(70000, 'z');
    TBSAFolder& f = LoadFolder({{"x", content}});
    EXPECT_EQ(Text(f.Files[0].Extract().Data), content);
}

TEST_F(Extract, ImpossibleSizesRaiseRangeError) {
    // A compressed block too short for its 4-byte size.
    TBSAFolder& f = LoadFolder({{"x", "", {}, std::string(), 0u}});
    // Changed after loading, so the archive itself loads normally. Taking the 4-byte size off a
    // 2-byte block would give a negative length.
    const_cast<TBSAFile&>(f.Files[0]).DataSize = 2;
    EXPECT_THROW(f.Files[0].Extract(), ERangeError);

    // An embedded name longer than its block.
    TempDir other;
    testbsa::Archive a = testbsa::Build({{"f", {{"y", "", false}}}}, {.archiveFlags = 0x103});
    // The first byte of the block is the length of the embedded name. The block holds little more
    // than a short name, so 200 reaches past its end.
    a.bytes[a.layout.data[0][0]] = 200;
    testbsa::WriteFile(other / "b.bsa", a.bytes);
    TBSA b;
    // Loading succeeds because the bad length only matters once the block is read. Extract then
    // throws, while GetRealSize reports the same damage as -1.
    ASSERT_EQ(b.Load(other / "b.bsa"), "");
    EXPECT_THROW(b.getFolders()[0]->Files[0].Extract(), ERangeError);
    EXPECT_EQ(b.getFolders()[0]->Files[0].GetRealSize(), -1);
}

TEST_F(Extract, DataOutsideTheArchiveFails) {
    testbsa::Archive a = testbsa::Build({{"f", {{"s", "stored", false}, {"c", "compressed", true}}}},
                                        {.archiveFlags = 0x7});
    a.bytes.resize(a.bytes.size() - 3); // cuts into the last block
    // Byte 12 of a file record holds the data offset. This one moves the first entry's block far
    // past the end of the file, while the cut above damages the second entry.
    testbsa::PutU32(a.bytes, a.layout.fileRecord[0][0] + 12, 0xFFFFFFF0);
    testbsa::WriteFile(dir / "cut.bsa", a.bytes);
    ASSERT_EQ(bsa.Load(dir / "cut.bsa"), "");
    for (const TBSAFile& file : bsa.getFolders()[0]->Files) {
        TBSAExtractResult r = file.ExtractTo(dir / "out");
        EXPECT_FALSE(r.Success);
        EXPECT_EQ(r.ErrorMsg, "Data of \"" + std::string(file.Name) + "\" lies outside the archive");
        EXPECT_FALSE(fs::exists(dir / "out"));
        // Entry "c" lacks only its last three bytes, yet even its first 4 bytes of content are
        // refused: the whole block has to lie inside the archive, whatever part is asked for.
        TBSAExtractResult part;
        file.ExtractPart(0, 4, part);
        EXPECT_FALSE(part.Success);
        EXPECT_EQ(part.ErrorMsg, r.ErrorMsg);
    }
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"cut.bsa"}));
}

TEST_F(Extract, ExtractToReplacesOnlyOnSuccess) {
    TBSAFolder& f = LoadFolder({{"x", "new content"}});
    // The old text is 26 bytes and the new one 11, so writing over it without truncating would
    // leave a visible tail.
    std::ofstream(dir / "target") << "old content that is longer";
    TBSAExtractResult r = f.Files[0].ExtractTo(dir / "target");
    ASSERT_TRUE(r.Success) << r.ErrorMsg;
    EXPECT_EQ(ReadFile(dir / "target"), "new content");

    // Missing parent folders are reported, not created.
    r = f.Files[0].ExtractTo(dir / "no/such/dir");
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Can't create file \"" + (dir / "no/such/dir") + "\": No such file or directory");
    EXPECT_FALSE(fs::exists(dir / "no"));

    // A folder in the target's place stays as it is, and no partial file may be left inside it.
    fs::create_directory(dir / "adir");
    r = f.Files[0].ExtractTo(dir / "adir");
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Can't create file \"" + (dir / "adir") + "\": Is a directory");
    EXPECT_TRUE(fs::is_empty(dir / "adir"));
}

// Entries above a few megabytes are written in pieces; the result must be
// the same, and damage must still be named.
TEST_F(Extract, LargeEntries) {
    std::string big;
    // The product needs 64 bits: about 749,000 lines of some 28 bytes make 20 MiB, and 749,000 *
    // 7919 is more than 32 bits hold.
    for (std::uint64_t i = 0; big.size() < (20u << 20); ++i) big += "line " + std::to_string(i * 7919 % 100003) + " of a large entry\n";
    const std::string zipped = testbsa::Zlib(big, 1);
    // Hardly compressible: its compressed block alone is larger than what is
    // read whole, so it is read in pieces too.
    std::string noise(9u << 20, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (char& c : noise) {
        // A xorshift generator with a fixed start gives the same bytes on every run. The state
        // must not be zero, or it would stay zero.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    for (std::uint32_t version : {104u, 105u}) {
        SCOPED_TRACE(version);
        TempDir d;
        const std::string stream = version == 105 ? testbsa::Lz4(big) : zipped;
        // "cut" declares the full size but lacks its last 100 bytes; "small" declares 1,024,000
        // bytes for a stream of over 20 MiB. Flags 0x107 put an embedded name before each block,
        // which reading in pieces has to skip too.
        testbsa::WriteArchive(d / "big.bsa",
                              {{"f", {File("packed", big), File("stored", big.substr(0, 9u << 20), false),
                                      File("cut", "", true, stream.substr(0, stream.size() - 100),
                                           static_cast<std::uint32_t>(big.size())),
                                      File("small", "", true, stream, 1000u << 10), File("noise", noise)}}},
                              {.version = version, .archiveFlags = 0x107});
        TBSA archive;
        ASSERT_EQ(archive.Load(d / "big.bsa"), "");
        const auto& files = archive.getFolders()[0]->Files;
        TBSAExtractResult r = files[0].ExtractTo(d / "packed");
        ASSERT_TRUE(r.Success) << r.ErrorMsg;
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(ReadFile(d / "packed") == big);
        r = files[1].ExtractTo(d / "stored");
        ASSERT_TRUE(r.Success) << r.ErrorMsg;
        EXPECT_TRUE(ReadFile(d / "stored") == big.substr(0, 9u << 20));
        try {
            files[2].ExtractTo(d / "cut");
            ADD_FAILURE() << "no exception";
        } catch (const EZDecompressionError& e) {
            // Version 105 archives hold LZ4 streams and report LZ4's error name; version 104 ones
            // report zlib's text.
            EXPECT_STREQ(e.what(), version == 105 ? "ERROR_srcSize_wrong" : "buffer error");
        }
        try {
            files[3].ExtractTo(d / "small");
            ADD_FAILURE() << "no exception";
        } catch (const EZDecompressionError& e) {
            EXPECT_STREQ(e.what(), "data error");
        }
        r = files[4].ExtractTo(d / "noise");
        ASSERT_TRUE(r.Success) << r.ErrorMsg;
        EXPECT_TRUE(ReadFile(d / "noise") == noise);
        // Confirms what the noise entry is there for: its compressed block really is above 8 MiB.
        EXPECT_GT(files[4].DataSize, 8u << 20);
        EXPECT_FALSE(fs::exists(d / "cut"));
        EXPECT_FALSE(fs::exists(d / "small"));
    }
}

// A part of an entry: a stored one read where the part lies, a compressed
// one decoded from its start only as far as the part's end, so that damage
// after the part goes unseen and damage before its end is named.
TEST_F(Extract, PartsOfEntries) {
    std::string content;
    for (std::uint64_t i = 0; content.size() < (1500u << 10); ++i)
        content += "entry line " + std::to_string(i * 7919 % 100003) + "\n";
    const std::uint64_t n = content.size();
    for (std::uint32_t version : {104u, 105u}) {
        for (std::uint32_t flags : {0x7u, 0x107u}) { // without and with embedded names
            SCOPED_TRACE("version " + std::to_string(version) + ", flags " + std::to_string(flags));
            const std::string stream = version == 105 ? testbsa::Lz4(content) : testbsa::Zlib(content);
            TempDir d;
            testbsa::WriteArchive(
                d / "p.bsa",
                {{"f", {File("packed", content), File("stored", content, false),
                        File("cut", "", true, stream.substr(0, stream.size() / 2),
                             static_cast<std::uint32_t>(n)),
                        File("long", "", true, stream, static_cast<std::uint32_t>(n + 10))}}},
                {.version = version, .archiveFlags = flags});
            TBSA archive;
            ASSERT_EQ(archive.Load(d / "p.bsa"), "");
            const auto& files = archive.getFolders()[0]->Files;
            struct Range {
                std::uint64_t from, size;
            };
            for (const TBSAFile* file : {&files[0], &files[1]}) {
                // Ranges past the end are clipped, not refused: {n - 10, 100} gives 10 bytes,
                // while {n, 5} and {n + 7, 5} succeed with none. The last range asks for the
                // largest possible size and gets all n bytes.
                for (const Range r : {Range{0, 4}, Range{0, 148}, Range{1000, 70000},
                                      Range{n / 2, 300000}, Range{n - 10, 100}, Range{n, 5},
                                      Range{n + 7, 5}, Range{0, ~std::uint64_t{0}}}) {
                    SCOPED_TRACE(std::string(file->Name) + " " + std::to_string(r.from) + "+" +
                                 std::to_string(r.size));
                    TBSAExtractResult part;
                    file->ExtractPart(r.from, r.size, part);
                    ASSERT_TRUE(part.Success) << part.ErrorMsg;
                    // substr throws when its start is past the end, so the start is held to n.
                    // Taking the smaller of size and n - from also avoids adding two numbers that
                    // could overflow.
                    const std::uint64_t from = std::min(r.from, n);
                    EXPECT_TRUE(Text(part.Data) == content.substr(from, std::min(r.size, n - from)));
                }
            }
            // The cut stream: whole it fails, its start still reads.
            TBSAExtractResult part;
            EXPECT_THROW(files[2].Extract(), EZDecompressionError);
            files[2].ExtractPart(100, 1000, part);
            ASSERT_TRUE(part.Success) << part.ErrorMsg;
            EXPECT_EQ(Text(part.Data), content.substr(100, 1000));
            try {
                // These last 100 bytes need the half of the stream that was cut off, unlike bytes
                // 100 to 1100 above.
                files[2].ExtractPart(n - 100, 100, part);
                ADD_FAILURE() << "no exception";
            } catch (const EZDecompressionError& e) {
                EXPECT_STREQ(e.what(), version == 105 ? "ERROR_srcSize_wrong" : "buffer error");
            }
            // A stream that ends before the size it declares: its end past
            // the stream's is damaged.
            files[3].ExtractPart(n - 4, 4, part);
            ASSERT_TRUE(part.Success) << part.ErrorMsg;
            EXPECT_EQ(Text(part.Data), content.substr(n - 4));
            try {
                // The range ends at n + 4: inside the declared n + 10, but 4 bytes past what the
                // stream yields.
                files[3].ExtractPart(n - 4, 8, part);
                ADD_FAILURE() << "no exception";
            } catch (const EZDecompressionError& e) {
                EXPECT_STREQ(e.what(), "data error");
            }
        }
    }
}

// An entry that belongs to no archive fails with a message instead of throwing, and its real size
// is 0, not the -1 of a damaged block.
TEST_F(Extract, NoArchiveStream) {
    TBSAFile orphan;
    orphan.Name = "x";
    TBSAExtractResult r = orphan.Extract();
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Failed open bsa file. Please reopen file.");
    EXPECT_EQ(orphan.GetRealSize(), 0);
}

// The temporary copy goes into a private folder under TEMP, replaces an
// earlier copy of the same name and never follows a link planted there.
TEST_F(Extract, TempFileInPrivateFolder) {
    TempDir temp;
    ::setenv("TEMP", temp.path().c_str(), 1);
    // The first two entries share a name and so a target path. The third, "..", would lead out of
    // the private folder if it were used as a file name.
    std::vector<File> files = {{"same.txt", "first"}, {"same.txt", "second"}, {"..", "dots"}};
    TBSAFolder& f = LoadFolder(files);
    TBSAExtractResult r = f.Files[0].ExtractToTempFile();
    ASSERT_TRUE(r.Success) << r.ErrorMsg;
    const fs::path written = r.FileName;
    const fs::path folder = written.parent_path();
    EXPECT_EQ(written.filename(), "same.txt");
    EXPECT_EQ(folder.parent_path(), fs::path(temp.path()));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted at the path is replaced, its target left alone.
    std::ofstream(temp / "victim") << "untouched";
    // The first copy has to go before the link is made, because create_symlink fails on an
    // existing path.
    fs::remove(written);
    fs::create_symlink(temp / "victim", written);
    r = f.Files[1].ExtractToTempFile();
    ASSERT_TRUE(r.Success) << r.ErrorMsg;
    // The same path again shows that the private folder is kept between calls. Writing through the
    // link would have changed "victim" instead.
    EXPECT_EQ(r.FileName, written.string());
    EXPECT_FALSE(fs::is_symlink(written));
    EXPECT_EQ(ReadFile(written), "second");
    EXPECT_EQ(ReadFile(temp / "victim"), "untouched");

    r = f.Files[2].ExtractToTempFile();
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Unsafe path \"f\\..\"");
    ::unsetenv("TEMP");
}

// A private folder that cannot be made says where and why.
TEST_F(Extract, TempFolderThatCannotBeMadeSaysWhy) {
    TempDir temp;
    // This folder is never created, so nothing can be made under it. A private folder made earlier
    // in the same process under another TEMP must not be used here, or the extraction would
    // succeed.
    const std::string base = temp / "missing";
    ::setenv("TEMP", base.c_str(), 1);
    std::vector<File> files = {{"x.txt", "x"}};
    TBSAFolder& f = LoadFolder(files);
    const TBSAExtractResult r = f.Files[0].ExtractToTempFile();
    ::unsetenv("TEMP");
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Can't create file \"x.txt\": Can't create a temporary folder in \"" + base +
                              "\": No such file or directory");
    // TEMP is already unset by now, yet the text still names base, so the reason comes from the
    // failed attempt and not from the current environment.
    EXPECT_EQ(PrivateTempFolderError(),
              "Can't create a temporary folder in \"" + base + "\": No such file or directory");
}

} // namespace
