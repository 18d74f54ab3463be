// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli edit: what it prints, what it writes, its exit statuses; a
// change that cannot be made leaves the archive byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>

#include "Bsa.h"
#include "FileText.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs the edit command through the shell and checks its exit status, its two output streams and
// the archive it leaves. Before each test the fixture lays out small source trees and packs one of
// them into a.bsa, so every test starts from the same four entries. cli() sends the streams to
// files in the temporary directory, which the next run overwrites, and returns copies of them.
// Archives are then either loaded again and extracted, or compared byte for byte with a copy read
// earlier.
struct CliRun {
    int status;
    std::string out, err;
};

class EditCli : public ::testing::Test {
  protected:
    // The arguments are pasted into a shell command line, so paths and patterns in them need q()
    // or quotes of their own. A child that did not exit normally gives -1, a status no test
    // expects.
    CliRun cli(const std::string& args) {
        const std::string cmd = std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") + " 2>" +
                                (dir / "stderr");
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
    }
    static std::string q(const std::string& s) { return "'" + s + "'"; }
    void put(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << content;
    }
    // meshes/a.nif is in both src and add with different letters and lengths, so its content tells
    // whether it was replaced. If packing fails, the ASSERT keeps the test body from running
    // without its archive.
    void SetUp() override {
        put("src/meshes/a.nif", std::string(5000, 'a'));
        put("src/meshes/b.nif", std::string(4000, 'b'));
        put("src/scripts/x.pex", std::string(300, 'x'));
        put("src/scripts/y.pex", std::string(200, 'y'));
        put("add/meshes/a.nif", std::string(6000, 'A'));
        put("add/meshes/new.nif", std::string(700, 'n'));
        put("bad/meshes/aux.nif", "a device name");
        const CliRun r = cli("pack " + q(dir / "src") + " " + q(dir / "a.bsa") + " --embed-names");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Keyed by archive path, so comparisons do not depend on the order of folders in the archive.
    // Load returns an empty string on success.
    std::map<std::string, std::string> contents(const std::string& path) {
        TBSA bsa;
        EXPECT_EQ(bsa.Load(path), "");
        std::map<std::string, std::string> out;
        for (TBSAFolder* folder : bsa.getFolders())
            for (TBSAFile& f : folder->Files) out[f.ArchivePath()] = Text(f.Extract().Data);
        return out;
    }
    TempDir dir;
};

TEST_F(EditCli, PrintsEachChangeAndReplacesTheArchive) {
    const std::string a = dir / "a.bsa";
    // The pattern differs from the stored scripts\x.pex in case and slash and must still match;
    // its quotes keep the shell from expanding the star.
    const CliRun r = cli("edit " + q(a) + " --add " + q(dir / "add") + " --remove 'SCRIPTS/*.pex'" +
                         " --rename meshes/b.nif=meshes/sub/b2.nif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "replaced meshes\\a.nif\n"
                     "added meshes\\new.nif\n"
                     "removed scripts\\x.pex\n"
                     "removed scripts\\y.pex\n"
                     "renamed meshes\\b.nif -> meshes\\sub\\b2.nif\n"
                     "wrote " + a + "\t" + std::to_string(fs::file_size(a)) + "\n");
    EXPECT_EQ(contents(a), (std::map<std::string, std::string>{{"meshes\\a.nif", std::string(6000, 'A')},
                                                               {"meshes\\new.nif", std::string(700, 'n')},
                                                               {"meshes\\sub\\b2.nif", std::string(4000, 'b')}}));
}

TEST_F(EditCli, OutputLeavesTheArchiveAndFolderRemovalTakesAllBelow) {
    const std::string a = dir / "a.bsa", out = dir / "out.bsa";
    const std::string original = ReadFile(a);
    const CliRun r = cli("edit " + q(a) + " --remove scripts --output " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed scripts\\x.pex\nremoved scripts\\y.pex\nwrote " + out + "\t" +
                         std::to_string(fs::file_size(out)) + "\n");
    // Compared inside EXPECT_TRUE so that a failure does not print the archive's bytes.
    EXPECT_TRUE(ReadFile(a) == original);
    EXPECT_EQ(contents(out).size(), 2u);
}

// Each refused change: exit status 1, its reason, and the archive as it was,
// even when changes before it could be made.
TEST_F(EditCli, AChangeThatCannotBeMadeWritesNothing) {
    const std::string a = dir / "a.bsa";
    const std::string original = ReadFile(a);
    struct Case {
        std::string args, says;
    };
    // In the second case the first --remove would succeed alone, but the second matches nothing,
    // so neither may take effect. In the third, B.NIF collides with the stored b.nif because names
    // are compared without regard to case.
    const std::vector<Case> cases = {
        {"--add " + q(dir / "bad"), "name of a device"},
        {"--remove meshes/a.nif --remove 'meshes/*.dds'", "Nothing in the archive matches"},
        {"--rename meshes/a.nif=meshes/B.NIF", "the archive holds"},
        {"--rename meshes/a.nif='meshes/con.nif'", "name of a device"},
        {"--rename meshes/zzz=meshes/yyy", "No entry or folder"},
        {"--rename meshes/a.nif=a.nif", "in no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli("edit " + q(a) + " " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFile(a) == original);
    }
    // No stray file may remain beside the archive after the refusals; stdout and stderr are the
    // capture files of cli() itself.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.bsa", "add", "bad", "src", "stdout", "stderr"}));
}

TEST_F(EditCli, BadArgumentsAndArchivesThatCannotBeLoadedGiveTwo) {
    put("junk.bsa", "not an archive at all, just words");
    const std::string a = q(dir / "a.bsa");
    struct Case {
        std::string args, says;
    };
    // Here args includes the command word, so that edit can also be run with nothing after it. The
    // last two cases are well formed but fail on loading, one on a file of plain words and one on
    // a file that does not exist; the message must name the archive.
    const std::vector<Case> cases = {
        {"edit", "edit takes one ARCHIVE"},
        {"edit " + a, "edit needs --add, --remove or --rename"},
        {"edit " + a + " --rename meshes/a.nif", "OLD=NEW"},
        {"edit " + a + " --rename =x", "OLD=NEW"},
        {"edit " + a + " --frob", "unknown option --frob"},
        {"edit " + a + " --remove", "--remove needs"},
        {"edit " + a + " --remove x --output o1 --output o2", "--output may be given once"},
        {"edit " + a + " " + a + " --remove x", "edit takes one ARCHIVE"},
        {"edit " + q(dir / "junk.bsa") + " --remove x", "junk.bsa"},
        {"edit " + q(dir / "none.bsa") + " --remove x", "none.bsa"},
    };
    const std::string original = ReadFile(dir / "a.bsa");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_TRUE(ReadFile(dir / "a.bsa") == original);
}

} // namespace
