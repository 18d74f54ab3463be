// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two archives: each status found where it belongs, paths matched
// without regard to case, hashes kept in the cache so that a second
// comparison reads nothing; pelkran-cli diff's lines and exit statuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <sys/wait.h>

#include "ArchiveDiff.h"
#include "Ba2Writer.h"
#include "Bsa.h"
#include "BsaWriter.h"
#include "ContentHash.h"
#include "FileText.h"
#include "TempDir.h"

namespace {

// A holds removed, changed (same size), changed (other size) and same; B
// the same paths but removed, with added. Letter case differs between them.
void WritePair(const TempDir& dir) {
    // Same.nif has 3000 equal bytes on both sides. edited.nif is "abcdef" here and "abcdeF" in the
    // other archive, six bytes each, so only their hashes tell them apart, while resized.nif goes
    // from 5 bytes to 11 and is settled by size.
    testbsa::WriteArchive(dir / "a.bsa",
                          {{"Meshes",
                            {{"Same.nif", std::string(3000, 's')},
                             {"resized.nif", "short"},
                             {"edited.nif", "abcdef"},
                             {"gone.nif", "g"}}},
                           {"textures", {{"empty.dds", ""}}}},
                          {.archiveFlags = 0x7});
    // These folder and file names differ in letter case from the first archive's, so a match that
    // minds case would report pairs as removed plus added. empty.dds has no chunk at all here and
    // must still equal the zero-length entry there.
    testba2::WriteArchive(dir / "b.ba2",
                          {{"meshes\\same.nif", {testba2::Chunk(std::string(3000, 's'))}},
                           {"meshes\\RESIZED.nif", {testba2::Chunk("much longer")}},
                           {"meshes\\edited.nif", {testba2::Chunk("abcdeF")}},
                           {"meshes\\new.nif", {testba2::Chunk("n")}},
                           {"textures\\empty.dds", {}}});
}

TEST(ArchiveDiff, EachStatusAndTheCache) {
    TempDir dir;
    WritePair(dir);
    TBSA a, b;
    ASSERT_EQ(a.Load(dir / "a.bsa"), "");
    ASSERT_EQ(b.Load(dir / "b.ba2"), "");
    THashCache cache(dir / "hashes.sqlite");
    // The entries come sorted without regard to case, both archives merged into one run. A path
    // held by both is spelled as the left archive spells it, hence Meshes with a capital; new.nif
    // exists only on the right and keeps that spelling.
    const std::vector<std::pair<std::string, TDiffStatus>> want = {
        {"Meshes\\edited.nif", TDiffStatus::Changed}, {"Meshes\\gone.nif", TDiffStatus::Removed},
        {"meshes\\new.nif", TDiffStatus::Added},      {"Meshes\\resized.nif", TDiffStatus::Changed},
        {"Meshes\\Same.nif", TDiffStatus::Same},      {"textures\\empty.dds", TDiffStatus::Same},
    };
    std::map<TDiffStatus, int> seen;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The last argument, 0, lowers the size from which hashes are cached, so that the six-byte
        // edited.nif is kept too. With the default, small contents are hashed again and the second
        // run could not report 0 hashed.
        const TArchiveDiff d = DiffArchives(a, b, &cache, nullptr, nullptr, 2, 0);
        std::vector<std::pair<std::string, TDiffStatus>> got;
        for (const TDiffEntry& e : d.Entries) {
            got.push_back({e.Path, e.Status});
            EXPECT_EQ(e.Error, "") << e.Path;
            // Left and Right point at the versions compared: an added path has no left one and a
            // removed path no right one, so code using an entry must look at Status before
            // following either pointer.
            EXPECT_EQ(e.Left != nullptr, e.Status != TDiffStatus::Added) << e.Path;
            EXPECT_EQ(e.Right != nullptr, e.Status != TDiffStatus::Removed) << e.Path;
            ++seen[e.Status];
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(d.Differ());
        // Only same-size pairs are hashed: edited and Same, on both sides;
        // the second time, from the cache.
        EXPECT_EQ(d.Hashed, run == 0 ? 4u : 0u);
        // The two zero-length versions of empty.dds also agree in size, yet they add nothing to
        // either count: that pair is taken as the same without a hash.
        EXPECT_EQ(d.FromCache, run == 0 ? 0u : 4u);
        EXPECT_TRUE(d.Notes.empty());
    }
    for (TDiffStatus s :
         {TDiffStatus::Added, TDiffStatus::Removed, TDiffStatus::Changed, TDiffStatus::Same})
        EXPECT_GT(seen[s], 0) << DiffStatusName(s);

    // An archive against itself holds the same.
    const TArchiveDiff self = DiffArchives(a, a, nullptr);
    EXPECT_FALSE(self.Differ());
    // The five are the four meshes and the one texture of the first archive.
    EXPECT_EQ(self.Count(TDiffStatus::Same), 5u);
}

// Small contents are quicker hashed than looked up: only large ones go
// into the cache.
TEST(ArchiveDiff, OnlyLargeContentsAreCached) {
    TempDir dir;
    // The content is exactly kDiffCachedFrom bytes long, which pins the bound as inclusive.
    const std::string large(kDiffCachedFrom, 'L');
    for (const char* name : {"a.bsa", "b.bsa"})
        testbsa::WriteArchive(dir / name, {{"m", {{"large.nif", large}, {"small.nif", "s"}}}},
                              {.archiveFlags = 0x7});
    TBSA a, b;
    ASSERT_EQ(a.Load(dir / "a.bsa"), "");
    ASSERT_EQ(b.Load(dir / "b.bsa"), "");
    THashCache cache(dir / "hashes.sqlite");
    for (int run = 0; run < 2; ++run) {
        const TArchiveDiff d = DiffArchives(a, b, &cache);
        EXPECT_FALSE(d.Differ());
        // The first run hashes large.nif and small.nif on both sides, 4 in all. The second takes
        // the two large ones from the cache and hashes the two one-byte ones again, giving 2 and
        // 2.
        EXPECT_EQ(d.Hashed, run == 0 ? 4u : 2u) << run;
        EXPECT_EQ(d.FromCache, run == 0 ? 0u : 2u) << run;
    }
}

TEST(ArchiveDiff, ADamagedVersionIsNamed) {
    TempDir dir;
    testbsa::WriteArchive(dir / "a.bsa", {{"m", {{"x.nif", std::string(500, 'x')}}}},
                          {.archiveFlags = 0x7});
    // The entry claims 500 bytes, as many as its counterpart really has, but stores 30 bytes that
    // are no compressed stream. Equal sizes are what make the comparison read the content and so
    // meet the damage.
    testbsa::WriteArchive(
        dir / "b.bsa",
        {{"m", {{"x.nif", std::string(500, 'x'), true, std::string(30, '\x01'), 500u}}}},
        {.archiveFlags = 0x7});
    TBSA a, b;
    ASSERT_EQ(a.Load(dir / "a.bsa"), "");
    ASSERT_EQ(b.Load(dir / "b.bsa"), "");
    const TArchiveDiff d = DiffArchives(a, b, nullptr);
    ASSERT_EQ(d.Entries.size(), 1u);
    // A version that cannot be read counts as changed and carries its error text, so damage cannot
    // pass for equality.
    EXPECT_EQ(d.Entries[0].Status, TDiffStatus::Changed);
    EXPECT_NE(d.Entries[0].Error, "");
    EXPECT_EQ(d.Errors(), 1u);
}

TEST(ArchiveDiff, Stops) {
    TempDir dir;
    std::vector<testbsa::File> files;
    for (int i = 0; i < 500; ++i)
        files.push_back({"f" + std::to_string(i), std::string(100, 'a')});
    testbsa::WriteArchive(dir / "a.bsa", {{"m", files}});
    TBSA a, b;
    ASSERT_EQ(a.Load(dir / "a.bsa"), "");
    // Both sides load one archive, so all 500 pairs agree in size and would need hashing if the
    // run were not stopped.
    ASSERT_EQ(b.Load(dir / "a.bsa"), "");
    // The flag is set before the call, so the run has to look at it before the first hash; that is
    // why Hashed must be 0.
    std::atomic<bool> stop{true};
    const TArchiveDiff d = DiffArchives(a, b, nullptr, nullptr, &stop, 2);
    EXPECT_TRUE(d.Stopped);
    EXPECT_EQ(d.Hashed, 0u);
}

struct CliRun {
    int status;
    std::string out, err;
};

// Runs the tool through the shell and gathers its output from two files that each call overwrites.
// The cache folder lies in the test's own directory, so runs with one dir share hashes. Arguments
// are not quoted, so a path with a space would fall apart.
CliRun Cli(const TempDir& dir, const std::string& args) {
    const std::string cmd = "XDG_CACHE_HOME=" + (dir / "cache") + " " + PELKRAN_CLI + " " + args +
                            " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
    const int rc = std::system(cmd.c_str());
    // A process ended by a signal has no exit status; -1 stands for it and equals none of the
    // statuses expected below.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"),
            ReadFile(dir / "stderr")};
}

TEST(DiffCli, LinesAndExitStatuses) {
    TempDir dir;
    WritePair(dir);
    const std::string all = "changed\tMeshes\\edited.nif\n"
                            "removed\tMeshes\\gone.nif\n"
                            "added\tmeshes\\new.nif\n"
                            "changed\tMeshes\\resized.nif\n"
                            "same\tMeshes\\Same.nif\n"
                            "same\ttextures\\empty.dds\n";
    for (int run = 0; run < 2; ++run) { // the second from the cache
        CliRun r = Cli(dir, "diff " + (dir / "a.bsa") + " " + (dir / "b.ba2"));
        // The exit status is 1 when the archives differ, 0 when they hold the same and 2 when the
        // comparison could not be made, as the calls below show.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, all);
        EXPECT_EQ(r.err, "");
    }
    CliRun r = Cli(dir, "diff --changes " + (dir / "a.bsa") + " " + (dir / "b.ba2"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "changed\tMeshes\\edited.nif\nremoved\tMeshes\\gone.nif\nadded\tmeshes\\new.nif\n"
              "changed\tMeshes\\resized.nif\n");
    r = Cli(dir, "diff " + (dir / "a.bsa") + " " + (dir / "a.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    r = Cli(dir, "diff --changes " + (dir / "a.bsa") + " " + (dir / "a.bsa"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    testbsa::WriteFile(dir / "junk.bsa", {'n', 'o', 'p', 'e'});
    r = Cli(dir, "diff " + (dir / "a.bsa") + " " + (dir / "junk.bsa"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("junk.bsa"), std::string::npos);
    // One archive alone is a usage error and shares status 2 with an archive that cannot be read.
    EXPECT_EQ(Cli(dir, "diff " + (dir / "a.bsa")).status, 2);
    r = Cli(dir, "diff --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("pelkran-cli diff"), std::string::npos);
}

} // namespace
