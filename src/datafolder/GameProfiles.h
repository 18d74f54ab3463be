// SPDX-License-Identifier: GPL-3.0-or-later
// What each game does with its Data folder, as data: how the game is
// recognised, which ini files it reads and in which order, which ini keys
// list its archives, which archives a plugin brings along, which plugins are
// always active, and whether loose files beat archives. The Data folder
// index reads these rows; it has no branch per game.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class TGameId : std::uint8_t {
    Unknown,
    SkyrimSE,
    Skyrim,
    Fallout4,
    Starfield,
    Oblivion,
    Fallout3,
    FalloutNV,
};

// Which archives a plugin brings along (names compared without regard to case).
enum class TPluginArchives : std::uint8_t {
    StemAndTextures, // exactly "<stem>.bsa" and "<stem> - Textures.bsa"
    StemOnly,        // exactly "<stem>.bsa"
    StemDashAny,     // "<stem> - <anything>.ba2"
    StemPrefix,      // any archive whose name starts with the stem
};

// When a loose file beats the archives that hold the same path.
enum class TLooseRule : std::uint8_t {
    Always,            // loose files beat every archive
    InvalidateOrFinal, // only with bInvalidateOlderFiles=1 and sResourceDataDirsFinal=
                       // empty; otherwise only below the sResourceDataDirsFinal folders
    NewerFile,         // when the loose file is newer than the archive (uncertain)
};

struct TGameProfile {
    TGameId Id = TGameId::Unknown;
    std::string_view ShortName{}; // as given to --game: "sse", "fo4", ...
    std::string_view Name{};      // "Skyrim Special Edition"
    // The rules are checked for this game; otherwise they are best-effort.
    bool Exact = false;

    // Recognition: the master file in Data and, where two games share one
    // master, the executable beside Data that tells them apart.
    std::string_view MasterFile{};
    std::string_view Executable{};

    // The ini files in the My Games folder, lowest precedence first; a key is
    // taken whole from the highest file that sets it.
    std::span<const std::string_view> IniFiles{};
    // Ini files in the game folder (beside Data), below all of IniFiles.
    // Read always when GameFolderIniAlways, else only when none of IniFiles
    // was found.
    std::span<const std::string_view> GameFolderIniFiles{};
    bool GameFolderIniAlways = false;
    // [Archive] keys whose comma-separated values list archives, in load order.
    std::span<const std::string_view> ArchiveListKeys{};
    std::string_view ArchiveExtension{}; // ".bsa" or ".ba2"
    // The game reads archives of ArchiveExtension alone: one of another
    // kind that an ini list names (a .bsa in Fallout 4's) loads nothing.
    bool OnlyArchiveExtension = false;
    TPluginArchives PluginArchives = TPluginArchives::StemOnly;

    // Plugins active whether listed or not, in load order (those present).
    std::span<const std::string_view> AlwaysActive{};
    std::string_view CccFile{}; // in the game folder; "" for none
    // Plugins.txt marks active plugins with '*'; otherwise every line is active.
    bool StarMarksActive = false;
    // [General] sTestFile1.. sTestFile10 naming plugins replace Plugins.txt.
    bool TestFiles = false;

    TLooseRule Loose = TLooseRule::Always;
    // The engine's order between archives is disputed: winners are marked
    // uncertain.
    bool ArchiveOrderUncertain = false;

    // Folder names under Documents\My Games and under AppData\Local (the
    // store editions' variants included), and the Steam app ids whose Proton
    // prefix holds them.
    std::span<const std::string_view> MyGamesNames{};
    std::span<const std::string_view> AppDataNames{};
    std::span<const std::uint32_t> SteamAppIds{};
};

// Every known game, in the order detection tries them.
std::span<const TGameProfile> GameProfiles();
// The profile of a game; null for TGameId::Unknown.
const TGameProfile* FindGameProfile(TGameId Id);
// The game named by a --game value (sse, skyrim, fo4, starfield, oblivion,
// fo3, fonv), case-insensitive; null when none.
const TGameProfile* FindGameProfile(std::string_view ShortName);
