// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a Data folder and a mod manager's instance whose text files come
// from the fuzzer's bytes: the first byte picks the game and how it is
// opened, the rest is cut at each "%%%\n" into ModOrganizer.ini, the
// profile's modlist.txt, plugins.txt, loadorder.txt, settings.ini and its
// own ini file, the My Games ini files, Plugins.txt, the game folder's
// default ini and .ccc file. Mods that modlist.txt enables get a folder
// with a file, plugins that plugins.txt names a header and an archive, so
// that the lists lead somewhere. All of it lives in a scratch folder made
// once and cleared every run; opening must end without a crash or hang.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "DataFolder.h"
#include "DataWriter.h"
#include "FuzzArchive.h"
#include "GameProfiles.h"
#include "ModInstance.h"

namespace fs = std::filesystem;

namespace {

struct Game {
    TGameId id;
    const char* master;
    const char* exe;
    const char* ini[3];
    const char* defaultIni;
    const char* ccc;
};

constexpr Game kGames[] = {
    {TGameId::SkyrimSE, "Skyrim.esm", "SkyrimSE.exe", {"Skyrim.ini", "SkyrimPrefs.ini", "SkyrimCustom.ini"},
     "Skyrim_Default.ini", "Skyrim.ccc"},
    {TGameId::Fallout4, "Fallout4.esm", "Fallout4.exe",
     {"Fallout4.ini", "Fallout4Prefs.ini", "Fallout4Custom.ini"}, "Fallout4_Default.ini", "Fallout4.ccc"},
    {TGameId::Starfield, "Starfield.esm", "Starfield.exe",
     {"StarfieldPrefs.ini", "StarfieldCustom.ini", "Starfield.ini"}, "Starfield.ini", "Starfield.ccc"},
    {TGameId::Oblivion, "Oblivion.esm", "Oblivion.exe", {"Oblivion.ini", "Oblivion.ini", "Oblivion.ini"},
     "Oblivion_default.ini", "Oblivion.ccc"},
    {TGameId::FalloutNV, "FalloutNV.esm", "FalloutNV.exe", {"Fallout.ini", "FalloutPrefs.ini", "Fallout.ini"},
     "Fallout_default.ini", "FalloutNV.ccc"},
};

// A name a folder can hold and that stays inside it.
bool SafeName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == '\\') return false;
    return true;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t how = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string_view> parts;
    while (parts.size() < 12) {
        const std::size_t cut = rest.find("%%%\n");
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 4);
    }
    parts.resize(12);

    static const std::string root = ScratchFolder();
    const std::string game = root + "/Game", dataDir = game + "/Data", myGames = root + "/MyGames",
                      appData = root + "/AppData", instance = root + "/Instance",
                      profile = instance + "/profiles/Main";
    std::error_code ec;
    for (const char* folder : {"/Game", "/MyGames", "/AppData", "/Instance"})
        fs::remove_all(root + folder, ec);
    fs::create_directories(dataDir);
    fs::create_directories(myGames);
    fs::create_directories(appData);

    const Game& g = kGames[how % std::size(kGames)];
    using testdata::Put;
    Put(game + "/" + g.exe, "MZ");
    Put(dataDir + "/" + g.master, testdata::PluginHeader(1));
    testdata::Bsa(dataDir + "/Base.bsa", {{"textures\\base.dds", "base"}});
    Put(dataDir + "/textures/loose.dds", "loose");
    Put(instance + "/mods/Fixed/textures/base.dds", "fixed");

    const std::string targets[12] = {instance + "/ModOrganizer.ini", profile + "/modlist.txt",
                                     profile + "/plugins.txt",       profile + "/loadorder.txt",
                                     profile + "/settings.ini",      profile + "/" + g.ini[0],
                                     myGames + "/" + g.ini[0],       myGames + "/" + g.ini[1],
                                     myGames + "/" + g.ini[2],       appData + "/Plugins.txt",
                                     game + "/" + g.defaultIni,      game + "/" + g.ccc};
    for (std::size_t i = 0; i < 12; ++i)
        if (!parts[i].empty() || i < 2) Put(targets[i], std::string(parts[i]));

    // What the lists name, made to exist.
    int made = 0;
    for (std::string_view line : Lines(parts[1])) {
        if (line.size() < 2 || (line[0] != '+' && line[0] != '*') || !SafeName(line.substr(1)) || ++made > 8)
            continue;
        Put(instance + "/mods/" + std::string(line.substr(1)) + "/textures/base.dds", "mod");
    }
    made = 0;
    for (const std::string_view list : {parts[2], parts[9]})
        for (std::string_view line : Lines(list)) {
            if (!line.empty() && line[0] == '*') line.remove_prefix(1);
            if (line.size() < 5 || !SafeName(line) || ++made > 8) continue;
            const std::string name(line);
            Put(dataDir + "/" + name, testdata::PluginHeader(0));
            testdata::Bsa(dataDir + "/" + name.substr(0, name.size() - 4) + ".bsa", {{"meshes\\m.nif", name}});
        }

    TDataFolderOptions o;
    o.Game = how & 0x80 ? g.id : TGameId::Unknown;
    o.MyGamesFolder = how & 0x40 ? "" : myGames;
    o.AppDataFolder = how & 0x40 ? "" : appData;
    o.SteamRoots = {root + "/no-steam"};
    o.HashCacheFile = "-";
    o.Jobs = 1;
    o.NameEncoding = TNameEncoding::Automatic;
    if (how & 0x20) {
        o.InstanceFolder = instance;
        o.ProfileName = how & 0x10 ? "Main" : "";
    }
    (void)ListInstanceProfiles(instance);
    TModInstance mi;
    (void)ReadModInstance(instance, how & 0x10 ? "Main" : "", mi);
    for (std::string_view line : Lines(parts[0])) (void)SettingsValue(line);

    TDataFolder d;
    if (d.Open(dataDir, o).empty()) {
        (void)d.Sources();
        (void)d.Notes();
        (void)d.Find("textures\\base.dds");
        (void)d.Find("meshes\\m.nif");
    }
    return 0;
}
