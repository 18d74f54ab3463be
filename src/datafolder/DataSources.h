// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which a game loads the contents of its Data folder: which
// game it is, where its ini files and Plugins.txt are, which plugins are
// active, and which archives load in which order, each with the reason.
// Reads no archive; the index (DataFolder.cpp) loads what this lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DataFolder.h"
#include "NameLookup.h"

struct TPlannedSource {
    TSourceKind Kind = TSourceKind::Archive;
    std::string FileName;
    std::string FullPath;
    std::string Provenance;
    bool Uncertain = false;
    std::uint32_t Layer = 0; // index into TLoadOrder::Layers
    bool Linked = false;     // the archive file is a link
};

struct TLoadOrder {
    const TGameProfile* Game = nullptr;
    std::string DataDir; // absolute, no trailing '/'
    std::string GameFolder;
    std::string MyGames, AppData;
    std::string Instance, Profile; // the mod manager's, "" without one
    // Data, then the instance's enabled mods from the lowest priority, then
    // its overwrite folder.
    std::vector<TDataLayer> Layers;
    std::vector<TDataInput> Inputs;
    std::vector<std::string> Plugins;
    std::vector<TPlannedSource> Sources; // load order: later beats earlier
    std::vector<TDataNote> Notes;
    TLooseRule Loose = TLooseRule::Always;
    // A layer's loose files go to its LooseSources entry, except those below
    // one of FinalDirs (lower-case, '\'-terminated), which go to its
    // FinalLooseSources entry (-1 when there is none).
    std::vector<int> LooseSources;
    std::vector<int> FinalLooseSources;
    std::vector<std::string> FinalDirs;
    bool NotDataFolder = false;
};

// "" on success, else a message for the user (Order.NotDataFolder tells
// whether the folder is no Data folder at all).
std::string MakeLoadOrder(const std::string& DataDir, const TDataFolderOptions& Options,
                          TLoadOrder& Order);
