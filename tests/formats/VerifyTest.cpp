// SPDX-License-Identifier: GPL-3.0-or-later
// Checking archives: a sound archive of each codec passes, and each kind of
// damage (a stream that does not decode, a size its record does not give,
// a name hash that is not the name's, a texture header that does not
// describe its data) is found in the entry that holds it, and only there;
// pelkran-cli verify prints it and says so by its exit status.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <sys/wait.h>

#include "Ba2Writer.h"
#include "Bsa.h"
#include "BsaWriter.h"
#include "Dds.h"
#include "FileText.h"
#include "TempDir.h"
#include "Verify.h"

namespace {

// A DDS file of a BC1 texture: the header for Side x Side, holding Bytes
// bytes of pixel data (8 per 4x4 block when it matches).
std::string Dds(std::uint16_t side, std::size_t bytes) {
    std::uint8_t header[kDdsMaxHeaderSize];
    const std::size_t n = BuildDdsHeader({side, side, 1, 71, false}, header);
    return std::string(reinterpret_cast<const char*>(header), n) + std::string(bytes, '\x55');
}

std::string Text(std::size_t n, char c) {
    std::string s;
    while (s.size() < n)
        s += std::string("line of ") + c + " text\n";
    s.resize(n);
    return s;
}

// Builds an archive into path; the damaged entry is "meshes\bad.nif" unless
// said otherwise.
using Maker = std::function<void(const std::string& path)>;

struct Case {
    const char* what;
    const char* codec; // "" when the case is about no codec
    Maker make;
    const char* damaged; // the damaged entry's path, or null for a sound archive
    const char* reason;  // a part of its reason
};

void Bsa(const std::string& path, std::uint32_t version, testbsa::File bad,
         std::vector<testbsa::File> more = {}) {
    more.insert(more.begin(), testbsa::File{"good.nif", Text(3000, 'g')});
    more.push_back(std::move(bad));
    testbsa::WriteArchive(path, {{"meshes", more}, {"textures", {{"ok.dds", Dds(4, 8)}}}},
                          {.version = version, .archiveFlags = 0x7, .nameHashes = true});
}

void Ba2(const std::string& path, testba2::Options options, testba2::Chunk bad) {
    testba2::WriteArchive(
        path, {{"meshes\\good.nif", {testba2::Chunk(Text(3000, 'g'))}}, {"meshes\\bad.nif", {bad}}},
        options);
}

testba2::Chunk Packed(std::string packed, std::uint32_t declared) {
    testba2::Chunk c(std::string(declared, 'x'), true);
    c.packed = std::move(packed);
    c.declaredSize = declared;
    return c;
}

const testba2::Options kBa2Zlib{.version = 1};
const testba2::Options kBa2Lz4{.version = 3, .codec = testba2::Codec::Lz4};

std::vector<Case> Cases() {
    const std::string content = Text(5000, 'b');
    return {
        {"sound BSA zlib", "zlib BSA",
         [=](const std::string& p) {
             Bsa(p, 104, {"bad.nif", content});
         },
         nullptr, nullptr},
        {"sound BSA LZ4 frames", "LZ4 frame BSA",
         [=](const std::string& p) {
             Bsa(p, 105, {"bad.nif", content});
         },
         nullptr, nullptr},
        {"sound BA2 zlib", "BA2 zlib",
         [=](const std::string& p) { Ba2(p, kBa2Zlib, testba2::Chunk(content)); }, nullptr,
         nullptr},
        {"sound BA2 LZ4", "BA2 LZ4",
         [=](const std::string& p) { Ba2(p, kBa2Lz4, testba2::Chunk(content)); }, nullptr, nullptr},
        {"damaged zlib stream", "zlib BSA",
         [=](const std::string& p) {
             std::string z = testbsa::Zlib(content);
             z[z.size() / 2] ^= 0x5A;
             z[z.size() / 2 + 1] ^= 0x33;
             Bsa(p, 104, {"bad.nif", content, true, z});
         },
         "meshes\\bad.nif", "zlib: "},
        {"damaged LZ4 frame", "LZ4 frame BSA",
         [=](const std::string& p) {
             std::string z = testbsa::Lz4(content);
             z.resize(z.size() / 2);
             Bsa(p, 105, {"bad.nif", content, true, z});
         },
         "meshes\\bad.nif", "LZ4 frame: "},
        {"damaged BA2 zlib chunk", "BA2 zlib",
         [=](const std::string& p) { Ba2(p, kBa2Zlib, Packed(std::string(40, '\x07'), 5000)); },
         "meshes\\bad.nif", "zlib: "},
        {"damaged BA2 LZ4 block", "BA2 LZ4",
         [=](const std::string& p) {
             std::string block = testba2::Lz4Block(content);
             block.resize(block.size() / 2);
             Ba2(p, kBa2Lz4, Packed(block, 5000));
         },
         "meshes\\bad.nif", "LZ4 block: "},
        {"BSA size larger than the stream's", "zlib BSA",
         [=](const std::string& p) {
             Bsa(p, 104, {"bad.nif", content, true, testbsa::Zlib(content), 5100u});
         },
         "meshes\\bad.nif", "decodes to 5000 bytes, its record says 5100"},
        {"BSA size smaller than the frame's", "LZ4 frame BSA",
         [=](const std::string& p) {
             Bsa(p, 105, {"bad.nif", content, true, testbsa::Lz4(content), 4000u});
         },
         "meshes\\bad.nif", "decodes to 5000 bytes, its record says 4000"},
        {"BA2 chunk size not the chunk's", "BA2 zlib",
         [=](const std::string& p) { Ba2(p, kBa2Zlib, Packed(testbsa::Zlib(content), 4999)); },
         "meshes\\bad.nif", "decodes to 5000 bytes, its record says 4999"},
        {"BA2 LZ4 chunk size not the chunk's", "BA2 LZ4",
         [=](const std::string& p) { Ba2(p, kBa2Lz4, Packed(testba2::Lz4Block(content), 5001)); },
         "meshes\\bad.nif", "decodes to 5000 bytes, its record says 5001"},
        {"BSA file name hash", "",
         [=](const std::string& p) {
             testbsa::Archive a =
                 testbsa::Build({{"meshes", {{"good.nif", "g"}, {"bad.nif", content}}}},
                                {.archiveFlags = 0x3, .nameHashes = true});
             // The second record of the folder, as the writer placed it.
             const auto& records = a.layout.fileRecord[0];
             std::uint64_t at = records[1];
             testbsa::PutU64(a.bytes, at, 0x1234567890ABCDEFull);
             testbsa::WriteFile(p, a.bytes);
         },
         "meshes\\bad.nif", "Name hash 1234567890abcdef does not match the name"},
        {"BA2 name hash", "",
         [=](const std::string& p) {
             testba2::Archive a = testba2::Build({{"meshes\\good.nif", {testba2::Chunk("g")}},
                                                  {"meshes\\bad.nif", {testba2::Chunk("b")}}});
             testbsa::PutU32(a.bytes, a.layout.record[1], 0xDEADBEEF);
             testbsa::WriteFile(p, a.bytes);
         },
         "meshes\\bad.nif", "Name hash deadbeef does not match the name"},
        {"BSA texture shorter than its header says", "",
         [=](const std::string& p) {
             Bsa(p, 104, {"bad.dds", Dds(8, 8)});
         },
         "meshes\\bad.dds", "The texture's data is truncated"},
        {"BSA texture longer than its header says", "",
         [=](const std::string& p) {
             Bsa(p, 104, {"bad.dds", Dds(4, 40)});
         },
         "meshes\\bad.dds", "describes 8 bytes of pixel data, the entry holds 40"},
        {"BSA .dds that is no DDS file", "",
         [=](const std::string& p) {
             Bsa(p, 104, {"bad.dds", content});
         },
         "meshes\\bad.dds", "The DDS header"},
        {"BSA .dds of no bytes", "",
         [=](const std::string& p) { Bsa(p, 104, {"bad.dds", "", false}); }, "meshes\\bad.dds",
         "The DDS header"},
        {"BA2 texture record larger than its data", "",
         [=](const std::string& p) {
             testba2::Texture t{.height = 8, .width = 8};
             testba2::WriteArchive(
                 p,
                 {{"textures\\good.dds", {testba2::Chunk(std::string(8, 'p'))}},
                  {"textures\\bad.dds", {testba2::Chunk(std::string(8, 'p'))}, t}},
                 {.type = "DX10"});
         },
         "textures\\bad.dds", "The texture record"},
    };
}

// Each case on one thread and on three: the damaged entry alone is named,
// with its reason; each codec has a sound archive and at least two damaged
// ones (a stream that does not decode, a size that is not the stream's).
TEST(Verify, EveryCaseOfTheTable) {
    std::map<std::string, int> damagedCodecs, soundCodecs;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / (std::string(c.what) + ".arc");
        c.make(path);
        TBSA archive;
        ASSERT_EQ(archive.Load(path), "");
        for (unsigned jobs : {1u, 3u}) {
            const TVerifyResult r = VerifyArchive(archive, nullptr, nullptr, jobs);
            EXPECT_EQ(r.Checked, r.Entries);
            EXPECT_FALSE(r.Stopped);
            if (!c.damaged) {
                EXPECT_TRUE(r.Damaged.empty()) << r.Damaged[0].Path << ": " << r.Damaged[0].Reason;
                continue;
            }
            ASSERT_EQ(r.Damaged.size(), 1u) << (r.Damaged.empty() ? "" : r.Damaged[1].Reason);
            EXPECT_EQ(r.Damaged[0].Path, c.damaged);
            EXPECT_NE(r.Damaged[0].Reason.find(c.reason), std::string::npos) << r.Damaged[0].Reason;
        }
        if (*c.codec) ++(c.damaged ? damagedCodecs : soundCodecs)[c.codec];
    }
    for (const char* codec : {"zlib BSA", "LZ4 frame BSA", "BA2 zlib", "BA2 LZ4"}) {
        EXPECT_GE(damagedCodecs[codec], 2) << codec; // a damaged stream and a wrong size
        EXPECT_EQ(soundCodecs[codec], 1) << codec;
    }
}

// Where an archive stores no names, the loader names entries by their
// hashes: nothing is wrong with those, and nothing can be checked.
TEST(Verify, NamesMadeFromHashesAreNotChecked) {
    TempDir dir;
    testbsa::WriteArchive(dir / "n.bsa", {{"meshes", {{"a.nif", "a"}, {"b.nif", "b"}}}},
                          {.archiveFlags = 0x0});
    testba2::WriteArchive(dir / "n.ba2", {{"meshes\\a.nif", {testba2::Chunk("a")}}},
                          {.nameTable = false});
    for (const char* name : {"n.bsa", "n.ba2"}) {
        TBSA archive;
        ASSERT_EQ(archive.Load(dir / name), "");
        const TVerifyResult r = VerifyArchive(archive);
        EXPECT_TRUE(r.Damaged.empty()) << name << ": " << r.Damaged[0].Reason;
        EXPECT_GT(r.HashesUnchecked, 0u) << name;
    }
}

// The older layout stores hashes of another kind: its entries are read and
// checked, its hashes left alone.
TEST(Verify, TheOlderLayoutIsReadButItsHashesLeftAlone) {
    TempDir dir;
    testbsa::WriteFile(dir / "old.bsa", testbsa::BuildMagic100({{"meshes\\a.nif", "aaa"},
                                                                {"textures\\t.dds", Dds(4, 8)},
                                                                {"textures\\bad.dds", Dds(8, 8)}}));
    TBSA archive;
    ASSERT_EQ(archive.Load(dir / "old.bsa"), "");
    const TVerifyResult r = VerifyArchive(archive);
    EXPECT_EQ(r.Entries, 3u);
    ASSERT_EQ(r.Damaged.size(), 1u);
    EXPECT_EQ(r.Damaged[0].Path, "textures\\bad.dds");
    EXPECT_NE(r.Damaged[0].Reason.find("truncated"), std::string::npos) << r.Damaged[0].Reason;
}

TEST(Verify, StopsAndReportsProgress) {
    TempDir dir;
    std::vector<testbsa::File> files;
    for (int i = 0; i < 2000; ++i)
        files.push_back({"f" + std::to_string(i) + ".txt", Text(2000, 'a')});
    testbsa::WriteArchive(dir / "many.bsa", {{"a", files}},
                          {.archiveFlags = 0x7, .nameHashes = true});
    TBSA archive;
    ASSERT_EQ(archive.Load(dir / "many.bsa"), "");
    std::atomic<bool> stop{true};
    TVerifyResult r = VerifyArchive(archive, nullptr, &stop, 2);
    EXPECT_TRUE(r.Stopped);
    EXPECT_LT(r.Checked, r.Entries);

    std::uint64_t lastDone = 0, calls = 0;
    r = VerifyArchive(
        archive,
        [&](const TVerifyProgress& p) {
            EXPECT_GE(p.Done, lastDone);
            EXPECT_EQ(p.Total, 2000u);
            lastDone = p.Done;
            ++calls;
        },
        nullptr, 2);
    EXPECT_FALSE(r.Stopped);
    EXPECT_EQ(lastDone, 2000u);
    EXPECT_GE(calls, 1u);
}

struct CliRun {
    int status;
    std::string out, err;
};

CliRun Cli(const TempDir& dir, const std::string& args) {
    const std::string cmd =
        std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"),
            ReadFile(dir / "stderr")};
}

TEST(VerifyCli, LinesSummaryAndExitStatus) {
    TempDir dir;
    Bsa(dir / "sound.bsa", 104, {"bad.nif", Text(500, 'b')});
    Bsa(dir / "damaged.bsa", 104,
        {"bad.nif", Text(500, 'b'), true, testbsa::Zlib(Text(500, 'b')), 600u});
    testbsa::WriteFile(dir / "junk.bsa", {'n', 'o', 'p', 'e', 0, 0, 0, 0});

    CliRun r = Cli(dir, "verify " + (dir / "sound.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "sound.bsa" + ": 3 entries, 0 damaged\n");

    r = Cli(dir, "verify --jobs 2 " + (dir / "damaged.bsa") + " " + (dir / "sound.bsa"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "meshes\\bad.nif\tdecodes to 500 bytes, its record says 600\n" +
                         (dir / "damaged.bsa") + ": 3 entries, 1 damaged\n" + (dir / "sound.bsa") +
                         ": 3 entries, 0 damaged\n");

    // An archive that cannot be loaded is said so, and the others still checked.
    r = Cli(dir, "verify " + (dir / "junk.bsa") + " " + (dir / "damaged.bsa"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("junk.bsa"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("1 damaged"), std::string::npos);

    EXPECT_EQ(Cli(dir, "verify").status, 2);
    EXPECT_EQ(Cli(dir, "verify --jobs 0 " + (dir / "sound.bsa")).status, 2);
    r = Cli(dir, "verify --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("pelkran-cli verify"), std::string::npos);
}

} // namespace
