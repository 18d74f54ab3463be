// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a mesh's textures as the game finds them: paths as meshes write
// them, the archives a plugin loads together, the loose Data folder an
// archive sits in, and the merged Data of a Data folder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Bsa.h"
#include "BsaWriter.h"
#include "DataFolder.h"
#include "DataWriter.h"
#include "MeshFiles.h"
#include "TempDir.h"

namespace {

// Parent folders are made first because an output stream creates only the file itself. The stream
// is a temporary, so it is flushed and closed when the statement ends, and what a test writes is
// on disk before its next line runs. Binary mode keeps the bytes as given.
void WriteText(const std::string& Path, const std::string& Text) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

// Folds both outcomes of a read into one string, so a test can compare either with a single check:
// the content itself, or "error: " followed by the message when Read returns one.
std::string ReadAll(TMeshFiles& Files, const std::string& GamePath) {
    std::vector<std::uint8_t> bytes;
    const std::string error = Files.Read(GamePath, bytes, 1 << 20);
    if (!error.empty()) return "error: " + error;
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Each row expects lower case, backslashes and a path that starts at the given folder.
// "Armor\Iron_d.dds" lacks "textures" and gets it in front, while
// "C:\Games\Skyrim\Data\Textures\a.dds" loses everything up to and including "Data\". With an
// empty folder nothing is put in front. The extension stays as written, ".tga" included, and
// lower-casing reaches beyond ASCII, as the "À" row shows.
TEST(MeshFiles, GamePathsAsMeshesWriteThem) {
    struct TCase {
        const char* Written;
        const char* Folder;
        const char* Game;
    } cases[] = {
        {"textures\\Armor\\Iron_d.dds", "textures", "textures\\armor\\iron_d.dds"},
        {"Textures/Armor/Iron_d.DDS", "textures", "textures\\armor\\iron_d.dds"},
        {"Armor\\Iron_d.dds", "textures", "textures\\armor\\iron_d.dds"},
        {"iron.tga", "textures", "textures\\iron.tga"},
        {"\\textures\\a.dds", "textures", "textures\\a.dds"},
        {".\\textures\\a.dds", "textures", "textures\\a.dds"},
        {"Data\\Textures\\a.dds", "textures", "textures\\a.dds"},
        {"C:\\Games\\Skyrim\\Data\\Textures\\a.dds", "textures", "textures\\a.dds"},
        {"Materials\\Rock.bgsm", "", "materials\\rock.bgsm"},
        {"ÀB\\a.dds", "textures", "textures\\àb\\a.dds"},
    };
    for (const TCase& c : cases) EXPECT_EQ(GameFilePath(c.Written, c.Folder), c.Game) << c.Written;
}

// The files hold just "x", so companions have to be found by name alone, without opening them as
// archives.
TEST(MeshFiles, CompanionArchivesOfThePlugin) {
    TempDir dir;
    for (const char* name : {"Foo.bsa", "Foo - Textures.bsa", "foo - meshes.BSA", "Foo - Textures.ba2",
                             "Foobar.bsa", "Bar - Textures.bsa", "Foo.esp", "Baz - Main.ba2",
                             "Baz - Textures.ba2", "Baz.ba2", "Bazooka - Textures.ba2"})
        WriteText(dir / name, "x");
    // A folder whose name fits the pattern must not be listed as an archive.
    std::filesystem::create_directories(dir / "Foo - Folder.bsa");
    // Drops the temporary folder from each path but keeps the order, so the comparisons below
    // check the order of the companions too.
    const auto names = [](const std::vector<std::string>& Paths) {
        std::vector<std::string> out;
        for (const std::string& p : Paths) out.push_back(std::filesystem::path(p).filename().string());
        return out;
    };
    // The archive asked about is not in its own list. "Foobar.bsa" merely begins with the same
    // letters, and the .ba2 has another extension. The order ignores case: by bytes, "Foo -
    // Textures.bsa" would come before "foo - meshes.BSA".
    EXPECT_EQ(names(CompanionArchives(dir / "Foo.bsa")),
              (std::vector<std::string>{"foo - meshes.BSA", "Foo - Textures.bsa"}));
    // Asked from a suffixed archive, the plugin's name is the part before " - ", and the archive
    // without a suffix comes first.
    EXPECT_EQ(names(CompanionArchives(dir / "Foo - Textures.bsa")),
              (std::vector<std::string>{"Foo.bsa", "foo - meshes.BSA"}));
    EXPECT_EQ(names(CompanionArchives(dir / "Baz - Main.ba2")),
              (std::vector<std::string>{"Baz.ba2", "Baz - Textures.ba2"}));
    EXPECT_TRUE(CompanionArchives(dir / "Bazooka - Textures.ba2").empty());
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(CompanionArchives(dir / "missing/Foo.bsa").empty());
}

TEST(MeshFiles, LooseDataFolderOnlyWhenNamedData) {
    TempDir dir;
    WriteText(dir / "Game/DATA/Foo.bsa", "x");
    WriteText(dir / "Elsewhere/Foo.bsa", "x");
    // The folder's name is matched without regard to case, but returned as spelled in the path.
    EXPECT_EQ(LooseDataFolderOf(dir / "Game/DATA/Foo.bsa"), dir / "Game/DATA");
    EXPECT_EQ(LooseDataFolderOf(dir / "Elsewhere/Foo.bsa"), "");
    // A bare file name has no parent folder to judge, so the answer is empty.
    EXPECT_EQ(LooseDataFolderOf("Foo.bsa"), "");
}

// The archive first, then its companions, then loose files; a .tga named
// is the .dds beside it when there is one; a path that climbs out of Data
// is missing.
TEST(MeshFiles, ArchiveThenCompanionsThenLoose) {
    TempDir dir;
    const std::string data = dir / "Game/Data";
    std::filesystem::create_directories(data);
    testbsa::WriteArchive(data + "/Foo.bsa",
                          {{"meshes\\foo", {{"rock.nif", "mesh"}}},
                           {"textures\\foo", {{"Own.dds", "from Foo.bsa"}, {"Both.dds", "Foo wins"}}}});
    // "both.dds" is also in Foo.bsa under another case, so it shows both the precedence and the
    // case-blind lookup. "Old.dds" has no .tga beside it, which lets the "old.tga" row prove the
    // switch of extension.
    testbsa::WriteArchive(data + "/Foo - Textures.bsa",
                          {{"textures\\foo", {{"both.dds", "companion"}, {"Companion.dds", "from companion"},
                                              {"Old.dds", "the dds of a tga"}}}});
    // Sits in the same folder but belongs to another plugin, so its texture must stay missing.
    testbsa::WriteArchive(data + "/Other.bsa", {{"textures\\foo", {{"other.dds", "other plugin"}}}});
    WriteText(data + "/Textures/Foo/Loose.dds", "loose file");
    WriteText(data + "/Textures/Foo/Own.dds", "loose loses");
    // "textures\..\..\secret.dds" taken from Data leads exactly here. Since the file exists, that
    // row can come out missing only if the climb is refused.
    WriteText(dir / "Game/secret.dds", "outside");

    TBSA archive;
    ASSERT_EQ(archive.Load(data + "/Foo.bsa"), "");
    TArchiveMeshFiles files(archive, TNameEncoding::Automatic);
    // An empty Where with a null Content marks a texture that must not be found.
    struct TCase {
        const char* Named;
        const char* Where;
        const char* Content;
    } cases[] = {
        {"textures\\foo\\own.dds", "Foo.bsa", "from Foo.bsa"},
        {"TEXTURES\\FOO\\BOTH.DDS", "Foo.bsa", "Foo wins"},
        {"foo\\companion.dds", "Foo - Textures.bsa", "from companion"},
        {"textures/foo/loose.dds", "loose", "loose file"},
        {"textures\\foo\\old.tga", "Foo - Textures.bsa", "the dds of a tga"},
        {"textures\\foo\\other.dds", "", nullptr},
        {"textures\\..\\..\\secret.dds", "", nullptr},
        {"textures\\foo\\none.dds", "", nullptr},
    };
    for (const TCase& c : cases) {
        const TMeshFiles::TFound found = files.FindTexture(c.Named);
        EXPECT_EQ(found.Where, c.Where) << c.Named;
        // Searching backwards from position 0 can match only at the start, so the else branch asks
        // whether the result begins with "error: ". A texture not found must fail to read as well.
        if (c.Content) EXPECT_EQ(ReadAll(files, found.GamePath), c.Content) << c.Named;
        else EXPECT_NE(ReadAll(files, found.GamePath).rfind("error: ", 0), std::string::npos) << c.Named;
    }
}

// An archive outside a Data folder has no loose files to fall back on.
TEST(MeshFiles, ArchiveOutsideDataHasNoLooseFiles) {
    TempDir dir;
    testbsa::WriteArchive(dir / "Foo.bsa", {{"meshes", {{"a.nif", "mesh"}}}});
    // This is where "a.dds" would be found if the archive's folder counted as Data.
    WriteText(dir / "textures/a.dds", "beside, not in Data");
    TBSA archive;
    ASSERT_EQ(archive.Load(dir / "Foo.bsa"), "");
    TArchiveMeshFiles files(archive, TNameEncoding::Automatic);
    EXPECT_EQ(files.FindTexture("a.dds").Where, "");
}

// In a Data folder the winning version counts, from whichever source.
TEST(MeshFiles, DataFolderFindsTheWinner) {
    TempDir dir;
    const std::string data = dir / "Game/Data";
    testdata::Put(dir / "Game/SkyrimSE.exe", "MZ");
    testdata::Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
    testdata::Put(data + "/Mod.esp", testdata::PluginHeader(0));
    // The asterisk marks the plugin as active in Plugins.txt.
    testdata::Put(dir / "AppData/Plugins.txt", "*Mod.esp\n");
    testdata::Put(dir / "MyGames/Skyrim.ini", "");
    // "both.dds" is in this archive and in Mod.bsa, so the lookup below has a real conflict to
    // settle.
    testdata::Bsa(data + "/Skyrim - Textures0.bsa", {{"textures\\a\\base.dds", "base"}, {"textures\\a\\both.dds", "loses"}});
    testdata::Bsa(data + "/Mod.bsa", {{"textures\\a\\Both.dds", "mod wins"}});
    testdata::Put(data + "/Textures/A/Loose.dds", "loose");
    // Each folder set here lies inside the temporary one, so the result does not depend on games
    // or settings on the machine running the test.
    TDataFolderOptions options;
    options.MyGamesFolder = dir / "MyGames";
    options.AppDataFolder = dir / "AppData";
    options.SteamRoots = {dir / "no-steam"};
    options.HashCacheFile = "-";
    auto folder = std::make_shared<TDataFolder>();
    ASSERT_EQ(folder->Open(data, options), "");
    const std::shared_ptr<TMeshFiles> files = DataFolderMeshFiles(folder);
    EXPECT_EQ(files->FindTexture("a\\both.dds").Where, "Mod.bsa");
    EXPECT_EQ(ReadAll(*files, files->FindTexture("a\\both.dds").GamePath), "mod wins");
    EXPECT_EQ(files->FindTexture("Textures\\A\\BASE.dds").Where, "Skyrim - Textures0.bsa");
    EXPECT_EQ(files->FindTexture("textures\\a\\loose.dds").Where, "loose");
    // Read is given the path directly here, so it has to find the loose file without a FindTexture
    // call for it to lean on.
    EXPECT_EQ(ReadAll(*files, "textures\\a\\loose.dds"), "loose");
    EXPECT_EQ(files->FindTexture("textures\\a\\none.dds").Where, "");
}
