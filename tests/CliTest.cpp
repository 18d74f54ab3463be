/*
 * Runs the command-line program as a separate process on small archives built in a temporary
 * folder, and checks its exit status, its output and the files it writes. SetUp writes a.bsa
 * afresh for every test; tests needing another layout or broken contents write their own archive
 * beside it. Each run goes through Cli::cli, which collects both output streams. Across the tests,
 * status 0 means success, 1 that some files failed, and 2 that the request itself could not be
 * carried out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testbsa::File;

namespace {


// status is -1 when the program did not exit normally, for instance when a signal ended it.
struct CliRun {
    int status;
    std::string out, err;
};

class Cli : public ::testing::Test {
  protected:
    // The shell splits args, so paths in it go through q(). Every run overwrites the same two
    // capture files; they are read back before returning, so earlier results stay valid.
    CliRun cli(const std::string& args) {
        std::string cmd = std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
        int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
    }
    // Keeps the shell from splitting the path or expanding anything in it; s itself must hold no
    // single quote.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    void SetUp() override {
        // The two armor folders differ in case on purpose, for the folder matching test. iron.dds
        // is marked false to be stored as it is, while steel.dds, a long run of one letter, gets
        // compressed.
        testbsa::WriteArchive(dir / "a.bsa",
                              {{"Textures\\Armor", {{"iron.dds", "iron", false}, {"steel.dds", std::string(1000, 's')}}},
                               {"textures\\armor\\sub", {{"x.txt", "xx"}}},
                               {"meshes", {{"m.nif", "mesh"}}}},
                              {.archiveFlags = 0x107});
    }
    TempDir dir;
};

TEST_F(Cli, ListsEveryFile) {
    CliRun r = cli("list " + q(dir / "a.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string path = "Textures\\Armor\\iron.dds";
    // Columns are path, unpacked size, size in the archive and method. The archive size also
    // counts the path kept in front of the data and one byte more: 1 + 23 + 4 = 28 for iron.dds.
    std::string want = "Textures\\Armor\\iron.dds\t4\t" + std::to_string(1 + path.size() + 4) + "\tstored\n";
    EXPECT_EQ(r.out.substr(0, want.size()), want);
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
    // The listing keeps the archive's own order and spelling; nothing is sorted or changed in
    // case.
    EXPECT_EQ(names, (std::vector<std::string>{"Textures\\Armor\\iron.dds", "Textures\\Armor\\steel.dds",
                                               "textures\\armor\\sub\\x.txt", "meshes\\m.nif"}));
    EXPECT_NE(r.out.find("steel.dds\t1000\t"), std::string::npos);
    EXPECT_NE(r.out.find("\tcompressed\n"), std::string::npos);
}

TEST_F(Cli, ExtractsAllOrNamedFolders) {
    CliRun r = cli("extract " + q(dir / "a.bsa") + " " + q(dir / "all"));
    EXPECT_EQ(r.status, 0) << r.err;
    // Backslashes in archive paths become real folders, and the folders keep their case.
    EXPECT_EQ(ReadFile(dir / "all/Textures/Armor/steel.dds"), std::string(1000, 's'));
    EXPECT_EQ(ReadFile(dir / "all/meshes/m.nif"), "mesh");

    // A folder argument takes the folders below it along, in any case and
    // with either separator.
    r = cli("extract " + q(dir / "a.bsa") + " " + q(dir / "some/") + " textures/ARMOR/");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "some/Textures/Armor/iron.dds"));
    EXPECT_TRUE(fs::exists(dir / "some/textures/armor/sub/x.txt"));
    // Only the named folder's tree is written, so meshes must not even be created empty.
    EXPECT_FALSE(fs::exists(dir / "some/meshes"));
}

TEST_F(Cli, ExitStatuses) {
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Serves two cases: a file that is no archive, and a destination that cannot be a folder. The
    // temporary stream closes at the end of this statement, so the byte is on disk before the
    // program runs.
    std::ofstream(dir / "afile") << "x";
    std::vector<Case> cases = {
        {"--help", 0, ""},
        {"", 2, "Usage:"},
        {"list", 2, "wrong arguments"},
        {"frobnicate " + q(dir / "a.bsa"), 2, "wrong arguments"},
        {"list " + q(dir / "missing.bsa"), 2, "not exists"},
        {"list " + q(dir / "afile"), 2, "is not a BSA or BA2 archive"},
        {"extract " + q(dir / "a.bsa") + " " + q(dir / "out") + " nosuch", 2, "no folder \"nosuch\""},
        {"extract " + q(dir / "a.bsa") + " " + q(dir / "afile"), 2, "cannot use"},
        {"extract --jobs 0 " + q(dir / "a.bsa") + " " + q(dir / "out"), 2, "--jobs takes a number"},
        {"extract --jobs x " + q(dir / "a.bsa") + " " + q(dir / "out"), 2, "--jobs takes a number"},
        {"extract --jobs 2 " + q(dir / "a.bsa"), 2, "wrong arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        // An empty err matches any output, so the --help case checks only the status here; its
        // text is looked for on stdout after the loop.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_NE(cli("--help").out.find("pelkran-cli extract [--jobs N] ARCHIVE DEST"), std::string::npos);
}

// The other layouts list and extract exactly like the common one.
TEST_F(Cli, Version105AndTheOlderLayout) {
    testbsa::WriteArchive(dir / "v105.bsa",
                          {{"meshes\\x", {File("a.nif", std::string(5000, 'a')), File("b.nif", "bee", false)}}},
                          {.version = 105, .archiveFlags = 0x107});
    testbsa::WriteFile(dir / "old.bsa", testbsa::BuildMagic100({{"meshes\\x\\a.nif", "old a"}, {"top.txt", "top"}}));
    CliRun r = cli("list " + q(dir / "v105.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string embedded = "meshes\\x\\a.nif";
    // The path takes 14 characters, so the archive size is 1 + 14 + 4 = 19 bytes more than the LZ4
    // data alone.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "meshes\\x\\a.nif\t5000\t" + std::to_string(1 + embedded.size() + 4 + testbsa::Lz4(std::string(5000, 'a')).size()) +
                  "\tcompressed\n");
    r = cli("extract " + q(dir / "v105.bsa") + " " + q(dir / "out105"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out105/meshes/x/a.nif"), std::string(5000, 'a'));
    EXPECT_EQ(ReadFile(dir / "out105/meshes/x/b.nif"), "bee");

    r = cli("list " + q(dir / "old.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    // This layout adds nothing to the sizes, so both columns agree. A file without a folder is
    // listed with a leading backslash, yet extracts straight into the destination.
    EXPECT_EQ(r.out, "meshes\\x\\a.nif\t5\t5\tstored\n\\top.txt\t3\t3\tstored\n");
    r = cli("extract " + q(dir / "old.bsa") + " " + q(dir / "outold"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "outold/meshes/x/a.nif"), "old a");
    EXPECT_EQ(ReadFile(dir / "outold/top.txt"), "top");
}

TEST_F(Cli, FailedFilesAreNamedAndTheRestExtracted) {
    // Two of the four files must fail: broken, whose data cannot be unpacked, and "..", whose path
    // would lead out of its folder. The file in g comes after both, to show that the run goes on.
    testbsa::WriteArchive(dir / "bad.bsa",
                          {{"f", {{"good", "fine"}, {"broken", "", {}, std::string("\x78\x9cxx"), 4u}, {"..", "x"}}},
                           {"g", {{"after", "still here"}}}},
                          {.archiveFlags = 0x7});
    CliRun r = cli("extract --jobs 3 " + q(dir / "bad.bsa") + " " + q(dir / "out"));
    EXPECT_EQ(r.status, 1);
    // Each message is searched for on its own, so the order in which three jobs report does not
    // matter.
    EXPECT_NE(r.err.find("f\\broken: buffer error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unsafe path \"f\\..\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 4 files failed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/f/good"), "fine");
    EXPECT_EQ(ReadFile(dir / "out/g/after"), "still here");
    // A failed file must leave nothing behind, not even an empty or partial one.
    EXPECT_FALSE(fs::exists(dir / "out/f/broken"));
}

} // namespace
