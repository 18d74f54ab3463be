// SPDX-License-Identifier: GPL-3.0-or-later
#include "GameProfiles.h"
#include "Text.h"

#include <array>

namespace {

using Names = std::string_view;

// ---- Skyrim Special Edition and Skyrim ------------------------------------------
constexpr Names kSkyrimIni[] = {"Skyrim.ini", "SkyrimPrefs.ini", "SkyrimCustom.ini"};
// Looked for in the game folder, not in My Games. It ranks below the user's ini files and mainly
// fills in archive lists they leave out.
constexpr Names kSkyrimDefaultIni[] = {"Skyrim_Default.ini"};
// The order counts: archives of the second list load after those of the first and beat them.
constexpr Names kSkyrimKeys[] = {"sResourceArchiveList", "sResourceArchiveList2"};
// Also the order in which these plugins are activated, ahead of the .ccc file and Plugins.txt.
// Names that are not in Data are skipped, so listing a DLC here does not require it.
constexpr Names kSkyrimSEActive[] = {"Skyrim.esm", "Update.esm", "Dawnguard.esm", "HearthFires.esm",
                                     "Dragonborn.esm"};
// The first name is the one quoted in messages when no folder is found, so the usual one should
// stay in front.
constexpr Names kSkyrimSEFolders[] = {"Skyrim Special Edition", "Skyrim Special Edition GOG",
                                      "Skyrim Special Edition EPIC", "Skyrim Special Edition MS"};
constexpr std::uint32_t kSkyrimSEApp[] = {489830};
constexpr Names kSkyrimActive[] = {"Skyrim.esm", "Update.esm"};
constexpr Names kSkyrimFolders[] = {"Skyrim"};
constexpr std::uint32_t kSkyrimApp[] = {72850};

// ---- Fallout 4 and Starfield --------------------------------------------------------
constexpr Names kFallout4Ini[] = {"Fallout4.ini", "Fallout4Prefs.ini", "Fallout4Custom.ini"};
// Read before the user's files, so that Fallout4.ini and the others rank above it.
constexpr Names kFallout4DefaultIni[] = {"Fallout4_Default.ini"};
// Starfield's profile uses this list too, so a change here alters the archive order of both games.
constexpr Names kFallout4Keys[] = {"sResourceIndexFileList", "sResourceStartUpArchiveList",
                                   "SResourceArchiveList", "SResourceArchiveList2"};
// Loaded in this order, with the base game first; all are .esm files, so moving masters to the
// front leaves their order as it is.
constexpr Names kFallout4Active[] = {
    "Fallout4.esm",      "DLCRobot.esm",      "DLCworkshop01.esm", "DLCCoast.esm",
    "DLCworkshop02.esm", "DLCworkshop03.esm", "DLCNukaWorld.esm",  "DLCUltraHighResolution.esm"};
constexpr Names kFallout4Folders[] = {"Fallout4", "Fallout4 MS"};
constexpr std::uint32_t kFallout4App[] = {377160};
// Starfield.ini is missing here on purpose: it is read from the game folder through the next list.
constexpr Names kStarfieldIni[] = {"StarfieldPrefs.ini", "StarfieldCustom.ini"};
// Goes with GameFolderIniAlways in the profile: settings such as sTestFile1 are taken from this
// file even when the user has ini files of their own.
constexpr Names kStarfieldGameIni[] = {"Starfield.ini"};
constexpr Names kStarfieldActive[] = {"Starfield.esm", "Constellation.esm", "OldMars.esm",
                                      "BlueprintShips-Starfield.esm"};
constexpr Names kStarfieldFolders[] = {"Starfield"};
constexpr std::uint32_t kStarfieldApp[] = {1716740};

// ---- Oblivion, Fallout 3, New Vegas -----------------------------------------------------
constexpr Names kOldKeys[] = {"SArchiveList"};
// A single file, so the user's settings and archive list both come from it, with the default ini
// below it for the list.
constexpr Names kOblivionIni[] = {"Oblivion.ini"};
constexpr Names kOblivionDefaultIni[] = {"Oblivion_default.ini"};
constexpr Names kOblivionActive[] = {"Oblivion.esm"};
constexpr Names kOblivionFolders[] = {"Oblivion"};
constexpr std::uint32_t kOblivionApp[] = {22330};
// Shared by Fallout 3 and New Vegas. The file names are the same for both, so only the My Games
// folder tells whose settings they are.
constexpr Names kFalloutIni[] = {"Fallout.ini", "FalloutPrefs.ini"};
constexpr Names kFalloutDefaultIni[] = {"Fallout_default.ini"};
// The only plugin active without being listed; DLC plugins depend on Plugins.txt, as for the other
// two old games.
constexpr Names kFallout3Active[] = {"Fallout3.esm"};
constexpr Names kFallout3Folders[] = {"Fallout3"};
// One profile can carry several ids; the other profiles have one each.
constexpr std::uint32_t kFallout3App[] = {22300, 22370};
constexpr Names kFalloutNVActive[] = {"FalloutNV.esm"};
constexpr Names kFalloutNVFolders[] = {"FalloutNV"};
constexpr std::uint32_t kFalloutNVApp[] = {22380};

// In the order detection tries them: a Data folder with both FalloutNV.esm
// and Fallout3.esm is New Vegas; the two Skyrims share Skyrim.esm and are
// told apart by their executables.
const std::array<TGameProfile, 7> kProfiles = {{
    {.Id = TGameId::Starfield,
     .ShortName = "starfield",
     .Name = "Starfield",
     .Exact = false,
     .MasterFile = "Starfield.esm",
     .IniFiles = kStarfieldIni,
     .GameFolderIniFiles = kStarfieldGameIni,
     .GameFolderIniAlways = true,
     .ArchiveListKeys = kFallout4Keys,
     .ArchiveExtension = ".ba2",
     .OnlyArchiveExtension = true,
     .PluginArchives = TPluginArchives::StemDashAny,
     .AlwaysActive = kStarfieldActive,
     .CccFile = "Starfield.ccc",
     .StarMarksActive = true,
     .TestFiles = true,
     .Loose = TLooseRule::InvalidateOrFinal,
     .MyGamesNames = kStarfieldFolders,
     .AppDataNames = kStarfieldFolders,
     .SteamAppIds = kStarfieldApp},
    {.Id = TGameId::Fallout4,
     .ShortName = "fo4",
     .Name = "Fallout 4",
     .Exact = true,
     .MasterFile = "Fallout4.esm",
     .IniFiles = kFallout4Ini,
     .GameFolderIniFiles = kFallout4DefaultIni,
     .ArchiveListKeys = kFallout4Keys,
     .ArchiveExtension = ".ba2",
     .OnlyArchiveExtension = true,
     .PluginArchives = TPluginArchives::StemDashAny,
     .AlwaysActive = kFallout4Active,
     .CccFile = "Fallout4.ccc",
     .StarMarksActive = true,
     .TestFiles = true,
     .Loose = TLooseRule::InvalidateOrFinal,
     .MyGamesNames = kFallout4Folders,
     .AppDataNames = kFallout4Folders,
     .SteamAppIds = kFallout4App},
    {.Id = TGameId::SkyrimSE,
     .ShortName = "sse",
     .Name = "Skyrim Special Edition",
     .Exact = true,
     .MasterFile = "Skyrim.esm",
     .Executable = "SkyrimSE.exe",
     .IniFiles = kSkyrimIni,
     .GameFolderIniFiles = kSkyrimDefaultIni,
     .ArchiveListKeys = kSkyrimKeys,
     .ArchiveExtension = ".bsa",
     .PluginArchives = TPluginArchives::StemAndTextures,
     .AlwaysActive = kSkyrimSEActive,
     .CccFile = "Skyrim.ccc",
     .StarMarksActive = true,
     .Loose = TLooseRule::Always,
     .MyGamesNames = kSkyrimSEFolders,
     .AppDataNames = kSkyrimSEFolders,
     .SteamAppIds = kSkyrimSEApp},
    {.Id = TGameId::Skyrim,
     .ShortName = "skyrim",
     .Name = "Skyrim",
     .Exact = false,
     .MasterFile = "Skyrim.esm",
     .Executable = "TESV.exe",
     .IniFiles = kSkyrimIni,
     .GameFolderIniFiles = kSkyrimDefaultIni,
     .ArchiveListKeys = kSkyrimKeys,
     .ArchiveExtension = ".bsa",
     .PluginArchives = TPluginArchives::StemOnly,
     .AlwaysActive = kSkyrimActive,
     .Loose = TLooseRule::Always,
     .MyGamesNames = kSkyrimFolders,
     .AppDataNames = kSkyrimFolders,
     .SteamAppIds = kSkyrimApp},
    {.Id = TGameId::FalloutNV,
     .ShortName = "fonv",
     .Name = "Fallout: New Vegas",
     .MasterFile = "FalloutNV.esm",
     .IniFiles = kFalloutIni,
     .GameFolderIniFiles = kFalloutDefaultIni,
     .ArchiveListKeys = kOldKeys,
     .ArchiveExtension = ".bsa",
     .PluginArchives = TPluginArchives::StemPrefix,
     .AlwaysActive = kFalloutNVActive,
     .Loose = TLooseRule::NewerFile,
     .ArchiveOrderUncertain = true,
     .MyGamesNames = kFalloutNVFolders,
     .AppDataNames = kFalloutNVFolders,
     .SteamAppIds = kFalloutNVApp},
    {.Id = TGameId::Fallout3,
     .ShortName = "fo3",
     .Name = "Fallout 3",
     .MasterFile = "Fallout3.esm",
     .IniFiles = kFalloutIni,
     .GameFolderIniFiles = kFalloutDefaultIni,
     .ArchiveListKeys = kOldKeys,
     .ArchiveExtension = ".bsa",
     .PluginArchives = TPluginArchives::StemPrefix,
     .AlwaysActive = kFallout3Active,
     .Loose = TLooseRule::NewerFile,
     .ArchiveOrderUncertain = true,
     .MyGamesNames = kFallout3Folders,
     .AppDataNames = kFallout3Folders,
     .SteamAppIds = kFallout3App},
    {.Id = TGameId::Oblivion,
     .ShortName = "oblivion",
     .Name = "Oblivion",
     .MasterFile = "Oblivion.esm",
     .IniFiles = kOblivionIni,
     .GameFolderIniFiles = kOblivionDefaultIni,
     .ArchiveListKeys = kOldKeys,
     .ArchiveExtension = ".bsa",
     .PluginArchives = TPluginArchives::StemPrefix,
     .AlwaysActive = kOblivionActive,
     .Loose = TLooseRule::NewerFile,
     .ArchiveOrderUncertain = true,
     .MyGamesNames = kOblivionFolders,
     .AppDataNames = kOblivionFolders,
     .SteamAppIds = kOblivionApp},
}};

} // namespace

// The profiles live as long as the program, so pointers into them, such as the one RecogniseGame
// stores in TLoadOrder::Game, stay valid.
std::span<const TGameProfile> GameProfiles() {
    // Handed out in table order, which RecogniseGame relies on: the first full match wins, and the
    // first partial match becomes its guess.
    return kProfiles;
}

// No profile has the id Unknown, so asking for it gives nullptr. RecogniseGame tests for that
// value first and then detects the game from the files in Data.
const TGameProfile* FindGameProfile(TGameId Id) {
    for (const TGameProfile& p : kProfiles)
        if (p.Id == Id) return &p;
    // Callers must expect this. MakeLoadOrder then falls back to alphabetical archives with loose
    // files over them.
    return nullptr;
}

// Matches the short name only: "sse" finds the Special Edition, while its full title finds
// nothing. The short names must stay different from each other, since the first match is returned.
const TGameProfile* FindGameProfile(std::string_view ShortName) {
    for (const TGameProfile& p : kProfiles)
        if (SameTextAscii(p.ShortName, ShortName)) return &p;
    // An unknown short name is no error here; what to tell the user is up to the caller.
    return nullptr;
}
