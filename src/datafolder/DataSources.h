// The order in which a game loads the contents of its Data folder: which
// game it is, where its ini files and Plugins.txt are, which plugins are
// active, and which archives load in which order, each with the reason.
// Reads no archive; the index (DataFolder.cpp) loads what this lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DataFolder.h"

// The entry of Dir named Name, compared without regard to ASCII case (an
// exact match first): its full path, or "" when there is none.
std::string FindNoCase(const std::string& Dir, std::string_view Name);
// Dir followed by the '/'-separated Relative, each segment found without
// regard to case; "" when a segment is missing.
std::string ResolveNoCase(const std::string& Dir, std::string_view Relative);

struct TPlannedSource {
    TSourceKind Kind = TSourceKind::Archive;
    std::string FileName;
    std::string FullPath;
    std::string Provenance;
    bool Uncertain = false;
};

struct TLoadOrder {
    const TGameProfile* Game = nullptr;
    std::string DataDir; // absolute, no trailing '/'
    std::string GameFolder;
    std::string MyGames, AppData;
    std::vector<TDataInput> Inputs;
    std::vector<std::string> Plugins;
    std::vector<TPlannedSource> Sources; // load order: later beats earlier
    std::vector<TDataNote> Notes;
    TLooseRule Loose = TLooseRule::Always;
    // Loose files go to LooseSource, except those below one of FinalDirs
    // (lower-case, '\'-terminated), which go to FinalLooseSource.
    int LooseSource = -1;
    int FinalLooseSource = -1;
    std::vector<std::string> FinalDirs;
    bool NotDataFolder = false;
};

// "" on success, else a message for the user (Order.NotDataFolder tells
// whether the folder is no Data folder at all).
std::string MakeLoadOrder(const std::string& DataDir, const TDataFolderOptions& Options,
                          TLoadOrder& Order);
