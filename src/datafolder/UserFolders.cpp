// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "DataSources.h"
#include "NameLookup.h"
#include "Text.h"

namespace {

// A Windows user's profile folder in a Proton or Wine prefix, or on Windows.
std::vector<std::string> UserFolders(const TGameProfile& game, const std::string& dataDir,
                                     const TDataFolderOptions& options) {
    // Order matters: PickFolder takes the first match, so the prefix beside the game's own library
    // goes in before the general roots.
    std::vector<std::string> users;
    // Dropping empty paths here lets callers pass a failed ResolveNoCase straight in. Duplicates
    // are compared as text, so one folder reached through two link paths is kept twice.
    auto add = [&users](const std::string& dir) {
        if (!dir.empty() && std::find(users.begin(), users.end(), dir) == users.end())
            users.push_back(dir);
    };
    auto addSteam = [&](const std::string& steamapps) {
        for (std::uint32_t id : game.SteamAppIds)
            add(ResolveNoCase(steamapps,
                              "compatdata/" + std::to_string(id) + "/pfx/drive_c/users/steamuser"));
    };
    // The library the game is installed in holds its prefix.
    for (std::filesystem::path p(dataDir); p.has_relative_path(); p = p.parent_path()) {
        // Climbs from the Data folder to the nearest steamapps: /lib/steamapps/common/Game/Data
        // reaches it after three steps up.
        if (SameTextAscii(p.filename().string(), "steamapps")) {
            addSteam(p.string());
            break;
        }
        if (p == p.parent_path()) break;
    }
    std::vector<std::string> roots = options.SteamRoots;
    // Roots given in the options replace the usual places altogether, including the USERPROFILE
    // folder further down.
    const bool usual = roots.empty();
    if (usual) {
        const char* home = std::getenv("HOME");
        const std::string h = home && *home ? home : "";
        if (!h.empty()) {
            roots.push_back(h + "/.steam/steam");
            roots.push_back(h + "/.local/share/Steam");
            roots.push_back(h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");
        }
        // A set WINEPREFIX takes the place of ~/.wine instead of adding to it.
        if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine)
            roots.push_back(wine);
        else if (!h.empty())
            roots.push_back(h + "/.wine");
    }
    for (const std::string& root : roots) {
        // Each root is tried both as a Steam folder and as a Wine prefix; a layout it lacks
        // resolves to an empty path and adds nothing.
        addSteam(ResolveNoCase(root, "steamapps"));
        // A Wine prefix: every user but the shared one.
        const std::string usersDir = ResolveNoCase(root, "drive_c/users");
        std::vector<DirItem> items;
        int err = 0;
        if (!usersDir.empty() && ListDir(usersDir, items, err))
            for (const DirItem& item : items)
                if (item.isDir && item.lower != "public") add(JoinPath(usersDir, item.name));
    }
    if (usual)
        if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) add(profile);
    return users;
}

// The first candidate folder that holds one of the wanted files, else the
// first that exists.
std::string PickFolder(const std::vector<std::string>& candidates,
                       std::span<const std::string_view> wanted) {
    // Remembers the fallback while the search goes on. If A and B both exist but only B holds a
    // wanted file, B is returned; if neither does, A is. With no existing folder the result is
    // empty.
    std::string first;
    for (const std::string& dir : candidates) {
        if (!IsFolder(dir)) continue;
        for (std::string_view name : wanted)
            if (!FindNoCase(dir, name).empty()) return dir;
        if (first.empty()) first = dir;
    }
    return first;
}

// The folder the user gave for what (checked: error when it is no folder),
// else the instance's profile folder when it keeps these files; false when
// neither applies and the folder is to be looked for.
bool GivenFolder(const std::string& given, std::string_view what, bool fromInstance,
                 const TModInstance& instance, std::string& into, std::string& error) {
    // A folder from the user comes before the instance's. A bad one still returns true, with error
    // set, so the caller must check error and doesn't quietly search elsewhere.
    if (!given.empty()) {
        if (IsFolder(given))
            into = given;
        else
            error = "The " + std::string(what) + " folder " + Quoted(given) + " is not a folder";
        return true;
    }
    if (!fromInstance) return false;
    into = instance.ProfileFolder;
    return true;
}

} // namespace

std::string FindUserFolders(const TGameProfile& game, const std::string& dataDir,
                            const TDataFolderOptions& options, const TModInstance& instance,
                            TLoadOrder& o) {
    // The profile supplies the ini files only when it keeps its own, but its folder is used for
    // the plugin list whenever an instance is set.
    const bool instanceInis = !o.Instance.empty() && instance.LocalSettings;
    const bool instancePlugins = !o.Instance.empty();
    // These two conditions mirror the cases where GivenFolder returns false, and must change along
    // with it: otherwise users would be empty when a search needs it. When both folders are
    // settled, the prefixes aren't scanned at all.
    const bool lookMyGames = options.MyGamesFolder.empty() && !instanceInis;
    const bool lookAppData = options.AppDataFolder.empty() && !instancePlugins;
    const std::vector<std::string> users = lookMyGames || lookAppData
                                               ? UserFolders(game, dataDir, options)
                                               : std::vector<std::string>{};
    std::string error;
    if (!GivenFolder(options.MyGamesFolder, "ini", instanceInis, instance, o.MyGames, error)) {
        // Candidates are grouped by user, so each name is tried for one user before the next
        // user's turn. Unresolved ones go in as empty strings, which IsFolder turns down in
        // PickFolder.
        std::vector<std::string> candidates;
        for (const std::string& user : users)
            for (std::string_view name : game.MyGamesNames)
                candidates.push_back(
                    ResolveNoCase(user, "Documents/My Games/" + std::string(name)));
        o.MyGames = PickFolder(candidates, game.IniFiles);
    }
    // Returns before the second GivenFolder call, which could replace this message with its own.
    if (!error.empty()) return error;
    if (!GivenFolder(options.AppDataFolder, "Plugins.txt", instancePlugins, instance, o.AppData,
                     error)) {
        std::vector<std::string> candidates;
        for (const std::string& user : users)
            for (std::string_view name : game.AppDataNames)
                candidates.push_back(ResolveNoCase(user, "AppData/Local/" + std::string(name)));
        // LOCALAPPDATA already points at the local folder, so the game's name is looked up
        // directly in it. It comes last and, like USERPROFILE, only counts when no roots were
        // given.
        if (options.SteamRoots.empty())
            if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
                for (std::string_view name : game.AppDataNames)
                    candidates.push_back(FindNoCase(local, name));
        static constexpr std::string_view kPluginsTxt[] = {"Plugins.txt"};
        o.AppData = PickFolder(candidates, kPluginsTxt);
    }
    return error;
}
