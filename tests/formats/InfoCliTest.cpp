// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli info: an archive's properties, an entry's, and the exit
// statuses of what goes wrong.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"

namespace {

// Runs the command-line program through the shell and compares its exit status, standard output
// and standard error with what a small archive should give. SetUp writes that archive into the
// fixture's temporary directory before each test, and cli() redirects both streams into files
// beside it, then reads them back into a CliRun. A later run overwrites those files, but a CliRun
// keeps its own copies of the text.
struct CliRun {
    int status;
    std::string out, err;
};

class InfoCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // Bit 0x4 in 0x7 compresses entries by default and the false on x.wav opts it out, so just
        // one of the two files counts as compressed.
        testbsa::WriteArchive(dir / "a.bsa",
                              {{"Meshes\\Armor", {{"iron.nif", std::string(900, 'i')}}},
                               {"sound", {{"x.wav", "wave", false}}}},
                              {.version = 104, .archiveFlags = 0x7, .fileFlags = 0x9});
    }
    CliRun cli(const std::string& args) {
        const std::string cmd = std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "out") +
                                " 2>" + (dir / "err");
        const int rc = std::system(cmd.c_str());
        // A shell that did not exit normally gives -1, which matches no status expected here.
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
    }
    // Single quotes keep a path with spaces one shell argument.
    std::string archive() { return "'" + (dir / "a.bsa") + "'"; }
    TempDir dir;
};

TEST_F(InfoCli, Archive) {
    const CliRun r = cli("info " + archive());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // rfind with position 0 can match only at the start, so this is a prefix test and more lines
    // may follow.
    EXPECT_EQ(r.out.rfind("Format\tBSA\nVersion\t104\nGames\tFallout 3, Fallout: New Vegas, Skyrim\n"
                          "Archive flags\t0x00000007: folder names, file names, compressed by "
                          "default\nContent types\t0x00000009: meshes, sounds\n"
                          "Compression\tzlib\nFolders\t2\nFiles\t2\nCompressed files\t1\n",
                          0),
              0u)
        << r.out;
    // 900 bytes of iron.nif plus the 4 of "wave".
    EXPECT_NE(r.out.find("Uncompressed data\t904 bytes\n"), std::string::npos) << r.out;
}

TEST_F(InfoCli, EntryInAnyCaseWithEitherSeparator) {
    const CliRun r = cli("info " + archive() + " meshes/ARMOR/Iron.nif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Path\tMeshes\\Armor\\iron.nif\nSize\t900 bytes\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Compressed\tyes, zlib\n"), std::string::npos);
    EXPECT_NE(r.out.find("File name hash\t0x0000000000002000\n"), std::string::npos);
    EXPECT_NE(r.out.find("Folder name hash\t0x0000000000001000\n"), std::string::npos);
}

TEST_F(InfoCli, ExitStatuses) {
    // The shell halves a doubled backslash outside quotes, so the first case's entry arrives with
    // a single one, as its message shows.
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"info " + archive() + " sound\\\\nothing.wav", 2,
         "pelkran-cli: no entry \"sound\\nothing.wav\" in \"" + (dir / "a.bsa") + "\"\n"},
        {"info '" + (dir / "none.bsa") + "'", 2,
         "pelkran-cli: File \"" + (dir / "none.bsa") + "\" not exists\n"},
        {"info", 2, "pelkran-cli: info needs ARCHIVE and at most one ENTRY\nUsage:\n"},
        {"info " + archive() + " a b", 2,
         "pelkran-cli: info needs ARCHIVE and at most one ENTRY\nUsage:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err); // wrong arguments add the usage
        EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(cli("--help").out.find("pelkran-cli info ARCHIVE [ENTRY]"), std::string::npos);
}

} // namespace
