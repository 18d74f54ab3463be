// SPDX-License-Identifier: GPL-3.0-or-later
// The Data folder index: which archives and loose files a game loads, in
// which order, and whether the versions of a path agree. Every fixture is a
// small Data folder built here: archives, ini files, Plugins.txt, a .ccc,
// loose files.
#include <gtest/gtest.h>

#include "EntryConvert.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "BsaWriter.h"
#include "ContentHash.h"
#include "DataFolder.h"
#include "DataSources.h"
#include "DataWriter.h"
#include "FileText.h"
#include "IniFiles.h"
#include "PluginList.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testdata::Ba2;
using testdata::Bsa;
using testdata::Put;

namespace {

// Each test fills a small tree and then opens a TDataFolder on it: Game/Data holds plugins,
// archives and loose files, Game the executable, .ccc and default ini, MyGames the user's ini
// files and AppData the Plugins.txt. Tests that change files afterwards open another TDataFolder
// to see the change.
class DataFolder : public ::testing::Test {
  protected:
    // This member has to stay first: the strings below are built from it, and members are
    // initialised in the order they are declared.
    TempDir dir;
    const std::string game = dir / "Game";
    const std::string data = game + "/Data";
    const std::string myGames = dir / "MyGames";
    const std::string appData = dir / "AppData";
    // SetUp does not make the cache folder, so hashing has to create it;
    // CachedHashesSettleTheNextLookWithoutReading checks that the file is there afterwards.
    const std::string cacheFile = dir / "cache/hashes";

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(myGames);
        fs::create_directories(appData);
    }

    // Options that read only this fixture: the two folders by hand, no
    // Steam or Wine look-up, the cache in the fixture.
    TDataFolderOptions Options(TGameId id = TGameId::Unknown) const {
        TDataFolderOptions o;
        // With Unknown the game is told from the master files in Data and the executables beside
        // it, which is what the tests calling Options() without an id rely on.
        o.Game = id;
        o.MyGamesFolder = myGames;
        o.AppDataFolder = appData;
        o.SteamRoots = {dir / "no-steam"};
        o.HashCacheFile = cacheFile;
        return o;
    }

    // Writing an empty text is not the same as writing no file: an empty Plugins.txt leaves just
    // the plugins the game loads by itself active, whereas without the file every plugin in Data
    // is taken as active.
    void Plugins(const std::string& text) { Put(appData + "/Plugins.txt", text); }
    // The flags go into the plugin's header and decide its place in the load order: a .esp with
    // kPluginMasterFlag sorts among the masters, as the load order test shows.
    void Plugin(const std::string& name, std::uint32_t flags = 0) {
        Put(data + "/" + name, testdata::PluginHeader(flags));
    }
    // The executable separates this game from the older Skyrim, which has the same Skyrim.esm. Its
    // content does not matter here, just that it exists.
    void Sse() {
        Put(game + "/SkyrimSE.exe", "MZ");
        Plugin("Skyrim.esm", 1);
    }
    void Fo4() { Plugin("Fallout4.esm", 1); }

    // ASSERT_EQ leaves only this helper when it fails, not the calling test, so the test goes on
    // with an index that was not filled and reports further failures. The first one is the one to
    // read.
    void Open(TDataFolder& d, const TDataFolderOptions& o) {
        const std::string error = d.Open(data, o);
        ASSERT_EQ(error, "");
    }

    // The providers of a path by source name, the winner first; empty when
    // nothing provides it.
    static std::vector<std::string> Providers(const TDataFolder& d, std::string_view path) {
        std::vector<std::string> names;
        // Find accepts either slash and ignores letter case, and returns -1 for a path that
        // nothing provides, so the sign must be checked before the cast to an unsigned index.
        const std::int64_t i = d.Find(path);
        if (i < 0) return names;
        for (const TDataProvider& p : d.Providers(static_cast<std::uint32_t>(i)))
            names.push_back(d.SourceName(p));
        return names;
    }
    // An empty string means that nothing provides the path, which no source name equals.
    static std::string Winner(const TDataFolder& d, std::string_view path) {
        const auto names = Providers(d, path);
        return names.empty() ? "" : names.front();
    }
    // Sources are listed in the order they load, so a later one beats an earlier one. Providers
    // runs the other way, with the winner first; keep the two directions apart when adding
    // expectations.
    static std::vector<std::string> SourceNames(const TDataFolder& d) {
        std::vector<std::string> names;
        for (const TDataSource& s : d.Sources())
            names.push_back(s.FileName);
        return names;
    }
    static TPathStatus StatusOf(const TDataFolder& d, std::string_view path) {
        const std::int64_t i = d.Find(path);
        // EXPECT is used because ASSERT cannot return from a function with a result. The test is
        // marked failed, and the fallback below keeps -1 from being cast into a huge index.
        EXPECT_GE(i, 0) << path;
        return i < 0 ? TPathStatus::Single : d.Status(static_cast<std::uint32_t>(i));
    }
    // Looks for a part of a note's text, so that a test pins the telling words and not the whole
    // sentence or the note's position.
    static bool HasNote(const TDataFolder& d, std::string_view text) {
        for (const TDataNote& n : d.Notes())
            if (n.Text.find(text) != std::string::npos) return true;
        return false;
    }
    // Joins the notes for the failure messages, where they show what the index did say instead.
    static std::string AllNotes(const TDataFolder& d) {
        std::string s;
        for (const TDataNote& n : d.Notes())
            s += n.Text + "\n";
        return s;
    }
};

using Names = std::vector<std::string>;

// ---- Skyrim Special Edition ------------------------------------------------------------

TEST_F(DataFolder, SseIniListsLoadBeforePluginArchivesAndListBeforeList2) {
    Sse();
    Plugin("Aaa.esp");
    Plugins("*Aaa.esp\n");
    // sResourceArchiveList2 stands first in the file, yet its archives load after those of
    // sResourceArchiveList: the order comes from the keys, not from the lines.
    Put(myGames + "/Skyrim.ini",
        "[Archive]\nsResourceArchiveList2=Second.bsa\nsResourceArchiveList=First.bsa, Zed.bsa\n");
    // Each path puts one pair of neighbours to the test: one.txt lies in First and Zed of the same
    // list, two.txt in Zed and Second across the two lists, and all.txt in First, Second and the
    // plugin's archive.
    Bsa(data + "/First.bsa", {{"a\\one.txt", "1"}, {"a\\all.txt", "f"}});
    Bsa(data + "/Zed.bsa", {{"a\\one.txt", "z"}, {"a\\two.txt", "z"}});
    Bsa(data + "/Second.bsa", {{"a\\two.txt", "2"}, {"a\\all.txt", "s"}});
    Bsa(data + "/Aaa.bsa", {{"a\\all.txt", "p"}});
    TDataFolder d;
    Open(d, Options());
    ASSERT_NE(d.Game(), nullptr);
    EXPECT_EQ(d.Game()->Id, TGameId::SkyrimSE);
    EXPECT_EQ(SourceNames(d), (Names{"First.bsa", "Zed.bsa", "Second.bsa", "Aaa.bsa", "loose"}));
    EXPECT_EQ(d.Sources()[1].Provenance, "Skyrim.ini sResourceArchiveList #2");
    // Aaa.esp is at 0x01 because Skyrim.esm takes 0x00 without being named in Plugins.txt.
    EXPECT_EQ(d.Sources()[3].Provenance, "plugin Aaa.esp (load order 0x01)");
    EXPECT_EQ(Providers(d, "a\\one.txt"), (Names{"Zed.bsa", "First.bsa"}));
    EXPECT_EQ(Providers(d, "a\\two.txt"), (Names{"Second.bsa", "Zed.bsa"}));
    // The path is asked for with a forward slash and in other letter case, and must still reach
    // the same entry.
    EXPECT_EQ(Providers(d, "A/ALL.txt"), (Names{"Aaa.bsa", "Second.bsa", "First.bsa"}));
}

TEST_F(DataFolder, CustomIniTakesAKeyWholeOverTheBaseIni) {
    Sse();
    Put(myGames + "/Skyrim.ini",
        "[Archive]\nsResourceArchiveList=Base.bsa\nsResourceArchiveList2=X.bsa, Y.bsa\n");
    // The prefs file stands between the other two: its sResourceArchiveList replaces Base.bsa from
    // Skyrim.ini.
    Put(myGames + "/SkyrimPrefs.ini", "[Archive]\nsResourceArchiveList=Prefs.bsa\n");
    // This one-name list replaces "X.bsa, Y.bsa" as a whole and is not merged with it, so X.bsa
    // drops out. Section and key are in capitals, with blanks round the equals sign, yet the
    // provenance below shows the usual spelling of the key.
    Put(myGames + "/SkyrimCustom.ini", "[ARCHIVE]\nSRESOURCEARCHIVELIST2 = Y.bsa\n");
    for (const char* name : {"Base.bsa", "Prefs.bsa", "X.bsa", "Y.bsa"})
        Bsa(data + "/" + name, {{"f\\x", name}});
    Plugins("");
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(SourceNames(d), (Names{"Prefs.bsa", "Y.bsa", "loose"}));
    EXPECT_EQ(d.Sources()[0].Provenance, "SkyrimPrefs.ini sResourceArchiveList #1");
    EXPECT_EQ(d.Sources()[1].Provenance, "SkyrimCustom.ini sResourceArchiveList2 #1");
    // Archives that a stronger ini file pushed out are still in Data, so they are reported as
    // loaded by nothing.
    EXPECT_TRUE(HasNote(d, "loaded by no ini list and no active plugin: Base.bsa, X.bsa"))
        << AllNotes(d);
}

TEST_F(DataFolder, PluginLoadOrderMastersFirstAndInactivePluginsLoadNothing) {
    Sse();
    Plugin("Late.esp");
    Plugin("Early.esp");
    // The two masters qualify in different ways: Flagged.esp by its header flag in spite of its
    // extension, Master.esm by its extension although its flags are 0.
    Plugin("Flagged.esp", kPluginMasterFlag);
    Plugin("Master.esm");
    Plugin("Off.esp");
    // Dawnguard.esm is not named in Plugins.txt below and must be active all the same, directly
    // after Skyrim.esm.
    Plugin("Dawnguard.esm");
    // Off.esp has no star and so stays inactive; Missing.esp has one but no file in Data, which
    // must give a note and not an entry in the load order.
    Plugins("# "
            "comment\r\n*Late.esp\r\n*Early.esp\r\nOff.esp\r\n*Flagged.esp\r\n*Master.esm\r\n*"
            "Missing.esp\r\n");
    for (const char* stem : {"Late", "Early", "Flagged", "Master", "Off", "Dawnguard"})
        Bsa(data + "/" + stem + ".bsa", {{"shared\\file.txt", stem}});
    // An empty value still counts as a list that was set. Without the key, the game's own archives
    // would be taken by guess and could turn up among the sources.
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=\n");
    TDataFolder d;
    Open(d, Options());
    // The masters move ahead of the plain plugins, and within each group the order of Plugins.txt
    // stays: Flagged before Master, Late before Early.
    EXPECT_EQ(d.ActivePlugins(), (Names{"Skyrim.esm", "Dawnguard.esm", "Flagged.esp", "Master.esm",
                                        "Late.esp", "Early.esp"}));
    // All the archives hold the same path, so its providers are the load order read backwards:
    // Early.esp loads last and wins. Off.bsa is absent because its plugin is inactive.
    EXPECT_EQ(Providers(d, "shared\\file.txt"),
              (Names{"Early.bsa", "Late.bsa", "Master.bsa", "Flagged.bsa", "Dawnguard.bsa"}));
    EXPECT_TRUE(HasNote(d, "Off.bsa")) << AllNotes(d);
    EXPECT_TRUE(HasNote(d, "not in Data: Missing.esp")) << AllNotes(d);
}

TEST_F(DataFolder, SseTakesExactlyStemAndStemTexturesArchives) {
    Sse();
    Plugin("d.esp");
    Plugins("*d.esp\n");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=\n");
    // Only the first two names fit the plugin d.esp. "d - Meshes.bsa" has a suffix this game does
    // not take, and dlc.bsa and d2.bsa merely begin with the same letter, so a plain prefix match
    // would load too much.
    for (const char* name : {"d.bsa", "D - Textures.BSA", "d - Meshes.bsa", "dlc.bsa", "d2.bsa"})
        Bsa(data + "/" + name, {{"x\\y", name}});
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(SourceNames(d), (Names{"d.bsa", "D - Textures.BSA", "loose"}));
    EXPECT_TRUE(HasNote(
        d, "3 archives in Data are loaded by no ini list and no active plugin: d - Meshes.bsa, "
           "d2.bsa, dlc.bsa"))
        << AllNotes(d);
}

TEST_F(DataFolder, SseLooseFilesBeatEveryArchive) {
    Sse();
    Plugins("");
    Put(myGames + "/SkyrimCustom.ini", "[Archive]\nsResourceArchiveList=A.bsa\n");
    // "archived" has 8 bytes and the loose "loose!!" has 7, so the conflict over rock.dds is
    // settled as different by size, with no hashing.
    Bsa(data + "/A.bsa", {{"textures\\rock.dds", "archived"}, {"meshes\\only.nif", "m"}});
    Put(data + "/Textures/Rock.DDS", "loose!!");
    Put(data + "/Textures/new.dds", "n");
    Put(data + "/top.txt", "files in Data itself are no loose files");
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(Providers(d, "textures\\rock.dds"), (Names{"loose", "A.bsa"}));
    EXPECT_EQ(StatusOf(d, "textures\\rock.dds"), TPathStatus::Different);
    // Data itself holds this one loose, so it is a single version and adds to the files but not to
    // the conflicts.
    EXPECT_EQ(Providers(d, "textures\\new.dds"), (Names{"loose"}));
    EXPECT_EQ(d.Find("top.txt"), -1);
    const TDataCounts c = d.Counts();
    EXPECT_EQ(c.Sources, 2u);
    // The three files are rock.dds, only.nif and new.dds; rock.dds counts once although two
    // sources have it, and top.txt is not counted.
    EXPECT_EQ(c.Files, 3u);
    EXPECT_EQ(c.Conflicts, 1u);
    EXPECT_EQ(c.Different, 1u);
}

// ---- Fallout 4 ---------------------------------------------------------------------------

TEST_F(DataFolder, Fallout4LooseFilesFollowInvalidationAndFinalFolders) {
    // One set of ini lines and what it must lead to: the winner of a path outside STRINGS, the
    // winner of one below it, and a part of the note that explains the rule.
    struct Row {
        const char* ini;
        const char* meshWinner;
        const char* stringsWinner;
        const char* note;
    };
    const Row rows[] = {
        {"", "A.ba2", "loose",
         "except below STRINGS\\ (sResourceDataDirsFinal): bInvalidateOlderFiles is not 1"},
        {"bInvalidateOlderFiles=1\nsResourceDataDirsFinal=\n", "loose", "loose",
         "Loose files beat every archive"},
        {"bInvalidateOlderFiles=1\n", "A.ba2", "loose", "sResourceDataDirsFinal is not empty"},
        {"bInvalidateOlderFiles=0\nsResourceDataDirsFinal=\n", "A.ba2", "A.ba2",
         "lose to the archives: "},
        {"sResourceDataDirsFinal=STRINGS\\, Meshes/\n", "loose", "loose",
         "below STRINGS\\, Meshes/"},
    };
    Fo4();
    Plugins("");
    Ba2(data + "/A.ba2", {{"meshes\\x.nif", "archived"}, {"strings\\a.strings", "archived"}});
    Put(data + "/meshes/x.nif", "loose");
    Put(data + "/Strings/A.strings", "loose");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ini);
        // The row's lines follow the archive list directly, so they still belong to the [Archive]
        // section. Every row overwrites the file and opens a new index.
        Put(myGames + "/Fallout4.ini",
            std::string("[Archive]\nsResourceArchiveList=A.ba2\n") + row.ini);
        TDataFolder d;
        Open(d, Options());
        EXPECT_EQ(Winner(d, "meshes\\x.nif"), row.meshWinner);
        EXPECT_EQ(Winner(d, "strings\\a.strings"), row.stringsWinner);
        EXPECT_TRUE(HasNote(d, row.note)) << AllNotes(d);
    }
}

TEST_F(DataFolder, Fallout4ArchiveKeysAlwaysActiveCccAndPluginArchives) {
    Fo4();
    Plugin("DLCRobot.esm", 1);
    Plugin("ccBGSFO4001-PipBoy(Black).esl", 0x201);
    Plugin("Mod.esp");
    // Modx.esp is inactive. Its archive "Modx - Main.ba2" begins with "Mod", so it would slip in
    // if the active Mod.esp matched names by their beginning alone.
    Plugin("Modx.esp");
    // A .ccc line naming a plugin that Data lacks is passed over: ccNotThere.esl must not shift
    // the load order numbers checked below.
    Put(game + "/Fallout4.ccc", "ccBGSFO4001-PipBoy(Black).esl\nccNotThere.esl\n");
    // Only Mod.esp is named. Fallout4.esm, DLCRobot.esm and the plugin from the .ccc have to be
    // active without a line here.
    Plugins("*Mod.esp\n");
    Put(myGames + "/Fallout4.ini",
        "[Archive]\nSResourceArchiveList2=L2.ba2\nsResourceIndexFileList=Index.ba2\n"
        "SResourceArchiveList=L1.ba2\nsResourceStartUpArchiveList=Start.ba2\n");
    // Mod.ba2 is the one archive that fits an active plugin's bare name and is still not loaded:
    // this game wants a suffix such as " - Main", unlike Skyrim, which takes the bare name.
    for (const char* name : {"L2.ba2", "Index.ba2", "L1.ba2", "Start.ba2", "Fallout4 - Main.ba2",
                             "DLCRobot - Main.ba2", "ccBGSFO4001-PipBoy(Black) - Textures.ba2",
                             "Mod - Textures.ba2", "Mod - Main.ba2", "Mod.ba2", "Modx - Main.ba2"})
        Ba2(data + "/" + name, {{"f\\x", name}});
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(d.Game()->Id, TGameId::Fallout4);
    // The loose files appear twice: the first entry is for those that lose to the archives, the
    // last for those below the final folders, which win. Between them the ini keys load in a fixed
    // order whatever the order of their lines, then the plugins' archives, with Main before
    // Textures.
    EXPECT_EQ(SourceNames(d),
              (Names{"loose", "Index.ba2", "Start.ba2", "L1.ba2", "L2.ba2", "Fallout4 - Main.ba2",
                     "DLCRobot - Main.ba2", "ccBGSFO4001-PipBoy(Black) - Textures.ba2",
                     "Mod - Main.ba2", "Mod - Textures.ba2", "loose"}));
    // The load order number counts all active plugins in one row: Fallout4.esm is 0x00,
    // DLCRobot.esm 0x01 and this one 0x02.
    EXPECT_EQ(d.Sources()[7].Provenance, "plugin ccBGSFO4001-PipBoy(Black).esl (load order 0x02)");
}

// Fallout 4 and Starfield read BA2 archives alone: a .bsa their ini lists
// name loads nothing, and a note says so.
TEST_F(DataFolder, BsaInAFallout4OrStarfieldIniListLoadsNothing) {
    struct Row {
        const char* master;
        const char* ini;
        const char* note;
    };
    const Row rows[] = {
        {"Fallout4.esm", "Fallout4.ini",
         "Fallout4.ini\" line 3: SResourceArchiveList names Old.bsa: Fallout 4 reads only .ba2 "
         "archives, so nothing loads from it"},
        {"Starfield.esm", "StarfieldCustom.ini",
         "StarfieldCustom.ini\" line 3: SResourceArchiveList names Old.bsa: Starfield reads "
         "only .ba2 archives, so nothing loads from it"},
    };
    Plugins("");
    Bsa(data + "/Old.bsa", {{"f\\x", "bsa"}});
    Ba2(data + "/New.ba2", {{"f\\x", "ba2"}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.master);
        // What the row before left has to go first: with two masters in Data the game would be
        // told from the wrong one, and a leftover ini file could add its own lists.
        fs::remove_all(myGames);
        fs::remove(data + "/Fallout4.esm");
        fs::remove(data + "/Starfield.esm");
        Plugin(row.master, 1);
        Put(myGames + "/" + row.ini, "[Archive]\n\nsResourceArchiveList=Old.bsa, New.ba2\n");
        TDataFolder d;
        Open(d, Options());
        const Names sources = SourceNames(d);
        // The two archives are counted and the list is not compared whole, since the place of the
        // loose files among the sources differs from game to game and is not the point here.
        EXPECT_EQ(std::count(sources.begin(), sources.end(), "Old.bsa"), 0) << AllNotes(d);
        EXPECT_EQ(std::count(sources.begin(), sources.end(), "New.ba2"), 1) << AllNotes(d);
        EXPECT_EQ(Providers(d, "f\\x"), (Names{"New.ba2"}));
        EXPECT_TRUE(HasNote(d, row.note)) << AllNotes(d);
    }
}

TEST_F(DataFolder, Fallout4TestFilesReplacePluginsTxt) {
    Fo4();
    Plugin("A.esp");
    Plugin("B.esp");
    Plugins("*A.esp\n");
    Ba2(data + "/A - Main.ba2", {{"f\\x", "a"}});
    Ba2(data + "/B - Main.ba2", {{"f\\x", "b"}});
    // sTestFile1 names a plugin that exists and sTestFile2 one that does not. A single usable name
    // is enough to set Plugins.txt aside.
    Put(myGames + "/Fallout4Custom.ini", "[General]\nsTestFile1=B.esp\nsTestFile2=Absent.esp\n");
    TDataFolder d;
    Open(d, Options());
    // A.esp is starred in Plugins.txt but left out, since the test keys replace that list. The
    // game's own master stays active under either list.
    EXPECT_EQ(d.ActivePlugins(), (Names{"Fallout4.esm", "B.esp"}));
    EXPECT_EQ(Winner(d, "f\\x"), "B - Main.ba2");
    EXPECT_TRUE(HasNote(d, "sTestFile keys name B.esp: they replace Plugins.txt")) << AllNotes(d);
    // The key naming a plugin Data lacks is ignored, as the game does, but said.
    EXPECT_TRUE(HasNote(d, "sTestFile2 names Absent.esp, which is not in Data: the game ignores it"))
        << AllNotes(d);

    // Only missing plugins: Plugins.txt stays in force, with the same note.
    Put(myGames + "/Fallout4Custom.ini", "[General]\nsTestFile1=Absent.esp\n");
    // With no usable name left the keys have no effect: A.esp from Plugins.txt is active again and
    // B.esp is not.
    TDataFolder only;
    Open(only, Options());
    EXPECT_EQ(only.ActivePlugins(), (Names{"Fallout4.esm", "A.esp"}));
    EXPECT_TRUE(HasNote(only, "sTestFile1 names Absent.esp")) << AllNotes(only);
}

// ---- Exact where the ini files and names leave room ---------------------------------------

TEST_F(DataFolder, DefaultIniListsWhatTheUserIniFilesLeaveOut) {
    Sse();
    Plugins("");
    // The user's files set no sResourceArchiveList; the game folder's
    // default (found whatever its letter case) does, below them.
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList2=Two.bsa\n");
    Put(myGames + "/SkyrimCustom.ini", "[General]\nsLanguage=ENGLISH\n");
    Put(game + "/skyrim_default.INI",
        "[Archive]\nsResourceArchiveList=One.bsa\nsResourceArchiveList2=Ignored.bsa\n");
    // Ignored.bsa exists in Data, so its absence from the sources shows that the default's second
    // list was not used, and not that the file could not be found.
    for (const char* name : {"One.bsa", "Two.bsa", "Ignored.bsa"})
        Bsa(data + "/" + name, {{"f\\x", name}});
    TDataFolder d;
    Open(d, Options());
    // The default fills just the key that the user's files leave out. One.bsa comes from it and
    // still loads before Two.bsa, because the first list goes before the second whatever file each
    // was read from.
    EXPECT_EQ(SourceNames(d), (Names{"One.bsa", "Two.bsa", "loose"}));
    EXPECT_EQ(d.Sources()[0].Provenance, "skyrim_default.INI sResourceArchiveList #1");
    EXPECT_EQ(d.Sources()[1].Provenance, "Skyrim.ini sResourceArchiveList2 #1");
    // A list taken from the default ini counts as knowledge, not as a guess, so its archives are
    // not marked uncertain.
    EXPECT_FALSE(d.Sources()[0].Uncertain);
    EXPECT_FALSE(HasNote(d, "guess")) << AllNotes(d);
    // The inputs must name the file as it is spelled on disk, not by the name that was looked for.
    const bool readDefault =
        std::any_of(d.Inputs().begin(), d.Inputs().end(),
                    [&](const TDataInput& in) { return in.Path == game + "/skyrim_default.INI"; });
    EXPECT_TRUE(readDefault);

    // Without any list anywhere the game's own archives are taken in name
    // order, said plainly to be a guess, and their conflicts uncertain.
    fs::remove(game + "/skyrim_default.INI");
    // The ini file still has an [Archive] section, but neither list key, so it is the missing keys
    // that lead to the guess and not a missing file.
    Put(myGames + "/Skyrim.ini", "[Archive]\nbInvalidateOlderFiles=1\n");
    Bsa(data + "/Skyrim - Meshes.bsa", {{"f\\y", "m"}});
    Bsa(data + "/Skyrim - Misc.bsa", {{"f\\y", "n"}});
    TDataFolder guessed;
    Open(guessed, Options());
    // One.bsa, Two.bsa and Ignored.bsa are still in Data but are not taken: the guess covers the
    // archives named after the game, not whatever lies there.
    EXPECT_EQ(SourceNames(guessed), (Names{"Skyrim - Meshes.bsa", "Skyrim - Misc.bsa", "loose"}));
    EXPECT_TRUE(guessed.Sources()[0].Uncertain);
    EXPECT_TRUE(HasNote(guessed, "and the game folder has no Skyrim_Default.ini")) << AllNotes(guessed);
    EXPECT_TRUE(HasNote(guessed, "which is a guess")) << AllNotes(guessed);
    // The mark passes from the sources to the path: both archives holding f\y are guessed, so
    // which of them wins is uncertain too.
    EXPECT_TRUE(guessed.Paths()[static_cast<std::uint32_t>(guessed.Find("f\\y"))].Uncertain);
}

TEST_F(DataFolder, DefaultIniGivesOnlyArchiveListsBesideTheUserFiles) {
    // Fallout 4: the default ini's loose-file settings do not count over
    // the user's files; its archive list does.
    Fo4();
    Plugins("");
    // This file sets nothing about archives or loose files, but that it exists is enough to limit
    // the default ini to its archive lists.
    Put(myGames + "/Fallout4.ini", "[General]\nsLanguage=en\n");
    Put(game + "/Fallout4_Default.ini",
        "[Archive]\nbInvalidateOlderFiles=1\nsResourceDataDirsFinal=\nsResourceArchiveList2=A.ba2\n"
        "[General]\nsTestFile1=Fallout4.esm\n");
    Ba2(data + "/A.ba2", {{"f\\x", "a"}});
    Put(data + "/f/x", "loose");
    TDataFolder d;
    Open(d, Options());
    // The archive beats the loose file, as it does without bInvalidateOlderFiles. Had the
    // default's 1 and its empty final list counted, the order would be the other way round.
    EXPECT_EQ(Providers(d, "f\\x"), (Names{"A.ba2", "loose"}));
    // The archive is at index 1 because index 0 is the entry for the loose files that lose to
    // archives.
    EXPECT_EQ(d.Sources()[1].Provenance, "Fallout4_Default.ini SResourceArchiveList2 #1");
    EXPECT_FALSE(HasNote(d, "sTestFile")) << AllNotes(d);

    // With no user ini at all, the default gives every setting.
    fs::remove(myGames + "/Fallout4.ini");
    // The same default ini now decides everything, so its invalidation settings turn the winner
    // round.
    TDataFolder alone;
    Open(alone, Options());
    EXPECT_EQ(Providers(alone, "f\\x"), (Names{"loose", "A.ba2"}));
}

TEST_F(DataFolder, IniFilesReadAsTheGameReadsThem) {
    Sse();
    Plugins("");
    // A key repeated, and set again in a second [Archive] section: the
    // first occurrence wins. Windows-1252 names match the UTF-8 names on disk.
    Put(myGames + "/Skyrim.ini",
        "[Archive]\nsResourceArchiveList=Caf\xE9.bsa\nsResourceArchiveList=Later.bsa\n"
        "[Archive]\nsResourceArchiveList2=Second.bsa\n[Archive]\nsResourceArchiveList2=Not.bsa\n");
    // The bytes C3 A9 are the UTF-8 form of the single Windows-1252 byte E9 in the ini file, so
    // the name has to be decoded before it is looked for.
    Bsa(data + "/Caf\xC3\xA9.bsa", {{"f\\x", "c"}});
    for (const char* name : {"Later.bsa", "Second.bsa", "Not.bsa"})
        Bsa(data + "/" + name, {{"f\\x", name}});
    TDataFolder d;
    Open(d, Options());
    // Later.bsa and Not.bsa are second settings of keys that were already set, and both files
    // exist in Data, so the rule of the first occurrence is what keeps them out.
    EXPECT_EQ(SourceNames(d), (Names{"Caf\xC3\xA9.bsa", "Second.bsa", "loose"}));

    // A UTF-8 file says so with its byte order mark.
    Put(myGames + "/Skyrim.ini", "\xEF\xBB\xBF[Archive]\nsResourceArchiveList=Caf\xC3\xA9.bsa\n");
    // After the mark the same two bytes must be read as one letter; decoded as Windows-1252 they
    // would become two and name no file.
    TDataFolder utf8;
    Open(utf8, Options());
    EXPECT_EQ(SourceNames(utf8), (Names{"Caf\xC3\xA9.bsa", "loose"}));
}

// A value in quotation marks is read as the profile functions return it:
// a matching pair around the whole value goes before the list is split;
// any other quotation mark stays part of the names.
TEST_F(DataFolder, QuotedIniValuesLoseTheirEnclosingQuotes) {
    // A value as it stands after the equals sign, and the sources that must come of it.
    struct Row {
        const char* value;
        Names sources;
    };
    const Row rows[] = {
        {"\"Quoted.bsa\"", {"Quoted.bsa", "loose"}},
        {"'Quoted.bsa'", {"Quoted.bsa", "loose"}},
        {"\"  Quoted.bsa , Other.bsa \"", {"Quoted.bsa", "Other.bsa", "loose"}},
        {"\"Quoted.bsa", {"\"Quoted.bsa", "loose"}},          // unbalanced: literal
        {"\"Quoted.bsa'", {"loose"}},                          // not a pair
        {"Quoted.bsa, \"Other.bsa\"", {"Quoted.bsa", "loose"}}, // inner quotes stay
        {"\"Quoted.bsa\", \"Other.bsa\"", {"loose"}},          // Quoted.bsa" and "Other.bsa
        {"\"\"", {"loose"}},                                   // an empty list
        {"\"", {"loose"}},
    };
    Sse();
    Plugins("");
    // The third file really has a quotation mark at the start of its name, so the row with the
    // unbalanced mark has something to load and proves that the mark was kept.
    for (const char* name : {"Quoted.bsa", "Other.bsa", "\"Quoted.bsa"})
        Bsa(data + "/" + name, {{"f\\x", name}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        Put(myGames + "/Skyrim.ini", std::string("[Archive]\nsResourceArchiveList=") + row.value + "\n");
        TDataFolder d;
        Open(d, Options());
        EXPECT_EQ(SourceNames(d), row.sources) << AllNotes(d);
        // Even an empty or useless value counts as a list that was set, so none of the rows may
        // fall back to the guess.
        EXPECT_FALSE(HasNote(d, "No ini file lists archives")) << AllNotes(d);
    }
    // Settings too; a mod manager's own files keep theirs (read as Qt reads them).
    TIniFile ini;
    // The second value is a single quotation mark. It is both the first and the last character but
    // no pair, so it must come back unchanged and not be cut to less than nothing.
    ini.Parse("[General]\nsTestFile1=\"Mod.esp\"\nsTestFile2='\n");
    EXPECT_EQ(ini.Get("General", "sTestFile1").value_or("?"), "Mod.esp");
    EXPECT_EQ(ini.Get("General", "sTestFile2").value_or("?"), "'");
    TIniFile kept;
    // The second argument turns the removal of quotation marks off, for files whose values follow
    // another set of rules.
    kept.Parse("[General]\nname=\"a b\"\n", true);
    EXPECT_EQ(kept.Get("General", "name").value_or("?"), "\"a b\"");
}

TEST_F(DataFolder, PluginAndArchiveNamesFoldBeyondAscii) {
    Sse();
    // Plugins.txt in Windows-1252 with capitals; the files on disk in UTF-8
    // with small letters, and the other way round.
    Plugins("*\xDC" "ber.esp\n*\x8A" "ATO.esp\n*\x9F" "es.esp\n");
    // The literals are split after the escapes because a hex escape takes every hex digit that
    // follows: the b of "ber" would otherwise become part of the character.
    Put(data + "/\xC3\xBC" "ber.esp", testdata::PluginHeader(0));
    Put(data + "/\xC5\xA1" "ato.esp", testdata::PluginHeader(0));
    // This pair crosses a border in UTF-8: the capital is C5 B8 and the small letter C3 BF, so a
    // fixed distance between capital and small letters does not fold it.
    Put(data + "/\xC3\xBF" "es.esp", testdata::PluginHeader(0));
    Bsa(data + "/\xC3\x9C" "BER.bsa", {{"f\\a", "u"}});
    Bsa(data + "/\xC5\xA0" "ato - Textures.bsa", {{"f\\b", "s"}});
    Bsa(data + "/\xC5\xB8" "ES.bsa", {{"f\\c", "y"}});
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=\n");
    TDataFolder d;
    Open(d, Options());
    // The plugins are reported as the files on disk are spelled, not as Plugins.txt writes them,
    // and the same holds for the archives below.
    EXPECT_EQ(d.ActivePlugins(),
              (Names{"Skyrim.esm", "\xC3\xBC" "ber.esp", "\xC5\xA1" "ato.esp", "\xC3\xBF" "es.esp"}));
    EXPECT_EQ(SourceNames(d), (Names{"\xC3\x9C" "BER.bsa", "\xC5\xA0" "ato - Textures.bsa",
                                     "\xC5\xB8" "ES.bsa", "loose"}));
}

// Paths that differ only in the case of a Windows-1252 letter are one path,
// as Windows and the mod managers' overlays take them: a loose file
// against an archive's entry, and a mod's loose file against Data's.
TEST_F(DataFolder, PathsFoldBeyondAsciiAsOnePath) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa\n");
    // The archive mixes capitals and small letters differently from the loose files written below,
    // in folder names as well as file names, so each part of a path has to be folded.
    Bsa(data + "/A.bsa", {{"Textures\\Caf\xC3\xA9\\\xC3\x9C" "ber.dds", "archived"},
                          {"meshes\\\xC5\xA0" "ato\\\xC5\xB8" "es.nif", "archived"}});
    Put(data + "/textures/CAF\xC3\x89/\xC3\xBC" "BER.dds", "loose");
    Put(data + "/Meshes/\xC5\xA1" "ATO/\xC3\xBF" "ES.NIF", "loose");
    TDataFolder d;
    Open(d, Options());
    // There are two archive entries and two loose files but just two paths; a fold limited to
    // ASCII would count four.
    EXPECT_EQ(d.Counts().Files, 2u);
    for (const char* path : {"textures\\caf\xC3\xA9\\\xC3\xBC" "ber.dds",
                             "TEXTURES/CAF\xC3\x89/\xC3\x9C" "BER.DDS",
                             "meshes\\\xC5\xA1" "ato\\\xC3\xBF" "es.nif"}) {
        SCOPED_TRACE(path);
        // Each spelling asked for differs from the ones stored, so the text passed to Find is
        // folded in the same way as the stored paths.
        EXPECT_EQ(Providers(d, path), (Names{"loose", "A.bsa"}));
    }
    // Shown as the first source (the archive) spells them, ASCII in lower case.
    EXPECT_EQ(d.Paths()[0].Path, "meshes\\\xC5\xA0" "ato\\\xC5\xB8" "es.nif");
    EXPECT_EQ(d.Paths()[1].Path, "textures\\caf\xC3\xA9\\\xC3\x9C" "ber.dds");
    // Name is the last part of Path and keeps the same spelling.
    EXPECT_EQ(d.Paths()[1].Name, "\xC3\x9C" "ber.dds");
}

// ---- The older games and unknown ones -------------------------------------------------------

TEST_F(DataFolder, OblivionLooseAgainstArchivesByTimeAndUncertain) {
    Plugin("Oblivion.esm", 1);
    Plugin("Mod.esp");
    // These lines have no stars: for this game each line in the file is an active plugin.
    Plugins("Oblivion.esm\nMod.esp\n");
    Put(myGames + "/Oblivion.ini", "[Archive]\nSArchiveList=Oblivion - Meshes.bsa\n");
    Bsa(data + "/Oblivion - Meshes.bsa", {{"meshes\\old.nif", "a"}, {"meshes\\new.nif", "a"}},
        false, 103);
    // "Mod Extra.bsa" is loaded for Mod.esp because its name begins with the plugin's, a looser
    // rule than that of the Skyrim games.
    Bsa(data + "/Mod Extra.bsa", {{"meshes\\old.nif", "b"}}, false, 103);
    Put(data + "/meshes/old.nif", "l");
    Put(data + "/meshes/new.nif", "l");
    // The archives are from 2006; one loose file older, one newer.
    auto setTime = [](const std::string& path, std::time_t t) {
        // Access and modification time are both set to t, in whole seconds.
        const timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    setTime(data + "/Oblivion - Meshes.bsa", 1140000000);
    setTime(data + "/Mod Extra.bsa", 1140000000);
    // The time 1100000000 lies before the archives' 1140000000, so this loose file loses to both
    // of them; the next one, at 1200000000, lies after and wins.
    setTime(data + "/meshes/old.nif", 1100000000);
    setTime(data + "/meshes/new.nif", 1200000000);
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(d.Game()->Id, TGameId::Oblivion);
    // Among the archives the plugin's still beats the one from the ini list, although their times
    // are equal; time decides between loose files and archives.
    EXPECT_EQ(Providers(d, "meshes\\old.nif"),
              (Names{"Mod Extra.bsa", "Oblivion - Meshes.bsa", "loose"}));
    EXPECT_EQ(Providers(d, "meshes\\new.nif"), (Names{"loose", "Oblivion - Meshes.bsa"}));
    // A winner is named, but the path is marked uncertain because the rule for this game is a best
    // effort, as the note says.
    EXPECT_TRUE(d.Paths()[static_cast<std::size_t>(d.Find("meshes\\old.nif"))].Uncertain);
    EXPECT_TRUE(HasNote(d, "best-effort"));
}

TEST_F(DataFolder, SkyrimTakesEveryPluginsTxtLineAndOnlyStemArchives) {
    // TESV.exe makes this the older Skyrim, although the master file is the same as in the Special
    // Edition.
    Put(game + "/TESV.exe", "MZ");
    Plugin("Skyrim.esm", 1);
    Plugin("Mod.esp");
    Plugins("Mod.esp\n");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=\n");
    Bsa(data + "/Mod.bsa", {{"a\\b", "x"}}, false, 104);
    Bsa(data + "/Mod - Textures.bsa", {{"a\\b", "y"}}, false, 104);
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(d.Game()->Id, TGameId::Skyrim);
    // "Mod - Textures.bsa" belongs to an active plugin and still stays out; the Special Edition
    // would take it.
    EXPECT_EQ(SourceNames(d), (Names{"Mod.bsa", "loose"}));
}

TEST_F(DataFolder, UnknownGameTakesArchivesAlphabeticallyWithAWarning) {
    // This plugin is no known game's master and there is no executable, so nothing tells the game.
    Plugin("Whatever.esp");
    Bsa(data + "/b.bsa", {{"x\\f", "b"}});
    Ba2(data + "/A.ba2", {{"x\\f", "a"}});
    Put(data + "/x/f", "l");
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(d.Game(), nullptr);
    // Both kinds of archive are taken in one alphabetical order without regard to case: the
    // capital A of the .ba2 goes before the b of the .bsa.
    EXPECT_EQ(SourceNames(d), (Names{"A.ba2", "b.bsa", "loose"}));
    EXPECT_EQ(Providers(d, "x\\f"), (Names{"loose", "b.bsa", "A.ba2"}));
    EXPECT_TRUE(d.Paths()[0].Uncertain);
    ASSERT_FALSE(d.Notes().empty());
    // The warning has to come first, since it puts all that follows in doubt.
    EXPECT_EQ(d.Notes()[0].Level, TNoteLevel::Warning);
    EXPECT_TRUE(HasNote(d, "Unknown game")) << AllNotes(d);
}

TEST_F(DataFolder, GameIsToldByMasterAndExecutable) {
    // The files put into Data, the files put beside it, and the game they must add up to.
    struct Row {
        std::vector<std::string> data, beside;
        TGameId game;
    };
    // The rows fix the order of the checks: Fallout4.esm counts before Skyrim.esm, and
    // FalloutNV.esm before Fallout3.esm, when both are there. Skyrim.esm without an executable is
    // taken as the Special Edition, and the second row has small letters to show that case does
    // not matter.
    const std::vector<Row> rows = {
        {{"Skyrim.esm"}, {"SkyrimSE.exe"}, TGameId::SkyrimSE},
        {{"skyrim.esm"}, {"tesv.exe"}, TGameId::Skyrim},
        {{"Skyrim.esm"}, {}, TGameId::SkyrimSE},
        {{"Fallout4.esm", "Skyrim.esm"}, {}, TGameId::Fallout4},
        {{"Starfield.esm"}, {}, TGameId::Starfield},
        {{"FalloutNV.esm", "Fallout3.esm"}, {}, TGameId::FalloutNV},
        {{"Fallout3.esm"}, {}, TGameId::Fallout3},
        {{"Oblivion.esm"}, {}, TGameId::Oblivion},
        {{"Mod.esp"}, {}, TGameId::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data[0]);
        TempDir root;
        fs::create_directories(root / "Data");
        for (const std::string& name : row.data)
            Put(root / ("Data/" + name), "TES4");
        for (const std::string& name : row.beside)
            Put(root / name, "MZ");
        TDataFolder d;
        TDataFolderOptions o;
        o.SteamRoots = {root / "none"};
        // A dash stands for no cache file, so the test leaves none behind.
        o.HashCacheFile = "-";
        ASSERT_EQ(d.Open(root / "Data", o), "");
        // Game() is null for an unknown game, hence the test before the Id is read.
        EXPECT_EQ(d.Game() ? d.Game()->Id : TGameId::Unknown, row.game);
        // Skyrim.esm alone leaves two games possible, so the choice must come with a note saying
        // what was not found.
        if (row.beside.empty() && row.game == TGameId::SkyrimSE) {
            EXPECT_TRUE(HasNote(d, "neither SkyrimSE.exe nor TESV.exe")) << AllNotes(d);
        }
    }
}

// ---- Where the ini files and Plugins.txt are ----------------------------------------------------

TEST_F(DataFolder, FindsTheProtonPrefixOfTheLibraryWithoutRegardToCase) {
    // This has the layout of a Steam library: the game lies under common, and its Proton prefix
    // under compatdata beside it, so the prefix can be reached from the Data folder's own path.
    const std::string lib = dir / "Library/steamapps";
    const std::string gameDir = lib + "/common/Skyrim Special Edition";
    Put(gameDir + "/SkyrimSE.exe", "MZ");
    Put(gameDir + "/Data/Skyrim.esm", testdata::PluginHeader(1));
    Put(gameDir + "/Data/Mod.esp", testdata::PluginHeader(0));
    Bsa(gameDir + "/Data/Mod.bsa", {{"a\\b", "m"}});
    Bsa(gameDir + "/Data/Listed.bsa", {{"a\\b", "l"}});
    const std::string user = lib + "/compatdata/489830/pfx/drive_c/users/steamuser";
    // Folder and file names are in unusual letter case, and each step of the look-up has to find
    // them as they are on a file system that minds case.
    Put(user + "/documents/MY GAMES/skyrim special edition/SKYRIMCUSTOM.INI",
        "[Archive]\nsResourceArchiveList=Listed.bsa\n");
    Put(user + "/AppData/local/Skyrim Special Edition/plugins.txt", "*Mod.esp\n");
    TDataFolder d;
    TDataFolderOptions o;
    // No library is given by root, so the prefix has to be found from the game's path alone.
    o.SteamRoots = {dir / "none"};
    o.HashCacheFile = "-";
    ASSERT_EQ(d.Open(gameDir + "/Data", o), "");
    // The folder is reported as it is spelled on disk, which is what opening files in it needs.
    EXPECT_EQ(d.MyGamesFolder(), user + "/documents/MY GAMES/skyrim special edition");
    EXPECT_EQ(d.AppDataFolder(), user + "/AppData/local/Skyrim Special Edition");
    EXPECT_EQ(SourceNames(d), (Names{"Listed.bsa", "Mod.bsa", "loose"}));
    EXPECT_EQ(d.Sources()[0].Provenance, "SKYRIMCUSTOM.INI sResourceArchiveList #1");

    // The prefix may also sit in another Steam library, given as a root.
    TempDir other;
    const std::string moved = other / "steamapps/compatdata/489830/pfx/drive_c/users/steamuser";
    fs::create_directories(other / "steamapps/compatdata");
    // After the move the game's own library has no prefix for it any more, so the given root is
    // the one place left to find it. A rename works within one file system, so both temporary
    // folders have to be on the same one.
    fs::rename(lib + "/compatdata/489830", other / "steamapps/compatdata/489830");
    o.SteamRoots = {other.path()};
    TDataFolder again;
    ASSERT_EQ(again.Open(gameDir + "/Data", o), "");
    EXPECT_EQ(again.AppDataFolder(), moved + "/AppData/local/Skyrim Special Edition");
    EXPECT_EQ(SourceNames(again), (Names{"Listed.bsa", "Mod.bsa", "loose"}));
}

TEST_F(DataFolder, NothingFoundUsesTheDefaultIniAndTakesEveryPluginAsActive) {
    Sse();
    Plugin("Zz.esp");
    Plugin("Aa.esp");
    Put(game + "/Skyrim_Default.ini", "[Archive]\nsResourceArchiveList=Skyrim - Misc.bsa\n");
    for (const char* name : {"Skyrim - Misc.bsa", "Zz.bsa", "Aa.bsa", "Skyrim - Other.bsa"})
        Bsa(data + "/" + name, {{"f\\x", name}});
    // The options are made afresh and not by Options(): the fixture's two folders exist but are
    // not named, so the look-up has to come back with nothing.
    TDataFolder d;
    TDataFolderOptions o;
    o.SteamRoots = {dir / "none"};
    o.HashCacheFile = "-";
    Open(d, o);
    EXPECT_EQ(d.MyGamesFolder(), "");
    EXPECT_EQ(d.AppDataFolder(), "");
    // Zz.esp was written first, but the plugins come in name order when no Plugins.txt gives one.
    // "Skyrim - Other.bsa" is missing here because the default ini lists just the Misc archive.
    EXPECT_EQ(SourceNames(d), (Names{"Skyrim - Misc.bsa", "Aa.bsa", "Zz.bsa", "loose"}));
    EXPECT_EQ(d.Sources()[0].Provenance, "Skyrim_Default.ini sResourceArchiveList #1");
    EXPECT_TRUE(HasNote(d, "the game folder's Skyrim_Default.ini used")) << AllNotes(d);
    EXPECT_TRUE(HasNote(d, "every plugin in Data taken as active")) << AllNotes(d);

    // Without even the default ini, the game's own archives in name order.
    fs::remove(game + "/Skyrim_Default.ini");
    TDataFolder bare;
    Open(bare, o);
    // Now both of the game's archives are taken, so "Skyrim - Other.bsa" joins the list, still
    // ahead of the plugins' archives.
    EXPECT_EQ(SourceNames(bare),
              (Names{"Skyrim - Misc.bsa", "Skyrim - Other.bsa", "Aa.bsa", "Zz.bsa", "loose"}));
    EXPECT_TRUE(HasNote(bare, "No ini file lists archives")) << AllNotes(bare);
}

TEST_F(DataFolder, OpeningReportsProgressAndStops) {
    Sse();
    Plugins("");
    std::string list;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "A" + std::to_string(i) + ".bsa";
        list += (i ? "," : "") + name;
        Bsa(data + "/" + name, {{"f\\x" + std::to_string(i), "x"}});
    }
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=" + list + "\n");
    for (int i = 0; i < 30; ++i)
        Put(data + "/loose" + std::to_string(i) + "/f", "l");
    TDataFolderOptions o = Options();
    // With three jobs the archives are read by several threads, while progress must still arrive
    // on the thread that called Open. That is why the callback can fill a plain vector without a
    // lock.
    o.Jobs = 3;
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;
    const auto self = std::this_thread::get_id();
    TDataFolder d;
    ASSERT_EQ(d.Open(data, o,
                     [&](std::uint64_t n, std::uint64_t t, std::string_view) {
                         EXPECT_EQ(std::this_thread::get_id(), self);
                         done.push_back(n);
                         total = t;
                     }),
              "");
    EXPECT_EQ(total, 14u); // 12 archives, the loose files, merging
    ASSERT_FALSE(done.empty());
    // The counts may repeat but must not go back, whatever order the threads finish in.
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), total);
    // 42 is one file from each of the 12 archives and one from each of the 30 loose folders; none
    // of the paths meet.
    EXPECT_EQ(d.Counts().Files, 42u);

    // A stop request ends the call; the index is left empty.
    std::atomic<bool> stop{false};
    // The first progress report raises the flag, so the request comes while Open is already at
    // work and not before it.
    TDataFolder stopped;
    const std::string error = stopped.Open(
        data, o, [&](std::uint64_t, std::uint64_t, std::string_view) { stop = true; }, &stop);
    EXPECT_EQ(error, "Stopped");
    EXPECT_TRUE(stopped.Paths().empty());
    EXPECT_TRUE(stopped.Sources().empty());

    // A failed or stopped open keeps what was read before.
    EXPECT_NE(d.Open(dir / "missing", o), "");
    // The flag tells about the latest call, while the index below still holds what the earlier
    // successful one read. After a failed Open the two do not describe the same folder.
    EXPECT_TRUE(d.IsNotDataFolder());
    EXPECT_EQ(d.Counts().Files, 42u);
    stop = true;
    EXPECT_EQ(d.Open(data, o, nullptr, &stop), "Stopped");
    EXPECT_EQ(d.Counts().Files, 42u);
    // The folder name is kept together with the index, so it is not the path of the failed call.
    EXPECT_EQ(d.DataDir(), data);
}

TEST_F(DataFolder, NotADataFolder) {
    Put(dir / "file", "x");
    Put(dir / "empty/readme.txt", "x");
    // A folder holding just a text file, a plain file and a path that does not exist must all give
    // the same kind of error.
    for (const std::string& path : {dir / "empty", dir / "file", dir / "missing"}) {
        SCOPED_TRACE(path);
        TDataFolder d;
        const std::string error = d.Open(path, Options());
        EXPECT_NE(error.find("is not a Data folder"), std::string::npos) << error;
        EXPECT_TRUE(d.IsNotDataFolder());
    }
    TDataFolderOptions o = Options();
    // Here the Data folder is fine and an option is wrong. The call fails as well, but
    // IsNotDataFolder stays false, so a caller can tell which of the two to ask the user about.
    o.MyGamesFolder = dir / "nowhere";
    Plugin("Skyrim.esm");
    TDataFolder d;
    EXPECT_NE(d.Open(data, o).find("is not a folder"), std::string::npos);
    EXPECT_FALSE(d.IsNotDataFolder());
}

// ---- Identical or different -------------------------------------------------------------------

TEST_F(DataFolder, SizesThenHashesTellIdenticalFromDifferent) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa, B.bsa, C.ba2\n");
    const std::string big(100000, 'q');
    // A compressed BSA keeps its sizes in the data blocks.
    Bsa(data + "/A.bsa",
        {{"s\\same", big}, {"s\\other", "abcd"}, {"s\\sized", "short"}, {"s\\one", "1"}}, true);
    // The paths cover one way each: s\other has four bytes everywhere and differs in the last,
    // s\sized has 5 bytes against 6, and s\one is in A.bsa alone.
    Bsa(data + "/B.bsa", {{"s\\same", big}, {"s\\other", "abce"}, {"s\\sized", "longer"}});
    Ba2(data + "/C.ba2", {{"s\\same", big}});
    Put(data + "/s/other", "abcd");
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(StatusOf(d, "s\\one"), TPathStatus::Single);
    EXPECT_EQ(StatusOf(d, "s\\sized"), TPathStatus::Different);
    // Three equal sizes settle nothing, so the status is unknown until the contents are hashed.
    EXPECT_EQ(StatusOf(d, "s\\same"), TPathStatus::Unknown);
    EXPECT_EQ(StatusOf(d, "s\\other"), TPathStatus::Unknown);
    // Index 2 is the weakest of the three providers, the compressed A.bsa. Its size must be that
    // of the content, not of the stored data, or the comparison by size would call equal files
    // different.
    EXPECT_EQ(d.Providers(static_cast<std::uint32_t>(d.Find("s\\same")))[2].Size, 100000);
    TDataCounts c = d.Counts();
    EXPECT_EQ(c.Conflicts, 3u);
    EXPECT_EQ(c.Unknown, 2u);

    // One path on its own, as when it is selected.
    THashOutcome one = d.HashPath(static_cast<std::uint32_t>(d.Find("s\\same")));
    // The three versions are those in A.bsa, B.bsa and C.ba2. One path is resolved, and s\other
    // stays unknown because HashPath leaves the other conflicts alone.
    EXPECT_EQ(one.Hashed, 3u);
    EXPECT_EQ(one.Resolved, 1u);
    EXPECT_EQ(StatusOf(d, "s\\same"), TPathStatus::Identical);
    EXPECT_EQ(StatusOf(d, "s\\other"), TPathStatus::Unknown);

    const THashOutcome all = d.HashConflicts(nullptr, nullptr, 2);
    EXPECT_TRUE(all.Errors.empty());
    // These three are the versions of s\other: A.bsa, B.bsa and the loose file. s\same is settled
    // already and s\sized was settled by size, so neither is read.
    EXPECT_EQ(all.Hashed, 3u);
    EXPECT_EQ(StatusOf(d, "s\\other"), TPathStatus::Different);
    c = d.Counts();
    EXPECT_EQ(c.Identical, 1u);
    EXPECT_EQ(c.Different, 2u);
    EXPECT_EQ(c.Unknown, 0u);
}

TEST_F(DataFolder, CachedHashesSettleTheNextLookWithoutReading) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa, B.bsa\n");
    Bsa(data + "/A.bsa", {{"s\\x", "same"}, {"s\\y", "one"}});
    Bsa(data + "/B.bsa", {{"s\\x", "same"}, {"s\\y", "two"}});
    {
        TDataFolder d;
        Open(d, Options());
        EXPECT_EQ(d.Counts().Unknown, 2u);
        const THashOutcome h = d.HashConflicts();
        // Two paths in two archives make four hashes. Their sizes are equal, three or four bytes,
        // so none could be settled without reading.
        EXPECT_EQ(h.Hashed, 4u);
        EXPECT_EQ(h.FromCache, 0u);
    }
    ASSERT_TRUE(fs::exists(cacheFile));
    {
        TDataFolder d;
        Open(d, Options());
        // The status is known right after Open, before HashConflicts is called, so the cache is
        // consulted while the index is built.
        EXPECT_EQ(StatusOf(d, "s\\x"), TPathStatus::Identical);
        EXPECT_EQ(StatusOf(d, "s\\y"), TPathStatus::Different);
        EXPECT_EQ(d.HashConflicts().Hashed, 0u);
    }
    // A changed archive is hashed anew, and its old hashes leave the cache.
    Bsa(data + "/B.bsa", {{"s\\x", "diff"}, {"s\\y", "one"}});
    // The time is set explicitly because two writes in quick succession may get the same one, and
    // the new contents are as long as the old; a changed time makes the archive count as changed.
    const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data + "/B.bsa").c_str(), later, 0), 0);
    {
        TDataFolder d;
        Open(d, Options());
        EXPECT_EQ(d.Counts().Unknown, 2u);
        const THashOutcome h = d.HashConflicts();
        // The two entries of B.bsa are read again and the two of the untouched A.bsa come from the
        // cache. Both results turn round: "same" against "diff", and "one" against "one".
        EXPECT_EQ(h.Hashed, 2u);
        EXPECT_EQ(h.FromCache, 2u);
        EXPECT_EQ(StatusOf(d, "s\\x"), TPathStatus::Different);
        EXPECT_EQ(StatusOf(d, "s\\y"), TPathStatus::Identical);
    }
    THashCache cache(cacheFile);
    // Four and not six: two for each archive, since the old hashes of B.bsa were removed when the
    // new ones were stored.
    EXPECT_EQ(cache.Size(), 4u);
}

TEST_F(DataFolder, HashingManyConflictsOnSeveralThreadsStopsWhenAsked) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa, B.ba2\n");
    testdata::Files files;
    for (int i = 0; i < 400; ++i)
        files.push_back({"m\\f" + std::to_string(i), std::string(3000, char('a' + i % 26))});
    Bsa(data + "/A.bsa", files, true);
    // The change comes after A.bsa is written and before B.ba2 is, and keeps the length, so m\f7
    // is the one path whose versions differ and just a hash can show it.
    files[7].second[5] = '!';
    Ba2(data + "/B.ba2", files);
    // These loose copies are a third version of the first 50 paths. They are made from the changed
    // list, so the loose m\f7 agrees with B.ba2 and not with A.bsa.
    for (int i = 0; i < 50; ++i)
        Put(data + "/m/f" + std::to_string(i), files[static_cast<std::size_t>(i)].second);
    TDataFolderOptions o = Options();
    o.HashCacheFile = "-";
    {
        TDataFolder d;
        Open(d, o);
        std::atomic<bool> stop{true};
        const THashOutcome h = d.HashConflicts(nullptr, &stop, 2);
        EXPECT_TRUE(h.Stopped);
        EXPECT_EQ(h.Hashed, 0u);
        // A run stopped before it began leaves all 400 conflicts as they were.
        EXPECT_EQ(d.Counts().Unknown, 400u);
    }
    TDataFolder d;
    Open(d, o);
    std::uint64_t lastDone = 0, lastTotal = 0;
    const THashOutcome h = d.HashConflicts(
        [&](std::uint64_t done, std::uint64_t total, std::string_view) {
            // Two jobs finish in no fixed order, but the reported count must not fall.
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        },
        nullptr, 2);
    // 850 is 400 versions in A.bsa, 400 in B.ba2 and the 50 loose ones.
    EXPECT_EQ(h.Hashed, 850u);
    EXPECT_EQ(lastDone, lastTotal);
    // Progress is counted in bytes of content, 3000 for each version, and not in files.
    EXPECT_EQ(lastTotal, 850u * 3000u);
    const TDataCounts c = d.Counts();
    EXPECT_EQ(c.Different, 1u);
    EXPECT_EQ(c.Identical, 399u);
    EXPECT_EQ(StatusOf(d, "m\\f7"), TPathStatus::Different);
}

TEST_F(DataFolder, StoppingMidwaySettlesWhatIsHashedPathByPath) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa, B.bsa\n");
    constexpr std::size_t kPaths = 4000;
    testdata::Files files;
    // The number at the end makes each content unique, so a hash credited to the wrong path would
    // show up as a difference.
    for (std::size_t i = 0; i < kPaths; ++i)
        files.push_back({"m\\f" + std::to_string(i),
                         std::string(2000, char('a' + i % 26)) + std::to_string(i)});
    Bsa(data + "/A.bsa", files, true);
    // Made between the two archives, so that m\f9 is the single conflict that turns out different.
    files[9].second[3] = '!';
    Bsa(data + "/B.bsa", files, true);
    TDataFolderOptions o = Options();
    o.HashCacheFile = "-"; // every hash counted comes from this run
    // Whatever was hashed is settled and counted: both versions of each
    // settled path, no path half done.
    auto settledAndCounted = [&](const TDataFolder& d, const THashOutcome& h) {
        const TDataCounts c = d.Counts();
        EXPECT_EQ(h.Resolved, c.Identical + c.Different);
        // Each path has two versions here. A hash counted for a path that was not settled would
        // break the equation, which is how a half-done path would show.
        EXPECT_EQ(h.Hashed, 2 * h.Resolved);
        EXPECT_EQ(c.Unknown, kPaths - h.Resolved);
        EXPECT_EQ(h.Unreadable, 0u);
    };

    // One job reports progress after each few paths, on this thread: a
    // stop request made there ends the run at once.
    TDataFolder d;
    Open(d, o);
    ASSERT_EQ(d.Counts().Unknown, kPaths);
    std::atomic<bool> stop{false};
    const THashOutcome h = d.HashConflicts(
        [&](std::uint64_t done, std::uint64_t, std::string_view) {
            // A report of zero does not stop the run, so at least one path is settled before the
            // flag goes up.
            if (done > 0) stop = true;
        },
        &stop, 1);
    EXPECT_TRUE(h.Stopped);
    EXPECT_GT(h.Resolved, 0u);
    // Ending below half shows that the request takes effect soon and not when the work is nearly
    // over.
    EXPECT_LT(h.Resolved, kPaths / 2);
    settledAndCounted(d, h);
    // The next run takes up the rest.
    const std::size_t left = d.Counts().Unknown;
    const THashOutcome rest = d.HashConflicts(nullptr, nullptr, 2);
    EXPECT_FALSE(rest.Stopped);
    EXPECT_EQ(rest.Resolved, left);
    EXPECT_EQ(d.Counts().Different, 1u);
    EXPECT_EQ(d.Counts().Identical, kPaths - 1);

    // On two threads, a stop request from another thread: the same holds
    // wherever it comes.
    TDataFolder two;
    Open(two, o);
    // The second flag ends the watcher when hashing is over before it has seen a settled path;
    // without it the join below could wait for ever.
    std::atomic<bool> stopTwo{false}, over{false};
    std::thread watcher([&] {
        while (!over.load()) {
            // Counts is read here while HashConflicts is still settling paths on other threads, so
            // it has to stay usable during the run.
            const TDataCounts c = two.Counts();
            if (c.Identical + c.Different > 0) {
                stopTwo = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    const THashOutcome h2 = two.HashConflicts(nullptr, &stopTwo, 2);
    over = true;
    watcher.join();
    // Whether the run was really stopped is not checked: it may finish before the watcher's
    // request arrives, and the sums hold either way.
    settledAndCounted(two, h2);
}

// ---- Extracting
// ------------------------------------------------------------------------------------

TEST_F(DataFolder, ExtractsAnyVersionAndTheWinnersBelowAFolder) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa, B.ba2\n");
    Bsa(data + "/A.bsa", {{"Tex\\Sub\\a.dds", "from A"}, {"tex\\b.dds", "only A"}}, true);
    Ba2(data + "/B.ba2", {{"tex\\sub\\a.dds", "from B"}});
    Put(data + "/tex/b.dds", "loose b");
    TDataFolder d;
    Open(d, Options());
    const auto a = static_cast<std::uint32_t>(d.Find("tex\\sub\\a.dds"));
    const auto b = static_cast<std::uint32_t>(d.Find("tex\\b.dds"));
    // The second argument picks the version by its place among the path's providers, winner first:
    // 0 is B.ba2's and 1 is A.bsa's.
    EXPECT_TRUE(d.ExtractVersion(a, 0, dir / "winner").Success);
    EXPECT_TRUE(d.ExtractVersion(a, 1, dir / "loser").Success);
    EXPECT_TRUE(d.ExtractVersion(b, 0, dir / "loose").Success);
    EXPECT_EQ(ReadFile(dir / "winner"), "from B");
    EXPECT_EQ(ReadFile(dir / "loser"), "from A");
    EXPECT_EQ(ReadFile(dir / "loose"), "loose b");
    // The path has two versions, 0 and 1, so 2 is out of range and must fail as a result and not
    // by reading past the list.
    EXPECT_FALSE(d.ExtractVersion(a, 2, dir / "none").Success);

    std::vector<std::uint32_t> seen;
    const std::vector<std::uint32_t> both = {a, b};
    // ExtractPaths writes the winner of each path. The folder "TEX" is matched without regard to
    // case and taken off, so tex\sub\a.dds ends up as out/sub/a.dds.
    const TDataExtractResult r =
        d.ExtractPaths(both, dir / "out", "TEX",
                       [&](std::uint32_t path, std::size_t done, std::size_t total,
                           const TDataExtractResult& file) {
                           EXPECT_TRUE(file.Success) << file.ErrorMsg;
                           EXPECT_EQ(done, seen.size() + 1);
                           EXPECT_EQ(total, 2u);
                           seen.push_back(path);
                       });
    EXPECT_TRUE(r.Success) << r.ErrorMsg;
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(ReadFile(dir / "out/sub/a.dds"), "from B");
    EXPECT_EQ(ReadFile(dir / "out/b.dds"), "loose b");

    // A link planted in the destination is not followed.
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "out2/tex");
    fs::create_symlink(dir / "elsewhere", dir / "out2/tex/sub");
    const TDataExtractResult planted = d.ExtractPaths(both, dir / "out2");
    // One failed file makes the whole result a failure, but the others are still written: b.dds
    // does not pass through the link. No folder was given this time, so the paths keep their tex
    // part.
    EXPECT_FALSE(planted.Success);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(ReadFile(dir / "out2/tex/b.dds"), "loose b");
}

TEST_F(DataFolder, ExtractionConvertsArchivedAndLooseVersions) {
    // .fuz split into its parts, from an archive and from a loose file; one
    // whose FUZE header lies is written as it is with its note.
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa\n");
    // The length 12 is given because the header contains zero bytes, at which a plain literal
    // would end. The last four bytes say that the lip part has 4 bytes, so "LIPS" goes to the .lip
    // and "RIFF sound" to the .xwm.
    const std::string fuz = std::string("FUZE\1\0\0\0\4\0\0\0", 12) + "LIPSRIFF sound";
    // This header claims 255 bytes of lip data with just the 5 of "short" behind it, so the file
    // cannot be split.
    const std::string cut = std::string("FUZE\1\0\0\0\xff\0\0\0", 12) + "short";
    Bsa(data + "/A.bsa", {{"sound\\voice\\a.fuz", fuz}, {"sound\\voice\\cut.fuz", cut}}, true);
    // A lip size of 0 is valid and gives the sound alone: loose.xwm is written and no empty
    // loose.lip.
    Put(data + "/sound/voice/loose.fuz", std::string("FUZE\1\0\0\0\0\0\0\0", 12) + "RIFF loose");
    TDataFolder d;
    Open(d, Options());
    std::vector<std::uint32_t> paths;
    for (const char* p :
         {"sound\\voice\\a.fuz", "sound\\voice\\cut.fuz", "sound\\voice\\loose.fuz"})
        paths.push_back(static_cast<std::uint32_t>(d.Find(p)));
    const TExtractConverter converter({.SplitFuz = true});
    std::vector<std::string> notes;
    const TDataExtractResult r = d.ExtractPaths(
        paths, dir / "out", {},
        [&](std::uint32_t, std::size_t, std::size_t, const TDataExtractResult& file) {
            EXPECT_TRUE(file.Success) << file.ErrorMsg;
            // A file that could not be converted still counts as a success; the note is the only
            // sign that it was written unchanged.
            if (!file.Note.empty()) notes.push_back(file.Note);
        },
        nullptr, nullptr, &converter);
    EXPECT_TRUE(r.Success) << r.ErrorMsg;
    EXPECT_EQ(ReadFile(dir / "out/sound/voice/a.lip"), "LIPS");
    EXPECT_EQ(ReadFile(dir / "out/sound/voice/a.xwm"), "RIFF sound");
    EXPECT_EQ(ReadFile(dir / "out/sound/voice/loose.xwm"), "RIFF loose");
    EXPECT_FALSE(fs::exists(dir / "out/sound/voice/loose.lip"));
    EXPECT_FALSE(fs::exists(dir / "out/sound/voice/a.fuz"));
    EXPECT_EQ(ReadFile(dir / "out/sound/voice/cut.fuz"), cut);
    ASSERT_EQ(notes.size(), 1u);
    // rfind with position 0 looks at the start of the text alone, so this checks the beginning of
    // the note.
    EXPECT_EQ(notes[0].rfind(
                  "Not converted to .xwm and .lip, written as it is: the FUZE header claims", 0),
              0u)
        << notes[0];

    // What is there already is asked about per file it becomes.
    std::vector<std::string> asked;
    d.ExtractPaths(
        paths, dir / "out", {}, nullptr, nullptr,
        [&](const std::string& display) {
            asked.push_back(fs::path(display).filename());
            return TExisting::Skip;
        },
        &converter);
    // The question names the files to be written and not the .fuz they come from: two for a.fuz,
    // the unchanged cut.fuz, and one for the loose file without lip data.
    EXPECT_EQ(asked, (std::vector<std::string>{"a.lip", "a.xwm", "cut.fuz", "loose.xwm"}));
}

// ---- Hostile input
// ---------------------------------------------------------------------------------

TEST_F(DataFolder, DamagedArchiveIsReportedAndTheRestIndexed) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=Good.bsa, Bad.bsa, Worse.ba2\n");
    Bsa(data + "/Good.bsa", {{"a\\b", "fine"}});
    // The length 4 keeps the zero byte, so the file starts with a proper signature and fails
    // further in. Worse.ba2 ends right after its signature.
    Put(data + "/Bad.bsa", std::string("BSA\0", 4) + "garbage that is no archive");
    Put(data + "/Worse.ba2", "BTDX");
    TDataFolder d;
    Open(d, Options());
    // A damaged archive keeps its place among the sources, with its error text and a null Archive,
    // so whoever walks the list must test that pointer before using it.
    EXPECT_EQ(SourceNames(d), (Names{"Good.bsa", "Bad.bsa", "Worse.ba2", "loose"}));
    EXPECT_NE(d.Sources()[1].Error, "");
    EXPECT_EQ(d.Sources()[1].Archive, nullptr);
    EXPECT_NE(d.Sources()[2].Error, "");
    EXPECT_TRUE(HasNote(d, "Bad.bsa could not be read")) << AllNotes(d);
    EXPECT_EQ(Providers(d, "a\\b"), (Names{"Good.bsa"}));
}

TEST_F(DataFolder, DamagedEntryFailsItsOwnHashAndExtraction) {
    Sse();
    Plugins("");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=A.bsa, B.bsa\n");
    // In A, "bad" claims 5 bytes but holds no valid stream; "good" is fine.
    testbsa::WriteArchive(data + "/A.bsa",
                          {{"f",
                            {testbsa::File("bad", "", true, std::string("\x78\x9cxx"), 5u),
                             testbsa::File("good", "fine!", true)}}},
                          {.version = 104, .archiveFlags = 0x7});
    // B.bsa has five bytes for f\bad, as many as A.bsa claims, so size does not settle the path
    // and the damaged entry really has to be read.
    Bsa(data + "/B.bsa", {{"f\\bad", "12345"}, {"f\\good", "fine!"}});
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(StatusOf(d, "f\\bad"), TPathStatus::Unknown);
    const THashOutcome h = d.HashConflicts(nullptr, nullptr, 2);
    ASSERT_EQ(h.Errors.size(), 1u);
    // The error names archive and path, and it does not keep f\good, in the same archive, from
    // being settled.
    EXPECT_NE(h.Errors[0].find("A.bsa: f\\bad: "), std::string::npos) << h.Errors[0];
    // The damaged path is marked once, not failed again by the next run.
    EXPECT_EQ(StatusOf(d, "f\\bad"), TPathStatus::Unreadable);
    EXPECT_EQ(StatusOf(d, "f\\good"), TPathStatus::Identical);
    EXPECT_EQ(h.Unreadable, 1u);
    // Resolved counts f\good alone. The damaged path goes into Unreadable, so nothing is left
    // unknown.
    EXPECT_EQ(h.Resolved, 1u);
    EXPECT_EQ(d.Counts().Unreadable, 1u);
    EXPECT_EQ(d.Counts().Unknown, 0u);
    // Neither a full run nor a request for this one path tries again, so an error is reported once
    // per index.
    EXPECT_TRUE(d.HashConflicts().Errors.empty());
    EXPECT_TRUE(d.HashPath(static_cast<std::uint32_t>(d.Find("f\\bad"))).Errors.empty());

    // Extraction names the damaged file and writes the rest; a stop request
    // before the first file writes nothing.
    const auto bad = static_cast<std::uint32_t>(d.Find("f\\bad"));
    const auto good = static_cast<std::uint32_t>(d.Find("f\\good"));
    EXPECT_FALSE(d.ExtractVersion(bad, 1, dir / "bad").Success);
    // The failure must not leave an empty or partly written file behind.
    EXPECT_FALSE(fs::exists(dir / "bad"));
    const std::vector<std::uint32_t> both = {bad, good};
    std::atomic<bool> stop{true};
    // Version 0 of both paths is B.bsa's, so the damage does not matter here. Being stopped is not
    // a failure: the result is a success though no file was written.
    EXPECT_TRUE(d.ExtractPaths(both, dir / "none", {}, nullptr, &stop).Success);
    EXPECT_FALSE(fs::exists(dir / "none/f"));
    EXPECT_TRUE(d.ExtractPaths(both, dir / "out").Success); // the winners are B's
    EXPECT_EQ(ReadFile(dir / "out/f/bad"), "12345");
}

TEST_F(DataFolder, LinksAreFollowedAsTheGameFollowsThem) {
    // A Data folder deployed by links, as Linux mod managers do: folders
    // and files that lead out of Data, an archive, a loop, a dead link, and
    // two links to one folder.
    Sse();
    Plugin("Mod.esp");
    Plugins("*Mod.esp\n");
    Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
    const std::string mod = dir / "mods/Mod";
    Put(mod + "/textures/a.dds", "linked a");
    Put(mod + "/textures/sub/b.dds", "bbbb");
    Put(mod + "/loose.nif", "outside");
    Put(dir / "shared/s.txt", "s");
    Bsa(mod + "/Mod.bsa", {{"textures\\sub\\b.dds", "BBBB"}, {"meshes\\m.nif", "m"}});
    Bsa(data + "/Base.bsa", {{"textures\\a.dds", "base a!!"}});
    fs::create_directory_symlink(mod + "/textures", data + "/textures");
    // This makes textures/sub/again lead back to textures. A walk that followed it without
    // remembering where it had been would not end.
    fs::create_directory_symlink(mod + "/textures", mod + "/textures/sub/again"); // a loop
    fs::create_symlink(mod + "/Mod.bsa", data + "/Mod.bsa");
    Put(data + "/meshes/real.nif", "real");
    fs::create_symlink(mod + "/loose.nif", data + "/meshes/linked.nif");
    // The target does not exist, so the link adds no path and is just counted in a note.
    fs::create_symlink(dir / "nothing", data + "/meshes/dead.nif");
    fs::create_directory_symlink(data + "/meshes", data + "/meshes/self"); // a loop inside Data
    fs::create_directory_symlink(dir / "shared", data + "/one");
    fs::create_directory_symlink(dir / "shared", data + "/two");
    TDataFolder d;
    Open(d, Options());
    // Mod.bsa is a link to an archive outside Data and still loads for Mod.esp as if it were a
    // plain file; the Linked mark below records how it was reached.
    EXPECT_EQ(SourceNames(d), (Names{"Base.bsa", "Mod.bsa", "loose"}));
    EXPECT_TRUE(d.Sources()[1].Linked);
    EXPECT_EQ(Providers(d, "textures\\a.dds"), (Names{"loose", "Base.bsa"}));
    EXPECT_EQ(Providers(d, "textures\\sub\\b.dds"), (Names{"loose", "Mod.bsa"}));
    EXPECT_EQ(Winner(d, "meshes\\linked.nif"), "loose");
    EXPECT_EQ(Winner(d, "meshes\\real.nif"), "loose");
    // One folder by two routes is read once, under the first in path order.
    EXPECT_EQ(Winner(d, "one\\s.txt"), "loose");
    EXPECT_EQ(d.Find("two\\s.txt"), -1);
    EXPECT_TRUE(HasNote(d, "1 folders are reached by a second route and were read once, their "
                           "files listed under the first route only: e.g. \"" +
                           data + "/two\" is \"" + data + "/one\""))
        << AllNotes(d);
    EXPECT_EQ(d.Find("meshes\\dead.nif"), -1);
    EXPECT_EQ(d.Find("meshes\\self\\real.nif"), -1);
    EXPECT_EQ(d.Find("textures\\sub\\again\\a.dds"), -1);
    // a.dds, b.dds, linked.nif, one\s.txt and Mod.bsa.
    EXPECT_TRUE(HasNote(d, "5 files reached through links")) << AllNotes(d);
    EXPECT_TRUE(HasNote(d, "2 links lead to a folder they are in")) << AllNotes(d);
    EXPECT_TRUE(HasNote(d, "1 links lead nowhere")) << AllNotes(d);

    // Reading goes through the links: sizes, hashes, extraction.
    EXPECT_EQ(StatusOf(d, "textures\\a.dds"), TPathStatus::Unknown);
    EXPECT_EQ(StatusOf(d, "textures\\sub\\b.dds"), TPathStatus::Unknown);
    const THashOutcome h = d.HashConflicts();
    // The message reads Errors[0], which exists when the check fails; the streamed text is not
    // evaluated when it passes.
    EXPECT_TRUE(h.Errors.empty()) << h.Errors[0];
    EXPECT_EQ(StatusOf(d, "textures\\a.dds"), TPathStatus::Different);
    const auto linked = static_cast<std::uint32_t>(d.Find("meshes\\linked.nif"));
    ASSERT_TRUE(d.ExtractVersion(linked, 0, dir / "linked.nif").Success);
    EXPECT_EQ(ReadFile(dir / "linked.nif"), "outside");

    // Writing stays link-safe: a link inside the destination is not
    // followed, and what would go through it fails naming it.
    fs::create_directories(dir / "out");
    // The link is made before its target, which the next line creates. By the time of extraction
    // it leads to a real, empty folder, so a write that followed it would succeed and be seen.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out/textures");
    fs::create_directories(dir / "elsewhere");
    // Paths are named by their index, so counting up to the size of Paths() selects all of them.
    std::vector<std::uint32_t> all(d.Paths().size());
    for (std::uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<std::string> failed;
    const TDataExtractResult r = d.ExtractPaths(
        all, dir / "out", {},
        [&](std::uint32_t, std::size_t, std::size_t, const TDataExtractResult& one) {
            if (!one.Success) failed.push_back(one.ErrorMsg);
        });
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(failed.size(), 2u); // textures\a.dds and textures\sub\b.dds
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // Files whose folders do not pass through the link are written although the whole result is a
    // failure.
    EXPECT_EQ(ReadFile(dir / "out/meshes/linked.nif"), "outside");
    EXPECT_EQ(ReadFile(dir / "out/one/s.txt"), "s");
}

// ---- Mod-manager instances ------------------------------------------------------------------

// An instance in Mod Organizer's layout over the fixture's Data folder:
// three enabled mods, a disabled one, a separator, overwrite, and a profile
// with its own ini files, beside a second profile without them.
class ModInstance : public DataFolder {
  protected:
    const std::string instance = dir / "Instance";
    const std::string mods = instance + "/mods";
    const std::string profile = instance + "/profiles/Main";

    void SetUp() override {
        // The base class has to run first: it makes the Game, MyGames and AppData folders. The
        // Data folder is then filled like any other, and the mods are laid over it.
        DataFolder::SetUp();
        Sse();
        Bsa(data + "/Base.bsa", {{"textures\\base.dds", "data's base"}});
        Put(data + "/textures/t.dds", "data");
        // The selected profile is written in Qt's notation, and the name has to be taken out of
        // the @ByteArray wrapper.
        Put(instance + "/ModOrganizer.ini",
            "[General]\ngameName=Skyrim Special Edition\nselected_profile=@ByteArray(Main)\n");
        // The first line has the highest priority and the last the lowest. A plus enables a mod
        // and a minus disables it; the separator and the DLC line lay no files over Data, but they
        // still take up a number in the count of priorities.
        Put(profile + "/modlist.txt",
            "# This file was automatically generated by Mod Organizer.\r\n"
            "+ModC\r\n-ModD\r\n+Armour_separator\r\n+ModB\r\n+ModA\r\n*DLC: Dawnguard\r\n");
        Put(profile + "/plugins.txt", "*ModA.esp\n");
        // With LocalSettings true the profile's own Skyrim.ini is the one read. The second profile
        // has no such file, which ProfilesAndTheirSettings relies on.
        Put(profile + "/settings.ini", "[General]\nLocalSettings=true\n");
        Put(profile + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
        Put(instance + "/profiles/Other/modlist.txt", "+ModA\n");
        // ModA: a plugin and its archive, a texture; ModB over it; ModC
        // with its own Base.bsa over Data's; ModD disabled.
        Put(mods + "/ModA/ModA.esp", testdata::PluginHeader(0));
        // The same nine bytes also lie loose in ModB under other letter case, which makes a
        // conflict that ends as identical.
        Bsa(mods + "/ModA/ModA.bsa", {{"meshes\\m.nif", "same mesh"}});
        Put(mods + "/ModA/textures/t.dds", "mod a");
        Put(mods + "/ModB/textures/t.dds", "mod b!");
        Put(mods + "/ModB/Meshes/M.nif", "same mesh");
        // This archive has the same file name as the one in Data, so it takes that one's place as
        // a whole and does not load beside it.
        Bsa(mods + "/ModC/Base.bsa", {{"textures\\base.dds", "modc's base"}});
        Put(mods + "/ModC/textures/c.dds", "c");
        Put(mods + "/ModD/textures/t.dds", "disabled");
        Put(mods + "/ModD/textures/d.dds", "disabled");
        Put(mods + "/Armour_separator/textures/sep.dds", "separator");
        Put(instance + "/overwrite/textures/t.dds", "overwritten");
    }

    // The My Games and AppData folders are left unset, so that the profile supplies ini files and
    // plugins.txt. An empty profile name means the one selected in ModOrganizer.ini.
    TDataFolderOptions InstanceOptions(const std::string& profileName = {}) const {
        TDataFolderOptions o;
        o.SteamRoots = {dir / "no-steam"};
        o.HashCacheFile = cacheFile;
        o.InstanceFolder = instance;
        o.ProfileName = profileName;
        return o;
    }
};

TEST_F(ModInstance, EnabledModsOverlayDataInPriorityOrder) {
    TDataFolder d;
    Open(d, InstanceOptions());
    EXPECT_EQ(d.InstanceFolder(), instance);
    EXPECT_EQ(d.ProfileName(), "Main");
    std::vector<std::string> layers;
    for (const TDataLayer& l : d.Layers())
        layers.push_back(l.Name + ":" + std::to_string(l.Priority));
    // Priorities count modlist.txt's lines from the last one.
    EXPECT_EQ(layers, (Names{":-1", "ModA:1", "ModB:2", "ModC:5", "overwrite:-1"}));

    // The game's rules over the merged Data: Base.bsa (ModC's) from the
    // profile's own Skyrim.ini, then the active plugin's archive.
    EXPECT_EQ(SourceNames(d), (Names{"Base.bsa", "ModA.bsa", "loose", "mod:ModA", "mod:ModB",
                                     "mod:ModC", "overwrite"}));
    EXPECT_EQ(d.Sources()[0].FullPath, mods + "/ModC/Base.bsa");
    // The provenance has two parts: why the archive loads, then which layer its file comes from.
    EXPECT_EQ(d.Sources()[0].Provenance, "Skyrim.ini sResourceArchiveList #1, in mod ModC (priority 5)");
    EXPECT_EQ(d.Sources()[1].Provenance, "plugin ModA.esp (load order 0x01), in mod ModA (priority 1)");
    EXPECT_EQ(d.Sources()[4].Provenance, "mod ModB (priority 2): loose files: beat every archive");
    EXPECT_EQ(d.Sources()[6].Provenance, "overwrite folder: loose files: beat every archive");
    EXPECT_EQ(d.ActivePlugins(), (Names{"Skyrim.esm", "ModA.esp"}));

    // Path by path.
    EXPECT_EQ(Providers(d, "textures\\t.dds"), (Names{"overwrite", "mod:ModB", "mod:ModA", "loose"}));
    // The loose mesh of ModB beats the archive of ModA by the rule for loose files, under which
    // even a mod of lower priority would win over an archive.
    EXPECT_EQ(Providers(d, "meshes\\m.nif"), (Names{"mod:ModB", "ModA.bsa"}));
    // There is one provider and no conflict: Data's Base.bsa is hidden by ModC's before any
    // archive is read, so its entry does not show up as a loser.
    EXPECT_EQ(Providers(d, "textures\\base.dds"), (Names{"Base.bsa"}));
    EXPECT_EQ(Providers(d, "textures\\c.dds"), (Names{"mod:ModC"}));
    EXPECT_EQ(d.Find("textures\\d.dds"), -1);   // disabled
    EXPECT_EQ(d.Find("textures\\sep.dds"), -1); // a separator
    // The four are t.dds, m.nif, base.dds and c.dds.
    EXPECT_EQ(d.Counts().Files, 4u);
    EXPECT_EQ(StatusOf(d, "textures\\t.dds"), TPathStatus::Different);
    EXPECT_EQ(StatusOf(d, "meshes\\m.nif"), TPathStatus::Unknown);
    EXPECT_TRUE(d.HashConflicts().Errors.empty());
    EXPECT_EQ(StatusOf(d, "meshes\\m.nif"), TPathStatus::Identical);

    // Each version reads from its own layer.
    const auto t = static_cast<std::uint32_t>(d.Find("textures\\t.dds"));
    // The versions are numbered from the winner: overwrite, ModB, ModA, Data. Reading each by its
    // number shows that the right layer's folder is used, though all have the same path.
    const std::vector<std::pair<std::uint32_t, std::string>> versions = {
        {0, "overwritten"}, {1, "mod b!"}, {2, "mod a"}, {3, "data"}};
    for (const auto& [k, content] : versions) {
        ASSERT_TRUE(d.ExtractVersion(t, k, dir / "v").Success);
        EXPECT_EQ(ReadFile(dir / "v"), content);
    }
    const auto base = static_cast<std::uint32_t>(d.Find("textures\\base.dds"));
    ASSERT_TRUE(d.ExtractVersion(base, 0, dir / "v").Success);
    EXPECT_EQ(ReadFile(dir / "v"), "modc's base");

    // Where everything came from.
    std::vector<std::string> inputs;
    // The instance folder is cut off by its length, so this holds as long as each input lies
    // inside the instance, as it does in this setup.
    for (const TDataInput& in : d.Inputs())
        inputs.push_back(in.Role + " " + in.Path.substr(instance.size()));
    // The list follows the order of reading: the instance names the profile, and the profile then
    // supplies its settings, mods, ini files and plugins.
    EXPECT_EQ(inputs, (Names{"instance /ModOrganizer.ini", "settings /profiles/Main/settings.ini",
                             "modlist /profiles/Main/modlist.txt", "ini /profiles/Main/Skyrim.ini",
                             "plugins /profiles/Main/plugins.txt"}));
}

TEST_F(ModInstance, ProfilesAndTheirSettings) {
    const TInstanceProfiles profiles = ListInstanceProfiles(instance);
    EXPECT_EQ(profiles.Error, "");
    EXPECT_EQ(profiles.Names, (Names{"Main", "Other"}));
    EXPECT_EQ(profiles.Selected, "Main");

    // Another profile: its mods, and no ini files of its own (none found
    // elsewhere either), no plugins.txt: every plugin active.
    TDataFolder d;
    // The folder is called Other, so the name is matched without regard to case, and ProfileName
    // gives back the spelling that was asked for.
    Open(d, InstanceOptions("other"));
    EXPECT_EQ(d.ProfileName(), "other");
    EXPECT_EQ(Providers(d, "textures\\t.dds"), (Names{"overwrite", "mod:ModA", "loose"}));
    // Base.bsa is gone: no ini file lists it, and its name is not among those guessed for the
    // game. ModA.bsa still loads because all plugins count as active.
    EXPECT_EQ(SourceNames(d), (Names{"ModA.bsa", "loose", "mod:ModA", "overwrite"}));
    EXPECT_TRUE(HasNote(d, "The profile has no plugins.txt")) << AllNotes(d);

    // Given folders still win over the profile's.
    TDataFolderOptions o = InstanceOptions();
    o.MyGamesFolder = myGames;
    o.AppDataFolder = appData;
    Plugins("");
    TDataFolder given;
    Open(given, o);
    // The given folder has an empty Plugins.txt, while the profile's would have activated
    // ModA.esp, so its absence shows which file was read.
    EXPECT_EQ(given.ActivePlugins(), (Names{"Skyrim.esm"}));

    // A profile named by Qt's escapes, a profile that does not exist, and no
    // instance at all.
    Put(instance + "/ModOrganizer.ini", "[General]\nselected_profile=\"\\x00e9t\\x00e9\"\n");
    // The escape \x00e9 stands for one character and must come out as its two UTF-8 bytes, to
    // match the folder names on disk.
    EXPECT_EQ(ListInstanceProfiles(instance).Selected, "\xC3\xA9t\xC3\xA9");
    TDataFolder missing;
    const std::string error = missing.Open(data, InstanceOptions());
    // The error lists the profiles there are, so the user can choose one without looking into the
    // instance.
    EXPECT_NE(error.find("has no profile \"\xC3\xA9t\xC3\xA9\" (its profiles: Main, Other)"),
              std::string::npos)
        << error;
    EXPECT_NE(ListInstanceProfiles(dir / "none").Error, "");
    TDataFolderOptions none = InstanceOptions();
    // Data is an existing folder but no instance, so the failure comes from the missing
    // ModOrganizer.ini and not from the path.
    none.InstanceFolder = data;
    EXPECT_NE(TDataFolder().Open(data, none).find("has no ModOrganizer.ini"), std::string::npos);
}

TEST_F(ModInstance, LoadOrderLinesWithControlCharactersAreLeftOut) {
    // A game whose plugins.txt holds only the active plugins: the order is
    // loadorder.txt's, whose line with a NUL is left out with a warning.
    using namespace std::string_literals;
    Put(mods + "/ModB/ModB.esp", testdata::PluginHeader(0));
    Put(profile + "/plugins.txt", "ModA.esp\r\nModB.esp\r\n");
    Put(profile + "/loadorder.txt", "Skyrim.esm\r\nModB.esp\0\r\nModB.esp\r\nModA.esp\r\n"s);
    TDataFolderOptions o = InstanceOptions();
    o.Game = TGameId::Skyrim;
    TDataFolder d;
    Open(d, o);
    const Names active = d.ActivePlugins();
    const auto a = std::find(active.begin(), active.end(), "ModA.esp");
    const auto b = std::find(active.begin(), active.end(), "ModB.esp");
    ASSERT_NE(a, active.end());
    // plugins.txt has ModA first, so this order can come only from loadorder.txt. If ModB were
    // missing, b would be the end of the list and the check would fail as well.
    EXPECT_LT(b, a);
    EXPECT_TRUE(HasNote(d, "loadorder.txt\" line 2: the name holds a control character and is left out"))
        << AllNotes(d);
}

// A mod listed twice in modlist.txt is one mod: its first line (names
// compared as folders are found) gives its place and whether it is
// enabled; each later line is warned of and ignored.
// A mod's café\z.nif lies over Data's CAFÉ\z.nif: one path, two sources,
// shown as Data spells it; a folder reads one way wherever it is met.
TEST_F(ModInstance, ModPathsFoldBeyondAsciiOverData) {
    Put(data + "/CAF\xC3\x89/z.nif", "data");
    Put(data + "/CAF\xC3\x89/Sub/a.nif", "data");
    Put(mods + "/ModA/caf\xC3\xA9/Z.nif", "mod a");
    // ModB spells the folder SUB and Data spells it Sub; the two must merge into one folder,
    // listed once below.
    Put(mods + "/ModB/caf\xC3\xA9/SUB/b.nif", "mod b");
    TDataFolder d;
    Open(d, InstanceOptions());
    EXPECT_EQ(Providers(d, "caf\xC3\xA9\\z.nif"), (Names{"mod:ModA", "loose"}));
    EXPECT_EQ(Providers(d, "CAF\xC3\x89\\Z.NIF"), (Names{"mod:ModA", "loose"}));
    EXPECT_EQ(StatusOf(d, "caf\xC3\xA9\\z.nif"), TPathStatus::Different);
    EXPECT_EQ(Providers(d, "caf\xC3\xA9\\sub\\b.nif"), (Names{"mod:ModB"}));
    // The result joins two rules: letters outside ASCII stay as Data has them, hence the capital,
    // while ASCII letters are shown small, though Data wrote CAF.
    EXPECT_EQ(d.Paths()[static_cast<std::size_t>(d.Find("caf\xC3\xA9\\z.nif"))].Path,
              "caf\xC3\x89\\z.nif");
    Names folders;
    // Folders are checked apart from paths because a merged folder could be listed twice even
    // where its files are matched correctly.
    for (const TMergedFolder& f : d.Folders())
        if (f.Path.starts_with("caf")) folders.emplace_back(f.Path);
    EXPECT_EQ(folders, (Names{"caf\xC3\x89", "caf\xC3\x89\\sub"}));
    // Extracting below the folder, named either way.
    const auto z = static_cast<std::uint32_t>(d.Find("caf\xC3\xA9\\z.nif"));
    const std::uint32_t one[] = {z};
    // The folder to take off is given in capitals and the stored path is mixed, so the prefix has
    // to be compared folded; z.nif then lands directly in out.
    ASSERT_TRUE(d.ExtractPaths(one, dir / "out", "CAF\xC3\x89").Success);
    EXPECT_EQ(ReadFile(dir / "out/z.nif"), "mod a");
}

TEST_F(ModInstance, ARepeatedModListLineCountsOnce) {
    Put(profile + "/modlist.txt",
        "+ModC\r\n+ModB\r\n-ModD\r\n+ModB\r\n+modb\r\n+ModD\r\n+ModA\r\n");
    TDataFolder d;
    Open(d, InstanceOptions());
    std::vector<std::string> layers;
    for (const TDataLayer& l : d.Layers())
        layers.push_back(l.Name + ":" + std::to_string(l.Priority));
    // Repeated lines take no number. What counts is ModC, ModB, ModD and ModA, so from the end
    // ModA is 0, the disabled ModD 1, ModB 2 and ModC 3.
    EXPECT_EQ(layers, (Names{":-1", "ModA:0", "ModB:2", "ModC:3", "overwrite:-1"}));
    EXPECT_EQ(Providers(d, "textures\\t.dds"), (Names{"overwrite", "mod:ModB", "mod:ModA", "loose"}));
    EXPECT_EQ(d.Find("textures\\d.dds"), -1); // ModD's first line disables it
    EXPECT_TRUE(HasNote(d, "3 mods enabled over Data, 1 disabled")) << AllNotes(d);
    const std::string modlist = "\"" + profile + "/modlist.txt\"";
    for (const std::string& warning :
         {modlist + " line 4: \"ModB\" is listed again (first on line 2): this line is ignored",
          modlist + " line 5: \"modb\" is listed again (first on line 2): this line is ignored",
          modlist + " line 6: \"ModD\" is listed again (first on line 3): this line is ignored"})
        EXPECT_TRUE(HasNote(d, warning)) << AllNotes(d);
}

TEST_F(ModInstance, LooseRulesApplyToEveryLayer) {
    // Fallout 4 with loose files below the archives but for STRINGS: every
    // layer's loose files go below, or above when below STRINGS.
    fs::remove(data + "/Skyrim.esm");
    // The Skyrim master went first, and SkyrimSE.exe stays beside Data; Fallout4.esm alone must
    // decide the game.
    Fo4();
    Put(profile + "/plugins.txt", "*ModA.esp\n");
    // Nothing is said about invalidation, so loose files lose to archives except below STRINGS, as
    // in the first row of the Fallout 4 test.
    Put(profile + "/Fallout4.ini", "[Archive]\nsResourceArchiveList=\n");
    Ba2(mods + "/ModA/ModA - Main.ba2", {{"strings\\s.strings", "a"}, {"meshes\\x.nif", "a"}});
    Put(mods + "/ModB/strings/s.strings", "b");
    Put(mods + "/ModB/meshes/x.nif", "b");
    TDataFolder d;
    Open(d, InstanceOptions());
    // One mod and one archive give opposite results for two folders, so the rule is applied to
    // each path and not to a layer as a whole.
    EXPECT_EQ(Providers(d, "strings\\s.strings"), (Names{"mod:ModB", "ModA - Main.ba2"}));
    EXPECT_EQ(Providers(d, "meshes\\x.nif"), (Names{"ModA - Main.ba2", "mod:ModB"}));
}

TEST(IniFile, ReadsAsTheGamesDo) {
    TIniFile ini;
    ini.Parse("\xEF\xBB\xBF; comment\r\n[Archive]\r\n  sKey = a, b \r\n# "
              "note\r\nskey=c\r\n[Other]\nsKey=d\n"
              "novalue\n=empty\n[Broken\nx=y\n[ARCHIVE]\nsKey=e\nsNew=f\n");
    // The first occurrence wins, also over a second section of that name.
    EXPECT_EQ(ini.Get("ARCHIVE", "SKEY").value_or("?"), "a, b");
    // sNew stands only in the second section of that name, written in capitals. Both sections add
    // to one set of keys; a repeated section is not dropped.
    EXPECT_EQ(ini.Get("archive", "snew").value_or("?"), "f");
    EXPECT_EQ(ini.Get("other", "skey").value_or("?"), "d");
    // The line "[Broken" starts no section, so x still belongs to the one before it, Other.
    EXPECT_EQ(ini.Get("other", "x").value_or("?"), "y"); // an unclosed section line is skipped
    // A line without an equals sign defines no key, not even one with an empty value.
    EXPECT_FALSE(ini.Get("archive", "novalue"));
    // Blanks round the names are trimmed, and the empty items between two commas and after the
    // last one are left out.
    EXPECT_EQ(SplitList(" a.bsa ,, b.bsa,"), (Names{"a.bsa", "b.bsa"}));

    // Any bytes at all: no crash, whatever parses is kept.
    std::string noise;
    // The factor is odd, so the low byte runs through all 256 values again and again, line ends,
    // brackets and zero bytes among them.
    for (int i = 0; i < 5000; ++i)
        noise.push_back(static_cast<char>((i * 7919) % 256));
    // The leading line end closes whatever the noise left open, so the section line starts cleanly
    // and must still be understood.
    noise += "\n[Archive]\nsKey=after\n";
    TIniFile hostile;
    hostile.Parse(noise);
    EXPECT_EQ(hostile.Get("archive", "skey").value_or("?"), "after");
}

TEST(IniFile, DecodesWindows1252OrUtf8AfterAByteOrderMark) {
    TIniFile cp;
    cp.Parse("[Archive]\nsList=Caf\xE9.bsa, \x80.bsa\n");
    // The byte 80 becomes the euro sign, which is where Windows-1252 parts from Latin-1; that byte
    // would be a control character there.
    EXPECT_EQ(cp.Get("archive", "slist").value_or("?"), "Caf\xC3\xA9.bsa, \xE2\x82\xAC.bsa");
    TIniFile utf8;
    utf8.Parse("\xEF\xBB\xBF[Archive]\nsList=Caf\xC3\xA9.bsa\n");
    EXPECT_EQ(utf8.Get("archive", "slist").value_or("?"), "Caf\xC3\xA9.bsa");
}

TEST(Names, FoldAsWindowsComparesThem) {
    struct Row {
        std::string name, folded;
    };
    // The multiplication sign C3 97 lies in the middle of the capital letters but has no small
    // form, so a fold by range alone would change it. Characters outside the code page and broken
    // sequences must come through byte for byte.
    const std::vector<Row> rows = {
        {"Skyrim - Textures0.BSA", "skyrim - textures0.bsa"},
        {"\xC3\x9C" "BER.esm", "\xC3\xBC" "ber.esm"},             // Ü
        {"\xC3\x80\xC3\x9E\xC3\x97", "\xC3\xA0\xC3\xBE\xC3\x97"}, // À Þ, × kept
        {"\xC3\x9F", "\xC3\x9F"},                                  // ß has no capital here
        {"\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF"}, // Š Œ Ž Ÿ
        {"\xD0\x96", "\xD0\x96"},                                  // beyond Windows-1252: as is
        {"\xC3", "\xC3"},                                            // a cut sequence
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                            // €
    };
    for (const Row& row : rows)
        EXPECT_EQ(FoldName(row.name), row.folded) << row.name;
    // Each name has a capital where the other has a small letter, so both sides have to be folded
    // and not just one.
    EXPECT_TRUE(SameName("\xC3\x89t\xC3\xA9.esp", "\xC3\xA9T\xC3\x89.ESP"));
}

TEST(PluginsTxt, ReadsStarsCommentsAndTheCodePage) {
    // With true a star marks the active plugins. The lone star has no name and "../x.esp" is a
    // path and not a file name, so both lines are dropped and three remain.
    const auto lines =
        ParsePluginsTxt("# header\r\n*A.esp\r\nB.esp\n  * C\xE9.esp  \n\n*\n*../x.esp\n", true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Name, "A.esp");
    EXPECT_TRUE(lines[0].Active);
    EXPECT_FALSE(lines[1].Active);
    EXPECT_EQ(lines[2].Name, "C\xC3\xA9.esp");
    EXPECT_TRUE(lines[2].Active);
    // With false each line is an active plugin, with or without a star, as the older games have
    // it.
    for (const TPluginLine& line : ParsePluginsTxt("A.esp\n*B.esp\n", false))
        EXPECT_TRUE(line.Active);
    EXPECT_EQ(ParseCccFile("ccA.esl\r\n\r\nccB.esm\n"), (Names{"ccA.esl", "ccB.esm"}));
}

TEST(PluginHeader, MasterAndLightFlags) {
    struct Row {
        std::string bytes;
        bool read;
        std::uint32_t flags;
    };
    // The flags end at byte 12, so a header cut to 12 bytes can still be read and one of 11
    // cannot. The tag TES3 is accepted beside TES4.
    const std::vector<Row> rows = {
        {testdata::PluginHeader(0x1), true, 0x1},
        {testdata::PluginHeader(0x201), true, 0x201},
        {testdata::PluginHeader(0x1, "TES3"), true, 0x1},
        {testdata::PluginHeader(0x200).substr(0, 12), true, 0x200},
        {testdata::PluginHeader(0x1).substr(0, 11), false, 0},
        {"TES", false, 0},
        {"", false, 0},
        {"GRUP\0\0\0\0\1\0\0\0", false, 0},
    };
    for (const Row& row : rows) {
        std::uint32_t flags = 0;
        EXPECT_EQ(ParsePluginFlags(reinterpret_cast<const std::uint8_t*>(row.bytes.data()),
                                   row.bytes.size(), flags),
                  row.read);
        // The flags are compared only when the header could be read; nothing is fixed about their
        // value after a refusal.
        if (row.read) {
            EXPECT_EQ(flags, row.flags);
        }
    }
}

// Every file a Data folder brings along is opened without waiting and
// refused at once when it is no regular file or far too large: a FIFO
// (nobody ever writes into it) would otherwise hang the open. alarm() turns
// a hang into a failed run.
TEST_F(DataFolder, InputsThatAreNoRegularFileOrTooLargeFailAtOnce) {
    // What to put in the way, where, and the end of the note it must cause. An empty note means
    // that none is looked for and just the opening itself is checked.
    struct Case {
        const char* what;
        std::string path; // made a FIFO, or a huge sparse file
        bool fifo;
        std::string note;
    };
    const std::string wineIni =
        dir / "wine/drive_c/users/me/Documents/My Games/Skyrim Special Edition/Skyrim.ini";
    // Each kind of input has its turn, since each is read at its own point of Open; the last two
    // cover the size limit.
    const std::vector<Case> cases = {
        {"ini", myGames + "/SkyrimCustom.ini", true, ": not a regular file"},
        {"ini in the Wine prefix", wineIni, true, ": not a regular file"},
        {"Plugins.txt", appData + "/Plugins.txt", true, ": not a regular file"},
        {".ccc", game + "/Skyrim.ccc", true, ": not a regular file"},
        {"plugin", data + "/Odd.esp", true, ""},
        {"huge ini", myGames + "/SkyrimPrefs.ini", false, ": the file is too large"},
        {"huge Plugins.txt", appData + "/Plugins.txt", false, ": the file is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(myGames);
        fs::remove_all(appData);
        fs::remove_all(dir / "wine");
        // The whole tree is rebuilt for each case, or the obstacle of the last one would still be
        // there. Put makes the folders again as it writes.
        fs::remove_all(game);
        Sse();
        Plugin("Mod.esp");
        Bsa(data + "/Mod.bsa", {{"a\\b", "m"}});
        Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=\n");
        Plugins("*Mod.esp\n");
        fs::create_directories(fs::path(c.path).parent_path());
        // Some of these paths were just written as ordinary files, and mkfifo fails where
        // something exists.
        fs::remove(c.path);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0);
        } else {
            Put(c.path, "[Archive]\n");
            // The file grows to 1 GiB in length without that much being written, so the refusal
            // has to go by its size.
            fs::resize_file(c.path, std::uintmax_t{1} << 30); // sparse
        }
        TDataFolderOptions o = Options();
        if (c.path == wineIni) {
            // Found by looking, not given.
            fs::remove_all(myGames);
            // The option is cleared as well, so that the ini folder is looked for under the given
            // root, which is how the FIFO in the prefix is met.
            o.MyGamesFolder.clear();
            o.SteamRoots = {dir / "wine"};
        }
        ::alarm(60);
        TDataFolder d;
        Open(d, o);
        ::alarm(0);
        if (!c.note.empty()) {
            EXPECT_TRUE(HasNote(d, "Can't read " + Quoted(c.path) + c.note)) << AllNotes(d);
        }
        // The one bad input must not spoil the rest: Mod.esp is still active and its archive still
        // loads in each of the cases.
        EXPECT_EQ(Winner(d, "a\\b"), "Mod.bsa");
    }
}

TEST_F(DataFolder, GarbageIniPluginsTxtAndPluginsAreTolerated) {
    Sse();
    std::string noise;
    // The largest product, 19999 times 104729, is 2094475271 and just fits an int; more rounds or
    // a larger factor need a wider type.
    for (int i = 0; i < 20000; ++i)
        noise.push_back(static_cast<char>((i * 104729) % 256));
    Put(myGames + "/Skyrim.ini", noise);
    // Noise goes into the value as well, after a proper section and key, so that the splitting of
    // lists and the look-up of names meet odd bytes too.
    Put(myGames + "/SkyrimCustom.ini",
        "[Archive]\nsResourceArchiveList=" + noise.substr(0, 300) + "\n");
    // The plugin's line stands by itself after the noise and has to be recognised in spite of all
    // that precedes it.
    Plugins(noise + "\n*Mod.esp\n");
    // Three bytes are too few for a header, so the flags cannot be read; the plugin must stay
    // active and bring in its archive all the same.
    Put(data + "/Mod.esp", noise.substr(0, 3));
    Put(data + "/Odd.esp", noise);
    Bsa(data + "/Mod.bsa", {{"a\\b", "x"}});
    TDataFolder d;
    Open(d, Options());
    EXPECT_EQ(Winner(d, "a\\b"), "Mod.bsa");
}

} // namespace
