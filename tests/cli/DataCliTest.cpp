// pelkran-cli data: the merged listing of a Data folder, line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include "DataWriter.h"
#include "FileText.h"
#include "TempDir.h"

using testdata::Ba2;
using testdata::Bsa;
using testdata::Put;

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

class DataCli : public ::testing::Test {
  protected:
    TempDir dir;
    const std::string data = dir / "Game/Data";

    CliRun cli(const std::string& args) {
        // The hash cache goes into the fixture, through XDG_CACHE_HOME.
        std::string cmd = "XDG_CACHE_HOME='" + (dir / "cache") + "' HOME='" + dir.path() + "' " +
                          std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") + " 2>" +
                          (dir / "stderr");
        int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"),
                ReadFile(dir / "stderr")};
    }
    std::string q(const std::string& s) { return "'" + s + "'"; }
    std::string folders() {
        return " --mygames " + q(dir / "MyGames") + " --appdata " + q(dir / "AppData");
    }

    void SetUp() override {
        Put(dir / "Game/SkyrimSE.exe", "MZ");
        Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
        Put(data + "/Mod.esp", testdata::PluginHeader(0));
        Put(dir / "AppData/Plugins.txt", "*Mod.esp\n");
        Put(dir / "MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
        Bsa(data + "/Base.bsa",
            {{"Meshes\\A.nif", "base a"},
             {"meshes\\same.nif", "same"},
             {"meshes\\b.nif", "bb"},
             {"meshes\\c.nif", "only in the base"}},
            true);
        Bsa(data + "/Mod - Textures.bsa",
            {{"meshes\\a.nif", "mod  a"}, {"meshes\\same.nif", "same"}});
        Put(data + "/Meshes/B.nif", "loose b");
        Put(data + "/textures/only.dds", "o");
    }
};

TEST_F(DataCli, OneLinePerPathWithWinnerSizeStatusAndProviders) {
    CliRun r = cli("data " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "meshes\\a.nif\tMod - Textures.bsa\t6\tunknown\tMod - Textures.bsa;Base.bsa\n"
              "meshes\\b.nif\tloose\t7\tdifferent\tloose;Base.bsa\n"
              "meshes\\c.nif\tBase.bsa\t16\tsingle\tBase.bsa\n"
              "meshes\\same.nif\tMod - Textures.bsa\t4\tunknown\tMod - Textures.bsa;Base.bsa\n"
              "textures\\only.dds\tloose\t1\tsingle\tloose\n");

    r = cli("data --conflicts --hash " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "meshes\\a.nif\tMod - Textures.bsa\t6\tdifferent\tMod - Textures.bsa;Base.bsa\n"
              "meshes\\b.nif\tloose\t7\tdifferent\tloose;Base.bsa\n"
              "meshes\\same.nif\tMod - Textures.bsa\t4\tidentical\tMod - Textures.bsa;Base.bsa\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "cache/pelkran/content-hashes"));

    // The hashes are kept: the next run knows without --hash.
    r = cli("data --conflicts " + q(data) + folders());
    EXPECT_NE(r.out.find("\tidentical\t"), std::string::npos) << r.out;
}

// --encoding reads the archives' names in the code page given.
TEST_F(DataCli, ArchiveNamesInTheChosenEncoding) {
    Bsa(data + "/Mod - Textures.bsa", {{"meshes\\\xF4\xE0\xE9\xEB.nif", "named"}});
    CliRun r = cli("data --encoding 1251 " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("meshes\\\u0444\u0430\u0439\u043B.nif\tMod - Textures.bsa\t5\tsingle"),
              std::string::npos)
        << r.out;
    r = cli("data " + q(data) + folders()); // Automatic: Windows-1252 here
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("meshes\\\u00F4\u00E0\u00E9\u00EB.nif\tMod - Textures.bsa\t5\tsingle"),
              std::string::npos)
        << r.out;
}

TEST_F(DataCli, SourcesInLoadOrderWithProvenance) {
    CliRun r = cli("data " + q(data) + " --sources" + folders() + " --game SSE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\tarchive\tBase.bsa\tSkyrim.ini sResourceArchiveList #1\n"
                     "2\tarchive\tMod - Textures.bsa\tplugin Mod.esp (load order 0x01)\n"
                     "3\tloose\tloose\tloose files: beat every archive\n");
}

TEST_F(DataCli, NotesGoToStandardError) {
    // Without the two folders: no ini, no Plugins.txt; said so, exit 0.
    CliRun r = cli("data " + q(data));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: No Plugins.txt found"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("meshes\\a.nif\tMod - Textures.bsa\t"), std::string::npos) << r.out;
}

TEST_F(DataCli, ExitStatuses) {
    Put(dir / "plain/readme.txt", "x");
    Put(data + "/Broken.bsa", "BSA");
    Put(dir / "MyGames/SkyrimCustom.ini", "[Archive]\nsResourceArchiveList=Base.bsa,Broken.bsa\n");
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"data " + q(dir / "plain"), 2, "is not a Data folder: it holds no plugin"},
        {"data " + q(dir / "missing"), 2, "is not a Data folder"},
        {"data", 2, "data needs a DATA_DIR"},
        {"data " + q(data) + " --game morrowind", 2, "unknown game \"morrowind\""},
        {"data " + q(data) + " --mygames", 2, "--mygames needs a value"},
        {"data " + q(data) + " --frob", 2, "unknown option --frob"},
        {"data " + q(data) + " --mygames " + q(dir / "nowhere"), 2, "is not a folder"},
        {"data " + q(data) + folders(), 1, "Broken.bsa could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_NE(cli("--help").out.find("pelkran-cli data DATA_DIR [--game GAME]"), std::string::npos);
}

} // namespace
