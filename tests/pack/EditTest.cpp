// SPDX-License-Identifier: GPL-3.0-or-later
// Changing archives: an edit (add, replace, remove, rename) in every version
// and codec comes back as a fresh pack of the changed folder would, byte for
// byte, its unchanged entries' stored bytes copied through; a change that
// cannot be made changes nothing; Undo takes changes back; a stopped save
// leaves the archive as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "ArchiveEdit.h"
#include "Bsa.h"
#include "FileText.h"
#include "PackFixtures.h"
#include "Packer.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using namespace packtest;

namespace {

// A DXT1 texture with every mip, from the public layout; its pixel data
// words that compress (or random bytes that do not).
std::string MakeDxt1(std::uint32_t side, std::uint32_t seed, bool compressible = true) {
    // The header is 128 zero bytes, the four magic bytes included, so a field left unset below
    // reads as zero.
    std::string h(128, '\0');
    h.replace(0, 4, "DDS ");
    std::uint32_t mips = 0;
    std::uint64_t size = 0;
    // Each mip is counted in 4x4 blocks of 8 bytes, rounded up, with at least one block a side. A
    // side of 16 gives 128 + 32 + 8 + 8 + 8 = 184 bytes in 5 mips. The loop ends at the mip of
    // side 1, so side must be at least 1: halving 0 would never reach it.
    for (std::uint32_t s = side;; s /= 2) {
        ++mips;
        size += std::uint64_t{std::max(1u, (s + 3) / 4)} * std::max(1u, (s + 3) / 4) * 8;
        if (s == 1) break;
    }
    Le32(h, 4, 124);
    Le32(h, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    // Height and width get the same value, as the mip loop counts square textures.
    Le32(h, 12, side);
    Le32(h, 16, side);
    Le32(h, 28, mips);
    Le32(h, 76, 32);
    Le32(h, 80, 0x4);
    h.replace(84, 4, "DXT1");
    Le32(h, 108, 0x1000 | 0x400008);
    const auto n = static_cast<std::size_t>(size);
    return h + (compressible ? Words(n, seed) : Random(n, seed));
}

// Packs the folder src into one archive, for the first archive of a test and for the fresh pack an
// edit is measured against. Both must be given the same settings, or the byte comparison would
// tell of the settings and not of the edit.
bool Pack(const std::string& src, const std::string& output, TArchiveType type, std::uint32_t version,
          bool compress, bool embed, std::string& error) {
    TPackRequest r;
    r.source = src;
    r.output = output;
    r.version = version;
    r.compress = compress;
    r.embedNames = embed;
    // A BSA is asked for as Auto with its version; the two BA2 kinds have to be named, since
    // versions such as 1 and 3 are used for both.
    r.format = type == TArchiveType::Ba2Textures ? TPackRequest::Format::Textures
               : type == TArchiveType::Ba2General ? TPackRequest::Format::General
                                                  : TPackRequest::Format::Auto;
    TPackSource source;
    TPackPlan plan;
    TPackReport report;
    // Scan, plan and write feed one another, and && stops at the first that fails, so later steps
    // don't run on a half-filled source or plan.
    return ScanPackSource(src, source, error) && PlanPack(r, source, plan, error) &&
           WritePack(source, plan, 2, nullptr, report, error);
}

// Each entry's stored bytes as they lie in the archive: a BSA data block
// (with any embedded name), a BA2 entry's chunks one after the other; and
// the same less the embedded name.
struct Stored {
    std::string block, afterName;
    bool compressed = false;
};

// Takes the places and sizes of the entries from the loaded directory and cuts the bytes out of
// the file itself, without decompressing. That lets a test tell data copied through from data that
// was compressed again to the same contents.
std::map<std::string, Stored> StoredBytes(const std::string& path) {
    TBSA bsa;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(bsa.Load(path), "");
    const std::string bytes = ReadFile(path);
    std::map<std::string, Stored> out;
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& f : folder->Files) {
            Stored s;
            s.compressed = f.Compressed;
            if (const Ba2Entry* e = f.Ba2Record()) {
                // An entry's chunks lie next to one another in the chunk table of the whole
                // archive: with firstChunk 5 and chunkCount 3 it owns chunks 5, 6 and 7. Their
                // data is put together in that order, wherever it lies in the file.
                for (unsigned k = 0; k < e->chunkCount; ++k) {
                    const Ba2Chunk& c = bsa.ba2()->chunks[e->firstChunk + k];
                    s.block += bytes.substr(c.offset, c.storedSize());
                }
                s.afterName = s.block;
            } else {
                s.block = bytes.substr(f.Offset, f.DataSize);
                // An embedded name is one length byte and then that many characters, so a first
                // byte of 20 drops 21 bytes. The cast keeps lengths above 127 from turning
                // negative where char is signed.
                const std::size_t name = bsa.embeddedNames() ? 1 + static_cast<std::uint8_t>(s.block[0]) : 0;
                s.afterName = s.block.substr(name);
            }
            out[f.ArchivePath()] = s;
        }
    return out;
}

// Reads an archive back through Extract, so the contents are compared as a user of the archive
// would get them. An entry that fails to extract fails the test, but still gets its place in the
// map.
std::map<std::string, std::string> Contents(const std::string& path) {
    TBSA bsa;
    EXPECT_EQ(bsa.Load(path), "");
    std::map<std::string, std::string> out;
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& f : folder->Files) {
            TBSAExtractResult r = f.Extract();
            EXPECT_TRUE(r.Success) << f.ArchivePath() << ": " << r.ErrorMsg;
            out[f.ArchivePath()] = Text(r.Data);
        }
    return out;
}

// What the written archive is, read back: "BSA105 lz4 embedded", "BA2 3
// DX10 lz4"...
std::string Kind(const std::string& path) {
    TBSA bsa;
    EXPECT_EQ(bsa.Load(path), "");
    // For a BA2 one compressed entry is enough to call the archive compressed, as entries that
    // don't shrink lie stored beside the others. A BSA is judged by its archive-wide default
    // instead, further down.
    bool compressed = false;
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& f : folder->Files) compressed |= f.Compressed;
    if (const Ba2Directory* ba2 = bsa.ba2())
        return "BA2 " + std::to_string(ba2->version) + (ba2->type == Ba2Type::Texture ? " DX10" : " GNRL") +
               (!compressed ? " stored" : ba2->lz4Blocks ? " lz4" : " zlib");
    return "BSA" + std::to_string(bsa.getHeader().version) +
           (!bsa.compressedByDefault() ? " stored" : bsa.lz4Frames() ? " lz4" : " zlib") +
           (bsa.embeddedNames() ? " embedded" : "");
}

// One way of packing for the round trip. The four values go straight to Pack, twice: for the
// archive to edit and for the fresh one.
struct Case {
    TArchiveType type;
    std::uint32_t version;
    bool compress, embed;
};

// Gives each test a temporary folder of its own, with at for paths in it and put for files. The
// tests build source trees there, pack them, and then open the archive for an edit.
class Editing : public ::testing::Test {
  protected:
    TempDir dir;
    std::string at(const std::string& rel) const { return dir / rel; }
    void put(const std::string& rel, const std::string& content) { PutFile(dir / rel, content); }
    // Loads path and opens an edit on it.
    void open(const std::string& path, TBSA& bsa, TArchiveEdit& edit) {
        // ASSERT needs a void function, so the results come back through bsa and edit. It ends
        // this helper, not the test that called it. The tests declare bsa before edit, so that bsa
        // is destroyed after the edit opened on it.
        ASSERT_EQ(bsa.Load(path), "");
        std::string error;
        ASSERT_TRUE(edit.Open(bsa, error)) << error;
    }
};

// ---- The round trip over every version and codec -----------------------------------------

// The folder src and the changes: a replacement and a new file (from
// add), two removals (a pattern and a path), a file renamed into another
// folder and a folder renamed; want gets the same changes by hand.
void MakeTrees(const std::string& root, bool textures) {
    // Each file gets a seed of its own, so an entry that ended up with the data of another would
    // show in the comparison.
    auto put = [&](const std::string& rel, const std::string& content) { PutFile(root + "/" + rel, content); };
    if (textures) {
        put("src/textures/armor/iron.dds", MakeDxt1(512, 1));        // two chunks: its first mip alone
        put("src/textures/armor/steel.dds", MakeDxt1(64, 2, false)); // stored
        put("src/textures/old/c.dds", MakeDxt1(128, 3));
        put("src/textures/old/d.dds", MakeDxt1(32, 4));
        put("src/textures/gone.dds", MakeDxt1(16, 5));
        put("src/textures/kept.dds", MakeDxt1(1024, 8)); // three chunks
        put("add/textures/armor/iron.dds", MakeDxt1(256, 6));
        put("add/textures/new one.dds", MakeDxt1(64, 7));
    } else {
        // The mix covers words that compress, noise that doesn't and an empty file. The scripts
        // are named s10 to s29, so a pattern for s1 and one more character takes ten of them and
        // leaves ten.
        put("src/meshes/armor/iron.nif", Words(20000, 1));
        put("src/meshes/armor/steel.nif", Words(300000, 2));
        put("src/meshes/noise.bin", Random(70000, 3));
        put("src/meshes/empty.nif", "");
        put("src/sound/fx/hit.wav", Words(5000, 4));
        for (int i = 0; i < 20; ++i) put("src/scripts/s" + std::to_string(10 + i) + ".pex", Words(100 + i, 10 + i));
        put("src/textures/old/a.txt", Words(900, 5));
        put("src/textures/old/b.txt", Words(800, 6));
        put("add/meshes/armor/iron.nif", Words(25000, 7));
        put("add/interface/new one.txt", Words(400, 8));
        put("add/toplevel.txt", "directly in the folder added: skipped");
    }
    // want starts as src with add laid over it. overwrite_existing is needed for the replaced
    // file, which is already there from the first copy; without it the second copy would throw.
    // toplevel.txt goes again because AddTree skips files directly in the folder it is given.
    fs::copy(root + "/src", root + "/want", fs::copy_options::recursive);
    fs::copy(root + "/add", root + "/want", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(root + "/want/toplevel.txt");
}

TEST_F(Editing, EveryVersionAndCodecComesBackAsAFreshPackWithUnchangedEntriesCopied) {
    // The versions and settings to go through. Embedding names is asked for with BSA 104 and 105
    // only, and each row has to give a kind of archive that no other row gives.
    const std::vector<Case> cases = {
        {TArchiveType::Bsa, 103, true, false},        {TArchiveType::Bsa, 103, false, false},
        {TArchiveType::Bsa, 104, true, false},        {TArchiveType::Bsa, 104, true, true},
        {TArchiveType::Bsa, 104, false, true},        {TArchiveType::Bsa, 105, true, false},
        {TArchiveType::Bsa, 105, true, true},         {TArchiveType::Bsa, 105, false, false},
        {TArchiveType::Ba2General, 1, true, false},   {TArchiveType::Ba2General, 1, false, false},
        {TArchiveType::Ba2General, 2, true, false},   {TArchiveType::Ba2General, 3, true, false},
        {TArchiveType::Ba2General, 7, true, false},   {TArchiveType::Ba2General, 8, true, false},
        {TArchiveType::Ba2Textures, 1, true, false},  {TArchiveType::Ba2Textures, 3, true, false},
        {TArchiveType::Ba2Textures, 7, true, false},  {TArchiveType::Ba2Textures, 8, false, false},
    };
    // What Kind must read back from the packed archives, one for each row above. BSA 105 and BA2 3
    // are expected to use lz4, the other compressed ones zlib.
    const std::set<std::string> expected = {
        "BSA103 zlib",     "BSA103 stored",    "BSA104 zlib",        "BSA104 zlib embedded",
        "BSA104 stored embedded", "BSA105 lz4", "BSA105 lz4 embedded", "BSA105 stored",
        "BA2 1 GNRL zlib", "BA2 1 GNRL stored", "BA2 2 GNRL zlib",   "BA2 3 GNRL lz4",
        "BA2 7 GNRL zlib", "BA2 8 GNRL zlib",  "BA2 1 DX10 zlib",    "BA2 3 DX10 lz4",
        "BA2 7 DX10 zlib", "BA2 8 DX10 stored",
    };
    std::set<std::string> seen;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const bool textures = c.type == TArchiveType::Ba2Textures;
        const std::string root = dir / ("case" + std::to_string(n));
        MakeTrees(root, textures);
        const std::string ext = c.type == TArchiveType::Bsa ? ".bsa" : ".ba2";
        const std::string archive = root + "/a" + ext, fresh = root + "/fresh" + ext;
        std::string error;
        ASSERT_TRUE(Pack(root + "/src", archive, c.type, c.version, c.compress, c.embed, error)) << error;
        // Taken before the edit and compared after the save, so an edit that changed the version,
        // codec or embedding would be noticed even if the contents were right.
        const std::string kind = Kind(archive);
        SCOPED_TRACE(kind);
        seen.insert(kind);
        // Must be read now: Save writes over this same archive.
        const std::map<std::string, Stored> before = StoredBytes(archive);

        // The same changes by hand in want, packed afresh.
        const std::string renamedFile = textures ? "textures\\armor\\steel.dds" : "meshes\\armor\\steel.nif";
        // The folder weapons is in neither src nor add, so the rename has to make a folder in the
        // archive as well as move the entry there.
        const std::string renamedTo = textures ? "textures\\weapons\\steel blade.dds" : "meshes\\weapons\\steel blade.nif";
        const std::string w = root + "/want/";
        // Archive paths are written with backslashes; on disk the same path needs slashes.
        auto slash = [](std::string p) {
            std::replace(p.begin(), p.end(), '\\', '/');
            return p;
        };
        // fs::rename doesn't create folders, so the one the file moves to has to be there first.
        fs::create_directories(fs::path(w + slash(renamedTo)).parent_path());
        fs::rename(w + slash(renamedFile), w + slash(renamedTo));
        fs::rename(w + "textures/old", w + "textures/renamed");
        if (textures) {
            fs::remove(w + "textures/gone.dds");
        } else {
            // s10 to s19, the ten files that the pattern given to the edit matches.
            for (int i = 0; i < 10; ++i) fs::remove(w + "scripts/s1" + std::to_string(i) + ".pex");
            fs::remove(w + "meshes/noise.bin");
        }
        ASSERT_TRUE(Pack(root + "/want", fresh, c.type, c.version, c.compress, c.embed, error)) << error;

        TBSA bsa;
        TArchiveEdit edit;
        open(archive, bsa, edit);
        std::vector<std::string> done;
        ASSERT_TRUE(edit.AddTree(root + "/add", done, error)) << error;
        if (textures) {
            // Upper case and slashes on purpose: the entry is textures\gone.dds, and paths given
            // to an edit are matched without regard to case or to the kind of slash.
            ASSERT_TRUE(edit.Remove("TEXTURES/GONE.DDS", done, error)) << error;
        } else {
            // The question mark stands for one character, so s10 to s19 go and s20 to s29 stay.
            // The second removal names its entry by a plain path.
            ASSERT_TRUE(edit.Remove("scripts/S1?.pex", done, error)) << error;
            ASSERT_TRUE(edit.Remove("meshes\\noise.bin", done, error)) << error;
        }
        ASSERT_TRUE(edit.Rename(renamedFile, renamedTo, done, error)) << error;
        // Renaming a folder moves both entries in it, which with the single file above makes the
        // three renamed entries counted at the end.
        ASSERT_TRUE(edit.Rename("textures/old", "textures/renamed", done, error)) << error;
        TPackReport report;
        // Saved over the archive the edit was opened on, so the entries that stay are read from
        // the very file that is being replaced.
        ASSERT_TRUE(edit.Save(archive, 2, nullptr, report, error)) << error;
        EXPECT_EQ(report.written, std::vector<std::string>{archive});

        // Names, hashes, order, flags and data as packing makes them.
        EXPECT_TRUE(ReadFile(archive) == ReadFile(fresh)) << "differs from a fresh pack";
        // Equal bytes could still be equally unreadable; extracting both shows that the entries
        // can be loaded and decompressed.
        EXPECT_EQ(Contents(archive), Contents(fresh));
        EXPECT_EQ(Kind(archive), kind);

        // Copied through: every entry that stayed has its stored bytes, a
        // renamed one less its old embedded name.
        const std::map<std::string, Stored> after = StoredBytes(archive);
        std::size_t kept = 0, renamed = 0;
        // Each old entry is looked up under the name it should have now. The steps below follow
        // the same renames as the edit did.
        for (const auto& [path, stored] : before) {
            std::string now = path;
            if (path == renamedFile) now = renamedTo;
            if (path.starts_with("textures\\old\\")) now = "textures\\renamed\\" + path.substr(13);
            const auto it = after.find(now);
            // A removed entry isn't in the new archive. A replaced one is there under its old path
            // but with other bytes, so it has to be named here to be passed over.
            if (it == after.end() || (textures ? path == "textures\\armor\\iron.dds" : path == "meshes\\armor\\iron.nif"))
                continue; // removed or replaced
            EXPECT_EQ(it->second.compressed, stored.compressed) << path;
            // An entry that kept its path keeps its whole block, embedded name included. A renamed
            // one carries its new name in the block, so only the bytes after the name can be
            // equal.
            if (now == path) {
                EXPECT_TRUE(it->second.block == stored.block) << path;
                ++kept;
            } else {
                EXPECT_TRUE(it->second.afterName == stored.afterName) << path;
                ++renamed;
            }
        }
        // The loop above passes over what it can't find, so without these counts it would succeed
        // with nothing compared. Three are renamed: one file, and the two in the renamed folder.
        EXPECT_GE(kept, 1u);
        EXPECT_EQ(renamed, 3u);
        const std::string prefix = "scripts\\s1";
        const std::vector<std::string> wantDone =
            textures ? std::vector<std::string>{"replaced textures\\armor\\iron.dds", "added textures\\new one.dds",
                                                "removed textures\\gone.dds"}
                     : std::vector<std::string>{"replaced meshes\\armor\\iron.nif", "added interface\\new one.txt"};
        // Looked up one by one, as the order of the lines and the other lines in done aren't part
        // of this check.
        for (const std::string& line : wantDone)
            EXPECT_NE(std::find(done.begin(), done.end(), line), done.end()) << line;
        EXPECT_NE(std::find(done.begin(), done.end(), "renamed " + renamedFile + " -> " + renamedTo), done.end());
        // Each case has several trees and two archives; they go before the next case starts.
        fs::remove_all(root);
    }
    EXPECT_EQ(seen, expected);
    // Together with the comparison above, this shows that no two cases gave the same kind of
    // archive: a set drops duplicates, so 18 cases must leave 18 names.
    EXPECT_EQ(seen.size(), cases.size());
}

// A run of 16 MiB or more copied through keeps its place within a page
// (zero bytes before it make up the difference), so that the kernel copies
// whole pages; shorter runs follow on directly, as a fresh pack lays them.
TEST_F(Editing, LongRunsCopiedThroughKeepTheirPlaceInAPage) {
    for (const bool ba2 : {false, true}) {
        SCOPED_TRACE(ba2 ? "BA2" : "BSA");
        const std::string root = dir / (ba2 ? "ba2" : "bsa");
        // first.nif is replaced by a file of another length, so that the data after it has to
        // move. big.bin is 17 MiB, just over the 16 MiB from which the place in the page is kept,
        // and small.nif is far below it.
        PutFile(root + "/src/meshes/a/first.nif", Words(5000, 1));
        PutFile(root + "/src/meshes/z/big.bin", Random(17 << 20, 2)); // stored: it does not shrink
        PutFile(root + "/src/meshes/z/small.nif", Words(3000, 3));
        PutFile(root + "/add/meshes/a/first.nif", Words(7777, 4)); // another size
        const std::string archive = root + (ba2 ? "/a.ba2" : "/a.bsa");
        std::string error;
        ASSERT_TRUE(Pack(root + "/src", archive, ba2 ? TArchiveType::Ba2General : TArchiveType::Bsa,
                         ba2 ? 1 : 105, true, !ba2, error))
            << error;
        // Loads the archive afresh each time, so the offset is the one written in the file. The
        // return type comes from Offset, and the last return has to match it exactly. A missing
        // entry fails the test and gives 0.
        auto offsetOf = [](const std::string& path, const std::string& entry) {
            TBSA bsa;
            EXPECT_EQ(bsa.Load(path), "");
            for (TBSAFolder* folder : bsa.getFolders())
                for (TBSAFile& f : folder->Files)
                    if (f.ArchivePath() == entry) return f.Offset;
            ADD_FAILURE() << entry;
            return std::uint64_t{0};
        };
        const std::uint64_t before = offsetOf(archive, "meshes\\z\\big.bin");
        const std::map<std::string, Stored> stored = StoredBytes(archive);
        TBSA bsa;
        TArchiveEdit edit;
        open(archive, bsa, edit);
        std::vector<std::string> done;
        ASSERT_TRUE(edit.AddTree(root + "/add", done, error)) << error;
        TPackReport report;
        ASSERT_TRUE(edit.Save(archive, 1, nullptr, report, error)) << error;
        const std::uint64_t after = offsetOf(archive, "meshes\\z\\big.bin");
        // The entry must really have moved, or the next check would hold without any padding.
        // Moving from 5000 to 9096 would do, for instance: both lie 904 bytes into a page.
        EXPECT_NE(after, before);
        EXPECT_EQ(after % 4096, before % 4096);
        const std::map<std::string, Stored> now = StoredBytes(archive);
        // at throws when the entry isn't there, so a lost entry fails the test too.
        EXPECT_TRUE(now.at("meshes\\z\\big.bin").block == stored.at("meshes\\z\\big.bin").block);
        EXPECT_TRUE(now.at("meshes\\z\\small.nif").block == stored.at("meshes\\z\\small.nif").block);
        const std::map<std::string, std::string> contents = Contents(archive);
        // Random gives the same bytes for the same size and seed, so the expected contents can be
        // made again here.
        EXPECT_EQ(contents.at("meshes\\z\\big.bin"), Random(17 << 20, 2));
        EXPECT_EQ(contents.at("meshes\\a\\first.nif"), Words(7777, 4));
    }
}

// ---- Changes that cannot be made ---------------------------------------------------------

TEST_F(Editing, AChangeThatCannotBeMadeChangesNothing) {
    put("src/meshes/a.nif", Words(3000, 1));
    put("src/meshes/b.nif", Words(3000, 2));
    put("src/meshes/sub/c.nif", Words(3000, 3));
    put("dev/meshes/CON.nif", "device");
    // The folder half holds one file that could be added and one that can't. The refusal of the
    // second must take the first with it.
    put("half/meshes/good.nif", "good");
    put("half/meshes/bad /x.nif", "folder ending in a space");
    put("loose.nif", "a file");
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("a.bsa"), TArchiveType::Bsa, 105, true, true, error)) << error;
    const std::string original = ReadFile(at("a.bsa"));
    TBSA bsa;
    TArchiveEdit edit;
    open(at("a.bsa"), bsa, edit);
    std::vector<std::string> done;
    // The refusals are tried with one change already made, to show that they neither add to it nor
    // take it back.
    ASSERT_TRUE(edit.Remove("meshes\\sub", done, error)) << error; // one change that stays
    const std::vector<TEditItem> items = edit.Items();

    // One change to be refused, and a part of the message that must say why. The changes work on
    // the same edit and the same done list, so anything a refused one left behind would show in
    // the checks after it.
    struct Refusal {
        const char* what;
        std::function<bool(std::string&)> change;
        const char* says;
    };
    // Some of these depend on the setup. RemoveAll is given a.nif, which is there, and meshes\sub,
    // which was removed above; a.nif must stay. MESHES/B.NIF is the entry meshes\b.nif in other
    // letters. The long name is 7 + 250 + 4 = 261 bytes with its folder, more than the 255 that an
    // embedded name can have, and this archive was packed with embedded names.
    const std::vector<Refusal> refusals = {
        {"a device name", [&](std::string& e) { return edit.AddTree(at("dev"), done, e); }, "name of a device"},
        {"a folder ending in a space", [&](std::string& e) { return edit.AddTree(at("half"), done, e); }, "ends in a space"},
        {"a file name ending in a dot", [&](std::string& e) { return edit.AddFile(at("loose.nif"), "meshes\\x.", done, e); },
         "ends in a dot"},
        {"a forbidden character", [&](std::string& e) { return edit.Rename("meshes\\a.nif", "meshes\\a:b.nif", done, e); },
         "character"},
        {"a removal matching nothing", [&](std::string& e) { return edit.Remove("meshes\\*.dds", done, e); },
         "Nothing in the archive matches"},
        {"one of several removals matching nothing",
         [&](std::string& e) { return edit.RemoveAll({"meshes\\a.nif", "meshes\\sub"}, done, e); }, "meshes\\sub"},
        {"a rename onto an entry", [&](std::string& e) { return edit.Rename("meshes/a.nif", "MESHES/B.NIF", done, e); },
         "the archive holds"},
        {"a rename of nothing", [&](std::string& e) { return edit.Rename("meshes\\z.nif", "meshes\\y.nif", done, e); },
         "No entry or folder"},
        {"a rename out of every folder", [&](std::string& e) { return edit.Rename("meshes\\a.nif", "a.nif", done, e); },
         "in no folder"},
        {"an embedded name too long",
         [&](std::string& e) { return edit.Rename("meshes\\a.nif", "meshes\\" + std::string(250, 'n') + ".nif", done, e); },
         "embedded names hold at most 255 bytes"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        std::string message;
        // done is counted before each try, as a refused change must not leave a line about
        // something that didn't happen.
        const std::size_t lines = done.size();
        EXPECT_FALSE(r.change(message));
        EXPECT_NE(message.find(r.says), std::string::npos) << message;
        EXPECT_EQ(edit.Changes(), 1u);
        EXPECT_EQ(done.size(), lines);
        // ASSERT, since the loop below uses the same index in both lists.
        ASSERT_EQ(edit.Items().size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(edit.Items()[i].path, items[i].path);
            EXPECT_EQ(edit.Items()[i].removed, items[i].removed);
        }
    }
    // No Save is called in this test, so the file must be as it was packed.
    EXPECT_TRUE(ReadFile(at("a.bsa")) == original);
}

TEST_F(Editing, ATexturesArchiveTakesOnlyTextures) {
    put("src/textures/a.dds", MakeDxt1(16, 1));
    put("add/textures/b.dds", MakeDxt1(16, 2));
    put("add/textures/c.txt", "not a texture");
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("t.ba2"), TArchiveType::Ba2Textures, 1, true, false, error)) << error;
    TBSA bsa;
    TArchiveEdit edit;
    open(at("t.ba2"), bsa, edit);
    std::vector<std::string> done;
    EXPECT_FALSE(edit.AddTree(at("add"), done, error)); // b.dds is placed before c.txt is refused
    EXPECT_NE(error.find("only .dds files"), std::string::npos) << error;
    EXPECT_FALSE(edit.Rename("textures\\a.dds", "textures\\a.txt", done, error));
    // Neither refused change may count as one to be saved, and b.dds must be gone from the items
    // although it had been placed.
    EXPECT_FALSE(edit.Pending());
    EXPECT_EQ(edit.Items().size(), 1u);
    EXPECT_EQ(edit.Find("textures\\b.dds"), -1);
}

// ---- Undo, stopping, an archive changed meanwhile --------------------------------------

TEST_F(Editing, UndoTakesBackEachChangeInTurn) {
    put("src/meshes/a.nif", Words(3000, 1));
    put("src/meshes/b.nif", Words(3000, 2));
    put("src/meshes/sub/c.nif", Words(3000, 3));
    put("new.nif", Words(500, 4));
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("a.ba2"), TArchiveType::Ba2General, 1, true, false, error)) << error;
    const std::string original = ReadFile(at("a.ba2"));
    TBSA bsa;
    TArchiveEdit edit;
    open(at("a.ba2"), bsa, edit);
    std::vector<std::string> done;
    // Gives "-" when no entry has that path, an empty text for an entry as it was in the archive,
    // and otherwise the name of its state. A removed entry isn't found, so it gives "-" as well.
    auto state = [&](const std::string& path) {
        const std::int64_t i = edit.Find(path);
        return i < 0 ? std::string("-") : std::string(EditStateName(edit.Items()[static_cast<std::size_t>(i)].state));
    };
    // The same file on disk is added twice: onto an entry that exists, which replaces it, and
    // under a new path.
    ASSERT_TRUE(edit.AddFile(at("new.nif"), "meshes/a.nif", done, error)) << error;
    ASSERT_TRUE(edit.AddFile(at("new.nif"), "meshes/n.nif", done, error)) << error;
    ASSERT_TRUE(edit.Rename("meshes\\sub", "meshes\\moved", done, error)) << error;
    ASSERT_TRUE(edit.Remove("meshes\\b.nif", done, error)) << error;
    // Lines come in the order of the changes, and renaming a folder gives a line for the entry
    // moved, not one for the folder.
    EXPECT_EQ(done, (std::vector<std::string>{"replaced meshes\\a.nif", "added meshes\\n.nif",
                                              "renamed meshes\\sub\\c.nif -> meshes\\moved\\c.nif",
                                              "removed meshes\\b.nif"}));
    // Each successful call counts as one change, and Undo takes back one call at a time.
    EXPECT_EQ(edit.Changes(), 4u);
    EXPECT_EQ(state("meshes\\a.nif"), "replaced");
    EXPECT_EQ(state("meshes\\n.nif"), "added");
    EXPECT_EQ(state("meshes\\moved\\c.nif"), "renamed");
    EXPECT_EQ(state("meshes\\b.nif"), "-");

    // Undo goes backwards: first the removal, then the rename, the added file and last the
    // replacement. After four there is nothing left to take back, and a fifth returns false.
    ASSERT_TRUE(edit.Undo());
    EXPECT_EQ(state("meshes\\b.nif"), "");
    ASSERT_TRUE(edit.Undo());
    EXPECT_EQ(state("meshes\\moved\\c.nif"), "-");
    EXPECT_EQ(state("meshes\\sub\\c.nif"), "");
    ASSERT_TRUE(edit.Undo());
    EXPECT_EQ(state("meshes\\n.nif"), "-");
    ASSERT_TRUE(edit.Undo());
    EXPECT_EQ(state("meshes\\a.nif"), "");
    EXPECT_FALSE(edit.Undo());
    EXPECT_FALSE(edit.Pending());
    // Renaming back is no rename.
    ASSERT_TRUE(edit.Rename("meshes\\a.nif", "meshes\\x.nif", done, error)) << error;
    // The state follows from where the entry is now compared with where it lay in the archive, not
    // from how many renames it went through.
    ASSERT_TRUE(edit.Rename("meshes\\x.nif", "meshes\\a.nif", done, error)) << error;
    EXPECT_EQ(state("meshes\\a.nif"), "");

    // Nothing changed in the end: the same bytes again.
    TPackReport report;
    // Saved under another name, so the original stays there to be compared with.
    ASSERT_TRUE(edit.Save(at("again.ba2"), 1, nullptr, report, error)) << error;
    EXPECT_TRUE(ReadFile(at("again.ba2")) == original);
}

TEST_F(Editing, AStoppedSaveLeavesTheArchiveAsItWas) {
    // Several MiB, so that the save reports progress more than once and can be stopped on the way.
    put("src/meshes/a.nif", Words(3 << 20, 1));
    put("src/meshes/b.nif", Words(20 << 20, 2));
    put("add/meshes/c.nif", Words(1 << 20, 3));
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("a.bsa"), TArchiveType::Bsa, 104, true, false, error)) << error;
    const std::string original = ReadFile(at("a.bsa"));
    TBSA bsa;
    TArchiveEdit edit;
    open(at("a.bsa"), bsa, edit);
    std::vector<std::string> done;
    ASSERT_TRUE(edit.AddTree(at("add"), done, error)) << error;
    int calls = 0;
    TPackReport report;
    // The callback returns true to go on. It does so on the first call, where calls becomes 1, and
    // returns false from the second on, so the save has begun when it is told to stop.
    EXPECT_FALSE(edit.Save(at("a.bsa"), 2, [&](std::uint64_t, std::uint64_t) { return ++calls < 2; }, report, error));
    // stopped tells a save ended by the callback from one that failed; both return false.
    EXPECT_TRUE(report.stopped);
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    EXPECT_TRUE(ReadFile(at("a.bsa")) == original);
    std::set<std::string> names;
    // The listing shows that no partly written file stays beside the archive.
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.bsa", "add", "src"}));
}

TEST_F(Editing, AnArchiveChangedSinceItWasOpenedIsNotWrittenOver) {
    put("src/meshes/a.nif", Words(3000, 1));
    put("add/meshes/b.nif", Words(3000, 2));
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("a.bsa"), TArchiveType::Bsa, 105, true, false, error)) << error;
    TBSA bsa;
    TArchiveEdit edit;
    open(at("a.bsa"), bsa, edit);
    std::vector<std::string> done;
    ASSERT_TRUE(edit.AddTree(at("add"), done, error)) << error;
    // The stream is a temporary, closed at the end of this statement, so the added bytes are in
    // the file before Save looks at it.
    std::ofstream(at("a.bsa"), std::ios::binary | std::ios::app) << "more";
    const std::string changed = ReadFile(at("a.bsa"));
    TPackReport report;
    EXPECT_FALSE(edit.Save(at("a.bsa"), 1, nullptr, report, error));
    EXPECT_NE(error.find("changed"), std::string::npos) << error;
    // Compared with the changed file, not the one first packed: what was added after opening must
    // survive.
    EXPECT_TRUE(ReadFile(at("a.bsa")) == changed);
}

// A damaged archive whose last entry lies past its end: the copy stops there
// with a message, and nothing is written.
TEST_F(Editing, AnEntryPastTheEndOfTheArchiveIsToldNotCopied) {
    put("src/meshes/a.nif", Words(3000, 1));
    put("src/meshes/z.bin", Random(200000, 2));
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("a.bsa"), TArchiveType::Bsa, 105, true, false, error)) << error;
    // z.bin is random and doesn't shrink, so the last 1000 bytes cut off are part of its data. The
    // directory stays whole, which is why the archive still loads and can be opened for changes.
    fs::resize_file(at("a.bsa"), fs::file_size(at("a.bsa")) - 1000);
    const std::string damaged = ReadFile(at("a.bsa"));
    TBSA bsa;
    TArchiveEdit edit;
    open(at("a.bsa"), bsa, edit);
    std::vector<std::string> done;
    // A rename needs no new data, so the save has only entries to copy from the damaged archive
    // and comes upon the missing end while doing it.
    ASSERT_TRUE(edit.Rename("meshes\\a.nif", "meshes\\b.nif", done, error)) << error;
    TPackReport report;
    EXPECT_FALSE(edit.Save(at("a.bsa"), 1, nullptr, report, error));
    EXPECT_NE(error.find("ends before its entries do"), std::string::npos) << error;
    EXPECT_TRUE(ReadFile(at("a.bsa")) == damaged);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.bsa", "src"}));
}

// Saved by a link to it, the archive is replaced where it lies and the
// link stays a link.
TEST_F(Editing, AnArchiveOpenedByALinkIsReplacedWhereItLies) {
    put("src/meshes/a.nif", Words(3000, 1));
    put("add/meshes/b.nif", Words(3000, 2));
    std::string error;
    fs::create_directories(at("real"));
    ASSERT_TRUE(Pack(at("src"), at("real/a.bsa"), TArchiveType::Bsa, 104, true, false, error)) << error;
    fs::create_symlink(at("real/a.bsa"), at("link.bsa"));
    TBSA bsa;
    TArchiveEdit edit;
    // Opened and saved by the path of the link; the real archive lies in another folder.
    open(at("link.bsa"), bsa, edit);
    std::vector<std::string> done;
    ASSERT_TRUE(edit.AddTree(at("add"), done, error)) << error;
    TPackReport report;
    ASSERT_TRUE(edit.Save(at("link.bsa"), 1, nullptr, report, error)) << error;
    // is_symlink looks at the link itself. Had the new archive been moved onto this path, an
    // ordinary file would be here and the real archive would still hold one entry instead of two.
    EXPECT_TRUE(fs::is_symlink(at("link.bsa")));
    EXPECT_EQ(Contents(at("real/a.bsa")).size(), 2u);
}

TEST_F(Editing, ArchivesWithoutNamesAreNotOpenedForChanges) {
    // A BA2 without its name table: its entries are known by hashes alone.
    put("src/meshes/a.nif", Words(3000, 1));
    std::string error;
    ASSERT_TRUE(Pack(at("src"), at("a.ba2"), TArchiveType::Ba2General, 1, true, false, error)) << error;
    std::string bytes = ReadFile(at("a.ba2"));
    // The offset is a 64-bit value at byte 16 of the header, so all eight bytes are cleared. Zero
    // there means that the archive has no name table.
    for (int i = 0; i < 8; ++i) bytes[16 + i] = 0; // name table offset
    PutFile(at("b.ba2"), bytes);
    TBSA bsa;
    // Loading such an archive has to work; it is the edit's Open that turns it down.
    ASSERT_EQ(bsa.Load(at("b.ba2")), "");
    TArchiveEdit edit;
    EXPECT_FALSE(edit.Open(bsa, error));
    EXPECT_NE(error.find("cannot be changed"), std::string::npos) << error;
}

} // namespace
