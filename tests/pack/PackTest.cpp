// SPDX-License-Identifier: GPL-3.0-or-later
// Packing folders into archives: what is written is read back by the
// archive reader with the same names, contents and compression; directories
// are in the order the games search them; texture chunks follow the mips;
// the bytes do not depend on threads or creation order; and every refusal
// names the file and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <fstream>
#include <functional>
#include <map>
#include <set>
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
#include "PackFixtures.h"
#include "Packer.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace packtest;

namespace {

// ---- Helpers --------------------------------------------------------------------------

struct Packed {
    // True when scanning, planning and writing all succeeded. When false, error holds the message
    // of the stage that failed, and the stages after it did not run.
    bool ok = false;
    std::string error;
    TPackReport report;
    // The plan is kept beside the report so that tests can look at its notes, which are made
    // before anything is written.
    TPackPlan plan;
};

// Runs the three stages of packing in the order they depend on each other: the scan fills source,
// planning reads source and fills plan, and writing reads both. Tests that must change something
// between the stages call the three functions themselves instead.
Packed PackAll(const TPackRequest& request, unsigned jobs = 2) {
    Packed p;
    TPackSource source;
    // The && chain stops at the first stage that fails, so error keeps that stage's message and
    // report stays as constructed unless the write was reached.
    p.ok = ScanPackSource(request.source, source, p.error) &&
           PlanPack(request, source, p.plan, p.error) &&
           WritePack(source, p.plan, jobs, nullptr, p.report, p.error);
    return p;
}

// What one archive entry gave when extracted, with the archive's own mark of whether it was stored
// compressed.
struct Item {
    std::string content;
    bool compressed = false;
};

// Every entry of an archive by its path (UTF-8, backslashes).
std::map<std::string, Item> ReadBack(const std::string& path, TBSA& bsa) {
    // Loads into the caller's bsa rather than a local one, so that a test can go on to look at the
    // header and directory of the archive it just read. The strings in the result are copies and
    // do not depend on bsa.
    std::map<std::string, Item> items;
    const std::string error = bsa.Load(path);
    // Load returns an empty string on success. The checks here are EXPECT and not ASSERT because a
    // fatal googletest assertion can be used only in a function returning void.
    EXPECT_EQ(error, "");
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& f : folder->Files) {
            TBSAExtractResult r = f.Extract();
            EXPECT_TRUE(r.Success) << f.ArchivePath() << ": " << r.ErrorMsg;
            // The size the directory promises must be the size that extraction delivers, whatever
            // the codec.
            EXPECT_EQ(f.GetRealSize(), static_cast<std::int64_t>(r.Data.size())) << f.ArchivePath();
            // Keyed by path, so two entries with one path would leave a single item.
            // ExpectSameFiles compares the counts against a map that is keyed the same way.
            items[f.ArchivePath()] = {std::string(r.Data.begin(), r.Data.end()), f.Compressed};
        }
    return items;
}
// For tests that need the contents alone. The archive object ends with this call, which is fine
// because each Item owns its bytes.
std::map<std::string, Item> ReadBack(const std::string& path) {
    TBSA bsa;
    return ReadBack(path, bsa);
}

// The files of a folder as they should come back: path below it
// (backslashes) to content.
std::map<std::string, std::string> Expected(const std::string& root, bool textures = false) {
    // Walks the source folder and keeps one half of it: with textures false everything but .dds
    // files, with textures true the .dds files alone. The two calls never share a path, so tests
    // may merge their results to get the whole folder.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).string();
        // A relative path without a slash, such as "readme.txt", lies directly in the source
        // folder; "meshes/a.nif" does not.
        if (rel.find('/') == std::string::npos) continue; // top-level files are not packed
        // Skips a file when being a .dds file and being asked for textures differ. The length test
        // comes first because substr would throw for a path shorter than four bytes.
        if (textures != (rel.size() > 4 && LowerAscii(rel.substr(rel.size() - 4)) == ".dds")) continue;
        // Done last: the tests above look for the forward slash of the disk path, while the
        // archive reader gives its paths with backslashes.
        std::replace(rel.begin(), rel.end(), '/', '\\');
        files[rel] = ReadFile(it->path().string());
    }
    return files;
}

// Equal counts plus every wanted path being present means there are no extra entries either, since
// map keys are unique. A failed ASSERT here returns from this helper alone; the calling test goes
// on.
void ExpectSameFiles(const std::map<std::string, Item>& got, const std::map<std::string, std::string>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [path, content] : want) {
        const auto it = got.find(path);
        ASSERT_NE(it, got.end()) << path;
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not both contents,
        // which can run to megabytes of binary data.
        EXPECT_TRUE(it->second.content == content) << path;
    }
}

// The name hash works on Windows-1252 bytes while the reader gives names in UTF-8. For example é
// is the two bytes C3 A9 in UTF-8 and the single byte E9 here, which changes both the length and
// the bytes that are hashed.
std::string Cp1252(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(Utf8ToCp1252(utf8, out)) << utf8;
    return out;
}

// BSA folders sorted by the hash of their path, files in each by the hash
// of their name, each record holding the hash of its own name.
void ExpectHashOrder(const TBSA& bsa) {
    // The order is checked by computing each hash again from the name rather than by trusting the
    // stored one. EXPECT_LT is strict, so two folders with one hash fail as well as two in the
    // wrong order.
    std::uint64_t previous = 0;
    bool first = true;
    for (const TBSAFolder* folder : bsa.getFolders()) {
        const std::uint64_t hash = BsaNameHash(Cp1252(folder->Name), true);
        // The first folder has nothing to be compared with. A flag is used because a hash of zero
        // could not be told from the starting value of previous.
        if (!first) {
            EXPECT_LT(previous, hash) << folder->Name;
        }
        previous = hash;
        first = false;
        for (std::size_t k = 0; k < folder->Files.size(); ++k) {
            // FileRecords and Files run in parallel: record k belongs to file k. Checking the
            // stored hash against the name here is what lets the next check compare the stored
            // hashes alone.
            EXPECT_EQ(folder->FileRecords[k].nameHash, BsaNameHash(Cp1252(std::string(folder->Files[k].Name)), false))
                << folder->Files[k].Name;
            if (k > 0) {
                EXPECT_LT(folder->FileRecords[k - 1].nameHash, folder->FileRecords[k].nameHash);
            }
        }
    }
}

// The sound extensions that the packer is expected to store without compression even when
// compression was asked for. The path must be at least four bytes long, as substr throws
// otherwise.
bool IsSound(const std::string& path) {
    const std::string ext = LowerAscii(path.substr(path.size() - 4));
    return ext == ".wav" || ext == ".xwm" || ext == ".fuz";
}

// Gives each test a temporary folder of its own with an empty source folder and an empty output
// folder in it, and short ways to fill the one and name an archive in the other.
class Packing : public ::testing::Test {
  protected:
    // Declared before src and out because members are initialised in the order of their
    // declaration and both paths are built from dir.
    TempDir dir;
    const std::string src = dir / "src";
    const std::string out = dir / "out";
    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(out);
    }
    // Takes a path with forward slashes below the source folder. Missing folders are created and a
    // file already there is replaced, which the tests that change a file after the scan rely on.
    void Put(const std::string& rel, const std::string& content) { PutFile(src + "/" + rel, content); }
    // Sets the source and the output path and nothing else. Version, format, game and compression
    // keep the defaults of TPackRequest until the test changes them.
    TPackRequest Request(const std::string& name) const {
        TPackRequest r;
        r.source = src;
        r.output = out + "/" + name;
        return r;
    }
    // Any directory entry counts, names starting with a dot included, so a temporary file left
    // behind makes this false.
    bool OutEmpty() const { return fs::is_empty(out); }
};

// ---- The hash ---------------------------------------------------------------------------

TEST(NameHash, KnownPairsFromRealArchives) {
    // The second argument says whether the name is a folder's. A folder's name is hashed whole, a
    // file's is split into its root and its extension.
    EXPECT_EQ(BsaNameHash("scripts", true), 0x36aebb9673077473ull);
    EXPECT_EQ(BsaNameHash("ski_main.pex", false), 0x3c1193ea7308696eull);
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
    // Three bytes are the shortest root whose second-to-last byte goes in: c 0x63, b 0x62 shifted
    // by 8, length 3 shifted by 16, a 0x61 shifted by 24.
    EXPECT_EQ(BsaNameHash("abc", true), 0x0000000061036263ull);
    // "abcd": h2 runs over "b" alone: 0x62.
    EXPECT_EQ(BsaNameHash("abcd", true), 0x0000006261046364ull);
    // ".kf" sets 0x80; h3 = (('.' * 0x1003F + 'k') * 0x1003F + 'f') mod 2^32.
    const std::uint32_t kf = ((0x2Eu * 0x1003Fu + 'k') * 0x1003Fu + 'f');
    // The root is "a" alone, so the low word starts as 0x61010061, and the mark for .kf turns its
    // last byte 61 into E1. The high word is the rolling hash of the extension with its dot.
    EXPECT_EQ(BsaNameHash("a.kf", false), std::uint64_t{kf} << 32 | 0x610100E1u);
    // The low word of "x" is 0x78010078. The mark for .wav goes into the top byte: 78 + 80 = F8.
    EXPECT_EQ(BsaNameHash("x.wav", false) & 0xFFFFFFFFu, 0xF8010078u);
    // The low word of "ab" is 0x61020062. The mark for .nif goes into byte 1, which is still zero
    // for a root of two bytes and so becomes 80.
    EXPECT_EQ(BsaNameHash("ab.nif", false) & 0xFFFFFFFFu, 0x61028062u);
    // The low word of "abc" is 0x61036263. The mark for .dds goes into the lowest two bytes: 63 +
    // 80 = E3 and 62 + 80 = E2.
    EXPECT_EQ(BsaNameHash("abc.dds", false) & 0xFFFFFFFFu, 0x6103E2E3u);
    // Letter case and the kind of slash do not matter; a folder's dots are
    // part of its name.
    EXPECT_EQ(BsaNameHash("A", true), BsaNameHash("a", true));
    EXPECT_EQ(BsaNameHash("Textures/Armor", true), BsaNameHash("textures\\armor", true));
    // As a folder, "a.b" is one name of length 3. As a file it is the root "a" of length 1 with
    // the extension ".b".
    EXPECT_NE(BsaNameHash("a.b", true), BsaNameHash("a.b", false));
}

// The extension marks add 0x80 into bytes of the low word, each byte wrapping
// on its own: an ASCII byte gains its top bit, a byte of 0x80 or above loses
// it. Names in Windows-1252 bytes; the low word is last byte | second-to-last
// (roots over 2 bytes) << 8 | root length << 16 | first byte << 24.
TEST(NameHash, ExtensionMarksAddIntoEachByteOfTheLowWord) {
    // A name in Windows-1252 bytes and the low word of its hash as a file's name. The byte escapes
    // in the table end where they should because the character after each is another escape or no
    // hexadecimal digit.
    struct TCase {
        const char* name;
        std::uint32_t low;
    };
    const TCase cases[] = {
        // "café.dds": é 0xE9, f 0x66, length 4, c 0x63: 0x630466E9;
        // .dds adds 0x80 to bytes 0 and 1: E9+80 = 169 -> 69, 66+80 = E6.
        {"caf\xE9.dds", 0x6304E669u},
        // The same with the folder path, as a whole name: length 18 (0x12), t 0x74.
        {"textures\\intl\\caf\xE9.dds", 0x7412E669u},
        // "aéé.dds": 0x6103E9E9; both bytes E9+80 -> 69.
        {"a\xE9\xE9.dds", 0x61036969u},
        // "año.nif": o 0x6F, ñ 0xF1, length 3, a 0x61: 0x6103F16F;
        // .nif adds 0x80 to byte 1: F1+80 = 171 -> 71.
        {"a\xF1o.nif", 0x6103716Fu},
        // "hélé.kf": é 0xE9, l 0x6C, length 4, h 0x68: 0x68046CE9;
        // .kf adds 0x80 to byte 0: E9+80 -> 69.
        {"h\xE9l\xE9.kf", 0x68046C69u},
        // "ærø.wav": ø 0xF8, r 0x72, length 3, æ 0xE6: 0xE60372F8;
        // .wav adds 0x80 to byte 3: E6+80 = 166 -> 66.
        {"\xE6r\xF8.wav", 0x660372F8u},
        // .adp adds 0x80 to bytes 1 and 3. "abc.adp": 0x61036263;
        // 62+80 = E2, 61+80 = E1.
        {"abc.adp", 0xE103E263u},
        // "X.ADP": the extension's case does not matter; x 0x78, length 1,
        // no second-to-last byte: 0x78010078; 00+80 = 80, 78+80 = F8.
        {"X.ADP", 0xF8018078u},
        // "öl.adp": l 0x6C, length 2, ö 0xF6: 0xF602006C; 00+80 = 80,
        // F6+80 = 176 -> 76.
        {"\xF6l.adp", 0x7602806Cu},
        // An ASCII name under one of the older four is as before.
        {"abc.dds", 0x6103E2E3u},
    };
    for (const TCase& c : cases) {
        // The mask leaves out the high word, which depends on the extension's text and the middle
        // of the root. It is checked for an .adp name after this loop.
        EXPECT_EQ(BsaNameHash(c.name, false) & 0xFFFFFFFFu, c.low) << c.name;
    }
    // The high word of an .adp name: h2 over nothing (root of 3) plus the
    // rolling hash of ".adp".
    const std::uint32_t adp = ((0x2Eu * 0x1003Fu + 'a') * 0x1003Fu + 'd') * 0x1003Fu + 'p';
    EXPECT_EQ(BsaNameHash("abc.adp", false), std::uint64_t{adp} << 32 | 0xE103E263u);
}

// Pins the checksum variant. The usual CRC-32 starts from all ones and inverts at the end, which
// gives E8B7BE43 for "a"; starting from zero without inversion gives the plain table entry
// instead.
TEST(NameHash, Ba2IsCrc32FromZeroWithoutInversion) {
    EXPECT_EQ(Ba2NameHash(""), 0u);
    // One byte: the table entry of the byte itself.
    EXPECT_EQ(Ba2NameHash("a"), 0x3AB551CEu);
    // Letter case is folded before hashing, so "A" has the value of "a". The slash line below
    // checks the same for the two kinds of slash.
    EXPECT_EQ(Ba2NameHash("A"), 0x3AB551CEu);
    EXPECT_EQ(Ba2NameHash("textures\\armor"), 0x055583E3u);
    EXPECT_EQ(Ba2NameHash("meshes"), 0x0B70CE37u);
    EXPECT_EQ(Ba2NameHash("Textures/Armor"), Ba2NameHash("textures\\armor"));
    // Two different names with one hash. The refusal test for BA2 archives uses them as file names
    // and needs this equality to hold, so it is pinned here.
    EXPECT_EQ(Ba2NameHash("uejgtcuo"), Ba2NameHash("iiwucoup")); // used below
}

// ---- Round trip over versions, codecs and contents ------------------------------------

struct Case {
    // One archive format to pack and read back. The fields go into a TPackRequest one for one,
    // apart from type, which picks the extension of the output file.
    TArchiveType type;
    std::uint32_t version;
    bool compress;
    bool embed;
};

// Builds a test name such as "Bsa104CompressedEmbedded" from {Bsa, 104, true, true}. Googletest
// wants these names unique and made of letters, digits and underscores, so a new field of Case
// must show in the name if two cases differ in it alone.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(c.type == TArchiveType::Bsa ? "Bsa" : "Ba2") + std::to_string(c.version) +
           (c.compress ? "Compressed" : "Stored") + (c.embed ? "Embedded" : "");
}

// Adds the parameter to the existing fixture through WithParamInterface. TestWithParam would bring
// in a second Test base class next to the one that Packing already has.
class PackRoundTrip : public Packing, public ::testing::WithParamInterface<Case> {};

// Packs one folder of awkward contents and names in the format of the parameter, reads the archive
// back and checks names, bytes, compression marks and header. The source holds no .dds file, so
// one call of Expected covers all of it.
TEST_P(PackRoundTrip, EveryFileComesBackWithItsNameContentAndCompression) {
    const Case& c = GetParam();
    // Nothing can be gained by compressing zero bytes, so this entry is expected to be stored even
    // in a compressed archive.
    Put("meshes/empty.nif", "");
    Put("meshes/armor/iron/cuirass.nif", Words(20000, 1));
    // Random bytes do not shrink. The check below expects them stored even when compression is on.
    Put("meshes/noise.bin", Random(70000, 2));
    Put("meshes/big.txt", Words((9 << 20) + 12345, 3)); // several pieces
    Put("sound/fx/hit.wav", Words(5000, 4));
    Put("sound/voice/a/line.xwm", Words(3000, 5));
    Put("sound/voice/a/line.fuz", Words(3000, 6));
    std::string deep = "textures";
    // Brings the folder name to 232 bytes: 8 for "textures", ten levels of 17 and three of 18.
    // That is below the 254 allowed for a BSA folder, and with "\deep file.txt" the full path is
    // 246, below the 255 allowed for an embedded name.
    for (int k = 0; k < 13; ++k) deep += "/level" + std::to_string(k) + "abcdefghij";
    Put(deep + "/deep file.txt", Words(900, 7));
    // The literal is split before "e.txt" because e is a hexadecimal digit and would be read as
    // part of the escape \x9F. The characters all exist in Windows-1252, some of them, like the
    // euro sign, outside Latin-1.
    Put("interface/F\xC3\xB6nts \xE2\x82\xAC/\xC3\x86r\xC3\xB8 \xC3\x9Ftra\xC3\x9F" "e.txt", Words(400, 8));
    Put("interface/\xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x94 dash.txt", "q");
    // Puts many entries into one folder, with sizes from 40 to 239 bytes, so that the order by
    // hash is tested on more than a handful of names.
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
    // Without a split and without a plugin the request names a single file, and the report must
    // name exactly that one.
    ASSERT_EQ(p.report.written, std::vector<std::string>{r.output});
    // Element k of sizes belongs to element k of written.
    EXPECT_EQ(p.report.sizes[0], fs::file_size(r.output));

    TBSA bsa;
    // Loads bsa as well as returning the contents, so this line has to come before the checks of
    // the header and the directory below.
    const std::map<std::string, Item> got = ReadBack(r.output, bsa);
    ExpectSameFiles(got, Expected(src));
    EXPECT_EQ(bsa.getHeader().version, c.version);
    for (const auto& [path, item] : got) {
        // The files large and repetitive enough that compression must make them smaller. Scripts
        // of 40 bytes and the like may go either way, so nothing is asserted about them.
        const bool shrinks = path == "meshes\\armor\\iron\\cuirass.nif" || path == "meshes\\big.txt" ||
                             path.find("deep file") != std::string::npos;
        // Everything that must be stored: all files when compression is off, and otherwise sounds,
        // empty files and noise.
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
        // A fatal check, because the two lines after it go through the pointer.
        ASSERT_NE(bsa.ba2(), nullptr);
        // Of the versions tested, 3 alone uses LZ4 blocks, and the flag is expected to be off when
        // that archive was packed without compression.
        EXPECT_EQ(bsa.ba2()->lz4Blocks, c.version == 3 && c.compress);
        EXPECT_EQ(bsa.ba2()->type, Ba2Type::General);
    }
}

// Embedded names are tried for BSA versions 104 and 105, with and without compression, and left
// off for 103 and for every BA2 case. This makes 17 cases: ten BSA and seven BA2.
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

// ---- Textures: DX10 chunks by mip -----------------------------------------------------

struct Dds {
    // The format as its DXGI number. MipSize must know it, and MakeDds must too when dx10 is
    // false, so a new format needs an entry in both.
    std::uint32_t dxgi;
    std::uint32_t width, height, mips;
    bool cube = false;
    bool dx10 = false; // the DX10 extension instead of the legacy description
};

// Computes sizes independently of the packer, so that the tests have something to compare against.
// Block formats count 4x4 blocks rounded up: for 1024x1020 in format 71 that is 256 * 255 * 8 =
// 522240 bytes, just under 512 KiB, and a 1x1 mip still takes a whole block.
std::uint64_t MipSize(std::uint32_t dxgi, std::uint64_t w, std::uint64_t h) {
    switch (dxgi) {
    case 71: case 80: return std::max<std::uint64_t>(1, (w + 3) / 4) * std::max<std::uint64_t>(1, (h + 3) / 4) * 8;
    case 74: case 77: case 83: case 98: case 99:
        return std::max<std::uint64_t>(1, (w + 3) / 4) * std::max<std::uint64_t>(1, (h + 3) / 4) * 16;
    case 28: case 87: return w * h * 4;
    case 65: return w * h;
    }
    // A format without a rule fails the test here. The zero is there because a function with a
    // result cannot use a fatal assertion.
    ADD_FAILURE() << "format " << dxgi;
    return 0;
}

// Sizes of the mips of one face, largest first; the callers multiply by six for a cube map. Each
// side halves on its own and stops at 1, so 2048x1024 passes through 2x1 at mip 10 before it
// reaches 1x1 at mip 11.
std::vector<std::uint64_t> MipSizes(const Dds& d) {
    std::vector<std::uint64_t> sizes;
    std::uint64_t w = d.width, h = d.height;
    for (std::uint32_t m = 0; m < d.mips; ++m) {
        sizes.push_back(MipSize(d.dxgi, w, h));
        w = std::max<std::uint64_t>(1, w / 2);
        h = std::max<std::uint64_t>(1, h / 2);
    }
    return sizes;
}

// A DDS file written from the public layout, its pixel data random; Short
// bytes fewer (or, negative, more) than the header describes.
std::string MakeDds(const Dds& d, std::uint32_t seed, int shortBy = 0) {
    // The magic takes 4 bytes and the header 124, which makes 128; the DX10 extension adds 20 for
    // 148. All offsets below count from the start of the file, magic included, and fields not set
    // stay zero.
    std::string h(d.dx10 ? 148 : 128, '\0');
    h.replace(0, 4, "DDS ");
    Le32(h, 4, 124);
    // The flag for a mip count is set when there is more than one mip, although the count itself
    // is written at offset 28 in every case.
    Le32(h, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (d.mips > 1 ? 0x20000 : 0));
    Le32(h, 12, d.height);
    Le32(h, 16, d.width);
    Le32(h, 28, d.mips);
    Le32(h, 76, 32);
    // Marks the pixel format as a four-character code and writes it. The code must be exactly four
    // characters long: replace would otherwise change the length of h and shift everything behind
    // it.
    auto fourCC = [&](const char* c) {
        Le32(h, 80, 0x4);
        h.replace(84, 4, c);
    };
    // Describes an uncompressed format by its bits per pixel and one mask per channel. Format 28
    // has red in the lowest byte and format 87 has blue there, and the masks are all that tells
    // them apart.
    auto masks = [&](std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        Le32(h, 80, flags);
        Le32(h, 88, bits);
        Le32(h, 92, r);
        Le32(h, 96, g);
        Le32(h, 100, b);
        Le32(h, 104, a);
    };
    // With the extension, the format number is written as it is and a cube map is one flag. The
    // array size stays 1 for a cube, because it counts cubes and not faces.
    if (d.dx10) {
        fourCC("DX10");
        Le32(h, 128, d.dxgi);
        Le32(h, 132, 3);
        Le32(h, 136, d.cube ? 0x4 : 0);
        Le32(h, 140, 1);
    } else {
        switch (d.dxgi) {
        case 71: fourCC("DXT1"); break;
        case 74: fourCC("DXT3"); break;
        case 77: fourCC("DXT5"); break;
        case 80: fourCC("ATI1"); break;
        case 83: fourCC("ATI2"); break;
        case 28: masks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); break;
        case 87: masks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); break;
        case 65: masks(0x2, 8, 0, 0, 0, 0xFF); break;
        default: ADD_FAILURE() << "no legacy form for " << d.dxgi;
        }
    }
    Le32(h, 108, 0x1000 | (d.mips > 1 ? 0x400008 : 0) | (d.cube ? 0x8 : 0));
    // The legacy header marks a cube map and each of its six faces in a field of its own. Files
    // with the extension leave this field zero and rely on the flag at offset 136.
    if (d.cube && !d.dx10) Le32(h, 112, 0x200 | 0xFC00);
    std::uint64_t size = 0;
    for (std::uint64_t m : MipSizes(d)) size += m;
    size *= d.cube ? 6 : 1;
    // The subtraction is signed, so a negative shortBy adds bytes: format 98 at 64x64 with one mip
    // has 16 * 16 * 16 = 4096 bytes, and -3 makes it 4099. The header keeps describing 4096.
    return h + Random(static_cast<std::size_t>(static_cast<std::int64_t>(size) - shortBy), seed);
}

// A texture and the chunks it must be cut into. The pairs are the first and last mip of a chunk,
// both included.
struct ChunkCase {
    const char* what;
    Dds dds;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks; // mip ranges, or all faces for a cube
};

TEST_F(Packing, TextureChunksFollowTheMips) {
    // The rule these cases pin: a leading mip of 512 KiB or more gets a chunk of its own and the
    // rest share one. For format 71 at 2048x2048 the mips are 2 MiB, 512 KiB, 128 KiB and so on,
    // giving {0,0}, {1,1}, {2,11}. At 1024x1020 the first mip is 522240 bytes, so everything goes
    // into one chunk. A cube map is one chunk whatever its size.
    const std::vector<ChunkCase> cases = {
        {"bc1 2048 legacy: two mips of their own, the rest together", {71, 2048, 2048, 12}, {{0, 0}, {1, 1}, {2, 11}}},
        {"bc7 1024 dx10", {98, 1024, 1024, 11, false, true}, {{0, 0}, {1, 10}}},
        {"bc7 srgb 2048x1024", {99, 2048, 1024, 12, false, true}, {{0, 0}, {1, 1}, {2, 11}}},
        {"exactly 512 KiB stands alone", {71, 1024, 1024, 11}, {{0, 0}, {1, 10}}},
        {"just under 512 KiB goes with the rest", {71, 1024, 1020, 11}, {{0, 10}}},
        {"1x1 rgba", {28, 1, 1, 1}, {{0, 0}}},
        {"non-power-of-two bc3 300x200", {77, 300, 200, 9}, {{0, 8}}},
        {"non-power-of-two bc1 2000x1000 dx10", {71, 2000, 1000, 11, false, true}, {{0, 0}, {1, 10}}},
        {"bgra 512 one mip", {87, 512, 512, 1}, {{0, 0}}},
        {"a8 64 legacy", {65, 64, 64, 7}, {{0, 6}}},
        {"bc4 ati1 legacy", {80, 256, 128, 9}, {{0, 8}}},
        {"bc5 ati2 legacy", {83, 1024, 512, 11}, {{0, 0}, {1, 10}}},
        {"cube bc1 legacy: one chunk of six faces", {71, 512, 512, 10, true, false}, {{0, 9}}},
        {"cube bc7 dx10", {98, 256, 256, 9, true, true}, {{0, 8}}},
    };
    std::vector<std::string> data;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string dds = MakeDds(cases[i].dds, static_cast<std::uint32_t>(i));
        // Keeps the pixels without the header. The archive makes a header of its own on
        // extraction, so the bytes from here on are the part that can be compared.
        data.push_back(dds.substr(cases[i].dds.dx10 ? 148 : 128));
        // Adding 10 keeps the case numbers at two digits, 10 to 23. The folder name is how the
        // read-back loop finds its case again, so the number taken off there must match.
        Put("textures/case" + std::to_string(i + 10) + "/t.dds", dds);
    }
    for (std::uint32_t version : {1u, 3u, 7u, 8u}) {
        SCOPED_TRACE(version);
        TPackRequest r = Request("t" + std::to_string(version) + ".ba2");
        r.format = TPackRequest::Format::Textures;
        r.version = version;
        const Packed p = PackAll(r);
        ASSERT_TRUE(p.ok) << p.error;
        TBSA bsa;
        ASSERT_EQ(bsa.Load(r.output), "");
        // Refers into bsa and is valid as long as bsa is. Inside this loop the name hides the
        // fixture's temporary folder of the same name.
        const Ba2Directory& dir = *bsa.ba2();
        EXPECT_EQ(dir.type, Ba2Type::Texture);
        EXPECT_EQ(dir.version, version);
        // Walks the directory entries in step with the folders. This works because each folder
        // holds exactly one file, which is asserted at the top of the loop.
        std::size_t index = 0;
        for (TBSAFolder* folder : bsa.getFolders()) {
            ASSERT_EQ(folder->Files.size(), 1u);
            const std::size_t i = std::stoul(folder->Name.substr(std::string("textures\\case").size())) - 10;
            const ChunkCase& c = cases[i];
            SCOPED_TRACE(c.what);
            const Ba2Entry& e = dir.entries[index++];
            EXPECT_EQ(e.width, c.dds.width);
            EXPECT_EQ(e.height, c.dds.height);
            EXPECT_EQ(e.mips, c.dds.mips);
            EXPECT_EQ(e.dxgiFormat, c.dds.dxgi);
            EXPECT_EQ(e.textureFlags & kBa2CubeMap, c.dds.cube ? 1 : 0);
            const std::vector<std::uint64_t> mips = MipSizes(c.dds);
            // Fatal because the loop below uses the expected count to index into the archive's
            // chunks.
            ASSERT_EQ(e.chunkCount, c.chunks.size());
            for (std::size_t k = 0; k < c.chunks.size(); ++k) {
                // Adds up the mips of the range. A cube map holds that range for each of its six
                // faces, hence the factor below.
                std::uint64_t want = 0;
                for (std::uint32_t m = c.chunks[k].first; m <= c.chunks[k].second; ++m) want += mips[m];
                EXPECT_EQ(dir.chunks[e.firstChunk + k].unpackedSize, want * (c.dds.cube ? 6 : 1)) << k;
            }
            TBSAExtractResult x = folder->Files[0].Extract();
            ASSERT_TRUE(x.Success) << x.ErrorMsg;
            // The length of the extracted header depends on the format and not on the source file,
            // which may have had the shorter or the longer form. The pixels begin after it.
            const std::size_t header = DdsHeaderSize(c.dds.dxgi);
            ASSERT_GE(x.Data.size(), header);
            EXPECT_TRUE(std::string(x.Data.begin() + header, x.Data.end()) == data[i]);
            // What comes out is a DDS file that packs again into the same record.
            TDdsLayout again;
            std::string why;
            // Passes the first bytes, up to the largest header there is, and separately the size
            // of the whole file, since the parser has to check the header against that size.
            EXPECT_TRUE(ParseDdsHeader(x.Data.data(), std::min(x.Data.size(), kDdsMaxHeaderSize),
                                       x.Data.size(), again, why)) << why;
            EXPECT_EQ(again.texture.dxgiFormat, c.dds.dxgi);
            EXPECT_EQ(again.faces, c.dds.cube ? 6u : 1u);
        }
        // Every entry was visited, so no texture was lost and none was added.
        EXPECT_EQ(index, cases.size());
    }
}

// Packs a set of reference textures and compares format, size, mips and faces with a manifest, so
// that header parsing is checked against files that MakeDds did not write. Skipped where the
// manifest does not exist.
TEST_F(Packing, SharedReferenceTexturesPackAsTheirManifestSays) {
    const std::string shared = PELKRAN_TEXTURES;
    if (!fs::exists(shared + "/manifest.tsv")) GTEST_SKIP() << "no " << shared;
    struct Row {
        std::uint32_t dxgi, width, height, mips, faces;
    };
    std::map<std::string, Row> manifest;
    std::istringstream lines(ReadFile(shared + "/manifest.tsv"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string name;
        Row row{};
        // A line whose fields do not all read as a name and five numbers, such as a heading or an
        // empty line, is passed over.
        if (!(f >> name >> row.dxgi >> row.width >> row.height >> row.mips >> row.faces)) continue;
        // The manifest may give names with or without the extension. The key must have it, as it
        // is looked up by the name of the file in the archive.
        if (!name.ends_with(".dds")) name += ".dds";
        manifest[name] = row;
    }
    // Stops here when no line could be read, rather than blaming each texture below for not being
    // listed.
    ASSERT_FALSE(manifest.empty());
    std::map<std::string, std::string> pixels;
    for (const auto& entry : fs::directory_iterator(shared)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".dds")) continue;
        const std::string bytes = ReadFile(entry.path().string());
        Put("textures/ref/" + name, bytes);
        TDdsLayout layout;
        std::string why;
        ASSERT_TRUE(ParseDdsHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   std::min(bytes.size(), kDdsMaxHeaderSize), bytes.size(), layout, why))
            << name << " " << why;
        // The length of the header comes from the parser because these files may use either form
        // of it. The key is the path as the archive reader will give it.
        pixels["textures\\ref\\" + name] = bytes.substr(layout.headerSize);
    }
    for (std::uint32_t version : {1u, 3u}) {
        TPackRequest r = Request("ref" + std::to_string(version) + ".ba2");
        r.format = TPackRequest::Format::Textures;
        r.version = version;
        const Packed p = PackAll(r);
        ASSERT_TRUE(p.ok) << p.error;
        TBSA bsa;
        ASSERT_EQ(bsa.Load(r.output), "");
        std::size_t index = 0;
        for (TBSAFolder* folder : bsa.getFolders())
            for (TBSAFile& f : folder->Files) {
                // The directory entries are in the order in which the folders and their files are
                // walked, so one running index matches them up.
                const Ba2Entry& e = bsa.ba2()->entries[index++];
                const auto row = manifest.find(std::string(f.Name));
                ASSERT_NE(row, manifest.end()) << f.Name;
                EXPECT_EQ(e.dxgiFormat, row->second.dxgi) << f.Name;
                EXPECT_EQ(e.width, row->second.width) << f.Name;
                EXPECT_EQ(e.height, row->second.height) << f.Name;
                EXPECT_EQ(e.mips, row->second.mips) << f.Name;
                EXPECT_EQ((e.textureFlags & kBa2CubeMap) != 0, row->second.faces == 6) << f.Name;
                TBSAExtractResult x = f.Extract();
                ASSERT_TRUE(x.Success) << x.ErrorMsg;
                const std::size_t header = DdsHeaderSize(e.dxgiFormat);
                EXPECT_TRUE(std::string(x.Data.begin() + header, x.Data.end()) == pixels[f.ArchivePath()])
                    << f.Name;
            }
        EXPECT_EQ(index, pixels.size());
    }
}

// ---- Reproducible bytes --------------------------------------------------------------

TEST_F(Packing, SameFolderGivesSameBytesWhateverThreadsOrCreationOrder) {
    struct PlannedFile {
        std::string path, content;
    };
    // Chosen to reach the different ways of writing: files of more than one piece both compressed
    // and stored, a sound, textures with either kind of header, an empty file, and many small
    // files that several threads can finish out of order.
    std::vector<PlannedFile> files = {
        {"meshes/a/big.nif", Words((6 << 20) + 77, 1)},       // several pieces
        {"meshes/a/noise big.bin", Random((5 << 20) + 3, 2)}, // several pieces, stored
        {"sound/x.wav", Words(3000, 3)},
        {"textures/t/d.dds", MakeDds({71, 1024, 1024, 11}, 4)},
        {"textures/t/e.dds", MakeDds({98, 256, 256, 9, true, true}, 5)},
        {"meshes/empty.nif", ""},
    };
    for (int i = 0; i < 300; ++i) files.push_back({"scripts/s" + std::to_string(i) + ".pex", Words(100 + i * 7, 10 + i)});
    std::vector<std::string> sources;
    for (int run = 0; run < 2; ++run) {
        // The same files are created twice in two orders, because the order in which a folder is
        // listed can depend on the order of creation. The seeds are fixed, so a failure can be
        // repeated.
        std::vector<PlannedFile> order = files;
        std::shuffle(order.begin(), order.end(), std::mt19937(99 + run));
        const std::string root = dir / ("src" + std::to_string(run));
        for (const PlannedFile& f : order) PutFile(root + "/" + f.path, f.content);
        sources.push_back(root);
    }
    struct Variant {
        std::string name;
        std::uint32_t version;
        TPackRequest::Format format;
        bool embed;
    };
    for (const Variant& v : std::vector<Variant>{{"a.bsa", 104, TPackRequest::Format::Auto, true},
                                                 {"b.bsa", 105, TPackRequest::Format::Auto, false},
                                                 {"c.bsa", 103, TPackRequest::Format::Auto, false},
                                                 {"d.ba2", 1, TPackRequest::Format::General, false},
                                                 {"e.ba2", 3, TPackRequest::Format::General, false}}) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> bytes;
        for (int run = 0; run < 2; ++run) {
            TPackRequest r;
            r.source = sources[run];
            // The two runs write to different names, "0a.bsa" and "1a.bsa". The bytes must still
            // be equal, so neither the archive's name nor the source folder's may get into them.
            r.output = out + "/" + std::to_string(run) + v.name;
            r.version = v.version;
            r.format = v.format;
            r.embedNames = v.embed;
            // One run uses a single job and the other five, while the source folder changes too. A
            // difference can therefore come from either, and both have to be looked at.
            const Packed p = PackAll(r, run == 0 ? 1 : 5);
            ASSERT_TRUE(p.ok) << p.error;
            bytes.push_back(ReadFile(r.output));
        }
        EXPECT_TRUE(bytes[0] == bytes[1]);
    }
    for (std::uint32_t version : {1u, 3u}) {
        std::vector<std::string> bytes;
        for (int run = 0; run < 2; ++run) {
            // A textures archive refuses anything but .dds files, so the other folders have to go
            // first. On the second version they are gone already, and remove_all does nothing for
            // a path that does not exist.
            fs::remove_all(sources[run] + "/meshes");
            fs::remove_all(sources[run] + "/sound");
            fs::remove_all(sources[run] + "/scripts");
            TPackRequest r;
            r.source = sources[run];
            r.output = out + "/" + std::to_string(run) + "tex" + std::to_string(version) + ".ba2";
            r.version = version;
            r.format = TPackRequest::Format::Textures;
            const Packed p = PackAll(r, run == 0 ? 1 : 4);
            ASSERT_TRUE(p.ok) << p.error;
            bytes.push_back(ReadFile(r.output));
        }
        EXPECT_TRUE(bytes[0] == bytes[1]) << version;
    }
}

// ---- Refusals ----------------------------------------------------------------------------

// Everything is refused before anything is written, or discarded after:
// the output folder stays empty, hidden temporary names included.
TEST(PackRefusals, EachNamesTheFileAndWritesNothing) {
    // One way to be refused. setup receives an empty source folder and a request for "a.bsa" in an
    // empty output folder, and changes either as it needs; each part of said must occur somewhere
    // in the message.
    struct Refusal {
        const char* what;
        std::function<void(const std::string& src, TPackRequest& r)> setup;
        std::vector<std::string> said; // parts of the message
    };
    // The superuser can read a file whatever its mode, so the check of an unreadable file at the
    // end cannot work then and is left out.
    const bool root = ::geteuid() == 0;
    const std::vector<Refusal> refusals = {
        {"a name Windows-1252 cannot hold",
         [](auto& src, auto&) { PutFile(src + "/meshes/\xE6\x97\xA5\xE6\x9C\xAC.nif", "x"); },
         {"\xE6\x97\xA5\xE6\x9C\xAC.nif", "Windows-1252"}},
        {"a name that is not UTF-8", [](auto& src, auto&) { PutFile(src + "/meshes/bad\xFF.nif", "x"); },
         {"bad\xFF.nif"}},
        {"a character Windows forbids", [](auto& src, auto&) { PutFile(src + "/meshes/a:b.nif", "x"); },
         {"a:b.nif", "cannot hold"}},
        {"a control character", [](auto& src, auto&) { PutFile(src + "/meshes/a\tb.nif", "x"); }, {"a\\x09b.nif"}},
        {"a BSA folder name over 254 bytes",
         [](auto& src, auto&) {
             // Five levels of 60 letters give "meshes" and 5 * 61 more, 311 bytes. Four levels
             // would be 250 and still fit.
             std::string deep = src + "/meshes";
             for (int k = 0; k < 5; ++k) deep += "/" + std::string(60, 'a' + k);
             PutFile(deep + "/x.nif", "x");
         },
         {"x.nif", "254 bytes"}},
        {"an embedded name over 255 bytes",
         [](auto& src, auto& r) {
             // The folder is 207 bytes long and allowed by itself. With a backslash and the 64
             // bytes of the file name the path is 272, over the 255 that an embedded name may
             // have.
             r.version = 105;
             r.embedNames = true;
             PutFile(src + "/meshes/" + std::string(200, 'f') + "/" + std::string(60, 'n') + ".nif", "x");
         },
         {std::string(60, 'n') + ".nif", "255 bytes"}},
        {"a link out of the folder",
         [](auto& src, auto&) {
             // One level above the source folder but still within the test's temporary folder, so
             // it is removed along with the rest.
             PutFile(src + "/../elsewhere.nif", "x");
             fs::create_directories(src + "/meshes");
             fs::create_symlink(src + "/../elsewhere.nif", src + "/meshes/link.nif");
         },
         {"link.nif", "leads out of the source folder"}},
        {"a folder link out of the folder",
         [](auto& src, auto&) {
             PutFile(src + "/../outside/x.nif", "x");
             fs::create_directories(src + "/meshes");
             fs::create_directory_symlink(src + "/../outside", src + "/meshes/out");
         },
         {"meshes/out", "leads out of the source folder"}},
        {"a link that leads nowhere",
         [](auto& src, auto&) {
             fs::create_directories(src + "/meshes");
             fs::create_symlink(src + "/meshes/gone.nif", src + "/meshes/dangling.nif");
         },
         {"dangling.nif", "leads nowhere"}},
        {"a link loop",
         [](auto& src, auto&) {
             PutFile(src + "/meshes/a/x.nif", "x");
             fs::create_directory_symlink(src + "/meshes", src + "/meshes/a/up");
         },
         {"meshes/a/up", "leads back"}},
        {"no regular file",
         [](auto& src, auto&) {
             fs::create_directories(src + "/meshes");
             // A fatal assertion in a lambda returns from the lambda and not from the test, so the
             // packing below would still run.
             ASSERT_EQ(::mkfifo((src + "/meshes/pipe.nif").c_str(), 0600), 0);
         },
         {"pipe.nif", "not a regular file"}},
        {"names that differ only in letter case",
         [](auto& src, auto&) {
             PutFile(src + "/meshes/Iron.nif", "x");
             PutFile(src + "/meshes/iron.nif", "y");
         },
         {"Iron.nif", "iron.nif", "letter case"}},
        {"two BSA names with one hash",
         [](auto& src, auto&) {
             // The roots share the low word 0x71047A7A: last z, second-to-last z, length 4, first
             // q. In the high word the middle byte and the end of the extension are added
             // together, and 'a' + 'c' equals 'b' + 'b', so the sums agree too.
             PutFile(src + "/meshes/qazz.xc", "x");
             PutFile(src + "/meshes/qbzz.xb", "y");
         },
         {"qazz.xc", "qbzz.xb", "same hash"}},
        {"two BA2 names with one hash",
         [](auto& src, auto& r) {
             // Swaps the last four characters of the path, ".bsa", for ".ba2". The same is done in
             // the texture cases below.
             r.output = r.output.substr(0, r.output.size() - 4) + ".ba2";
             PutFile(src + "/meshes/uejgtcuo.txt", "x");
             PutFile(src + "/meshes/iiwucoup.txt", "y");
         },
         {"uejgtcuo.txt", "iiwucoup.txt", "same hashes"}},
        {"a texture whose header does not match its size",
         [](auto& src, auto& r) {
             r.output = r.output.substr(0, r.output.size() - 4) + ".ba2";
             r.format = TPackRequest::Format::Textures;
             // A good texture beside the bad one, so that the message has to pick out the right
             // file.
             PutFile(src + "/textures/good.dds", MakeDds({71, 64, 64, 7}, 1));
             PutFile(src + "/textures/short.dds", MakeDds({71, 256, 256, 9}, 2, 1));
         },
         {"short.dds", "does not match its header"}},
        {"a texture with extra bytes",
         [](auto& src, auto& r) {
             r.output = r.output.substr(0, r.output.size() - 4) + ".ba2";
             r.format = TPackRequest::Format::Textures;
             PutFile(src + "/textures/long.dds", MakeDds({98, 64, 64, 1, false, true}, 2, -3));
         },
         {"long.dds", "does not match its header"}},
        {"a file in a textures archive that is no texture",
         [](auto& src, auto& r) {
             r.output = r.output.substr(0, r.output.size() - 4) + ".ba2";
             r.format = TPackRequest::Format::Textures;
             PutFile(src + "/textures/a.dds", MakeDds({71, 4, 4, 1}, 1));
             PutFile(src + "/textures/readme.txt", "x");
         },
         {"readme.txt", "only .dds"}},
        {"a file of 1 GiB in a BSA",
         [](auto& src, auto&) {
             PutFile(src + "/meshes/small.nif", "x");
             fs::create_directories(src + "/video");
             std::ofstream(src + "/video/huge.bik");
             // Grows an empty file to 2^30 bytes without writing any data, which file systems with
             // sparse files do at once and without using the space. The small file before it shows
             // that one such file is enough to refuse the whole pack.
             fs::resize_file(src + "/video/huge.bik", std::uintmax_t{1} << 30);
         },
         {"huge.bik", "1 GiB"}},
        {"the output inside the source",
         [](auto& src, auto& r) {
             PutFile(src + "/meshes/a.nif", "x");
             r.output = src + "/meshes/out.bsa";
         },
         {"inside the folder being packed"}},
        {"the output over a file being packed (a hard link to it)",
         [](auto& src, auto& r) {
             PutFile(src + "/meshes/a.nif", "x");
             // The output path lies outside the source folder, yet it is the same file on disk as
             // one being packed. Comparing paths would not show it.
             fs::create_hard_link(src + "/meshes/a.nif", r.output);
         },
         {"would replace a file being packed"}},
        {"a split no rule of the game loads",
         [](auto& src, auto& r) {
             // Each file has 6000 random bytes, so no two fit in 10000 and the split would need
             // four archives, while this game loads two names for a plugin. The output is a folder
             // here because the plugin gives the names.
             r.game = "sse";
             r.plugin = "Foo.esp";
             r.output = fs::path(r.output).parent_path().string();
             r.split = true;
             r.splitSize = 10000;
             for (int i = 0; i < 4; ++i) PutFile(src + "/meshes/m" + std::to_string(i) + ".nif", Random(6000, i));
         },
         {"loads only \"Foo.bsa\" and \"Foo - Textures.bsa\"", "Foo.esp"}},
        {"nothing to pack", [](auto& src, auto&) { PutFile(src + "/Foo.esp", "x"); }, {"holds no files"}},
        {"a game that loads the other format",
         [](auto& src, auto& r) {
             PutFile(src + "/meshes/a.nif", "x");
             r.game = "fo4";
         },
         {"Fallout 4 loads .ba2"}},
        {"a version no game reads",
         [](auto& src, auto& r) {
             PutFile(src + "/meshes/a.nif", "x");
             r.version = 106;
         },
         {"BSA version 106"}},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // A new temporary folder for every case, so that no case sees the files of another.
        TempDir dir;
        const std::string src = dir / "src", out = dir / "out";
        fs::create_directories(src);
        fs::create_directories(out);
        TPackRequest r;
        r.source = src;
        r.output = out + "/a.bsa";
        refusal.setup(src, r);
        // Taken after setup and before packing. The hard link case alone starts with something at
        // the output path, and that link must still be there afterwards, so one entry is expected
        // in place of none.
        const bool hardLinked = fs::is_regular_file(r.output);
        const Packed p = PackAll(r);
        EXPECT_FALSE(p.ok);
        for (const std::string& part : refusal.said) EXPECT_NE(p.error.find(part), std::string::npos) << p.error;
        std::size_t left = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++left;
        EXPECT_EQ(left, hardLinked ? 1u : 0u);
    }
    // A file whose mode allows nobody to read it. It is kept out of the table because it depends
    // on who runs the test.
    if (!root) {
        TempDir dir;
        PutFile(dir / "src/meshes/secret.nif", "x");
        fs::create_directories(dir / "out");
        ::chmod((dir / "src/meshes/secret.nif").c_str(), 0);
        TPackRequest r;
        r.source = dir / "src";
        r.output = dir / "out/a.bsa";
        const Packed p = PackAll(r);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find("secret.nif\" cannot be read"), std::string::npos) << p.error;
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

TEST_F(Packing, StoppingLeavesNothing) {
    // Fifty files of 100000 bytes make sure that there is work left when the tenth progress call
    // asks to stop.
    for (int i = 0; i < 50; ++i) Put("meshes/m" + std::to_string(i) + ".nif", Words(100000, i));
    TPackSource source;
    TPackPlan plan;
    TPackReport report;
    std::string error;
    TPackRequest r = Request("a.bsa");
    r.plugin = "";
    // Scanned and planned once; the same plan is then written with each number of jobs.
    ASSERT_TRUE(ScanPackSource(src, source, error) && PlanPack(r, source, plan, error)) << error;
    for (unsigned jobs : {1u, 3u}) { // one job: no workers, the writer's thread does it all
        int calls = 0;
        // The progress function returns true to go on and false to stop. A stop makes WritePack
        // return false like an error does, and report.stopped tells the two apart.
        EXPECT_FALSE(WritePack(source, plan, jobs, [&](std::uint64_t, std::uint64_t) { return ++calls < 10; },
                               report, error));
        EXPECT_TRUE(report.stopped) << jobs;
        EXPECT_TRUE(OutEmpty()) << jobs;
    }
}

// A file that grows or shrinks between reading the folder and writing is
// refused, whichever piece of it sees the change: the one piece of a small
// file, the first or the last of a large one, a stored sound, an empty file.
TEST_F(Packing, FilesChangedAfterTheFolderWasReadAreRefused) {
    // The file as it is when the folder is read, and as it is when writing begins.
    struct Change {
        const char* what;
        std::string path, before, after;
    };
    const std::string big = Words((9 << 20) + 5, 7); // three pieces
    const std::vector<Change> changes = {
        {"small grows", "meshes/a.nif", Words(5000, 1), Words(5001, 1)},
        {"small shrinks", "meshes/a.nif", Words(5000, 1), Words(4999, 1)},
        {"sound grows", "sound/a.wav", Random(70000, 2), Random(70001, 2)},
        {"sound shrinks", "sound/a.wav", Random(70000, 2), Random(10, 2)},
        {"empty gets a byte", "meshes/e.nif", "", "x"},
        {"large grows", "meshes/big.nif", big, big + "more"},
        {"large shrinks by a byte", "meshes/big.nif", big, big.substr(0, big.size() - 1)},
        {"large shrinks to one piece", "meshes/big.nif", big, big.substr(0, 1 << 20)},
    };
    for (const Change& c : changes)
        for (std::uint32_t version : {104u, 105u}) {
            SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
            // Clears what the previous case left. Put creates the folders again.
            fs::remove_all(src);
            Put("meshes/other.nif", Words(3000, 3));
            Put(c.path, c.before);
            TPackSource source;
            TPackPlan plan;
            TPackReport report;
            std::string error;
            TPackRequest r = Request("a.bsa");
            r.version = version;
            ASSERT_TRUE(ScanPackSource(src, source, error) && PlanPack(r, source, plan, error)) << error;
            // The moment of the change: the plan already holds the old size, and the write has not
            // opened the file yet.
            Put(c.path, c.after);
            EXPECT_FALSE(WritePack(source, plan, 2, nullptr, report, error));
            // The whole message is compared, so it must name the changed file and not the other
            // one that is packed with it.
            EXPECT_EQ(error, "File " + Quoted(JoinPath(source.root, c.path)) + " changed while being packed");
            EXPECT_TRUE(OutEmpty());
        }
}

// Sets the read hook for a scope.
struct ReadHookScope {
    // The hook is a global setting, and the hooks given to it refer to local variables. Taking it
    // away in the destructor makes sure that no later read calls it once those variables are gone,
    // even when an assertion leaves the scope early.
    explicit ReadHookScope(TPackReadHook hook) { SetPackReadHook(std::move(hook)); }
    ~ReadHookScope() { SetPackReadHook(nullptr); }
};

// Strictly later: equal times give false, which is what keeps RewriteInPlace waiting. Nanoseconds
// count when the seconds are equal.
bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Rewrites a file in place with other bytes of the same length, once the
// clock the file system stamps times with has passed the file's times, so
// that the rewrite shows in them however fast it follows.
void RewriteInPlace(const std::string& path) {
    // The rewrite must differ from the old file in its times and bytes alone, so the size is read
    // here and used for the new content.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Waits in steps of a millisecond, at most 2000 of them, so a file with a time in the future
    // cannot hold up the test for good. Both the modification and the change time have to be
    // passed.
    for (int k = 0; k < 2000; ++k) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (Later(now, st.st_mtim) && Later(now, st.st_ctim)) break;
        ::usleep(1000);
    }
    const std::string fresh = Random(static_cast<std::size_t>(st.st_size), 99);
    // Opened without O_TRUNC or O_CREAT, so the file stays the same one and never shows another
    // size in between. A shorter file would be noticed by its size, which is what the test before
    // this one covers.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, fresh.data(), fresh.size(), 0), static_cast<ssize_t>(fresh.size()));
    ::close(fd);
}

// A file rewritten in place with the same size while it is packed would go
// in torn (the old beginning, the new end): its times tell, whichever piece
// the rewrite follows, whatever the format, the threads, or whether the
// file is stored or compressed.
TEST_F(Packing, AFileRewrittenWithTheSameSizeWhilePackedIsRefused) {
    struct Rewrite {
        const char* what;
        std::string path, content, archive;
        // Compared with the offset that the hook reports for a piece. For the large file the
        // pieces begin at 0, 4 MiB and 8 MiB, so 8 << 20 means the third and last.
        std::uint64_t after; // the piece the rewrite follows
    };
    const std::string big = Words((9 << 20) + 5, 7); // three pieces
    const std::vector<Rewrite> rewrites = {
        {"a small file", "meshes/a.nif", Words(5000, 1), "a.bsa", 0},
        {"a large one after its first piece", "meshes/big.nif", big, "a.bsa", 0},
        {"a large one after its last piece", "meshes/big.nif", big, "a.bsa", 8 << 20},
        {"a large stored sound after its first piece", "sound/big.wav", big, "a.bsa", 0},
        {"a BA2 chunk", "meshes/big.nif", big, "a.ba2", 4 << 20},
    };
    std::size_t ran = 0;
    for (const Rewrite& w : rewrites)
        for (unsigned jobs : {1u, 3u}) {
            SCOPED_TRACE(std::string(w.what) + ", jobs " + std::to_string(jobs));
            fs::remove_all(src);
            Put("meshes/other.nif", Words(3000, 3));
            Put(w.path, w.content);
            TPackSource source;
            TPackPlan plan;
            TPackReport report;
            std::string error;
            const TPackRequest r = Request(w.archive);
            ASSERT_TRUE(ScanPackSource(src, source, error) && PlanPack(r, source, plan, error)) << error;
            // Atomic because the hook can be called from the worker threads. fetch_add returns the
            // old value, so the first matching call alone rewrites the file.
            std::atomic<int> rewritten{0};
            {
                // Called with the file and the offset of the piece that was read. Only the piece
                // named in the case sets off the rewrite.
                ReadHookScope hook([&](const TPackFile& f, std::uint64_t at) {
                    if (f.shownPath == w.path && at == w.after && rewritten.fetch_add(1) == 0)
                        RewriteInPlace(src + "/" + w.path);
                });
                EXPECT_FALSE(WritePack(source, plan, jobs, nullptr, report, error));
            }
            // Shows that the hook was reached at the expected offset. If the size of the pieces
            // changed, this line would tell, where the refusal alone would not say why it did not
            // come.
            EXPECT_EQ(rewritten.load(), 1);
            EXPECT_EQ(error, "File " + Quoted(JoinPath(source.root, w.path)) + " changed while being packed");
            EXPECT_TRUE(OutEmpty());
            ++ran;
        }
    EXPECT_EQ(ran, rewrites.size() * 2);
}

// A source that becomes a pipe, or a link, after the folder was read is
// refused by name, never opened as one: a pipe would block the read for
// good. Under a time bound; past it the pipe is opened for writing so that
// the read ends.
TEST_F(Packing, ASourceThatBecomesAPipeOrALinkIsRefusedWithoutBlocking) {
    // What takes the place of a source file between planning and writing: a pipe when fifo is
    // true, otherwise a link.
    struct Swap {
        const char* what;
        std::string path, archive;
        bool fifo;
        unsigned jobs;
    };
    const std::vector<Swap> swaps = {
        {"a pipe, one job", "meshes/a.nif", "a.bsa", true, 1},
        {"a pipe, three jobs", "meshes/a.nif", "a.bsa", true, 3},
        {"a texture's header read from a pipe", "textures/a.dds", "a.ba2", true, 2},
        {"a link", "meshes/a.nif", "a.bsa", false, 2},
    };
    for (const Swap& w : swaps) {
        SCOPED_TRACE(w.what);
        fs::remove_all(src);
        Put("meshes/other.nif", Words(3000, 3));
        Put(w.path, w.path.ends_with(".dds") ? MakeDds({71, 64, 64, 7}, 1) : Words(5000, 1));
        TPackSource source;
        TPackPlan plan;
        std::string error;
        TPackRequest r = Request(w.archive);
        if (w.path.ends_with(".dds")) r.format = TPackRequest::Format::Textures;
        // An archive of textures refuses other files at planning, so the mesh is taken away again
        // for that case.
        if (w.path.ends_with(".dds")) fs::remove(src + "/meshes/other.nif");
        ASSERT_TRUE(ScanPackSource(src, source, error) && PlanPack(r, source, plan, error)) << error;
        const std::string path = src + "/" + w.path;
        fs::remove(path);
        if (w.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            // The link leads to a good regular file inside the source folder, so the refusal has
            // to come from its being a link and not from where it leads.
            fs::create_symlink(src + "/meshes/other.nif", path);
        }
        // Runs on a thread of its own so that the test can stop waiting for it. The lambda refers
        // to local variables, which stay alive because get is called before they go.
        auto run = std::async(std::launch::async, [&] {
            TPackReport report;
            std::string e;
            const bool ok = WritePack(source, plan, w.jobs, nullptr, report, e);
            return std::make_pair(ok, e);
        });
        // Opening the pipe for writing releases a reader that is waiting in open, and closing it
        // again gives that reader the end of the file. O_NONBLOCK makes the open fail instead of
        // waiting when there is no reader, hence the test of fd.
        if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "packing blocked on the pipe";
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        const auto [ok, said] = run.get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(said, "File " + Quoted(JoinPath(source.root, w.path)) + " is no longer a regular file" +
                            (w.fifo ? "" : " (now a link)"));
        EXPECT_TRUE(OutEmpty());
    }
}

// Directly in the source folder things are only named, whatever they are
// (a pipe among them is never opened); a link to the source folder itself
// is a loop, left out with a note, not a link out of the folder.
TEST_F(Packing, TopLevelPipesAreNamedAndLinksToTheSourceFolderLeftOut) {
    Put("meshes/a.nif", Words(3000, 1));
    Put("Foo.esp", "plugin");
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(src, src + "/meshes/self");
    fs::create_directory_symlink(src, src + "/self");
    const Packed p = PackAll(Request("a.bsa"));
    ASSERT_TRUE(p.ok) << p.error;
    ExpectSameFiles(ReadBack(out + "/a.bsa"), {{"meshes\\a.nif", Words(3000, 1)}});
    // The notes print the resolved path of the source folder, which differs from src when the
    // temporary folder is itself reached through a link.
    const std::string root = fs::canonical(src).string();
    // The order counts as well: first the one note that lists what lies directly in the folder,
    // then one for each loop. The link "self" gets its own note and is not in the list.
    const std::vector<std::string> notes = {
        "Not packed, being directly in the source folder: Foo.esp, pipe",
        "Link " + Quoted(root + "/meshes/self") + " was left out: it leads back to the source folder, a loop",
        "Link " + Quoted(root + "/self") + " was left out: it leads back to the source folder, a loop",
    };
    EXPECT_EQ(p.plan.notes, notes);
}

// Names Windows cannot hold are refused for every game, as files and as
// folders, by name: the games read archives on Windows, where a device name
// (with any extension) or a name ending in a dot or a space cannot be a
// file. Names that only look like them pack.
TEST(PackNames, NamesWindowsCannotHoldAreRefusedForEveryGame) {
    // Device names are refused in any letter case, with any number of extensions, with a space
    // before the dot, and with a superscript digit: the bytes C2 B9 are the raised 1, which
    // Windows takes like a plain one.
    const std::vector<std::string> refused = {"a.",       "a ",    "CON.nif",  "nul",     "COM1.txt",
                                              "LPT9",     "aux.dds", "Prn.a.b", "com0.nif", "con .nif",
                                              "lpt\xC2\xB9.nif"};
    // Near misses: two digits after COM, no digit after LPT, a longer word that begins with a
    // device name, a space at the front, and dots inside the name.
    const std::vector<std::string> accepted = {"con2.nif", "COM10.txt", "console.nif", "nul_x.dds",
                                               "lpt.nif",  "a.b",       " a.nif",      "a..b"};
    const std::vector<TPackGame> games = PackGames();
    std::size_t cases = 0, packed = 0;
    for (const TPackGame& game : games)
        for (bool folder : {false, true}) {
            for (const std::string& name : refused) {
                SCOPED_TRACE(std::string(game.shortName) + (folder ? ", folder " : ", file ") + name);
                TempDir dir;
                // Each bad name is tried as a file and as a folder that holds a good file.
                const std::string rel = folder ? "meshes/" + name + "/x.nif" : "meshes/" + name;
                PutFile(dir / ("src/" + rel), "x");
                fs::create_directories(dir / "out");
                TPackRequest r;
                r.source = dir / "src";
                r.output = dir / (std::string("out/a") + (game.ba2 ? ".ba2" : ".bsa"));
                r.game = std::string(game.shortName);
                const Packed p = PackAll(r);
                EXPECT_FALSE(p.ok);
                // The quotation ends right after the bad name, so for a folder the message has to
                // name the folder itself and not the file below it.
                EXPECT_NE(p.error.find(Quoted(fs::canonical(dir / "src").string() + "/meshes/" + name)),
                          std::string::npos)
                    << p.error;
                EXPECT_NE(p.error.find("Windows"), std::string::npos) << p.error;
                EXPECT_TRUE(fs::is_empty(dir / "out"));
                ++cases;
            }
            TempDir dir;
            // All accepted names go into one source and are packed together, one archive for each
            // game and kind.
            for (const std::string& name : accepted)
                PutFile(dir / ("src/meshes/" + (folder ? name + "/x.nif" : name)), "x");
            TPackRequest r;
            r.source = dir / "src";
            r.output = dir / (std::string("a") + (game.ba2 ? ".ba2" : ".bsa"));
            r.game = std::string(game.shortName);
            const Packed p = PackAll(r);
            EXPECT_TRUE(p.ok) << game.shortName << ": " << p.error;
            packed += p.ok;
        }
    EXPECT_EQ(games.size(), 7u);
    // The counts prove that the loops went through everything: 7 games times 2 kinds times 11
    // refused names is 154, and 14 packs of accepted names.
    EXPECT_EQ(cases, games.size() * 2 * refused.size());
    EXPECT_EQ(packed, games.size() * 2);
}

// A plugin's name names its archives: it must be a file name ending in
// .esp, .esm or .esl (any case) that Windows can hold.
TEST(PackNames, PluginNamesAreFileNamesWindowsCanHold) {
    // said is the start of the reason, searched for within the message, so it may stop before the
    // end of the sentence.
    struct Plugin {
        std::string name;
        std::string said; // "" when accepted
        std::vector<std::string> written; // for Fallout 4
    };
    const std::string notName = "is not a plugin's file name: ";
    const std::vector<Plugin> plugins = {
        {"x.txt", notName + "it is named Foo.esp, Foo.esm or Foo.esl", {}},
        {"x", notName + "it is named Foo.esp", {}},
        {".esp", notName + "it is named Foo.esp", {}},
        {"x.esp.bak", notName + "it is named Foo.esp", {}},
        {"a:b.esp", notName + "it holds a character Windows forbids", {}},
        {"a?.esm", notName + "it holds a character Windows forbids", {}},
        {"a\tb.esp", notName + "it holds a character Windows forbids", {}},
        {"a/b.esp", notName + "it is a name alone, without a folder", {}},
        {"..\\b.esp", notName + "it is a name alone, without a folder", {}},
        {"CON.esp", notName + "on Windows, where the games run, it is the name of a device", {}},
        {"Foo.ESP", "", {"Foo - Main.ba2"}},
        {"Foo Bar.esm", "", {"Foo Bar - Main.ba2"}},
        {"Foo.v2.Esl", "", {"Foo.v2 - Main.ba2"}},
    };
    std::size_t ran = 0;
    for (const Plugin& plugin : plugins)
        for (const char* game : {"fo4", "sse"}) {
            SCOPED_TRACE(plugin.name + ", " + game);
            TempDir dir;
            PutFile(dir / "src/meshes/a.nif", "x");
            fs::create_directories(dir / "Data");
            TPackRequest r;
            r.source = dir / "src";
            r.output = dir / "Data";
            r.game = game;
            r.plugin = plugin.name;
            const Packed p = PackAll(r);
            ++ran;
            if (!plugin.said.empty()) {
                EXPECT_FALSE(p.ok);
                EXPECT_NE(p.error.find("Plugin " + Quoted(plugin.name) + " " + plugin.said), std::string::npos)
                    << p.error;
                EXPECT_TRUE(fs::is_empty(dir / "Data"));
                continue;
            }
            ASSERT_TRUE(p.ok) << p.error;
            std::string leaf = plugin.written[0];
            // Turns the Fallout 4 name into the Skyrim one: " - Main.ba2" has 11 characters, so
            // "Foo.v2 - Main.ba2" becomes "Foo.v2.bsa". Of the plugin's name only its last
            // extension is dropped.
            if (std::string(game) == "sse") leaf = leaf.substr(0, leaf.size() - 11) + ".bsa";
            EXPECT_EQ(p.report.written, std::vector<std::string>{dir / ("Data/" + leaf)});
        }
    EXPECT_EQ(ran, plugins.size() * 2);
}

// ---- A mod packed as the games name it ----------------------------------------------

class PluginPacking : public Packing {
  protected:
    // A stand-alone game folder with a Data folder in it. Packing writes straight into Data, and
    // Loaded then opens the same folder the way a game would.
    const std::string game = dir / "Game";
    const std::string data = game + "/Data";
    void SetUp() override {
        // Calls the base first because src must exist before it is filled.
        Packing::SetUp();
        fs::create_directories(data);
        fs::create_directories(dir / "MyGames");
        fs::create_directories(dir / "AppData");
        Put("meshes/armor/a.nif", Words(30000, 1));
        Put("meshes/armor/b.nif", Random(20000, 2));
        Put("textures/armor/a.dds", MakeDds({71, 256, 256, 9}, 3));
        Put("textures/armor/a_n.dds", MakeDds({98, 512, 512, 10, false, true}, 4));
        Put("scripts/foo.pex", Words(500, 5));
        Put("Foo.esp", "plugin, not packed");
    }
    // The sources the Data folder index loads for the plugin, in load order.
    std::vector<std::string> Loaded(TGameId id, const std::string& master) {
        // Writes the master and the plugin into the Data folder, so a test that compares the
        // folder's contents with the archives written has to list them before calling this.
        testdata::Put(data + "/" + master, testdata::PluginHeader(1));
        testdata::Put(data + "/Foo.esp", testdata::PluginHeader(0));
        testdata::Put(dir / "AppData/Plugins.txt", "*Foo.esp\n");
        TDataFolderOptions o;
        o.Game = id;
        o.MyGamesFolder = dir / "MyGames";
        o.AppDataFolder = dir / "AppData";
        // Points at a folder that does not exist, so that no games installed on the machine take
        // part. The cache is kept in the temporary folder for the same reason.
        o.SteamRoots = {dir / "no-steam"};
        o.HashCacheFile = dir / "cache";
        TDataFolder d;
        EXPECT_EQ(d.Open(data, o), "");
        std::vector<std::string> names;
        // Keeps the order of Sources, which the tests compare, and drops everything that is no
        // archive.
        for (const TDataSource& s : d.Sources())
            if (s.Kind == TSourceKind::Archive) {
                EXPECT_EQ(s.Error, "") << s.FileName;
                names.push_back(s.FileName);
            }
        // Being loaded is not enough: every file of the source, textures included, has to be found
        // by its path through the index.
        for (const auto& [path, content] : Expected(src)) EXPECT_GE(d.Find(path), 0) << path;
        for (const auto& [path, content] : Expected(src, true)) EXPECT_GE(d.Find(path), 0) << path;
        return names;
    }
    // The output is the Data folder and not a file, because the plugin and the game decide the
    // names. A splitSize of zero means no split.
    Packed PackFor(const std::string& gameName, std::uint64_t splitSize = 0) {
        TPackRequest r;
        r.source = src;
        r.output = data;
        r.game = gameName;
        r.plugin = "Foo.esp";
        r.split = splitSize != 0;
        r.splitSize = splitSize;
        return PackAll(r);
    }
    // Returns the version in the header. type and lz4 are written for BA2 archives alone and left
    // as they were for a BSA, so callers that use them give them a starting value.
    std::uint32_t Version(const std::string& name, Ba2Type* type = nullptr, bool* lz4 = nullptr) {
        TBSA bsa;
        EXPECT_EQ(bsa.Load(data + "/" + name), "");
        if (type && bsa.ba2()) *type = bsa.ba2()->type;
        if (lz4 && bsa.ba2()) *lz4 = bsa.ba2()->lz4Blocks;
        return bsa.getHeader().version;
    }
};

TEST_F(PluginPacking, SkyrimSpecialEditionKeepsTexturesApart) {
    const Packed p = PackFor("sse");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.report.written, (std::vector<std::string>{data + "/Foo.bsa", data + "/Foo - Textures.bsa"}));
    ExpectSameFiles(ReadBack(data + "/Foo.bsa"), Expected(src));
    // Holds for a BSA, which keeps a .dds file as it is. A BA2 rebuilds the header, which is why
    // the tests for that format compare the main archive by content and not the textures.
    ExpectSameFiles(ReadBack(data + "/Foo - Textures.bsa"), Expected(src, true));
    EXPECT_EQ(Version("Foo.bsa"), 105u);
    testdata::Put(game + "/SkyrimSE.exe", "MZ");
    EXPECT_EQ(Loaded(TGameId::SkyrimSE, "Skyrim.esm"), (std::vector<std::string>{"Foo.bsa", "Foo - Textures.bsa"}));
    // The single note is about the plugin, which lies directly in the source folder and is not
    // packed.
    ASSERT_EQ(p.plan.notes.size(), 1u);
    EXPECT_NE(p.plan.notes[0].find("Foo.esp"), std::string::npos);
}

TEST_F(PluginPacking, Fallout4MainAndTexturesArchives) {
    const Packed p = PackFor("fo4");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.report.written, (std::vector<std::string>{data + "/Foo - Main.ba2", data + "/Foo - Textures.ba2"}));
    Ba2Type type{};
    EXPECT_EQ(Version("Foo - Main.ba2", &type), 1u);
    EXPECT_EQ(type, Ba2Type::General);
    EXPECT_EQ(Version("Foo - Textures.ba2", &type), 1u);
    EXPECT_EQ(type, Ba2Type::Texture);
    ExpectSameFiles(ReadBack(data + "/Foo - Main.ba2"), Expected(src));
    EXPECT_EQ(Loaded(TGameId::Fallout4, "Fallout4.esm"),
              (std::vector<std::string>{"Foo - Main.ba2", "Foo - Textures.ba2"}));
}

TEST_F(PluginPacking, StarfieldGeneralVersion2AndLz4TexturesVersion3) {
    const Packed p = PackFor("starfield");
    ASSERT_TRUE(p.ok) << p.error;
    Ba2Type type{};
    bool lz4 = false;
    EXPECT_EQ(Version("Foo - Main.ba2", &type, &lz4), 2u);
    // The main archive of version 2 does not use LZ4 although the textures archive of the same
    // pack does. lz4 is written again by the next call.
    EXPECT_FALSE(lz4);
    EXPECT_EQ(Version("Foo - Textures.ba2", &type, &lz4), 3u);
    EXPECT_EQ(type, Ba2Type::Texture);
    EXPECT_TRUE(lz4);
    EXPECT_EQ(Loaded(TGameId::Starfield, "Starfield.esm"),
              (std::vector<std::string>{"Foo - Main.ba2", "Foo - Textures.ba2"}));
}

TEST_F(PluginPacking, OblivionOneArchiveOfVersion103) {
    const Packed p = PackFor("oblivion");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.report.written, std::vector<std::string>{data + "/Foo.bsa"});
    EXPECT_EQ(Version("Foo.bsa"), 103u);
    std::map<std::string, std::string> all = Expected(src);
    // Nothing is left behind by merge because one map holds the .dds files and the other
    // everything else.
    all.merge(Expected(src, true));
    ExpectSameFiles(ReadBack(data + "/Foo.bsa"), all);
    EXPECT_EQ(Loaded(TGameId::Oblivion, "Oblivion.esm"), std::vector<std::string>{"Foo.bsa"});
}

TEST_F(PluginPacking, SplitArchivesAreNumberedAsTheGameLoadsThem) {
    // Two of these files fit below the limit of 400000 and three, at 450000, do not, so they alone
    // need six archives. The largest texture, 349552 bytes of pixels and a header of 148, still
    // fits by itself.
    for (int i = 0; i < 12; ++i) Put("meshes/many/m" + std::to_string(i) + ".nif", Random(150000, 50 + i));
    const std::uint64_t limit = 400000; // each texture fits
    for (const std::string name : {"fo4", "fonv"}) {
        SCOPED_TRACE(name);
        // The second game must not find the archives of the first.
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        const Packed p = PackFor(name, limit);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_GT(p.report.written.size(), 3u);
        std::map<std::string, Item> all;
        for (std::size_t k = 0; k < p.report.written.size(); ++k) {
            // The limit is for the finished file, directory included, and not for the sum of its
            // contents.
            EXPECT_LE(p.report.sizes[k], limit) << p.report.written[k];
            all.merge(ReadBack(p.report.written[k]));
        }
        std::map<std::string, std::string> want = Expected(src);
        if (name == "fo4") {
            // Textures come back with a header of the archive's making.
            for (const auto& [path, content] : Expected(src, true)) EXPECT_EQ(all.erase(path), 1u) << path;
        } else {
            want.merge(Expected(src, true));
        }
        ExpectSameFiles(all, want);
        const std::vector<std::string> loaded = name == "fo4" ? Loaded(TGameId::Fallout4, "Fallout4.esm")
                                                              : Loaded(TGameId::FalloutNV, "FalloutNV.esm");
        // Every archive written is also loaded. An archive numbered past what the game looks for
        // would make this count smaller.
        EXPECT_EQ(loaded.size(), p.report.written.size());
        if (name == "fo4") {
            EXPECT_EQ(p.report.written[0], data + "/Foo - Main.ba2");
            // The first archive has no number and the second is 2; there is no 1.
            EXPECT_EQ(p.report.written[1], data + "/Foo - Main2.ba2");
        } else {
            EXPECT_EQ(p.report.written[0], data + "/Foo.bsa");
            EXPECT_EQ(p.report.written[1], data + "/Foo2.bsa");
        }
        ASSERT_FALSE(p.plan.notes.empty());
        EXPECT_NE(p.plan.notes[0].find("Split into"), std::string::npos);
    }
}

// Packing for a plugin again, with fewer files, leaves exactly the new
// archives: those of the first run that the second does not write (the
// numbered ones beyond the new count, the textures archive of a source
// that no longer has textures) are removed once the new ones are named,
// and the note names them; the game then loads only what was packed.
TEST_F(PluginPacking, PackingAgainLeavesExactlyTheNewArchives) {
    // A pack to be done twice, with one folder of the source removed in between, and the archives
    // that the second run must take away.
    struct Again {
        const char* game;
        TGameId id;
        const char* master;
        std::uint64_t split;
        const char* fewer; // removed from the source before the second run
        std::vector<std::string> removed;
    };
    const std::vector<Again> cases = {
        {"fo3", TGameId::Fallout3, "Fallout3.esm", 400000, "meshes/many", {"Foo3.bsa", "Foo4.bsa", "Foo5.bsa", "Foo6.bsa", "Foo7.bsa"}},
        {"sse", TGameId::SkyrimSE, "Skyrim.esm", 0, "textures", {"Foo - Textures.bsa"}},
        {"fo4", TGameId::Fallout4, "Fallout4.esm", 0, "textures", {"Foo - Textures.ba2"}},
    };
    testdata::Put(game + "/SkyrimSE.exe", "MZ");
    std::size_t ran = 0;
    for (const Again& c : cases) {
        SCOPED_TRACE(c.game);
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        // Writes the whole source again for each case, since the case before it removed a part.
        for (int i = 0; i < 12; ++i) Put("meshes/many/m" + std::to_string(i) + ".nif", Random(150000, 50 + i));
        Put("textures/armor/a.dds", MakeDds({71, 256, 256, 9}, 3));
        Put("textures/armor/a_n.dds", MakeDds({98, 512, 512, 10, false, true}, 4));
        const Packed first = PackFor(c.game, c.split);
        ASSERT_TRUE(first.ok) << first.error;
        fs::remove_all(src + "/" + c.fewer);
        const Packed second = PackFor(c.game, c.split);
        ASSERT_TRUE(second.ok) << second.error;
        std::vector<std::string> removed;
        // What must go is worked out from the two reports: the archives of the first run that the
        // second does not name. The order is that of the first report and is compared too.
        for (const std::string& path : first.report.written)
            if (std::find(second.report.written.begin(), second.report.written.end(), path) ==
                second.report.written.end())
                removed.push_back(fs::path(path).filename().string());
        EXPECT_EQ(removed, c.removed);
        std::vector<std::string> removedPaths, quoted;
        for (const std::string& name : c.removed) {
            removedPaths.push_back(data + "/" + name);
            quoted.push_back(Quoted(name));
        }
        EXPECT_EQ(second.report.removed, removedPaths);
        std::string list;
        for (const std::string& q : quoted) list += (list.empty() ? "" : ", ") + q;
        EXPECT_EQ(second.report.notes,
                  std::vector<std::string>{"Removed " + list + ", left by an earlier pack for plugin \"Foo.esp\", which " +
                                           std::string(c.id == TGameId::Fallout3   ? "Fallout 3"
                                                       : c.id == TGameId::SkyrimSE ? "Skyrim Special Edition"
                                                                                   : "Fallout 4") +
                                           " would load along with the new ones"});
        // Sets, because a directory is listed in no fixed order. This has to happen before Loaded
        // is called, which puts two plugins into the same folder.
        std::set<std::string> onDisk, written;
        for (const auto& e : fs::directory_iterator(data)) onDisk.insert(e.path().filename().string());
        for (const std::string& path : second.report.written) written.insert(fs::path(path).filename().string());
        EXPECT_EQ(onDisk, written);
        std::vector<std::string> loaded = Loaded(c.id, c.master);
        EXPECT_EQ(std::set<std::string>(loaded.begin(), loaded.end()), written);
        ++ran;
    }
    EXPECT_EQ(ran, cases.size());
}

// What packing never names a plugin's archives, what another plugin in the
// folder loads by a name of its own, and everything after a run that
// failed, stays; the first two are named in a note.
TEST_F(PluginPacking, ArchivesPackingDidNotNameOrThatAnotherPluginLoadsStay) {
    // Foo3.bsa and "Foo - Main2.ba2" are names that packing would give, one for each game below.
    // Foo2.bsa would be one too, but Foo2.esp beside it makes it another plugin's archive. The
    // rest are names that packing does not give to Foo.esp.
    for (const char* name : {"Foo2.bsa", "Foo2.esp", "Foo - Extra.bsa", "Foo3.bsa", "Foo - Voices.ba2",
                             "Foo - Main2.ba2", "Bar.bsa"})
        testdata::Put(data + "/" + name, "x");
    Packed p = PackFor("fo3");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.report.removed, std::vector<std::string>{data + "/Foo3.bsa"});
    ASSERT_FALSE(p.plan.notes.empty());
    // Being left alone is not silent, because the game would load these archives next to the new
    // ones. The names are listed in sorted order.
    EXPECT_EQ(p.plan.notes.back(), "Fallout 3 also loads \"Foo - Extra.bsa\", \"Foo2.bsa\" for plugin \"Foo.esp\", "
                                   "which this pack does not write and leaves as they are");
    p = PackFor("fo4");
    ASSERT_TRUE(p.ok) << p.error;
    // The second game looks at its own names: the BSA files stay out of it, and "Foo - Voices.ba2"
    // is left because packing writes no archive of that name.
    EXPECT_EQ(p.report.removed, std::vector<std::string>{data + "/Foo - Main2.ba2"});
    EXPECT_EQ(p.plan.notes.back(), "Fallout 4 also loads \"Foo - Voices.ba2\" for plugin \"Foo.esp\", "
                                   "which this pack does not write and leaves as they are");
    for (const char* name : {"Foo2.bsa", "Foo2.esp", "Foo - Extra.bsa", "Foo - Voices.ba2", "Bar.bsa"})
        EXPECT_TRUE(fs::exists(data + "/" + name)) << name;
    // A run that fails removes nothing.
    testdata::Put(data + "/Foo - Main3.ba2", "x");
    // The content is no DDS file, so the pack for this game fails. The old archive, which a
    // successful run would have removed, must then still be there.
    Put("textures/bad.dds", "no texture");
    EXPECT_FALSE(PackFor("fo4").ok);
    EXPECT_TRUE(fs::exists(data + "/Foo - Main3.ba2"));
}

// ---- The game's size limit ------------------------------------------------------------

// Planning needs only the files' names and sizes: a source of files too
// large to write in a test shows what the plan makes of them.
TPackSource LargeSource(const std::string& root, std::uint64_t each, int count) {
    // Builds by hand what the scan would have filled in. Nothing exists at diskPath, so the result
    // can be given to PlanPack and not to WritePack; the root itself must exist for canonical.
    TPackSource source;
    source.root = fs::canonical(root).string();
    for (int i = 0; i < count; ++i) {
        TPackFile f;
        f.shownPath = "meshes/big" + std::to_string(i) + ".nif";
        f.archivePath = "meshes\\big" + std::to_string(i) + ".nif";
        f.diskPath = source.root + "/" + f.shownPath;
        f.size = each;
        source.files.push_back(f);
    }
    return source;
}

TEST_F(Packing, SkyrimSpecialEditionArchivesOverTwoGiBAreWarnedOfOrSplit) {
    const std::uint64_t GiB = std::uint64_t{1} << 30;
    // Four files of 768 MiB. Two of them make 1.5 GiB and a third would make 2.25, which is why
    // the split below gives two archives.
    const TPackSource large = LargeSource(src, 3 * GiB / 4, 4); // 3 GiB before compression
    std::string error;

    // Without a split: one archive, which carries the game's limit for the
    // warning once its size is known (compression may bring it under).
    TPackRequest r = Request("big.bsa");
    r.game = "sse";
    TPackPlan plan;
    ASSERT_TRUE(PlanPack(r, large, plan, error)) << error;
    ASSERT_EQ(plan.archives.size(), 1u);
    EXPECT_EQ(plan.archives[0].warnAbove, 2 * GiB);
    EXPECT_EQ(plan.archives[0].warnText, "Skyrim Special Edition fails to load archives over 2 GiB");

    // With a split: numbered archives, none of which can pass the limit
    // even if nothing compresses.
    r.split = true;
    ASSERT_TRUE(PlanPack(r, large, plan, error)) << error;
    ASSERT_EQ(plan.archives.size(), 2u);
    EXPECT_EQ(plan.archives[0].path, out + "/big.bsa");
    EXPECT_EQ(plan.archives[1].path, out + "/big2.bsa");
    for (const TPackArchive& a : plan.archives) {
        std::uint64_t bytes = 0;
        // files holds indices into the files of the source that was planned, so the same source
        // has to be used to look them up.
        for (std::uint32_t i : a.files) bytes += large.files[i].size;
        EXPECT_LE(bytes, 2 * GiB) << a.path;
    }
    ASSERT_FALSE(plan.notes.empty());
    // rfind with a starting position of 0 can match at the beginning alone, so this tests for a
    // prefix.
    EXPECT_EQ(plan.notes[0].rfind("Split into 2 archives of at most 2 GiB: big.bsa, big2.bsa, ", 0), 0u)
        << plan.notes[0];

    // A plugin's archives cannot be numbered for this game: refused.
    r.output = out;
    r.plugin = "Foo.esp";
    EXPECT_FALSE(PlanPack(r, large, plan, error));
    EXPECT_NE(error.find("no rule of the game would load the others"), std::string::npos) << error;

    // Games without a known limit warn of nothing; a BSA still splits at 4 GiB.
    TPackRequest fo4 = Request("big.ba2");
    fo4.game = "fo4";
    ASSERT_TRUE(PlanPack(fo4, large, plan, error)) << error;
    // Zero stands for no limit to warn of.
    EXPECT_EQ(plan.archives[0].warnAbove, 0u);
    TPackRequest fonv = Request("big.bsa");
    fonv.game = "fonv";
    fonv.split = true;
    // Two files of 2 GiB already come to 4 GiB before any directory is added, so three files take
    // three archives.
    ASSERT_TRUE(PlanPack(fonv, LargeSource(src, 2 * GiB, 3), plan, error)) << error;
    EXPECT_EQ(plan.archives.size(), 3u);
}

TEST_F(Packing, AnArchiveOverTheLimitIsWarnedOfOnceWritten) {
    // Random bytes do not shrink, so the archive is over 10000 bytes: far below 2 GiB for the
    // first write and above the lowered limit for the second.
    Put("meshes/a.nif", Random(5000, 1));
    Put("meshes/b.nif", Random(5000, 2));
    TPackSource source;
    TPackPlan plan;
    TPackReport report;
    std::string error;
    TPackRequest r = Request("a.bsa");
    r.game = "sse";
    ASSERT_TRUE(ScanPackSource(src, source, error) && PlanPack(r, source, plan, error)) << error;
    // Far below the game's limit: no warning.
    ASSERT_TRUE(WritePack(source, plan, 2, nullptr, report, error)) << error;
    EXPECT_TRUE(report.warnings.empty());
    // The same plan with the limit brought down to what the test can write.
    plan.archives[0].warnAbove = 8000;
    ASSERT_TRUE(WritePack(source, plan, 2, nullptr, report, error)) << error;
    ASSERT_EQ(report.warnings.size(), 1u);
    // The size is the real one of the finished archive, and the reason is the text carried in the
    // plan, which is why it still speaks of 2 GiB. A warning does not fail the pack.
    EXPECT_EQ(report.warnings[0], "Archive " + Quoted(out + "/a.bsa") + " is " + std::to_string(report.sizes[0]) +
                                      " bytes: Skyrim Special Edition fails to load archives over 2 GiB");
    EXPECT_EQ(report.written, std::vector<std::string>{out + "/a.bsa"});
}

// ---- Random folders -----------------------------------------------------------------

TEST(PackProperty, RandomFoldersComeBackWhole) {
    // Every piece is a whole character that Windows-1252 has, in UTF-8. The letters cannot spell a
    // device name, the names of the folders made below, or ".dds", and the accented ones come in
    // one case each, so folding ASCII case is enough to find clashes.
    const std::vector<std::string> letters = {"a", "b", "Z", "0", "_", " ", ".", "-", "\xC3\xA9", "\xC3\x9F",
                                              "\xE2\x82\xAC", "\xC3\x86", "x", "y"};
    struct Format {
        const char* ext;
        std::uint32_t version;
    };
    const Format formats[] = {{".bsa", 103}, {".bsa", 104}, {".bsa", 105}, {".ba2", 1},
                              {".ba2", 2},   {".ba2", 3},   {".ba2", 7},   {".ba2", 8}};
    // The seed fixes the folder, the format and the options. All draws come from one generator, so
    // adding or removing one changes everything drawn after it.
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TempDir dir;
        const std::string src = dir / "src";
        std::set<std::string> taken;
        const int count = 1 + static_cast<int>(rng() % 80);
        for (int i = 0; i < count; ++i) {
            // Every file gets at least one folder, since those directly in the source folder would
            // not be packed.
            std::string path = "top" + std::to_string(rng() % 3);
            const int depth = static_cast<int>(rng() % 4);
            for (int d = 0; d < depth; ++d) path += "/d" + std::to_string(rng() % 4);
            std::string name;
            const int length = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < length; ++k) name += letters[rng() % letters.size()];
            // A name that ends in a dot or a space would be refused, and "." and ".." are no file
            // names at all.
            if (name == "." || name == ".." || name.back() == ' ' || name.back() == '.') name += "q";
            path += "/" + name;
            // Names that differ only in letter case would be refused, so a repeated one is
            // skipped. The folder may therefore hold fewer files than count.
            if (!taken.insert(LowerAscii(path)).second) continue;
            std::string content;
            switch (rng() % 6) {
            case 0: break;
            case 1: content = Random(rng() % 5000, seed * 100 + i); break;
            case 2: content = Words(rng() % 70000, seed * 100 + i); break;
            case 3: content = std::string(rng() % 9000, 'z'); break;
            // One draw in four gives a file of more than 4 MiB, which is written in more than one
            // piece. The others stay tiny to keep the test quick.
            case 4: content = rng() % 4 == 0 ? Words((4 << 20) + rng() % 100000, i) : "short"; break;
            default: content = Words(rng() % 300, i); break;
            }
            PutFile(src + "/" + path, content);
        }
        const Format& f = formats[rng() % 8];
        TPackRequest r;
        r.source = src;
        r.output = dir / (std::string("out") + f.ext);
        r.version = f.version;
        r.compress = rng() % 4 != 0;
        // Embedded names are asked for with BSA versions 104 and 105 alone. The draw comes last in
        // the condition and is not made for the other versions.
        r.embedNames = f.version >= 104 && f.version <= 105 && rng() % 2;
        const Packed p = PackAll(r, 1 + rng() % 4);
        ASSERT_TRUE(p.ok) << p.error;
        TBSA bsa;
        ExpectSameFiles(ReadBack(r.output, bsa), Expected(src));
        // The BA2 versions in the table go up to 8, so 103 and above means a BSA, whose directory
        // is ordered by hash.
        if (f.version >= 103) ExpectHashOrder(bsa);
    }
}

} // namespace
