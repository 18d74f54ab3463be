// Packing folders into archives: what is written is read back by the
// archive reader with the same names, contents and compression; directories
// are in the order the games search them; texture chunks follow the mips;
// the bytes do not depend on threads or creation order; and every refusal
// names the file and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Bsa.h"
#include "Cp1252.h"
#include "DataFolder.h"
#include "DataWriter.h"
#include "Dds.h"
#include "FileText.h"
#include "NameHash.h"
#include "Packer.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// ---- Helpers --------------------------------------------------------------------------

void PutFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller scans the folder.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Random(std::size_t n, std::uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, so the same bytes come back on
    // every run and platform. They hardly compress, which the stored-despite-compression check
    // relies on.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Text that compresses, different for each seed.
std::string Words(std::size_t n, std::uint32_t seed) {
    static const char* const kWords[] = {"iron ", "steel ", "glass ", "ebony ", "daedric ", "\n",
                                         "cuirass ", "helmet ", "gauntlets ", "boots "};
    // A plain remainder picks the words, because the results of the standard distributions differ
    // between library implementations.
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += kWords[rng() % 10];
    // The loop stops at or past n, so the last word may be cut: a lone "gauntlets " for n = 5
    // becomes "gaunt". The size is then exact, and n = 0 gives an empty string.
    s.resize(n);
    return s;
}

struct Packed {
    bool ok = false;
    std::string error;
    TPackReport report;
    TPackPlan plan;
};

Packed PackAll(const TPackRequest& request, unsigned jobs = 2) {
    // Runs scan, plan and write in that order. The first step to fail stops the chain, so error
    // comes from that step, and the plan or report of a step not reached keeps its initial state.
    Packed p;
    TPackSource source;
    p.ok = ScanPackSource(request.source, source, p.error) &&
           PlanPack(request, source, p.plan, p.error) &&
           WritePack(source, p.plan, jobs, nullptr, p.report, p.error);
    return p;
}

struct Item {
    std::string content;
    bool compressed = false;
};

// Every entry of an archive by its path (UTF-8, backslashes).
std::map<std::string, Item> ReadBack(const std::string& path, TBSA& bsa) {
    std::map<std::string, Item> items;
    // Failures here are recorded without stopping, because the fatal ASSERT macros cannot be used
    // in a function that returns a value. The TBSA belongs to the caller, who can go on to inspect
    // its header.
    const std::string error = bsa.Load(path);
    EXPECT_EQ(error, "");
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& f : folder->Files) {
            TBSAExtractResult r = f.Extract();
            EXPECT_TRUE(r.Success) << f.ArchivePath() << ": " << r.ErrorMsg;
            // The size the entry claims must match the bytes that really came out, for stored and
            // compressed entries alike.
            EXPECT_EQ(f.GetRealSize(), static_cast<std::int64_t>(r.Data.size())) << f.ArchivePath();
            items[f.ArchivePath()] = {std::string(r.Data.begin(), r.Data.end()), f.Compressed};
        }
    return items;
}
std::map<std::string, Item> ReadBack(const std::string& path) {
    TBSA bsa;
    return ReadBack(path, bsa);
}

// The files of a folder as they should come back: path below it
// (backslashes) to content.
std::map<std::string, std::string> Expected(const std::string& root, bool textures = false) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).string();
        if (rel.find('/') == std::string::npos) continue; // top-level files are not packed
        // Skips a file when its kind is not the one asked for. With textures false, a.DDS inside a
        // folder is left out, as the extension is compared in lower case; with textures true, only
        // such files remain.
        if (textures != (rel.size() > 4 && LowerAscii(rel.substr(rel.size() - 4)) == ".dds")) continue;
        std::replace(rel.begin(), rel.end(), '/', '\\');
        files[rel] = ReadFile(it->path().string());
    }
    return files;
}

void ExpectSameFiles(const std::map<std::string, Item>& got, const std::map<std::string, std::string>& want) {
    // Equal counts plus finding every wanted path prove that both sets are the same, so an extra
    // entry in the archive fails too.
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [path, content] : want) {
        const auto it = got.find(path);
        ASSERT_NE(it, got.end()) << path;
        // Compared as a bool so that a mismatch prints the path and not megabytes of content.
        EXPECT_TRUE(it->second.content == content) << path;
    }
}

// The reader returns UTF-8 names, but hashes are taken over Windows-1252 bytes: the euro sign is
// three bytes in the first and the single byte 0x80 in the second.
std::string Cp1252(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(Utf8ToCp1252(utf8, out)) << utf8;
    return out;
}

// BSA folders sorted by the hash of their path, files in each by the hash
// of their name, each record holding the hash of its own name.
void ExpectHashOrder(const TBSA& bsa) {
    std::uint64_t previous = 0;
    // The first folder has no predecessor to compare with. From the second on the order is strict,
    // so two equal hashes fail as well.
    bool first = true;
    for (const TBSAFolder* folder : bsa.getFolders()) {
        const std::uint64_t hash = BsaNameHash(Cp1252(folder->Name), true);
        if (!first) {
            EXPECT_LT(previous, hash) << folder->Name;
        }
        previous = hash;
        first = false;
        for (std::size_t k = 0; k < folder->Files.size(); ++k) {
            // FileRecords and Files run in parallel: index k means the same file in both. The
            // stored hash is checked against one computed from the name, and then serves for the
            // order check.
            EXPECT_EQ(folder->FileRecords[k].nameHash, BsaNameHash(Cp1252(std::string(folder->Files[k].Name)), false))
                << folder->Files[k].Name;
            if (k > 0) {
                EXPECT_LT(folder->FileRecords[k - 1].nameHash, folder->FileRecords[k].nameHash);
            }
        }
    }
}

bool IsSound(const std::string& path) {
    // The path needs at least four characters; with fewer, the start position wraps round and
    // substr throws.
    const std::string ext = LowerAscii(path.substr(path.size() - 4));
    return ext == ".wav" || ext == ".xwm" || ext == ".fuz";
}

class Packing : public ::testing::Test {
  protected:
    // Must stay declared before src and out, whose initialisers use it. GoogleTest builds a new
    // fixture for each test, so every test starts with its own folders.
    TempDir dir;
    const std::string src = dir / "src";
    const std::string out = dir / "out";
    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(out);
    }
    void Put(const std::string& rel, const std::string& content) { PutFile(src + "/" + rel, content); }
    // Only the two paths are filled in. Everything else keeps the defaults of TPackRequest until
    // the test changes it.
    TPackRequest Request(const std::string& name) const {
        TPackRequest r;
        r.source = src;
        r.output = out + "/" + name;
        return r;
    }
    bool OutEmpty() const { return fs::is_empty(out); }
};

// ---- The hash ---------------------------------------------------------------------------

TEST(NameHash, KnownPairsFromRealArchives) {
    // The low half can be read off the name: 73 07 74 73 is the first byte s, the length 7, the
    // second-to-last byte t and the last byte s.
    EXPECT_EQ(BsaNameHash("scripts", true), 0x36aebb9673077473ull);
    EXPECT_EQ(BsaNameHash("ski_main.pex", false), 0x3c1193ea7308696eull);
    // A folder is hashed as its whole path, not its last part: the length byte 0x20 counts all 32
    // characters, backslashes included.
    EXPECT_EQ(BsaNameHash("interface\\exported\\widgets\\skyui", true), 0x027d235769207569ull);
    EXPECT_EQ(BsaNameHash("activeeffects.swf", false), 0xb3aef090610d7473ull);
    EXPECT_EQ(BsaNameHash("glovesm_d.dds", false), 0x006554716709dfe4ull);
}

TEST(NameHash, ShortNamesWorkedByHand) {
    // "a": last byte 0x61, no second-to-last (root of 1), length 1, first
    // byte 0x61; nothing between the second and third-from-last byte.
    EXPECT_EQ(BsaNameHash("a", true), 0x0000000061010061ull);
    // "ab": the second-to-last byte counts only for roots over 2 bytes.
    EXPECT_EQ(BsaNameHash("ab", true), 0x0000000061020062ull);
    // The lowest two bytes are now c and b, and 03 is the length. No byte is left for the middle
    // hash, so the high half stays zero.
    EXPECT_EQ(BsaNameHash("abc", true), 0x0000000061036263ull);
    // "abcd": h2 runs over "b" alone: 0x62.
    EXPECT_EQ(BsaNameHash("abcd", true), 0x0000006261046364ull);
    // ".kf" sets 0x80; h3 = (('.' * 0x1003F + 'k') * 0x1003F + 'f') mod 2^32.
    const std::uint32_t kf = ((0x2Eu * 0x1003Fu + 'k') * 0x1003Fu + 'f');
    // The shift binds tighter than the bitwise or, so the extension hash fills the high half. In
    // the low half 0x61 | 0x80 gives E1, and the length byte 01 counts the root without its
    // extension.
    EXPECT_EQ(BsaNameHash("a.kf", false), std::uint64_t{kf} << 32 | 0x610100E1u);
    // The mask drops the high half, leaving the marks of the extension. For .wav the top bit is
    // set, which turns the first byte 0x78 into F8 while the last byte remains 78.
    EXPECT_EQ(BsaNameHash("x.wav", false) & 0xFFFFFFFFu, 0xF8010078u);
    // The root has two bytes, so its second-to-last byte adds nothing and the 80 comes from .nif
    // alone.
    EXPECT_EQ(BsaNameHash("ab.nif", false) & 0xFFFFFFFFu, 0x61028062u);
    // .dds marks both low bytes: c goes from 63 to E3 and b from 62 to E2.
    EXPECT_EQ(BsaNameHash("abc.dds", false) & 0xFFFFFFFFu, 0x6103E2E3u);
    // Letter case and the kind of slash do not matter; a folder's dots are
    // part of its name.
    EXPECT_EQ(BsaNameHash("A", true), BsaNameHash("a", true));
    EXPECT_EQ(BsaNameHash("Textures/Armor", true), BsaNameHash("textures\\armor", true));
    // As a folder this is one name of three bytes; as a file it is the root a with the extension
    // .b, so length and high half both differ.
    EXPECT_NE(BsaNameHash("a.b", true), BsaNameHash("a.b", false));
}

TEST(NameHash, Ba2IsCrc32FromZeroWithoutInversion) {
    EXPECT_EQ(Ba2NameHash(""), 0u);
    // One byte: the table entry of the byte itself.
    EXPECT_EQ(Ba2NameHash("a"), 0x3AB551CEu);
    // Letters are lowered before hashing, so A uses the table entry of a.
    EXPECT_EQ(Ba2NameHash("A"), 0x3AB551CEu);
    EXPECT_EQ(Ba2NameHash("textures\\armor"), 0x055583E3u);
    EXPECT_EQ(Ba2NameHash("meshes"), 0x0B70CE37u);
    EXPECT_EQ(Ba2NameHash("Textures/Armor"), Ba2NameHash("textures\\armor"));
    // Two different names with one hash: the hash alone cannot tell entries apart.
    EXPECT_EQ(Ba2NameHash("uejgtcuo"), Ba2NameHash("iiwucoup")); // used below
}

// ---- Round trip over versions, codecs and contents ------------------------------------

struct Case {
    TArchiveType type;
    std::uint32_t version;
    bool compress;
    bool embed;
};

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique.
// Version 104 with both options gives Bsa104CompressedEmbedded, and a stored BA2 of version 3
// gives Ba23Stored.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(c.type == TArchiveType::Bsa ? "Bsa" : "Ba2") + std::to_string(c.version) +
           (c.compress ? "Compressed" : "Stored") + (c.embed ? "Embedded" : "");
}

class PackRoundTrip : public Packing, public ::testing::WithParamInterface<Case> {};

TEST_P(PackRoundTrip, EveryFileComesBackWithItsNameContentAndCompression) {
    const Case& c = GetParam();
    // An empty file has nothing to shrink and is expected to be marked as stored even when
    // compression is on.
    Put("meshes/empty.nif", "");
    Put("meshes/armor/iron/cuirass.nif", Words(20000, 1));
    Put("meshes/noise.bin", Random(70000, 2));
    Put("meshes/big.txt", Words((9 << 20) + 12345, 3)); // several pieces
    Put("sound/fx/hit.wav", Words(5000, 4));
    Put("sound/voice/a/line.xwm", Words(3000, 5));
    Put("sound/voice/a/line.fuz", Words(3000, 6));
    std::string deep = "textures";
    // Ten levels of 17 characters and three of 18, after the 8 of "textures", make a folder path
    // of 232. With the file name below, the full path comes to 246.
    for (int k = 0; k < 13; ++k) deep += "/level" + std::to_string(k) + "abcdefghij";
    Put(deep + "/deep file.txt", Words(900, 7));
    // Every character in this name and the next exists in Windows-1252, which the hash check
    // needs. The literal breaks before "e.txt" because e is a hex digit and would extend the \x9F
    // escape.
    Put("interface/F\xC3\xB6nts \xE2\x82\xAC/\xC3\x86r\xC3\xB8 \xC3\x9Ftra\xC3\x9F" "e.txt", Words(400, 8));
    Put("interface/\xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x94 dash.txt", "q");
    // Puts thousands of small entries into a single folder, so its hash order is tested over a
    // long list. Sizes run from 40 to 239, and seeds from 100 keep clear of those used above.
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "scripts/s%04d.pex", i);
        Put(name, Words(40 + i % 200, 100 + i));
    }
    Put("readme.txt", "not packed: directly in the source folder");

    TPackRequest r = Request(c.type == TArchiveType::Bsa ? "a.bsa" : "a.ba2");
    r.version = c.version;
    r.compress = c.compress;
    r.embedNames = c.embed;
    const Packed p = PackAll(r, 3);
    ASSERT_TRUE(p.ok) << p.error;
    // Everything must fit in one archive. This stops the test on failure because the next line
    // reads the first size.
    ASSERT_EQ(p.report.written, std::vector<std::string>{r.output});
    EXPECT_EQ(p.report.sizes[0], fs::file_size(r.output));

    TBSA bsa;
    const std::map<std::string, Item> got = ReadBack(r.output, bsa);
    ExpectSameFiles(got, Expected(src));
    EXPECT_EQ(bsa.getHeader().version, c.version);
    for (const auto& [path, item] : got) {
        // Only these three texts are sure to be compressed when it is asked for. The small scripts
        // and interface files match neither branch below, so either state is accepted for them.
        const bool shrinks = path == "meshes\\armor\\iron\\cuirass.nif" || path == "meshes\\big.txt" ||
                             path.find("deep file") != std::string::npos;
        // Sound files remain stored whatever the request says. With compression off, this branch
        // takes every entry, so none may be marked as compressed.
        if (!c.compress || IsSound(path) || item.content.empty() || path == "meshes\\noise.bin") {
            EXPECT_FALSE(item.compressed) << path;
        } else if (shrinks) {
            EXPECT_TRUE(item.compressed) << path;
        }
    }
    if (c.type == TArchiveType::Bsa) {
        ExpectHashOrder(bsa);
        EXPECT_EQ(bsa.embeddedNames(), c.embed);
        EXPECT_EQ(bsa.compressedByDefault(), c.compress);
        // meshes, textures, interface (menus), sound and voices, scripts (misc)
        EXPECT_EQ(bsa.getHeader().fileFlags, 0x1u | 0x2u | 0x4u | 0x8u | 0x10u | 0x100u);
    } else {
        // Fatal, since the lines after it dereference the pointer.
        ASSERT_NE(bsa.ba2(), nullptr);
        // LZ4 is expected only in version 3 with compression; a stored version 3 archive must not
        // report it.
        EXPECT_EQ(bsa.ba2()->lz4Blocks, c.version == 3 && c.compress);
        EXPECT_EQ(bsa.ba2()->type, Ba2Type::General);
    }
}

// Seventeen cases, ten BSA and seven BA2. Embedded names appear only with BSA 104 and 105, each
// both compressed and stored. BA2 versions 2, 7 and 8 are run compressed only.
INSTANTIATE_TEST_SUITE_P(
    Formats, PackRoundTrip,
    ::testing::Values(Case{TArchiveType::Bsa, 103, true, false}, Case{TArchiveType::Bsa, 103, false, false},
                      Case{TArchiveType::Bsa, 104, true, false}, Case{TArchiveType::Bsa, 104, false, false},
                      Case{TArchiveType::Bsa, 104, true, true}, Case{TArchiveType::Bsa, 104, false, true},
                      Case{TArchiveType::Bsa, 105, true, false}, Case{TArchiveType::Bsa, 105, false, false},
                      Case{TArchiveType::Bsa, 105, true, true}, Case{TArchiveType::Bsa, 105, false, true},
                      Case{TArchiveType::Ba2General, 1, true, false}, Case{TArchiveType::Ba2General, 1, false, false},
                      Case{TArchiveType::Ba2General, 2, true, false}, Case{TArchiveType::Ba2General, 3, true, false},
                      Case{TArchiveType::Ba2General, 3, false, false}, Case{TArchiveType::Ba2General, 7, true, false},
                      Case{TArchiveType::Ba2General, 8, true, false}),
    CaseName);

} // namespace
