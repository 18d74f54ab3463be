// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModInstance.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <unordered_map>

#include "DataSources.h"
#include "FolderWalk.h"
#include "IniFiles.h"
#include "PluginList.h"
#include "SmallFiles.h"

namespace {

// Reads an ini file the mod manager writes (UTF-8, Qt's settings format);
// false with the message in error.
bool ReadSettings(const std::string& path, TIniFile& ini, std::string& error) {
    std::string bytes;
    if (!ReadSmallFile(path, bytes, error)) return false;
    // Dropped because one is put back below. A doubled mark would leave the second in front of the
    // first line, and a "[General]" there would no longer start with '['.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    // UTF-8, byte order mark or not; quotation marks are Qt's, undone by
    // SettingsValue.
    ini.Parse("\xEF\xBB\xBF" + bytes, true);
    return true;
}

std::string ProfilesFolder(const std::string& instance) {
    return ResolveNoCase(instance, "profiles");
}

std::vector<std::string> ProfileNames(const std::string& profiles) {
    std::vector<std::string> names;
    // An empty path means no profiles folder was found; it gives an empty list, as does a folder
    // that cannot be opened.
    if (DIR* d = profiles.empty() ? nullptr : ::opendir(profiles.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && IsFolder(JoinPath(profiles, name)))
                names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir promises no order, so sorting keeps the list and the messages built from it the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The instance's ModOrganizer.ini and the profile it selects; "" on
// success, else a message.
std::string ReadInstanceIni(const std::string& folder, std::string& selected,
                            std::string* iniPath = nullptr, std::string* warning = nullptr) {
    if (!IsFolder(folder)) return "The mod manager instance " + Quoted(folder) + " is not a folder";
    const std::string path = FindNoCase(folder, "ModOrganizer.ini");
    if (path.empty())
        return Quoted(folder) + " is not a mod manager instance: it has no ModOrganizer.ini";
    TIniFile ini;
    std::string error;
    if (!ReadSettings(path, ini, error)) return error;
    // A missing key is no error here: it reads as "", and ChooseProfile then falls back to a sole
    // profile.
    selected = SettingsValue(ini.Get("General", "selected_profile").value_or(""));
    // Tested after SettingsValue, because undoing escapes such as \0 or \n is what can bring
    // control characters in.
    if (HasControlCharacter(selected)) {
        if (warning)
            *warning = Quoted(path) + " line " + std::to_string(ini.Line("General", "selected_profile")) +
                       ": selected_profile names " + Quoted(selected) +
                       ", which holds a control character: no profile taken from it";
        // From here on this is the same as an instance that selects nothing; a profile the caller
        // names still works.
        selected.clear();
    }
    if (iniPath) *iniPath = path;
    return {};
}

bool IsTrue(std::string_view v) {
    return SameTextAscii(v, "true") || v == "1";
}

} // namespace

std::string SettingsValue(std::string_view raw) {
    // The prefix is 11 characters and the closing bracket one more: "@ByteArray(Default)" has 19,
    // of which 7 from position 11 are kept. This goes before the quotation marks, so a pair inside
    // the brackets is dropped too.
    if (raw.starts_with("@ByteArray(") && raw.ends_with(")"))
        raw = raw.substr(11, raw.size() - 12);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char c = raw[++i];
        if (c == 'x') {
            // Up to four hex digits: a code point, written as UTF-8.
            char32_t cp = 0;
            std::size_t n = 0;
            // Stops at the first character that is no hex digit, so "\xe9t" reads e9 and leaves
            // the "t" as text.
            while (n < 4 && i + 1 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1]))) {
                const char h = raw[++i];
                // Setting bit 0x20 turns 'A' to 'F' into lower case, so 'E' and 'e' both give 14.
                cp = cp * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            // Four hex digits reach at most FFFF, so three bytes are enough. For example E9 is
            // above 7F and below 800, and becomes the two bytes C3 A9.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        } else {
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
        }
    }
    return out;
}

TInstanceProfiles ListInstanceProfiles(const std::string& InstanceFolder) {
    TInstanceProfiles out;
    out.Error = ReadInstanceIni(InstanceFolder, out.Selected);
    // Filled even when the ini could not be read, so a caller can still offer the profiles that
    // exist. The first error is kept; having no profile is reported only when there was none
    // before.
    out.Names = ProfileNames(ProfilesFolder(InstanceFolder));
    if (out.Error.empty() && out.Names.empty())
        out.Error = "The mod manager instance " + Quoted(InstanceFolder) + " has no profile";
    return out;
}

namespace {

// The profile asked for, else the one the instance selects, else its only
// one: "" or why there is none.
std::string ChooseProfile(TModInstance& o, const std::string& Profile,
                          const std::string& selected) {
    const std::string profiles = ProfilesFolder(o.Folder);
    const std::vector<std::string> names = ProfileNames(profiles);
    // A profile the caller names beats the selected one. If it does not exist that is an error
    // below, with no falling back to another.
    o.Profile = !Profile.empty() ? Profile : selected;
    if (o.Profile.empty()) {
        // With none or several to pick from, guessing could load the wrong mods, so the caller has
        // to choose.
        if (names.size() != 1)
            return "The mod manager instance " + Quoted(o.Folder) +
                   " selects no profile: choose one of its profiles";
        o.Profile = names.front();
    }
    // Found without regard to case, so the folder may be spelled differently from o.Profile, which
    // keeps the name as it was given.
    o.ProfileFolder = FindNoCase(profiles, o.Profile);
    // The name must be that of a direct subfolder of profiles. One with a slash, "." or ".." could
    // lead to another folder that does exist, so IsFolder alone is not enough.
    if (o.Profile.find('/') != std::string::npos || o.Profile == "." || o.Profile == ".." ||
        HasControlCharacter(o.Profile) ||
        !IsFolder(o.ProfileFolder)) {
        std::string known;
        for (const std::string& n : names)
            known += (known.empty() ? "" : ", ") + n;
        return "The mod manager instance " + Quoted(o.Folder) + " has no profile " +
               Quoted(o.Profile) + (known.empty() ? "" : " (its profiles: " + known + ")");
    }
    return {};
}

// settings.ini: whether the profile keeps its own ini files.
void ReadProfileSettings(TModInstance& o) {
    // A profile without settings.ini is normal and leaves LocalSettings at its default. One that
    // cannot be read gives a warning, and the rest of the instance still loads.
    if (const std::string path = FindNoCase(o.ProfileFolder, "settings.ini"); !path.empty()) {
        TIniFile ini;
        std::string error;
        if (ReadSettings(path, ini, error)) {
            o.Inputs.push_back({"settings", path});
            o.LocalSettings = IsTrue(ini.Get("General", "LocalSettings").value_or(""));
        } else {
            o.Notes.push_back({TNoteLevel::Warning, error});
        }
    }
}

// The enabled mods of modlist.txt that have a folder in mods, in priority
// order; what is missing, or cannot be read, as notes.
void ReadModList(TModInstance& o) {
    // The first line has the highest priority.
    const std::string mods = ResolveNoCase(o.Folder, "mods");
    const std::string modlist = FindNoCase(o.ProfileFolder, "modlist.txt");
    std::string bytes, error;
    if (modlist.empty()) {
        o.Notes.push_back({TNoteLevel::Warning, "The profile " + Quoted(o.Profile) +
                                                    " has no modlist.txt: no mod loaded"});
    } else if (!ReadSmallFile(modlist, bytes, error, std::size_t{16} << 20)) {
        o.Notes.push_back({TNoteLevel::Warning, error + ": no mod loaded"});
    } else {
        o.Inputs.push_back({"modlist", modlist});
        std::string_view text = bytes;
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        struct Line {
            char mark;
            std::string name;
        };
        std::vector<Line> lines;
        // A name listed again (folded, as the mod folders are found) is the
        // same mod: its first line counts, the later ones are warned of.
        std::unordered_map<std::string, std::size_t> firstLine;
        std::size_t number = 0, refused = 0, repeated = 0;
        for (std::string_view line; NextLine(text, line);) {
            // Counted before any line is skipped, so the notes give line numbers as a text editor
            // shows them.
            ++number;
            line = TrimBlank(line);
            // A mark and at least one character of name are needed; other lines, such as comments
            // and blank ones, are passed over silently.
            if (line.size() < 2 || (line[0] != '+' && line[0] != '-' && line[0] != '*')) continue;
            // No folder name holds a control character; one with a NUL
            // would name another folder, cut short there.
            if (HasControlCharacter(line.substr(1))) {
                // The first ten get a note each and the rest are summed up after the loop: 13 such
                // lines give ten notes and one that says 3 more. Repeated names below work the
                // same way.
                if (refused++ < 10)
                    o.Notes.push_back({TNoteLevel::Warning,
                                       Quoted(modlist) + " line " + std::to_string(number) + ": " +
                                           Quoted(line.substr(1)) +
                                           " holds a control character and is left out"});
                continue;
            }
            // The mark plays no part here: a mod first listed with '-' stays disabled even if a
            // later line has it with '+'.
            const auto [first, added] = firstLine.emplace(FoldName(line.substr(1)), number);
            if (!added) {
                if (repeated++ < 10)
                    o.Notes.push_back({TNoteLevel::Warning,
                                       Quoted(modlist) + " line " + std::to_string(number) + ": " +
                                           Quoted(line.substr(1)) + " is listed again (first on line " +
                                           std::to_string(first->second) +
                                           "): this line is ignored"});
                continue;
            }
            lines.push_back({line[0], std::string(line.substr(1))});
        }
        if (repeated > 10)
            o.Notes.push_back({TNoteLevel::Warning, Quoted(modlist) + ": " +
                                                        std::to_string(repeated - 10) +
                                                        " more lines naming a mod listed before "
                                                        "ignored"});
        if (refused > 10)
            o.Notes.push_back({TNoteLevel::Warning, Quoted(modlist) + ": " +
                                                        std::to_string(refused - 10) +
                                                        " more lines with control characters "
                                                        "left out"});
        std::vector<std::string> missing;
        std::size_t disabled = 0;
        // Walked from the last line to the first, because the file starts with the highest
        // priority and o.Mods ends with it.
        for (std::size_t k = lines.size(); k-- > 0;) {
            const Line& line = lines[k];
            // With five lines kept, the last gets 0 and the first gets 4. Disabled mods,
            // separators and mods without a folder use up a number too, so priorities in o.Mods
            // can have gaps but still rise.
            const int priority = static_cast<int>(lines.size() - 1 - k);
            // Lines marked '*' are neither counted as disabled nor loaded; they just hold their
            // place in the priorities.
            if (line.mark == '-') ++disabled;
            if (line.mark != '+' || line.name.ends_with("_separator")) continue;
            // A name that is not a plain folder name could lead out of mods. It gets an empty
            // folder, and so is reported with the missing ones.
            const bool plain = line.name.find('/') == std::string::npos && line.name != "." &&
                               line.name != "..";
            const std::string folder = plain ? FindNoCase(mods, line.name) : std::string();
            if (!IsFolder(folder)) {
                missing.push_back(line.name);
                continue;
            }
            o.Mods.push_back({line.name, folder, priority});
        }
        if (!missing.empty()) {
            std::string some;
            // Five names at most, to keep the note short; the count in it covers them all.
            for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
                some += (i ? ", " : "") + missing[i];
            if (missing.size() > 5) some += ", ...";
            o.Notes.push_back({TNoteLevel::Warning,
                               "modlist.txt enables " + std::to_string(missing.size()) +
                                   " mods that have no folder in mods: " + some});
        }
        // The number enabled is that of mods whose folder was found, not of '+' lines. Separators
        // marked '-' are part of the number disabled.
        o.Notes.push_back({TNoteLevel::Info,
                           "Mod manager profile " + Quoted(o.Profile) + ": " +
                               std::to_string(o.Mods.size()) + " mods enabled over Data" +
                               (disabled ? ", " + std::to_string(disabled) + " disabled" : "") +
                               (o.LocalSettings ? "; the profile's own ini files" : "")});
    }
}

} // namespace

std::string ReadModInstance(const std::string& Folder, const std::string& Profile,
                            TModInstance& o) {
    // Starts afresh, so nothing from an instance read earlier stays behind, even when this one
    // fails.
    o = TModInstance();
    std::error_code ec;
    // The form with ec reports failure without throwing; the folder is then used as it was given.
    o.Folder = std::filesystem::absolute(Folder, ec).lexically_normal().string();
    if (ec) o.Folder = Folder;
    // lexically_normal keeps a trailing slash, so "/a/b/" is cut to "/a/b" here. The size test
    // leaves the root "/" alone.
    while (o.Folder.size() > 1 && o.Folder.back() == '/')
        o.Folder.pop_back();
    std::string selected, iniPath, warning;
    if (std::string error = ReadInstanceIni(o.Folder, selected, &iniPath, &warning); !error.empty())
        return error;
    o.Inputs.push_back({"instance", iniPath});
    if (!warning.empty()) o.Notes.push_back({TNoteLevel::Warning, std::move(warning)});

    // Sets o.ProfileFolder, which the two readers below depend on. Without a usable profile the
    // whole read fails, with the inputs and notes gathered so far left in o.
    if (std::string error = ChooseProfile(o, Profile, selected); !error.empty()) return error;
    ReadProfileSettings(o);
    ReadModList(o);
    // Kept apart from o.Mods because modlist.txt does not list it and it has no priority there. An
    // instance without the folder leaves o.Overwrite at its default.
    if (const std::string overwrite = ResolveNoCase(o.Folder, "overwrite"); IsFolder(overwrite))
        o.Overwrite = overwrite;
    return {};
}
