#include "DataSources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>

#include "EntryData.h"
#include "IniFiles.h"
#include "PluginList.h"
#include "SafeOutput.h"

namespace {

struct DirItem {
    std::string name, lower;
    bool isDir = false, isFile = false;
};

// The entries of a folder with their types (links followed); false when the
// folder cannot be read.
bool ListDir(const std::string& dir, std::vector<DirItem>& items, int& err) {
    items.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        err = errno;
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirItem item{std::string(name), LowerAscii(name)};
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0) {
            item.isDir = S_ISDIR(st.st_mode);
            item.isFile = S_ISREG(st.st_mode);
        }
        items.push_back(std::move(item));
    }
    ::closedir(d);
    return true;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string Leaf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Up to a few names of a list, for a note.
std::string SomeNames(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 5;
    std::string s;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        s += (i ? ", " : "") + Printable(names[i]);
    if (names.size() > kShown) s += ", ...";
    return s;
}

std::string Hex2(std::size_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%02zX", v);
    return text;
}

// A Windows user's profile folder in a Proton or Wine prefix, or on Windows.
std::vector<std::string> UserFolders(const TGameProfile& game, const std::string& dataDir,
                                     const TDataFolderOptions& options) {
    std::vector<std::string> users;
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
        if (LowerAscii(p.filename().string()) == "steamapps") {
            addSteam(p.string());
            break;
        }
        if (p == p.parent_path()) break;
    }
    std::vector<std::string> roots = options.SteamRoots;
    const bool usual = roots.empty();
    if (usual) {
        const char* home = std::getenv("HOME");
        const std::string h = home && *home ? home : "";
        if (!h.empty()) {
            roots.push_back(h + "/.steam/steam");
            roots.push_back(h + "/.local/share/Steam");
            roots.push_back(h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");
        }
        if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine)
            roots.push_back(wine);
        else if (!h.empty())
            roots.push_back(h + "/.wine");
    }
    for (const std::string& root : roots) {
        addSteam(ResolveNoCase(root, "steamapps"));
        // A Wine prefix: every user but the shared one.
        const std::string usersDir = ResolveNoCase(root, "drive_c/users");
        std::vector<DirItem> items;
        int err = 0;
        if (!usersDir.empty() && ListDir(usersDir, items, err))
            for (const DirItem& item : items)
                if (item.isDir && item.lower != "public") add(usersDir + "/" + item.name);
    }
    if (usual)
        if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) add(profile);
    return users;
}

// The first candidate folder that holds one of the wanted files, else the
// first that exists.
std::string PickFolder(const std::vector<std::string>& candidates,
                       std::span<const std::string_view> wanted) {
    std::string first;
    for (const std::string& dir : candidates) {
        if (!IsFolder(dir)) continue;
        for (std::string_view name : wanted)
            if (!FindNoCase(dir, name).empty()) return dir;
        if (first.empty()) first = dir;
    }
    return first;
}

} // namespace

std::string FindNoCase(const std::string& Dir, std::string_view Name) {
    if (Dir.empty() || Name.empty()) return {};
    std::string exact = Dir + "/" + std::string(Name);
    struct stat st {};
    if (::stat(exact.c_str(), &st) == 0) return exact;
    const std::string lower = LowerAscii(Name);
    std::string found;
    if (DIR* d = ::opendir(Dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (LowerAscii(e->d_name) == lower) {
                found = Dir + "/" + e->d_name;
                break;
            }
        ::closedir(d);
    }
    return found;
}

std::string ResolveNoCase(const std::string& Dir, std::string_view Relative) {
    std::string current = Dir;
    while (!Relative.empty() && !current.empty()) {
        const std::size_t slash = Relative.find('/');
        const std::string_view segment = Relative.substr(0, slash);
        Relative.remove_prefix(slash == std::string_view::npos ? Relative.size() : slash + 1);
        if (!segment.empty()) current = FindNoCase(current, segment);
    }
    return current;
}

std::string MakeLoadOrder(const std::string& DataDir, const TDataFolderOptions& Options,
                          TLoadOrder& o) {
    o = TLoadOrder();
    auto note = [&o](TNoteLevel level, std::string text) {
        o.Notes.push_back({level, std::move(text)});
    };

    std::error_code ec;
    std::string abs = std::filesystem::absolute(DataDir, ec).lexically_normal().string();
    if (ec || DataDir.empty()) abs = DataDir;
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    o.DataDir = abs;
    o.GameFolder = std::filesystem::path(abs).parent_path().string();
    struct stat st {};
    if (::stat(abs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        o.NotDataFolder = true;
        const int err = errno;
        return ::stat(abs.c_str(), &st) != 0
                   ? WithReason(Quoted(DataDir) + " is not a Data folder", err)
                   : Quoted(DataDir) + " is not a Data folder: it is not a folder";
    }
    std::vector<DirItem> items;
    int err = 0;
    if (!ListDir(abs, items, err))
        return WithReason("Can't read the folder " + Quoted(DataDir), err);

    // What lies directly in Data: plugins and archives, by lower-case name.
    std::map<std::string, std::string> plugins, archives;
    for (const DirItem& item : items) {
        if (!item.isFile) continue;
        if (EndsWith(item.lower, ".esm") || EndsWith(item.lower, ".esp") ||
            EndsWith(item.lower, ".esl"))
            plugins.emplace(item.lower, item.name);
        else if (EndsWith(item.lower, ".bsa") || EndsWith(item.lower, ".ba2"))
            archives.emplace(item.lower, item.name);
    }
    if (plugins.empty() && archives.empty()) {
        o.NotDataFolder = true;
        return Quoted(DataDir) + " is not a Data folder: it holds no plugin (.esm, .esp, .esl) and "
                                 "no archive (.bsa, .ba2)";
    }
    auto dataPath = [&abs](const std::string& name) { return abs + "/" + name; };

    // ---- The game --------------------------------------------------------------
    if (Options.Game != TGameId::Unknown) {
        o.Game = FindGameProfile(Options.Game);
    } else {
        const TGameProfile* guess = nullptr;
        std::vector<std::string> executables;
        for (const TGameProfile& p : GameProfiles()) {
            if (!plugins.count(LowerAscii(p.MasterFile))) continue;
            if (p.Executable.empty() || !FindNoCase(o.GameFolder, p.Executable).empty()) {
                o.Game = &p;
                break;
            }
            if (!guess) guess = &p;
            executables.emplace_back(p.Executable);
        }
        if (!o.Game && guess) {
            o.Game = guess;
            std::string which;
            for (std::size_t i = 0; i < executables.size(); ++i)
                which += (i == 0                        ? ""
                          : i + 1 == executables.size() ? " nor "
                                                        : ", ") +
                         executables[i];
            note(TNoteLevel::Warning, std::string(guess->MasterFile) + " but neither " + which +
                                          " beside the Data folder: taken as " +
                                          std::string(guess->Name));
        }
    }

    if (!o.Game) {
        // No rules: every archive in alphabetical order, loose files over them.
        std::size_t n = 0;
        for (const auto& [lower, name] : archives)
            o.Sources.push_back({TSourceKind::Archive, name, dataPath(name),
                                 "unknown game: alphabetical #" + std::to_string(++n), true});
        for (const auto& [lower, name] : plugins)
            o.Plugins.push_back(name);
        o.LooseSource = static_cast<int>(o.Sources.size());
        o.Sources.push_back(
            {TSourceKind::Loose, "loose", abs, "loose files: taken to beat every archive", true});
        note(TNoteLevel::Warning,
             "Unknown game (no known master file in Data): archives in alphabetical "
             "order, loose files over them; the real order may differ");
        return {};
    }
    const TGameProfile& game = *o.Game;
    if (!game.Exact)
        note(TNoteLevel::Info, "The rules for " + std::string(game.Name) + " are best-effort");

    // ---- Where the ini files and Plugins.txt are ----------------------------------------
    const std::vector<std::string> users =
        Options.MyGamesFolder.empty() || Options.AppDataFolder.empty()
            ? UserFolders(game, abs, Options)
            : std::vector<std::string>{};
    if (!Options.MyGamesFolder.empty()) {
        if (!IsFolder(Options.MyGamesFolder))
            return "The ini folder " + Quoted(Options.MyGamesFolder) + " is not a folder";
        o.MyGames = Options.MyGamesFolder;
    } else {
        std::vector<std::string> candidates;
        for (const std::string& user : users)
            for (std::string_view name : game.MyGamesNames)
                candidates.push_back(
                    ResolveNoCase(user, "Documents/My Games/" + std::string(name)));
        o.MyGames = PickFolder(candidates, game.IniFiles);
    }
    if (!Options.AppDataFolder.empty()) {
        if (!IsFolder(Options.AppDataFolder))
            return "The Plugins.txt folder " + Quoted(Options.AppDataFolder) + " is not a folder";
        o.AppData = Options.AppDataFolder;
    } else {
        std::vector<std::string> candidates;
        for (const std::string& user : users)
            for (std::string_view name : game.AppDataNames)
                candidates.push_back(ResolveNoCase(user, "AppData/Local/" + std::string(name)));
        if (Options.SteamRoots.empty())
            if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
                for (std::string_view name : game.AppDataNames)
                    candidates.push_back(FindNoCase(local, name));
        static constexpr std::string_view kPluginsTxt[] = {"Plugins.txt"};
        o.AppData = PickFolder(candidates, kPluginsTxt);
    }

    // ---- Ini files -----------------------------------------------------------------
    TIniChain chain;
    auto readIni = [&](const std::string& path) {
        if (path.empty()) return false;
        TIniFile ini;
        std::string error;
        if (!ini.Load(path, error)) {
            note(TNoteLevel::Warning, error);
            return false;
        }
        chain.Add(std::move(ini));
        o.Inputs.push_back({"ini", path});
        return true;
    };
    std::vector<std::string> myGamesInis;
    for (std::string_view name : game.IniFiles)
        if (std::string path = FindNoCase(o.MyGames, name); !path.empty())
            myGamesInis.push_back(path);
    std::vector<std::string> usedDefaults;
    if (game.GameFolderIniAlways || myGamesInis.empty())
        for (std::string_view name : game.GameFolderIniFiles)
            if (readIni(FindNoCase(o.GameFolder, name))) usedDefaults.emplace_back(name);
    for (const std::string& path : myGamesInis)
        readIni(path);
    if (myGamesInis.empty()) {
        std::string where =
            o.MyGames.empty()
                ? "No ini folder (Documents\\My Games\\" + std::string(game.MyGamesNames.front()) +
                      ") found"
                : "No " + std::string(game.IniFiles.front()) + " in " + Quoted(o.MyGames);
        note(TNoteLevel::Warning,
             where + (usedDefaults.empty()
                          ? ": no ini file read"
                          : ": the game folder's " + SomeNames(usedDefaults) + " used"));
    }

    // ---- Active plugins ---------------------------------------------------------------
    std::set<std::string> seen;
    auto activate = [&](const std::string& name) {
        const auto it = plugins.find(LowerAscii(name));
        if (it == plugins.end()) return false;
        if (seen.insert(it->first).second) o.Plugins.push_back(it->second);
        return true;
    };
    for (std::string_view name : game.AlwaysActive)
        activate(std::string(name));
    if (!game.CccFile.empty())
        if (const std::string path = FindNoCase(o.GameFolder, game.CccFile); !path.empty()) {
            std::string bytes, error;
            if (ReadSmallFile(path, bytes, error)) {
                o.Inputs.push_back({"ccc", path});
                for (const std::string& name : ParseCccFile(bytes))
                    activate(name);
            } else {
                note(TNoteLevel::Warning, error);
            }
        }
    std::vector<std::string> testFiles;
    if (game.TestFiles)
        for (int i = 1; i <= 10; ++i)
            if (auto v = chain.Get("General", "sTestFile" + std::to_string(i));
                v && plugins.count(LowerAscii(v->Text)))
                testFiles.push_back(v->Text);
    std::vector<std::string> missing;
    if (!testFiles.empty()) {
        note(TNoteLevel::Info,
             "sTestFile keys name " + SomeNames(testFiles) + ": they replace Plugins.txt");
        for (const std::string& name : testFiles)
            activate(name);
    } else {
        const std::string path = FindNoCase(o.AppData, "Plugins.txt");
        std::string bytes, error;
        if (!path.empty() && ReadSmallFile(path, bytes, error)) {
            o.Inputs.push_back({"plugins", path});
            for (const TPluginLine& line : ParsePluginsTxt(bytes, game.StarMarksActive))
                if (line.Active && !activate(line.Name)) missing.push_back(line.Name);
        } else {
            if (!path.empty()) note(TNoteLevel::Warning, error);
            note(TNoteLevel::Warning, "No Plugins.txt found (AppData\\Local\\" +
                                          std::string(game.AppDataNames.front()) +
                                          "): every plugin in Data taken as active");
            for (const auto& [lower, name] : plugins)
                activate(name);
        }
    }
    if (!missing.empty())
        note(TNoteLevel::Info, "Plugins.txt names " + std::to_string(missing.size()) +
                                   " active plugins that are not in Data: " + SomeNames(missing));
    // Masters load first: by extension, or by the flag in their header.
    std::stable_partition(o.Plugins.begin(), o.Plugins.end(), [&](const std::string& name) {
        std::uint32_t flags = 0;
        return HasMasterExtension(name) ||
               (ReadPluginFlags(dataPath(name), flags) && (flags & kPluginMasterFlag));
    });

    // ---- Loose files' place ----------------------------------------------------------------
    bool looseFirst = false;
    std::string looseWhy, finalText;
    if (game.Loose == TLooseRule::InvalidateOrFinal) {
        const auto invalidate = chain.Get("Archive", "bInvalidateOlderFiles");
        const bool on = invalidate && invalidate->Text == "1";
        const auto final = chain.Get("Archive", "sResourceDataDirsFinal");
        for (std::string dir : SplitList(final ? std::string_view(final->Text) : "STRINGS\\")) {
            finalText += (finalText.empty() ? "" : ", ") + dir;
            for (char& c : dir)
                c = c == '/' ? '\\' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            while (!dir.empty() && dir.front() == '\\')
                dir.erase(0, 1);
            if (dir.empty()) continue;
            if (dir.back() != '\\') dir += '\\';
            o.FinalDirs.push_back(dir);
        }
        looseFirst = !(on && o.FinalDirs.empty());
        looseWhy = !on ? "bInvalidateOlderFiles is not 1" : "sResourceDataDirsFinal is not empty";
        if (!looseFirst)
            note(TNoteLevel::Info, "Loose files beat every archive: bInvalidateOlderFiles=1 and "
                                   "sResourceDataDirsFinal is empty");
        else
            note(TNoteLevel::Info, "Loose files lose to the archives" +
                                       (o.FinalDirs.empty() ? std::string()
                                                            : " except below " + finalText +
                                                                  " (sResourceDataDirsFinal)") +
                                       ": " + looseWhy);
    } else if (game.Loose == TLooseRule::NewerFile) {
        note(TNoteLevel::Info,
             "Loose files beat an archive when they are newer than it, and the order "
             "between archives is disputed: such winners are marked uncertain");
    }
    if (looseFirst) {
        o.LooseSource = 0;
        o.Sources.push_back({TSourceKind::Loose, "loose", abs,
                             "loose files: below every archive (" + looseWhy + ")"});
    }

    // ---- Archives: the ini lists, then the plugins' ------------------------------------
    std::set<std::string> taken;
    auto take = [&](const std::string& lower, std::string provenance) {
        const auto it = archives.find(lower);
        if (it == archives.end()) return false;
        if (taken.insert(lower).second)
            o.Sources.push_back({TSourceKind::Archive, it->second, dataPath(it->second),
                                 std::move(provenance), game.ArchiveOrderUncertain});
        return true;
    };
    bool anyList = false;
    std::vector<std::string> unlisted;
    for (std::string_view key : game.ArchiveListKeys) {
        const auto value = chain.Get("Archive", key);
        if (!value) continue;
        anyList = true;
        const std::string from = Leaf(value->From->Path());
        std::size_t n = 0;
        for (const std::string& name : SplitList(value->Text))
            if (!take(LowerAscii(name), from + " " + std::string(key) + " #" + std::to_string(++n)))
                unlisted.push_back(name);
    }
    if (!unlisted.empty())
        note(TNoteLevel::Info, "The ini files list " + std::to_string(unlisted.size()) +
                                   " archives that are not in Data: " + SomeNames(unlisted));
    const std::string ext(game.ArchiveExtension);
    if (!anyList) {
        // Without any list, the game's own archives are the best guess.
        const std::string prefix = LowerAscii(Stem(game.MasterFile)) + " - ";
        std::size_t n = 0;
        for (const auto& [lower, name] : archives)
            if (lower.starts_with(prefix) && EndsWith(lower, ext))
                take(lower, "no ini list: " + Stem(game.MasterFile) + " - *" + ext + " #" +
                                std::to_string(++n));
        note(TNoteLevel::Warning, "No ini file lists archives: the game's own (" +
                                      Stem(game.MasterFile) + " - *" + ext +
                                      ") taken in alphabetical order");
    }
    for (std::size_t i = 0; i < o.Plugins.size(); ++i) {
        const std::string stem = LowerAscii(Stem(o.Plugins[i]));
        const std::string why = "plugin " + o.Plugins[i] + " (load order " + Hex2(i) + ")";
        switch (game.PluginArchives) {
        case TPluginArchives::StemAndTextures:
            take(stem + ext, why);
            take(stem + " - textures" + ext, why);
            break;
        case TPluginArchives::StemOnly:
            take(stem + ext, why);
            break;
        case TPluginArchives::StemDashAny:
        case TPluginArchives::StemPrefix: {
            const std::string prefix =
                game.PluginArchives == TPluginArchives::StemDashAny ? stem + " - " : stem;
            for (const auto& [lower, name] : archives)
                if (lower.starts_with(prefix) && EndsWith(lower, ext)) take(lower, why);
            break;
        }
        }
    }

    if (!looseFirst) {
        o.LooseSource = static_cast<int>(o.Sources.size());
        o.Sources.push_back({TSourceKind::Loose, "loose", abs,
                             game.Loose == TLooseRule::NewerFile
                                 ? "loose files: beat an archive when newer than it (uncertain)"
                             : game.Loose == TLooseRule::Always
                                 ? "loose files: beat every archive"
                                 : "loose files: bInvalidateOlderFiles=1",
                             game.Loose == TLooseRule::NewerFile});
    } else if (!o.FinalDirs.empty()) {
        o.FinalLooseSource = static_cast<int>(o.Sources.size());
        o.Sources.push_back({TSourceKind::Loose, "loose", abs,
                             "loose files below " + finalText + " (sResourceDataDirsFinal)"});
    }
    o.Loose = game.Loose;

    std::vector<std::string> unloaded;
    for (const auto& [lower, name] : archives)
        if (!taken.count(lower)) unloaded.push_back(name);
    if (!unloaded.empty())
        note(TNoteLevel::Info, std::to_string(unloaded.size()) +
                                   " archives in Data are loaded by no ini "
                                   "list and no active plugin: " +
                                   SomeNames(unloaded));
    return {};
}
