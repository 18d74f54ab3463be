// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile archives: each gets a clear message, none crashes, hangs or writes
// outside the destination. Every crash the fuzzers find becomes a row here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "TempDir.h"
#include "Bsa.h"

namespace fs = std::filesystem;
using testbsa::File;
using testbsa::Folder;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the table. The archive is described by a function and not by its bytes, so filling
// the table at start-up stays cheap and the archive is built when its test runs.
struct HostileCase {
    // Also becomes the test's name, with other characters than letters and digits turned into '_',
    // so labels must still differ after that replacement.
    const char* label;
    std::function<Bytes()> build;
    // Expected load message ("" when it loads), then per-file outcome of a
    // full extraction: "" for success or the message.
    bool loads;
    // One entry per file, in the order of the folders and the files in them. Text is matched as a
    // part of the message, with alternatives separated by '|'. Rows that do not load leave this
    // empty.
    std::vector<std::string> outcomes;
};

// Builds an intact archive first and then lets damage overwrite single fields, so that a row
// differs from a good archive in just the thing its label names.
Bytes Magic(const std::vector<std::pair<std::string, std::string>>& files,
            const std::function<void(Bytes&)>& damage = nullptr) {
    Bytes b = testbsa::BuildMagic100(files);
    if (damage) damage(b);
    return b;
}

// Like Magic, but damage receives the whole Archive, because the layout recorded in it is what
// tells where a record or chunk ended up.
Bytes Ba2(const std::vector<testba2::File>& files, const testba2::Options& options,
          const std::function<void(testba2::Archive&)>& damage = nullptr) {
    testba2::Archive a = testba2::Build(files, options);
    if (damage) damage(a);
    return a.bytes;
}

// One general file of two chunks in a folder, and one beside it.
std::vector<testba2::File> Ba2Pair() {
    // In the layout, chunk[0][0] and chunk[0][1] are the two parts of first.txt and chunk[1][0] is
    // second.txt. Rows that damage one file expect the other to come out well.
    return {testba2::File("d\\first.txt", {std::string(3000, 'f'), std::string(2000, 'g')}),
            testba2::File("d\\second.txt", {"second"})};
}

std::string Lz4Corrupt() {
    std::string f = testbsa::Lz4(std::string(4000, 'k') + "end");
    // XOR with a value other than zero is certain to change the byte. Two neighbouring bytes are
    // altered in the middle, away from the frame's header. Which check notices it first is left
    // open, so the row using this accepts three messages.
    f[f.size() / 2] ^= 0x5A;
    f[f.size() / 2 + 1] ^= 0x33;
    return f;
}

std::vector<HostileCase> Cases() {
    // 3000 segments of four letters with 2999 separators make a name of 14999 bytes. The row that
    // uses it captures the string by copy, since its builder runs after this function has
    // returned.
    const std::string deep = [] {
        std::string p;
        for (int i = 0; i < 3000; ++i) p += (i ? "\\" : "") + std::string("deep");
        return p;
    }();
    // In the "magic" rows with one file, the size is at byte 12, the data offset at 16 and the
    // name offset at 20. The hash offset at byte 4 counts from the end of the 12-byte header: with
    // two files a value of 4 points to byte 16, in the middle of the records.
    return {
        {"magic: count beyond the file", [] { return Magic({{"a\\b", "x"}}, [](Bytes& b) { testbsa::PutU32(b, 8, 0x10000000); }); }, false, {}},
        {"magic: hash offset beyond the file", [] { return Magic({{"a\\b", "x"}}, [](Bytes& b) { testbsa::PutU32(b, 4, 0xFFFFFF00); }); }, false, {}},
        {"magic: hash offset inside the records", [] { return Magic({{"a\\b", "x"}, {"c", "y"}}, [](Bytes& b) { testbsa::PutU32(b, 4, 4); }); }, false, {}},
        {"magic: name offset beyond the names", [] { return Magic({{"a\\b", "x"}}, [](Bytes& b) { testbsa::PutU32(b, 20, 0x7FFFFFFF); }); }, false, {}},
        {"magic: name without terminator", [] { return Magic({{"abc", "x"}}, [](Bytes& b) { b[20 + 3] = 'z'; }); }, false, {}},
        {"magic: data beyond the file", [] { return Magic({{"a\\b", "x"}}, [](Bytes& b) { testbsa::PutU32(b, 16, 0xFFFFFFF0); }); }, true,
         {"Data of \"b\" lies outside the archive"}},
        {"magic: size with the top bits set", [] { return Magic({{"a\\b", "x"}}, [](Bytes& b) { testbsa::PutU32(b, 12, 0xC0000001); }); }, true,
         {"Data of \"b\" lies outside the archive"}},
        // Fuzzer finding: a names length far beyond the file once made the
        // loader allocate 4 GiB for an archive without folders.
        {"no folders and a folder-names length beyond the file", [] {
             auto a = testbsa::Build({});
             // 0xFFFFFFF6 is ten below 4 GiB. Without folders the length has nothing to describe,
             // so the archive loads and yields no outcomes.
             testbsa::PutU32(a.bytes, testbsa::kTotalFoldersNameLength, 0xFFFFFFF6);
             testbsa::PutU32(a.bytes, testbsa::kTotalFilesNameLength, 0xFFFFFFF6);
             return a.bytes;
         }, true, {}},
        {"folder names length beyond the file", [] {
             // The same length with one real folder is refused, because now there are names to be
             // read.
             auto a = testbsa::Build({{"f", {File("x", "y")}}});
             testbsa::PutU32(a.bytes, testbsa::kTotalFoldersNameLength, 0xFFFFFFF6);
             return a.bytes;
         }, false, {}},
        {"offset and size that wrap 32 bits", [] {
             auto a = testbsa::Build({{"f", {File("w", "content", false)}}});
             // The size is at +8 of the file record and the offset at +12. Their sum is
             // 0x13FFFFFEF, which 32 bits would cut to 0x3FFFFFEF, a position before the start of
             // the data; the range check has to add in a wider type.
             testbsa::PutU32(a.bytes, a.layout.fileRecord[0][0] + 8, 0x3FFFFFFF);
             testbsa::PutU32(a.bytes, a.layout.fileRecord[0][0] + 12, 0xFFFFFFF0);
             return a.bytes;
         }, true, {"Data of \"w\" lies outside the archive"}},
        {"embedded name of 255 bytes at the end of the file", [] {
             auto a = testbsa::Build({{"f", {File("e", "", false)}}}, {.archiveFlags = 0x103});
             // The archive is cut where the entry's data begins and gets a single byte, 255, which
             // is the length of the embedded name. The entry's size of 1 fits the file, but the
             // 255 bytes the name claims do not.
             a.bytes.resize(a.layout.data[0][0]);
             a.bytes.push_back(255);
             testbsa::PutU32(a.bytes, a.layout.fileRecord[0][0] + 8, 1);
             return a.bytes;
         }, true, {"Range check error"}},
        {"corrupt zlib stream", [] {
             std::string z = testbsa::Zlib(std::string(3000, 'z'));
             // The declared size of 3000 is right, so the failure can come from the stream alone.
             z[z.size() / 2] ^= 0x77;
             return testbsa::Build({{"f", {File("z", "", true, z, 3000u)}}}, {.archiveFlags = 0x7}).bytes;
         }, true, {"data error"}},
        {"corrupt LZ4 frame", [] {
             // The declared size, 4003, is the true length of the content: 4000 letters and "end".
             return testbsa::Build({{"f", {File("l", "", true, Lz4Corrupt(), 4003u)}}}, {.version = 105, .archiveFlags = 0x7}).bytes;
         }, true, {"ERROR_blockChecksum_invalid|ERROR_decompressionFailed|ERROR_contentChecksum_invalid"}},
        {"LZ4 frame cut short", [] {
             std::string f = testbsa::Lz4(std::string(4000, 'k'));
             // The last six bytes are cut off, so the decoder runs out of input before the frame
             // is complete.
             return testbsa::Build({{"f", {File("l", "", true, f.substr(0, f.size() - 6), 4000u)}}}, {.version = 105, .archiveFlags = 0x7}).bytes;
         }, true, {"ERROR_srcSize_wrong"}},
        {"LZ4 frame larger than declared", [] {
             // The frame is intact and gives 4000 bytes where 10 are declared. Extra output is
             // treated as damage and not silently cut off.
             return testbsa::Build({{"f", {File("l", "", true, testbsa::Lz4(std::string(4000, 'k')), 10u)}}}, {.version = 105, .archiveFlags = 0x7}).bytes;
         }, true, {"data error"}},
        {"not an LZ4 frame", [] {
             return testbsa::Build({{"f", {File("l", "", true, std::string("garbage!"), 10u)}}}, {.version = 105, .archiveFlags = 0x7}).bytes;
         }, true, {"ERROR_frameType_unknown"}},
        {"decompression bomb", [] {
             // 8 MiB of zeros pack into a small stream that declares 1000 bytes. Decoding must
             // give up once the declared size is passed instead of making room for the rest.
             return testbsa::Build({{"f", {File("b", "", true, testbsa::Zlib(std::string(8 << 20, '\0'), 9), 1000u)}}}, {.archiveFlags = 0x7}).bytes;
         }, true, {"data error"}},
        // No real folder name is longer than 255 bytes.
        {"folder name thousands of segments long", [deep] {
             // The archive is refused as a whole, so the ordinary folder beside the long one
             // yields no outcome either.
             return testbsa::Build({{deep, {File("f", "x")}}, {"ok", {File("g", "y")}}}).bytes;
         }, false, {}},
        {"folder path a thousand segments deep", [] {
             std::string p = "d";
             // 1000 segments and 999 separators make 1999 bytes. Unlike the row above this one
             // loads, and the deep directory chain has to be created for its file.
             for (int i = 1; i < 1000; ++i) p += "\\d";
             return testbsa::Build({{p, {File("f", "x")}}, {"ok", {File("g", "y")}}}).bytes;
         }, true, {"", ""}},
        {"name too long for the file system", [] {
             // File names on Linux file systems usually end at 255 bytes, so 300 cannot be
             // created. That entry fails by itself and "short" is still written.
             return testbsa::Build({{"f", {File(std::string(300, 'n'), "x"), File("short", "y")}}}).bytes;
         }, true, {"Can't create file", ""}},
        {"name at the file system's length limit", [] {
             // Exactly 255 bytes is allowed. A temporary name made by adding something to this one
             // would be too long, so the row also guards how pending files are named.
             return testbsa::Build({{"f", {File(std::string(255, 'm'), "longest")}}}).bytes;
         }, true, {""}},
        {"names with control characters", [] {
             // Linux accepts every byte in a name except '/' and zero, so these names are written
             // and not refused.
             return testbsa::Build({{"c\x01\x1f", {File("a\nb\tc\x7f", "ctl")}}}).bytes;
         }, true, {""}},
        {"ba2: wrong sentinel", [] { return Ba2(Ba2Pair(), {}, [](auto& a) { testbsa::PutU32(a.bytes, a.layout.chunk[1][0] + 16, 0xDEADBEEF); }); }, false, {}},
        {"ba2: wrong record size", [] { return Ba2(Ba2Pair(), {}, [](auto& a) { a.bytes[a.layout.record[0] + 14] = 0x18; }); }, false, {}},
        {"ba2: texture record size in a general archive", [] {
             return Ba2({testba2::File("t.dds", {"x"})}, {.type = "DX10"}, [](auto& a) { a.bytes[a.layout.record[0] + 14] = 0x10; });
         }, false, {}},
        {"ba2: chunk count 255 running past the file", [] { return Ba2(Ba2Pair(), {}, [](auto& a) { a.bytes[a.layout.record[1] + 13] = 255; }); }, false, {}},
        {"ba2: chunk count 255 reading into the next record", [] { return Ba2(Ba2Pair(), {}, [](auto& a) { a.bytes[a.layout.record[0] + 13] = 255; }); }, false, {}},
        {"ba2: chunk count 0", [] {
             // A file of no chunks is valid, so both entries are expected to succeed.
             return Ba2({testba2::File("z\\none", {}), testba2::File("z\\some", {"x"})}, {.version = 2});
         }, true, {"", ""}},
        {"ba2: texture of no chunks", [] { return Ba2({testba2::File("t\\none.dds", {})}, {.type = "DX10"}); }, true, {""}},
        {"ba2: file count beyond the file", [] { return Ba2(Ba2Pair(), {}, [](auto& a) { testbsa::PutU32(a.bytes, 12, 0x10000000); }); }, false, {}},
        {"ba2: chunk offset past the end", [] {
             // Damages the second chunk of first.txt. The first chunk is still good, yet the file
             // fails as a whole, while second.txt is extracted.
             return Ba2(Ba2Pair(), {}, [](auto& a) { testbsa::PutU64(a.bytes, a.layout.chunk[0][1], a.bytes.size() + 10); });
         }, true, {"Data of \"first.txt\" lies outside the archive", ""}},
        {"ba2: chunk offset and size that wrap 64 bits", [] {
             // The offset becomes 2^64 - 4. Adding a size of 10 to it in 64 bits gives 6, which
             // looks like a place inside the file, so the check must not rest on a plain sum.
             return Ba2(Ba2Pair(), {}, [](auto& a) { testbsa::PutU64(a.bytes, a.layout.chunk[1][0], ~std::uint64_t{0} - 3); });
         }, true, {"", "Data of \"second.txt\" lies outside the archive"}},
        {"ba2: stored chunk claiming more than the file", [] {
             // The chunk's unpacked size is at +12. For a stored chunk it is also the number of
             // bytes to read, so it has to be held against the file's length.
             return Ba2(Ba2Pair(), {.compress = false}, [](auto& a) { testbsa::PutU32(a.bytes, a.layout.chunk[0][0] + 12, 0xFFFFFFF0); });
         }, true, {"lies outside the archive", ""}},
        {"ba2: overlapping chunks claiming more than the archive", [] {
             std::vector<testba2::File> files = {testba2::File("o\\x", {std::string(900, 'a'), "b", "c"})};
             return Ba2(files, {.compress = false}, [](auto& a) {
                 // Each chunk starts at the first one's data and ends 40 bytes before the end of
                 // the file, so taken singly the three are in range. What gives them away is their
                 // total, which is more than the archive holds.
                 const std::uint64_t size = a.bytes.size() - a.layout.data[0][0] - 40;
                 for (int k = 0; k < 3; ++k) {
                     testbsa::PutU64(a.bytes, a.layout.chunk[0][k], a.layout.data[0][0]);
                     testbsa::PutU32(a.bytes, a.layout.chunk[0][k] + 12, static_cast<std::uint32_t>(size));
                 }
             });
         }, true, {"lies outside the archive"}},
        {"ba2: name table past the end", [] {
             // The header keeps the position of the name table as a 64-bit value at byte 16; this
             // one is a single byte past the end.
             return Ba2(Ba2Pair(), {}, [](auto& a) { testbsa::PutU64(a.bytes, 16, a.bytes.size() + 1); });
         }, false, {}},
        {"ba2: name length running past the table", [] {
             // The last name loses three bytes while its length still promises them.
             return Ba2(Ba2Pair(), {}, [](auto& a) { a.bytes.resize(a.bytes.size() - 3); });
         }, false, {}},
        {"ba2: name table cut inside a length", [] {
             // Leaves one byte of the name table, too little for even the first length.
             return Ba2(Ba2Pair(), {}, [](auto& a) { a.bytes.resize(a.layout.names + 1); });
         }, false, {}},
        {"ba2: absurd texture dimensions and mip counts", [] {
             // The first two numbers are height and width, as the message "64x0" shows, and the
             // third is the mip count. A 64x64 texture has at most 7 levels (64, 32, 16, 8, 4, 2,
             // 1), so 40 is impossible, and so is 0. A side of 65535 allows 16 levels, so the last
             // row is huge but valid and is extracted.
             return Ba2({testba2::File("t\\zero.dds", {"x"}, {0, 64, 1, 71, 0}),
                         testba2::File("t\\mips.dds", {"x"}, {64, 64, 40, 71, 0}),
                         testba2::File("t\\nomips.dds", {"x"}, {64, 64, 0, 71, 0}),
                         testba2::File("t\\huge.dds", {"x"}, {0xFFFF, 0xFFFF, 16, 98, 1})},
                        {.version = 3, .type = "DX10"});
         }, true, {"impossible dimensions (64x0, 1 mips)", "impossible dimensions", "impossible dimensions", ""}},
        {"ba2: LZ4 block bomb", [] {
             testba2::Chunk bomb("");
             bomb.packed = testba2::Lz4Block(std::string(1 << 20, '\0'));
             // The block holds 1 MiB but declares almost 4 GiB, so the declared size cannot be
             // taken at its word.
             bomb.declaredSize = 0xFFFFFFF0u;
             return Ba2({testba2::File("b\\bomb", {bomb})}, {.version = 3, .codec = testba2::Codec::Lz4});
         }, true, {"data error"}},
        {"ba2: LZ4 block larger than declared", [] {
             testba2::Chunk more("");
             more.packed = testba2::Lz4Block(std::string(5000, 'm'));
             // One byte less than the real 5000, the smallest mismatch in this direction. The next
             // row does the same with 5001, so sizes must agree exactly.
             more.declaredSize = 4999;
             return Ba2({testba2::File("b\\more", {more})}, {.version = 3, .codec = testba2::Codec::Lz4});
         }, true, {"data error"}},
        {"ba2: LZ4 block smaller than declared", [] {
             testba2::Chunk less("");
             less.packed = testba2::Lz4Block(std::string(5000, 'm'));
             less.declaredSize = 5001;
             return Ba2({testba2::File("b\\less", {less})}, {.version = 3, .codec = testba2::Codec::Lz4});
         }, true, {"data error"}},
        {"ba2: not an LZ4 block", [] {
             testba2::Chunk junk("");
             // The bytes are not the output of a compressor at all, and the archive is a DX10 one,
             // so the texture path has to report bad blocks like the general one.
             junk.packed = std::string(64, '\xff');
             junk.declaredSize = 1000;
             return Ba2({testba2::File("b\\junk", {junk})}, {.version = 3, .type = "DX10", .codec = testba2::Codec::Lz4});
         }, true, {"data error"}},
        {"ba2: zlib bomb", [] {
             testba2::Chunk bomb("");
             bomb.packed = testbsa::Zlib(std::string(8 << 20, '\0'), 9);
             bomb.declaredSize = 1000;
             // The second chunk is sound, but the file has already failed with the first, and it
             // gives one outcome and not one per chunk.
             return Ba2({testba2::File("b\\bomb", {bomb, "after"})}, {.version = 7});
         }, true, {"data error"}},
        {"ba2: zlib chunk smaller than declared", [] {
             testba2::Chunk less("");
             less.packed = testbsa::Zlib("short");
             // "short" has five bytes and six are declared. The stream itself ends properly, so
             // the size comparison is what must catch it.
             less.declaredSize = 6;
             return Ba2({testba2::File("b\\less", {less})}, {.version = 8});
         }, true, {"data error"}},
        {"ba2: corrupt zlib chunk", [] {
             testba2::Chunk bad("");
             bad.packed = testbsa::Zlib(std::string(3000, 'z'));
             (*bad.packed)[bad.packed->size() / 2] ^= 0x77;
             bad.declaredSize = 3000;
             return Ba2({testba2::File("b\\bad", {bad}), testba2::File("b\\good", {"fine"})}, {.version = 2});
         }, true, {"data error", ""}},
        // Fuzzer finding: a zero byte inside a name made the file land
        // where the name up to that byte points.
        {"ba2: names with a zero byte", [] {
             // The lengths are passed explicitly because a plain C string would end at the zero
             // byte. Names count up to that byte: the first becomes "r\x" and is extracted in
             // spite of the dots after it, and the second becomes "s\.." and is refused, although
             // "..", zero byte included, would not look like a parent segment.
             return Ba2({testba2::File(std::string("r\\x\0..\\..\\up", 11), {"1"}),
                         testba2::File(std::string("s\\..\0\\f", 7), {"2"})},
                        {});
         }, true, {"", "Unsafe path"}},
        {"ba2: unsafe paths", [] {
             // Climbing, climbing after a normal segment, a leading separator and a drive letter
             // are refused one by one; the last entry shows that the rest of the archive is still
             // extracted.
             return Ba2({testba2::File("..\\..\\up", {"1"}), testba2::File("x\\..\\..\\y", {"2"}),
                         testba2::File("\\\\abs\\z", {"3"}), testba2::File("C:\\w", {"4"}), testba2::File("ok\\fine", {"5"})},
                        {});
         }, true, {"Unsafe path", "Unsafe path", "Unsafe path", "Unsafe path", ""}},
        // Fuzzer finding: a name table that the directory leaves empty was
        // read through before anything of it was at hand.
        {"magic 100: empty name table", [] {
             return Bytes{0x00, 0x01, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0xa1, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x00, 0x40, 0xb5, 0x00, 0x00, 0x00, 0x02, 0x63, 0x00, 0x02, 0x20, 0x00, 0x74, 0x7a, 0x7a};
         }, false, {}},
        {"unsafe path forms", [] {
             // Eight files in five folders. The folder "y" is acceptable in itself, so its four
             // files are refused for their own names; in the other folders the folder name is the
             // reason.
             return testbsa::Build({{"..", {File("a", "1")}},
                                    {"x\\..\\..", {File("b", "2")}},
                                    {"y", {File("..\\..\\c", "3"), File("../d", "4"), File("/e", "5"), File("C:f", "6")}},
                                    {"\\\\srv\\share", {File("g", "7")}},
                                    {"D:\\", {File("h", "8")}}}).bytes;
         }, true, {"Unsafe path", "Unsafe path", "Unsafe path", "Unsafe path", "Unsafe path", "Unsafe path", "Unsafe path", "Unsafe path"}},
    };
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, ClearMessageNoWriteOutside) {
    const HostileCase& c = GetParam();
    TempDir work;
    // BA2 archives are written under the .bsa name as well, so the loader has to tell the formats
    // apart by content.
    testbsa::WriteFile(work / "h.bsa", c.build());
    TBSA bsa;
    std::string msg = bsa.Load(work / "h.bsa");
    if (!c.loads) {
        const std::string damaged = "File \"" + (work / "h.bsa") + "\" is damaged or is not a ";
        // Either ending will do, since damage can leave it open which format was meant. The path
        // and the rest of the sentence must match exactly.
        EXPECT_TRUE(msg == damaged + "BSA archive" || msg == damaged + "BA2 archive") << msg;
        return;
    }
    ASSERT_EQ(msg, "");
    const std::string dest = work / "out/dest";
    fs::create_directories(dest);
    std::vector<std::string> outcomes;
    for (TBSAFolder* folder : bsa.getFolders()) {
        // continueOnException is true, so damaged data arrives as the outcome of one file and does
        // not end the run with an exception.
        TBSAExtractResult r = folder->Extract(dest, true, [&](const std::string&, int, TBSAExtractResult& fr) {
            outcomes.push_back(fr.Success ? "" : fr.ErrorMsg);
        }, true);
        // If the folder's directory cannot be created, no file is reported. This entry stands in
        // for the whole folder, so that the failure is not lost from the list.
        if (!r.Success && folder->Files.size() && r.ErrorMsg.find("directory") != std::string::npos)
            outcomes.push_back("directory");
    }
    // An ASSERT, because the loop below reads both lists by the same index.
    ASSERT_EQ(outcomes.size(), c.outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Success needs a branch of its own: an empty text is found in every string, so the search
        // below would accept any message.
        if (c.outcomes[i].empty()) {
            EXPECT_EQ(outcomes[i], "") << i;
            continue;
        }
        bool matched = false;
        std::string alternatives = c.outcomes[i];
        // Steps through the alternatives. With "a|bc", p is 0 and bar is 1, then p is 2 and bar is
        // 4, the length; p becomes 5 and the loop ends.
        for (std::size_t p = 0; p <= alternatives.size();) {
            std::size_t bar = std::min(alternatives.find('|', p), alternatives.size());
            matched |= outcomes[i].find(alternatives.substr(p, bar - p)) != std::string::npos;
            p = bar + 1;
        }
        EXPECT_TRUE(matched) << i << ": " << outcomes[i];
    }
    // Nothing beside the destination: the archive and the "out" folder only.
    std::vector<std::string> top, outside;
    // This listing is not recursive, so it shows what lies directly in the work directory. A path
    // climbing two levels out of the destination would leave a file here, and one climbing a
    // single level a file in "out".
    for (const auto& e : fs::directory_iterator(work.path())) top.push_back(e.path().filename());
    for (const auto& e : fs::directory_iterator(work / "out")) outside.push_back(e.path().filename());
    // Two names are expected, in an order the iterator does not promise; the other list holds one
    // name and needs no sorting.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"h.bsa", "out"}));
    EXPECT_EQ(outside, (std::vector<std::string>{"dest"}));
    // And no stray temporary files inside it.
    for (const auto& e : fs::recursive_directory_iterator(dest))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

// Cases() runs while tests are being registered, before main, so it should do no more than fill
// the table.
INSTANTIATE_TEST_SUITE_P(Archives, Hostile, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name;
    // GoogleTest accepts letters, digits and '_' in a name. The cast matters because isalnum is
    // undefined for negative values, which a plain char can have.
    for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

} // namespace

namespace {

// A compressed BSA entry whose stream ends before the size it declares, or
// is cut short, fails that file as damaged data on every path an entry
// takes: decoded in memory, and streamed (declared sizes above 8 MiB); the
// file beside it is extracted and nothing is left under the short one's name.
TEST(ShortStream, FailsTheFile) {
    // The cut and the surplus are kept apart so that a stream that ends properly but too early can
    // be told from one that breaks off.
    struct Row {
        const char* label;
        std::uint32_t version; // 104: zlib streams, 105: LZ4 frames
        std::size_t cut;       // bytes cut from the stream's end
        std::int64_t more;     // declared beyond the content
        const char* message;   // "" for success; alternatives separated by '|'
    };
    const std::string content(5000, 's');
    // Chosen so that content and surplus add up to exactly 9 MiB, above the limit of 8 MiB from
    // which entries are streamed.
    const std::int64_t streamed = (9 << 20) - 5000;
    // The two "as declared" rows are the control: the same stream without cut or surplus must be
    // extracted, which shows that the other rows fail for the reason they name.
    const std::vector<Row> rows = {
        {"zlib, as declared", 104, 0, 0, ""},
        {"zlib, one byte short", 104, 0, 1, "data error"},
        {"zlib, far short (streamed)", 104, 0, streamed, "data error"},
        {"zlib, cut", 104, 10, 0, "buffer error|data error"},
        {"zlib, cut (streamed)", 104, 10, streamed, "buffer error|data error"},
        {"LZ4 frame, as declared", 105, 0, 0, ""},
        {"LZ4 frame, one byte short", 105, 0, 1, "data error"},
        {"LZ4 frame, far short (streamed)", 105, 0, streamed, "data error"},
        {"LZ4 frame, cut", 105, 6, 0, "ERROR_srcSize_wrong"},
        {"LZ4 frame, cut (streamed)", 105, 6, streamed, "ERROR_srcSize_wrong"},
    };
    // True if one of the alternatives is part of the text. Rows that expect success must not come
    // here, because an empty alternative matches everything.
    auto matches = [](const std::string& text, std::string alternatives) {
        for (std::size_t p = 0; p <= alternatives.size();) {
            const std::size_t bar = std::min(alternatives.find('|', p), alternatives.size());
            if (text.find(alternatives.substr(p, bar - p)) != std::string::npos) return true;
            p = bar + 1;
        }
        return false;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string stream = row.version == 105 ? testbsa::Lz4(content) : testbsa::Zlib(content);
        stream.resize(stream.size() - row.cut);
        // The largest value is 9 MiB, or 9437184, so the cast to 32 bits loses nothing.
        const auto declared = static_cast<std::uint32_t>(content.size() + row.more);
        TempDir work;
        testbsa::Build({{"f", {File("short", "", true, stream, declared), File("ok", "fine", true)}}},
                       {.version = row.version, .archiveFlags = 0x7})
            .write(work / "s.bsa");
        TBSA bsa;
        ASSERT_EQ(bsa.Load(work / "s.bsa"), "");
        TBSAFolder& folder = *bsa.getFolders().at(0);
        EXPECT_EQ(folder.Files[0].GetRealSize(), declared); // the list shows what is declared

        std::string inMemory;
        // Decoding in memory may report through the result or by throwing. Both are brought to one
        // text, so that the rows need not say which way is taken.
        try {
            TBSAExtractResult r = folder.Files[0].Extract();
            inMemory = r.Success ? "" : r.ErrorMsg;
        } catch (const EZLibError& e) {
            inMemory = e.what();
        }
        std::vector<std::string> outcomes;
        // The second path: extraction to disk, where the surplus of the row decides whether the
        // entry is streamed.
        folder.Extract(work / "out", false, [&](const std::string&, int, TBSAExtractResult& r) {
            outcomes.push_back(r.Success ? "" : r.ErrorMsg);
        }, true);
        // Both files must be reported even when the first fails, and the two reads below depend on
        // it.
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_EQ(outcomes[1], "");
        if (*row.message == '\0') {
            EXPECT_EQ(inMemory, "");
            EXPECT_EQ(outcomes[0], "");
            // On success the size on disk is checked as well, so a file that is reported as good
            // but cut short would be noticed.
            EXPECT_EQ(fs::file_size(work / "out/short"), content.size());
        } else {
            EXPECT_TRUE(matches(inMemory, row.message)) << inMemory;
            EXPECT_TRUE(matches(outcomes[0], row.message)) << outcomes[0];
            // Output may have been produced before the shortage was noticed, above all when
            // streaming, but no partial file may remain under the entry's name.
            EXPECT_FALSE(fs::exists(work / "out/short"));
        }
    }
}

} // namespace

namespace {

// Loading an archive in a child process: whether it was refused as
// damaged, how long it took and how much its peak memory grew.
struct ChildLoad {
    // The struct travels through a pipe as raw bytes, so its members must stay plain values: no
    // strings, no pointers. The defaults describe a load that was not refused, which makes a
    // broken child fail the test.
    bool refused = false;
    double seconds = 0;
    long growthKb = 0;
};

// Reads one number from the process status. For a line such as "VmRSS:   1234 kB" atol skips the
// blanks and stops at the unit, giving 1234. A field that is not there gives -1.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

ChildLoad LoadInChild(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // Peak memory is counted per process, so a load in the test process would be hidden by
    // whatever earlier tests had used. A child of its own also keeps a crash or runaway allocation
    // away from the test program.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The peak so far is set back to what is in use now (Linux 4.0 on).
        std::ofstream("/proc/self/clear_refs") << "5";
        // What is resident now, mostly inherited from the parent, is taken off the peak later, so
        // that the growth is due to the load.
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        ChildLoad r;
        {
            // The inner scope destroys the archive object before the clock is read, so the time
            // includes its clean-up. The memory figure does not suffer, because the peak is kept
            // after memory is given back.
            TBSA bsa;
            r.refused = bsa.Load(path).find("is damaged") != std::string::npos;
        }
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.growthKb = StatusKb("VmHWM:") - before;
        // The result is sent whole or counted as failed. The child then leaves by _exit, which
        // skips the exit handlers and the flushing of buffers copied from the parent.
        const bool sent = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ChildLoad r;
    // The parent has closed its own write end by now, so if the child dies before writing, read
    // returns 0 instead of waiting forever.
    const bool got = ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Both are required: the complete struct and a normal exit with status 0. A child ended by a
    // signal fails here.
    EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return r;
}

// Sparse files of 64 GiB whose headers claim directories as large as the
// file allows, in every layout: each is refused quickly and in little
// memory, by its first records, however large the file looks. The bounds
// are generous (the goal is well under 0.1 s and 50 MB); what they catch is
// reading or allocating by the claimed sizes, which takes seconds and
// gigabytes.
TEST(SparseClaims, RefusedQuicklyInLittleMemory) {
    // 2^36 bytes, large enough that most of the claimed directories below would fit, so comparing
    // them with the file's size is not enough to refuse them.
    constexpr std::uint64_t kApparent = std::uint64_t{64} << 30;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // In KiB like growthKb, so this is 256 MiB. Sanitizers keep bookkeeping memory of their own,
    // which counts towards the peak; the ordinary bound below is 64 MiB.
    constexpr long kMostKb = 256 << 10;
#else
    constexpr long kMostKb = 64 << 10;
#endif
    // Makes a 36-byte header with the folder records directly behind it. The more function runs
    // last, so it can lengthen the buffer and overwrite what was set here.
    auto bsa = [](std::uint32_t version, std::uint32_t flags, std::uint32_t folders,
                  const std::function<void(Bytes&)>& more = nullptr) {
        Bytes h(36, 0);
        // Four bytes are copied from three letters: the string's terminating zero is part of the
        // signature. BTDX further down has four letters of its own.
        std::copy_n("BSA", 4, h.begin());
        testbsa::PutU32(h, testbsa::kVersion, version);
        testbsa::PutU32(h, testbsa::kFolderRecordsOffset, 36);
        testbsa::PutU32(h, testbsa::kArchiveFlags, flags);
        testbsa::PutU32(h, testbsa::kFolderCount, folders);
        if (more) more(h);
        return h;
    };
    // One folder record and its block (an empty name), then nothing.
    auto oneFolder = [](std::uint32_t files, std::uint32_t fileNamesLength) {
        return [=](Bytes& h) {
            // 36 bytes of header, a 16-byte folder record, and 2 bytes for the folder's name: a
            // length of 1, which counts the terminator, and the terminator itself.
            h.resize(36 + 16 + 2, 0);
            testbsa::PutU32(h, testbsa::kTotalFoldersNameLength, 1);
            testbsa::PutU32(h, testbsa::kTotalFilesNameLength, fileNamesLength);
            testbsa::PutU32(h, 36 + 8, files);
            // The stored offset includes the total length of the file names. With no names it is
            // 52, the place where the folder's block really starts; with 4096000 bytes of names it
            // is 4096052.
            testbsa::PutU32(h, 36 + 12, 36 + 16 + fileNamesLength);
            h[36 + 16] = 1;
        };
    };
    auto ba2 = [](const char* type, std::uint32_t version, std::uint32_t count) {
        Bytes h(24, 0);
        std::copy_n("BTDX", 4, h.begin());
        testbsa::PutU32(h, 4, version);
        std::copy_n(type, 4, h.begin() + 8);
        testbsa::PutU32(h, 12, count);
        // The name table is said to begin right behind the 24-byte header.
        testbsa::PutU64(h, 16, 24);
        return h;
    };
    auto magic = [](std::uint32_t count) {
        Bytes h(12, 0);
        h[1] = 1;
        // Twelve bytes per file: eight for size and offset and four for the name offset. The 4096
        // bytes after them are left for names. For the count used below the result is 3221229556,
        // which still fits in 32 bits.
        testbsa::PutU32(h, 4, 12 * count + 4096); // the hash table, after the names
        testbsa::PutU32(h, 8, count);
        return h;
    };
    struct Row {
        const char* label;
        Bytes header;
    };
    // The counts are chosen to fit: 0x7FFFFFFF folder records of 16 bytes take almost 32 GiB and
    // those of 24 bytes almost 48 GiB, and 0xF0000000 file records of 16 bytes take 60 GiB. The
    // loader therefore has to notice from the zeros in the first records that the claim is false.
    const std::vector<Row> rows = {
        {"BSA 103: folder records filling the file", bsa(103, 0x3, 0x7FFFFFFF)},
        {"BSA 104: folder records filling the file", bsa(104, 0x3, 0x7FFFFFFF)},
        {"BSA 105: folder records filling the file", bsa(105, 0x3, 0x7FFFFFFF)},
        {"BSA 104 without names: folder records filling the file", bsa(104, 0x0, 0x7FFFFFFF)},
        {"BSA 104: one folder of four billion files", bsa(104, 0x1, 1, oneFolder(0xF0000000, 0))},
        {"BSA 104: one folder of a billion files, names for all",
         bsa(104, 0x3, 1, oneFolder(1u << 30, 4000u << 10))},
        {"BSA 105: one folder of a billion files",
         bsa(105, 0x1, 1, [](Bytes& h) {
             h.resize(36 + 24 + 2, 0); // a 24-byte record with a 64-bit offset
             testbsa::PutU32(h, testbsa::kTotalFoldersNameLength, 1);
             testbsa::PutU32(h, 36 + 8, 1u << 30);
             // The offset is 60, the block's true position. Nothing is added for file names,
             // because their total length stays zero in this header.
             testbsa::PutU64(h, 36 + 16, 36 + 24);
             h[36 + 24] = 1;
         })},
        {"00 01 00 00: records filling the file", magic(0x0FFFFFFF)},
        {"BA2 GNRL: records filling the file", ba2("GNRL", 1, 0xFFFFFFFF)},
        {"BA2 DX10: records filling the file", ba2("DX10", 1, 0xFFFFFFFF)},
        {"BA2 GNRL version 3: records filling the file", ba2("GNRL", 3, 0x7FFFFFFF)},
    };
    TempDir work;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string path = work / "sparse";
        testbsa::WriteFile(path, row.header);
        // Extending the file adds a hole that reads as zeros and takes up practically no disk
        // space.
        fs::resize_file(path, kApparent);
        const ChildLoad r = LoadInChild(path);
        EXPECT_TRUE(r.refused);
        // Wall-clock time in the child, destruction of the archive object included.
        EXPECT_LT(r.seconds, 2.0);
        EXPECT_LT(r.growthKb, kMostKb);
        // Prints the measured values even when the test passes, so that a slow drift towards the
        // bounds can be seen.
        std::printf("    %-55s %.4f s, %ld KiB\n", row.label, r.seconds, r.growthKb);
        fs::remove(path);
    }
}

} // namespace
