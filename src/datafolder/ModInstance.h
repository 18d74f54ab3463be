// SPDX-License-Identifier: GPL-3.0-or-later
// A mod manager's instance in Mod Organizer's layout, as a Data folder's
// overlay: ModOrganizer.ini at its root (the selected profile), mods/<mod>/
// (each mod's files as they would lie in Data), overwrite/, and
// profiles/<profile>/ with modlist.txt (one mod a line: "+Name" enabled,
// "-Name" disabled, "*Name" unmanaged; the first line has the highest
// priority; names ending in "_separator" are separators), plugins.txt,
// loadorder.txt and settings.ini.
#pragma once

#include <string>
#include <vector>

#include "DataFolder.h"

struct TInstanceMod {
    std::string Name;
    std::string Folder; // absolute
    int Priority = 0;   // 0: modlist.txt's last line
};

struct TModInstance {
    std::string Folder;        // the instance, absolute
    std::string Profile;       // the profile's name
    std::string ProfileFolder; // its folder
    // The enabled mods that have a folder, lowest priority first.
    std::vector<TInstanceMod> Mods;
    std::string Overwrite;       // the overwrite folder; "" when there is none
    bool LocalSettings = false;  // the profile keeps its own ini files
    std::vector<TDataInput> Inputs;
    std::vector<TDataNote> Notes;
};

// Reads the instance at Folder with the given profile ("": the one its
// ModOrganizer.ini selects). "" on success, else a message for the user.
std::string ReadModInstance(const std::string& Folder, const std::string& Profile,
                            TModInstance& Out);

// A value as Qt's settings files write it: @ByteArray(...) and quotes
// taken off, backslash escapes (\\, \", \xHHHH) decoded.
std::string SettingsValue(std::string_view Raw);
