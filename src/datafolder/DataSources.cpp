// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataSources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "FolderWalk.h"
#include "IniFiles.h"
#include "ModInstance.h"
#include "NameLookup.h"
#include "PluginList.h"
#include "SafeOutput.h"
#include "SmallFiles.h"
#include "UserFolders.h"

namespace {

// Comparison is exact, so callers pass names that are already lower-case or folded. The size test
// has to come first: with a tail longer than s the subtraction would wrap and substr would throw.
bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Without a slash the whole path is the leaf; a path that ends in '/' gives "".
std::string Leaf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only, so "My.Mod.esp" gives "My.Mod"; a name without a dot comes back
// whole.
std::string Stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Up to a few names of a list, for a note.
std::string SomeNames(const std::vector<std::string>& names) {
    // Five names are shown in full; a sixth one turns into ", ..." instead of being printed.
    constexpr std::size_t kShown = 5;
    std::string s;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        s += (i ? ", " : "") + Printable(names[i]);
    if (names.size() > kShown) s += ", ...";
    return s;
}

// Pads to two digits but never cuts: 10 gives "0x0A" and 256 gives "0x100". The buffer has room
// for all 16 digits of a 64-bit value.
std::string Hex2(std::size_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%02zX", v);
    return text;
}

// Builds a load order step by step; each step reads what the ones before
// it found.
class LoadOrderBuilder {
  public:
    // Keeps references to all three arguments, so they must outlive the builder.
    LoadOrderBuilder(const std::string& dataDir, const TDataFolderOptions& options, TLoadOrder& o)
        : dataDir_(dataDir), options_(options), o(o) {}

    // Runs the steps in their one working order and returns "" or the first error. Just three
    // steps can fail: the instance, the Data folder and the user folders. Trouble in the later
    // ones becomes a note and the order is still made.
    std::string Make() {
        if (std::string error = ReadInstance(); !error.empty()) return error;
        if (std::string error = ReadDataFolder(); !error.empty()) return error;
        RecogniseGame();
        // Without a profile there are no ini names, plugin rules or archive rules to follow, so
        // the steps below, which all need one, are skipped. This still counts as success.
        if (!o.Game) {
            UnknownGame();
            return {};
        }
        const TGameProfile& game = *o.Game;
        if (!game.Exact)
            note(TNoteLevel::Info, "The rules for " + std::string(game.Name) + " are best-effort");
        // Has to come before the ini and plugin steps: they search o.MyGames and o.AppData, which
        // no other step here fills in.
        if (std::string error = FindUserFolders(game, abs_, options_, instance_, o); !error.empty())
            return error;
        ReadIniFiles(game);
        ReadPluginList(game);
        // From here on the order of the calls is the load order, since each one appends to
        // o.Sources and later entries beat earlier ones: loose files that lose, archives from the
        // ini lists, archives of plugins, then loose files that win.
        PlaceLooseFiles(game);
        AddIniArchives(game);
        AddPluginArchives(game);
        AddLooseLast(game);
        NoteUnloaded();
        return {};
    }

  private:
    // A plugin or an archive directly in Data (or in a layer over it).
    struct TopFile {
        // The name keeps its spelling on disk, for messages and for o.Plugins; the folded form is
        // the key in the maps. layer is an index into o.Layers.
        std::string name, path;
        std::uint32_t layer = 0;
        bool linked = false;
    };

    void note(TNoteLevel level, std::string text) { o.Notes.push_back({level, std::move(text)}); }
    // The lines of a list file whose names hold a control character (a NUL
    // would cut the name short), left out: a warning each, a few at most.
    void WarnRefused(const std::string& path, const std::vector<std::size_t>& lines) {
        // Twelve refused lines give ten warnings and then one that says 2 more were left out.
        constexpr std::size_t kShown = 10;
        for (std::size_t k = 0; k < lines.size() && k < kShown; ++k)
            note(TNoteLevel::Warning, Quoted(path) + " line " + std::to_string(lines[k]) +
                                          ": the name holds a control character and is left out");
        if (lines.size() > kShown)
            note(TNoteLevel::Warning, Quoted(path) + ": " + std::to_string(lines.size() - kShown) +
                                          " more lines with names holding control characters "
                                          "left out");
    }
    // false, with a warning, when an item of an ini value holds a control
    // character: no file or folder name does.
    bool PlausibleItem(const TIniChain::Value& v, std::string_view key, const std::string& item) {
        // An ordinary item passes without a note. On false the caller must skip the item, as the
        // warning has already said it is left out.
        if (!HasControlCharacter(item)) return true;
        note(TNoteLevel::Warning, Quoted(v.From->Path()) + " line " + std::to_string(v.Line) +
                                      ": " + std::string(key) + " names " + Quoted(item) +
                                      ", which holds a control character: left out");
        return false;
    }
    // Where a layer's file comes from, after the reason it loads.
    std::string From(std::uint32_t layer) const {
        // Layer 0 is Data itself and adds nothing. It has priority -1 just like the overwrite
        // folder, so it must be told apart by its index before the priority is looked at.
        const TDataLayer& l = o.Layers[layer];
        if (layer == 0) return {};
        return l.Priority < 0 ? ", in the overwrite folder"
                              : ", in mod " + l.Name + " (priority " + std::to_string(l.Priority) + ")";
    }
    // Appends at the end, so the moment of the call decides which archives this one beats.
    void AddArchive(const TopFile& f, std::string provenance, bool uncertain) {
        o.Sources.push_back({TSourceKind::Archive, f.name, f.path, provenance + From(f.layer),
                             uncertain, f.layer, f.linked});
    }
    // One loose-file source per layer; final: those below the final folders.
    void AddLooseSources(std::vector<int>& into, const std::string& why, bool uncertain) {
        // Afterwards into[k] is the index in o.Sources of layer k's loose files. With ten sources
        // present and three layers it becomes 10, 11, 12, so a higher layer also comes later and
        // beats the lower ones.
        into.assign(o.Layers.size(), -1);
        for (std::uint32_t k = 0; k < o.Layers.size(); ++k) {
            const TDataLayer& l = o.Layers[k];
            into[k] = static_cast<int>(o.Sources.size());
            // The test for k == 0 must stay first, since Data's priority is negative too and would
            // otherwise be named "overwrite".
            std::string name = k == 0 ? "loose" : l.Priority < 0 ? "overwrite" : "mod:" + l.Name;
            std::string provenance =
                k == 0 ? why
                : l.Priority < 0
                    ? "overwrite folder: " + why
                    : "mod " + l.Name + " (priority " + std::to_string(l.Priority) + "): " + why;
            o.Sources.push_back({TSourceKind::Loose, std::move(name), l.Folder,
                                 std::move(provenance), uncertain, k, false});
        }
    }

    // The mod manager's instance, when there is one: its layers over Data.
    std::string ReadInstance() {
        // When the path can't be made absolute, or is empty, it is used just as given.
        std::error_code ec;
        abs_ = std::filesystem::absolute(dataDir_, ec).lexically_normal().string();
        if (ec || dataDir_.empty()) abs_ = dataDir_;
        // A trailing slash survives the normalising and would make parent_path below return the
        // Data folder itself instead of the game folder. The size test leaves a bare "/" alone.
        while (abs_.size() > 1 && abs_.back() == '/')
            abs_.pop_back();
        o.DataDir = abs_;
        o.GameFolder = std::filesystem::path(abs_).parent_path().string();
        // Data must be layer 0: From and AddLooseSources recognise it by that index, and
        // ReadDataFolder fails only when this layer can't be listed.
        o.Layers.push_back({"", abs_, -1});
        // Without an instance Data stays the only layer and o.Instance stays empty, which the
        // Plugins.txt step later checks.
        if (options_.InstanceFolder.empty()) return {};
        if (std::string error =
                ReadModInstance(options_.InstanceFolder, options_.ProfileName, instance_);
            !error.empty())
            return error;
        o.Instance = instance_.Folder;
        o.Profile = instance_.Profile;
        // Mods are appended as instance_ lists them. Since later layers win, that list has to run
        // from the lowest priority to the highest.
        for (const TInstanceMod& mod : instance_.Mods)
            o.Layers.push_back({mod.Name, mod.Folder, mod.Priority});
        // Comes last, so its files beat those of every mod. The negative priority is what marks it
        // as the overwrite folder in the messages.
        if (!instance_.Overwrite.empty()) o.Layers.push_back({"overwrite", instance_.Overwrite, -1});
        o.Inputs.insert(o.Inputs.end(), instance_.Inputs.begin(), instance_.Inputs.end());
        o.Notes.insert(o.Notes.end(), instance_.Notes.begin(), instance_.Notes.end());
        return {};
    }

    // The folder itself and the layers over it: what lies directly in them,
    // plugins and archives by folded name, a later layer's over an earlier's.
    std::string ReadDataFolder() {
        struct stat st {};
        // stat follows links, so a link to a folder is accepted as the Data folder.
        if (::stat(abs_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            o.NotDataFolder = true;
            const int err = errno;
            return ::stat(abs_.c_str(), &st) != 0
                       ? WithReason(Quoted(dataDir_) + " is not a Data folder", err)
                       : Quoted(dataDir_) + " is not a Data folder: it is not a folder";
        }
        std::vector<DirItem> items;
        for (std::uint32_t k = 0; k < o.Layers.size(); ++k) {
            int err = 0;
            // An unreadable Data folder ends the run, but an unreadable mod folder costs only its
            // own files. Its entry stays in o.Layers, so the layer indexes stored in files and
            // sources keep their meaning.
            if (!ListDir(o.Layers[k].Folder, items, err)) {
                if (k == 0) return WithReason("Can't read the folder " + Quoted(dataDir_), err);
                note(TNoteLevel::Warning,
                     WithReason("Can't read the folder " + Quoted(o.Layers[k].Folder), err));
                continue;
            }
            for (DirItem& item : items) {
                if (!item.isFile) continue;
                TopFile f{item.name, JoinPath(o.Layers[k].Folder, item.name), k, item.isLink};
                // Plain assignment lets a later layer replace an earlier one. With Foo.esp in Data
                // and foo.esp in a mod on layer 2, both share one key and the mod's name, path and
                // layer remain. Later lookups use FoldName, so the keys here must be folded the
                // same way.
                if (EndsWith(item.lower, ".esm") || EndsWith(item.lower, ".esp") ||
                    EndsWith(item.lower, ".esl"))
                    plugins_[item.lower] = std::move(f);
                else if (EndsWith(item.lower, ".bsa") || EndsWith(item.lower, ".ba2"))
                    archives_[item.lower] = std::move(f);
            }
        }
        // Tested after all the layers are read, so an empty Data folder is accepted when a mod
        // brings a plugin or an archive.
        if (plugins_.empty() && archives_.empty()) {
            o.NotDataFolder = true;
            return Quoted(dataDir_) +
                   " is not a Data folder: it holds no plugin (.esm, .esp, .esl) and "
                   "no archive (.bsa, .ba2)";
        }
        return {};
    }

    // The game: as given, else by its master file and its executable beside
    // the Data folder.
    void RecogniseGame() {
        // A game that was asked for is taken without looking for its master file. If it has no
        // profile, o.Game stays null and the unknown-game order is used.
        if (options_.Game != TGameId::Unknown) {
            o.Game = FindGameProfile(options_.Game);
            return;
        }
        const TGameProfile* guess = nullptr;
        std::vector<std::string> executables;
        for (const TGameProfile& p : GameProfiles()) {
            if (!plugins_.count(FoldName(p.MasterFile))) continue;
            // A profile that names no executable is settled by its master file alone. One that
            // names an executable needs both, which is how two games with the same master file are
            // kept apart.
            if (p.Executable.empty() || !FindNoCase(o.GameFolder, p.Executable).empty()) {
                o.Game = &p;
                return;
            }
            // The first profile whose master matched but whose executable did not is kept as the
            // fallback; the loop goes on, because a later profile may match in full.
            if (!guess) guess = &p;
            executables.emplace_back(p.Executable);
        }
        // No known master file at all: o.Game stays null.
        if (!guess) return;
        o.Game = guess;
        std::string which;
        // Joins the names to follow "neither": two give "SkyrimSE.exe nor TESV.exe", three would
        // give "A, B nor C".
        for (std::size_t i = 0; i < executables.size(); ++i)
            which += (i == 0                        ? ""
                      : i + 1 == executables.size() ? " nor "
                                                    : ", ") +
                     executables[i];
        note(TNoteLevel::Warning, std::string(guess->MasterFile) + " but neither " + which +
                                      " beside the Data folder: taken as " +
                                      std::string(guess->Name));
    }

    // No rules: every archive in alphabetical order, loose files over them.
    void UnknownGame() {
        // The map is sorted by folded name, so walking it gives the alphabetical order, numbered
        // from 1.
        std::size_t n = 0;
        for (const auto& [lower, f] : archives_)
            AddArchive(f, "unknown game: alphabetical #" + std::to_string(++n), true);
        // Every plugin is listed, in name order; nothing here tells which are active or puts
        // masters first.
        for (const auto& [lower, f] : plugins_)
            o.Plugins.push_back(f.name);
        // Added after the archives so that loose files beat them.
        AddLooseSources(o.LooseSources, "loose files: taken to beat every archive", true);
        note(TNoteLevel::Warning,
             "Unknown game (no known master file in Data): archives in alphabetical "
             "order, loose files over them; the real order may differ");
    }

    bool ReadIni(const std::string& path) {
        // An empty path means the file was not found, which is no fault and gives no warning.
        // Callers can therefore pass on what FindNoCase returns.
        if (path.empty()) return false;
        TIniFile ini;
        std::string error;
        if (!ini.Load(path, error)) {
            note(TNoteLevel::Warning, error);
            return false;
        }
        // Only files that loaded enter the chain, and their position matters: settingsFrom_ counts
        // from its start.
        chain_.Add(std::move(ini));
        o.Inputs.push_back({"ini", path});
        return true;
    }

    // A setting (anything but an archive list): from the ini files the game
    // reads its settings from.
    std::optional<TIniChain::Value> Setting(std::string_view section, std::string_view key) const {
        // Starts at settingsFrom_, so game folder defaults may be passed over. AddIniArchives
        // calls chain_.Get without that start, because archive lists may come from the defaults.
        return chain_.Get(section, key, settingsFrom_);
    }

    // The ini files: the game folder's defaults lowest, then the user's.
    // The defaults give every setting when the game reads them too or the
    // user has no ini file; otherwise only the archive lists the user's
    // files leave out (the game's own lists, which the launcher copies).
    void ReadIniFiles(const TGameProfile& game) {
        // The user's files are looked up before any ini is read, since the choice below depends on
        // whether there are any, yet they must enter the chain after the defaults.
        std::vector<std::string> myGamesInis;
        for (std::string_view name : game.IniFiles)
            if (std::string path = FindNoCase(o.MyGames, name); !path.empty())
                myGamesInis.push_back(path);
        std::vector<std::string> usedDefaults;
        // Records just the defaults that loaded, so its size equals the number of files in the
        // chain at this point.
        for (std::string_view name : game.GameFolderIniFiles)
            if (ReadIni(FindNoCase(o.GameFolder, name))) usedDefaults.emplace_back(name);
        // With Skyrim_Default.ini loaded and a Skyrim.ini found in My Games, this becomes 1 and
        // settings are read from the second file on. Otherwise it stays 0 and the defaults count
        // as well.
        if (!game.GameFolderIniAlways && !myGamesInis.empty()) settingsFrom_ = usedDefaults.size();
        for (const std::string& path : myGamesInis)
            ReadIni(path);
        if (!myGamesInis.empty()) return;
        // Both front() calls need a profile with at least one ini file name and one My Games
        // folder name.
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

    // Marks a plugin in Data active; false when Data has none of that name.
    bool Activate(const std::string& name) {
        // o.Plugins gets the spelling found in Data, not the one in the list. A plugin named twice
        // keeps its first place, and the answer is still true, so callers don't report it as
        // missing.
        const auto it = plugins_.find(FoldName(name));
        if (it == plugins_.end()) return false;
        if (activeSeen_.insert(it->first).second) o.Plugins.push_back(it->second.name);
        return true;
    }

    // The active plugins: those always active, the .ccc file's, then the
    // sTestFile keys or else Plugins.txt; masters first.
    void ReadPluginList(const TGameProfile& game) {
        // The result is ignored: an always active plugin that is not installed, such as a DLC, is
        // passed over without a note.
        for (std::string_view name : game.AlwaysActive)
            Activate(std::string(name));
        // A missing .ccc file is normal and silent; one that is there but can't be read gives a
        // warning. Plugins it names that are not in Data are skipped without a note.
        if (!game.CccFile.empty())
            if (const std::string path = FindNoCase(o.GameFolder, game.CccFile); !path.empty()) {
                std::string bytes, error;
                if (ReadSmallFile(path, bytes, error)) {
                    o.Inputs.push_back({"ccc", path});
                    std::vector<std::size_t> refused;
                    for (const std::string& name : ParseCccFile(bytes, &refused))
                        Activate(name);
                    WarnRefused(path, refused);
                } else {
                    note(TNoteLevel::Warning, error);
                }
            }
        std::vector<std::string> testFiles;
        if (game.TestFiles)
            for (int i = 1; i <= 10; ++i) {
                const std::string key = "sTestFile" + std::to_string(i);
                const auto v = Setting("General", key);
                // Gaps are allowed: an absent, empty or refused key does not end the search
                // through the ten.
                if (!v || v->Text.empty() || !PlausibleItem(*v, key, v->Text)) continue;
                // Only names found in Data are kept. If every key names a missing plugin,
                // testFiles stays empty and Plugins.txt is read as usual.
                if (plugins_.count(FoldName(v->Text)))
                    testFiles.push_back(v->Text);
                else
                    note(TNoteLevel::Info, key + " names " + v->Text +
                                               ", which is not in Data: the game ignores it");
            }
        if (!testFiles.empty()) {
            note(TNoteLevel::Info,
                 "sTestFile keys name " + SomeNames(testFiles) + ": they replace Plugins.txt");
            // These come after the always active and .ccc plugins, which stay active in this case
            // too.
            for (const std::string& name : testFiles)
                Activate(name);
        } else {
            ReadPluginsTxt(game);
        }
        // Masters load first: by extension, or by the flag in their header.
        std::stable_partition(o.Plugins.begin(), o.Plugins.end(), [&](const std::string& name) {
            // The header is read only when the extension does not settle the matter, and a file
            // whose flags can't be read counts as no master. The partition is stable: a.esp,
            // b.esm, c.esp with the flag, d.esp become b.esm, c.esp, a.esp, d.esp.
            std::uint32_t flags = 0;
            return HasMasterExtension(name) ||
                   (ReadPluginFlags(plugins_[FoldName(name)].path, flags) &&
                    (flags & kPluginMasterFlag));
        });
    }

    void ReadPluginsTxt(const TGameProfile& game) {
        std::vector<std::string> missing;
        // Looked up without regard to case, as a profile may spell it plugins.txt.
        const std::string path = FindNoCase(o.AppData, "Plugins.txt");
        std::string bytes, error;
        if (!path.empty() && ReadSmallFile(path, bytes, error)) {
            o.Inputs.push_back({"plugins", path});
            std::vector<std::size_t> refused;
            std::vector<TPluginLine> lines = ParsePluginsTxt(bytes, game.StarMarksActive, &refused);
            WarnRefused(path, refused);
            // Needed only where the file does not mark active plugins with a star; otherwise its
            // own line order is kept. Must happen before the loop below, which turns line order
            // into load order.
            if (!o.Instance.empty() && !game.StarMarksActive) OrderByLoadOrderTxt(lines);
            // Inactive lines are dropped silently, even if their plugin is absent; only active
            // ones can end up in missing.
            for (const TPluginLine& line : lines)
                if (line.Active && !Activate(line.Name)) missing.push_back(line.Name);
        } else {
            // This branch serves both a file that was not found and one that can't be read. Only
            // the second has an error text to show first.
            if (!path.empty()) note(TNoteLevel::Warning, error);
            note(TNoteLevel::Warning,
                 o.Instance.empty() ? "No Plugins.txt found (AppData\\Local\\" +
                                          std::string(game.AppDataNames.front()) +
                                          "): every plugin in Data taken as active"
                                    : "The profile has no plugins.txt: every plugin in Data "
                                      "taken as active");
            // Adds the plugins in name order. Those already active keep their earlier place, since
            // Activate takes each one once.
            for (const auto& [lower, f] : plugins_)
                Activate(f.name);
        }
        if (!missing.empty())
            note(TNoteLevel::Info, "Plugins.txt names " + std::to_string(missing.size()) +
                                       " active plugins that are not in Data: " +
                                       SomeNames(missing));
    }

    // A mod manager keeps the order of games whose plugins.txt holds only
    // the active plugins in the profile's loadorder.txt.
    void OrderByLoadOrderTxt(std::vector<TPluginLine>& lines) {
        const std::string path = FindNoCase(o.AppData, "loadorder.txt");
        std::string bytes, error;
        // Without a readable loadorder.txt the lines stay in the order of plugins.txt, with no
        // warning.
        if (path.empty() || !ReadSmallFile(path, bytes, error)) return;
        o.Inputs.push_back({"loadorder", path});
        // Maps a folded name to its rank. emplace ignores a repeated name and the size then does
        // not grow, so the lines A, B, a, C give the ranks 0, 1 and 2 without a gap.
        std::map<std::string, std::size_t> place;
        std::vector<std::size_t> refused;
        const std::vector<TPluginLine> order = ParsePluginsTxt(bytes, false, &refused);
        WarnRefused(path, refused);
        for (const TPluginLine& line : order)
            place.emplace(FoldName(line.Name), place.size());
        auto rank = [&](const TPluginLine& line) {
            const auto it = place.find(FoldName(line.Name));
            // A plugin that loadorder.txt does not name ranks behind all those it does. Several
            // such plugins share that rank and keep their order, because the sort is stable.
            return it == place.end() ? place.size() : it->second;
        };
        std::stable_sort(lines.begin(), lines.end(),
                         [&](const TPluginLine& a, const TPluginLine& b) { return rank(a) < rank(b); });
    }

    // The loose-file rule: whether loose files go below every archive (and
    // which folders still beat them), read from the ini files.
    void PlaceLooseFiles(const TGameProfile& game) {
        // Filled in and used only under the first rule below, the one place that can set
        // looseFirst_. Under the other rules loose files are added later, by AddLooseLast.
        std::string looseWhy;
        if (game.Loose == TLooseRule::InvalidateOrFinal) {
            const auto invalidate = Setting("Archive", "bInvalidateOlderFiles");
            // Only the exact text 1 switches it on; a missing key or any other value counts as
            // off.
            const bool on = invalidate && invalidate->Text == "1";
            const auto final = Setting("Archive", "sResourceDataDirsFinal");
            // A missing key stands for STRINGS\, while a key that is present but empty means no
            // final folders. The difference matters, as loose files beat every archive only in the
            // second case.
            for (std::string dir :
                 SplitList(final ? std::string_view(final->Text) : "STRINGS\\")) {
                if (final && !PlausibleItem(*final, "sResourceDataDirsFinal", dir)) continue;
                // Collected before the folder is rewritten, so that notes show the user's own
                // spelling.
                finalText_ += (finalText_.empty() ? "" : ", ") + dir;
                dir = FoldName(dir); // as the merged index's paths are
                // Brings each folder to one form for matching: "/Strings/Foo" becomes
                // "\strings\foo", then "strings\foo", and ends as "strings\foo\".
                for (char& c : dir)
                    if (c == '/') c = '\\';
                while (!dir.empty() && dir.front() == '\\')
                    dir.erase(0, 1);
                // An item made of slashes alone names no folder. Kept as an empty prefix, it would
                // match every path.
                if (dir.empty()) continue;
                // The closing backslash keeps "strings" from also matching a folder such as
                // "stringsextra".
                if (dir.back() != '\\') dir += '\\';
                o.FinalDirs.push_back(dir);
            }
            // Loose files win outright only when invalidation is on and no final folder is left.
            // In the other cases they go below the archives.
            looseFirst_ = !(on && o.FinalDirs.empty());
            looseWhy =
                !on ? "bInvalidateOlderFiles is not 1" : "sResourceDataDirsFinal is not empty";
            if (!looseFirst_)
                note(TNoteLevel::Info, "Loose files beat every archive: bInvalidateOlderFiles=1 "
                                       "and sResourceDataDirsFinal is empty");
            else
                note(TNoteLevel::Info,
                     "Loose files lose to the archives" +
                         (o.FinalDirs.empty()
                              ? std::string()
                              : " except below " + finalText_ + " (sResourceDataDirsFinal)") +
                         ": " + looseWhy);
        } else if (game.Loose == TLooseRule::NewerFile) {
            note(TNoteLevel::Info,
                 "Loose files beat an archive when they are newer than it, and the order "
                 "between archives is disputed: such winners are marked uncertain");
        }
        // Runs before any archive is added, which is what puts these sources at the bottom.
        if (looseFirst_)
            AddLooseSources(o.LooseSources, "loose files: below every archive (" + looseWhy + ")",
                            false);
    }

    // Adds the archive of that folded name when Data holds it and it is not
    // in the order yet; false when Data has none of that name.
    bool Take(const TGameProfile& game, const std::string& folded, std::string provenance,
              bool guess = false) {
        // The first call for an archive fixes its place and its reason. One that an ini file lists
        // and a plugin would load too stays at its ini place; the second call adds nothing but
        // still returns true, so it is not reported as missing.
        const auto it = archives_.find(folded);
        if (it == archives_.end()) return false;
        if (taken_.insert(folded).second)
            AddArchive(it->second, std::move(provenance), game.ArchiveOrderUncertain || guess);
        return true;
    }

    // The archives the ini files list; without any list, the game's own.
    void AddIniArchives(const TGameProfile& game) {
        // Set as soon as one list key exists, even if it is empty or names nothing in Data. The
        // guess further down is for when no key is there at all.
        bool anyList = false;
        std::vector<std::string> unlisted;
        // The order of the keys in the profile is the load order of their lists: archives of a
        // later key beat those of an earlier one.
        for (std::string_view key : game.ArchiveListKeys) {
            const auto value = chain_.Get("Archive", key);
            if (!value) continue;
            anyList = true;
            const std::string from = Leaf(value->From->Path());
            std::size_t n = 0;
            for (const std::string& name : SplitList(value->Text)) {
                if (!PlausibleItem(*value, key, name)) continue;
                const std::string folded = FoldName(name);
                // True only for the other known archive kind. A name with neither extension is not
                // caught here; it goes on to Take and, if not in Data, is counted as missing.
                const bool otherKind = (EndsWith(folded, ".bsa") || EndsWith(folded, ".ba2")) &&
                                       !EndsWith(folded, game.ArchiveExtension);
                if (game.OnlyArchiveExtension && otherKind) {
                    note(TNoteLevel::Warning, Quoted(value->From->Path()) + " line " +
                                               std::to_string(value->Line) + ": " +
                                               std::string(key) + " names " + Printable(name) +
                                               ": " + std::string(game.Name) + " reads only " +
                                               std::string(game.ArchiveExtension) +
                                               " archives, so nothing loads from it");
                    continue;
                }
                // n goes up for missing archives too, so the number shown follows the ini list: if
                // the second of three is absent, the third is still #3.
                if (!Take(game, folded, from + " " + std::string(key) + " #" + std::to_string(++n)))
                    unlisted.push_back(name);
            }
        }
        if (!unlisted.empty())
            note(TNoteLevel::Info, "The ini files list " + std::to_string(unlisted.size()) +
                                       " archives that are not in Data: " + SomeNames(unlisted));
        if (anyList) return;
        // Without any list, not even the game folder's default ini, the
        // game's own archives in name order are a guess.
        const std::string ext(game.ArchiveExtension);
        // For Skyrim.esm this is "skyrim - ", which fits "skyrim - misc.bsa" but not
        // "skyrimextra.bsa".
        const std::string prefix = FoldName(Stem(game.MasterFile)) + " - ";
        std::size_t n = 0;
        for (const auto& [lower, f] : archives_)
            if (lower.starts_with(prefix) && EndsWith(lower, ext))
                Take(game, lower,
                     "no ini list: " + Stem(game.MasterFile) + " - *" + ext + " #" +
                         std::to_string(++n) + " (a guess)",
                     true);
        std::string defaults;
        for (std::string_view name : game.GameFolderIniFiles)
            defaults += (defaults.empty() ? "" : ", ") + std::string(name);
        note(TNoteLevel::Warning,
             "No ini file lists archives" +
                 (defaults.empty() ? std::string() : " and the game folder has no " + defaults) +
                 ": the game's own (" + Stem(game.MasterFile) + " - *" + ext +
                 ") taken in alphabetical order, which is a guess: the game's order may differ");
    }

    // Each active plugin's archives, in load order, named after the plugin
    // as the game's rule says.
    void AddPluginArchives(const TGameProfile& game) {
        const std::string ext(game.ArchiveExtension);
        for (std::size_t i = 0; i < o.Plugins.size(); ++i) {
            // Folded because the keys of archives_ are; Foo.esp looks for names that start with
            // "foo".
            const std::string stem = FoldName(Stem(o.Plugins[i]));
            // i is the place in o.Plugins after masters were moved to the front, so this step must
            // follow ReadPluginList.
            const std::string why = "plugin " + o.Plugins[i] + " (load order " + Hex2(i) + ")";
            switch (game.PluginArchives) {
            // The textures archive is taken second and so beats the plain one where both hold a
            // file.
            case TPluginArchives::StemAndTextures:
                Take(game, stem + ext, why);
                Take(game, stem + " - textures" + ext, why);
                break;
            case TPluginArchives::StemOnly:
                Take(game, stem + ext, why);
                break;
            case TPluginArchives::StemDashAny:
            case TPluginArchives::StemPrefix: {
                // For Foo.esp, "foo - " fits "foo - main.ba2" but neither "foo.ba2" nor
                // "foobar.ba2". The bare "foo" fits all three names, so foobar's archive goes to
                // whichever matching plugin loads first.
                const std::string prefix =
                    game.PluginArchives == TPluginArchives::StemDashAny ? stem + " - " : stem;
                // Several archives of one plugin load in name order, the last one winning.
                for (const auto& [lower, f] : archives_)
                    if (lower.starts_with(prefix) && EndsWith(lower, ext)) Take(game, lower, why);
                break;
            }
            }
        }
    }

    // Loose files over the archives, or only those below the final folders.
    void AddLooseLast(const TGameProfile& game) {
        // Here the loose files of every layer come after all archives. o.FinalLooseSources stays
        // empty, as there is no split by folder.
        if (!looseFirst_) {
            AddLooseSources(o.LooseSources,
                            game.Loose == TLooseRule::NewerFile
                                ? "loose files: beat an archive when newer than it (uncertain)"
                            : game.Loose == TLooseRule::Always ? "loose files: beat every archive"
                                                               : "loose files: bInvalidateOlderFiles=1",
                            game.Loose == TLooseRule::NewerFile);
        } else if (!o.FinalDirs.empty()) {
            // The layers are listed a second time, now above the archives. Their first entries,
            // from PlaceLooseFiles, stay below for everything outside the final folders.
            AddLooseSources(o.FinalLooseSources,
                            "loose files below " + finalText_ + " (sResourceDataDirsFinal)", false);
        }
        // Passed on because a place in o.Sources can't express "newer than the archive"; that
        // depends on each file.
        o.Loose = game.Loose;
    }

    // Must run after every step that calls Take, or archives still to be loaded would be reported
    // as left over.
    void NoteUnloaded() {
        std::vector<std::string> unloaded;
        for (const auto& [lower, f] : archives_)
            if (!taken_.count(lower)) unloaded.push_back(f.name);
        if (!unloaded.empty())
            note(TNoteLevel::Info, std::to_string(unloaded.size()) +
                                       " archives in Data are loaded by no ini "
                                       "list and no active plugin: " +
                                       SomeNames(unloaded));
    }

    const std::string& dataDir_;
    const TDataFolderOptions& options_;
    TLoadOrder& o;
    std::string abs_; // the Data folder, absolute
    TModInstance instance_;
    std::map<std::string, TopFile> plugins_, archives_; // by folded name
    TIniChain chain_;
    std::size_t settingsFrom_ = 0; // the first file of chain_ settings come from
    // Folded names of the plugins already in o.Plugins and of the archives already in o.Sources;
    // they keep a second mention from adding either twice.
    std::set<std::string> activeSeen_, taken_;
    // True once PlaceLooseFiles has decided that loose files go below the archives; AddLooseLast
    // reads it to avoid adding them twice.
    bool looseFirst_ = false;
    std::string finalText_; // sResourceDataDirsFinal as written, for notes
};

} // namespace

// On an error o keeps what was found up to then, including NotDataFolder, so callers can look at
// it after a failure too.
std::string MakeLoadOrder(const std::string& DataDir, const TDataFolderOptions& Options,
                          TLoadOrder& o) {
    // Clears whatever an earlier call left behind, since the builder only appends. DataDir must
    // therefore not refer to a string inside o.
    o = TLoadOrder();
    return LoadOrderBuilder(DataDir, Options, o).Make();
}
