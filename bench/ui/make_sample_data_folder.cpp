// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a small Skyrim Special Edition install for trying the Data folder
// view by hand and for its screenshot, laid out as Steam lays out a game
// run under Proton:
//   ROOT/steamapps/common/Skyrim Special Edition/Data         the Data folder
//   ROOT/steamapps/compatdata/489830/pfx/.../My Games/...     Skyrim.ini
//   ROOT/steamapps/compatdata/489830/pfx/.../AppData/Local/... Plugins.txt
// The base game's archives come from the ini, three active plugins bring
// archives of their own (one plugin is inactive), and a few loose files
// override them: some paths are the same in every source, some differ in
// size, some differ only in content (unknown until hashed).
//   make_sample_data_folder ROOT
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "../Words.h"
#include "DataWriter.h"

namespace {

using testdata::Files;

// The same text with its first byte changed: same size, other content.
std::string Altered(std::string text) {
    text[0] = text[0] == '#' ? '%' : '#';
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_data_folder ROOT\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string game = root + "/steamapps/common/Skyrim Special Edition";
    const std::string data = game + "/Data";
    const std::string user = root + "/steamapps/compatdata/489830/pfx/drive_c/users/steamuser";
    const std::string myGames = user + "/Documents/My Games/Skyrim Special Edition";
    const std::string appData = user + "/AppData/Local/Skyrim Special Edition";
    std::mt19937 rng(11);

    testdata::Put(game + "/SkyrimSE.exe", "MZ");
    for (const char* master : {"Skyrim.esm", "Update.esm", "Dawnguard.esm"})
        testdata::Put(data + "/" + master, testdata::PluginHeader(1));
    for (const char* plugin :
         {"NorthernArmors.esp", "BetterClutter.esp", "ClearWater.esp", "OldTextures.esp"})
        testdata::Put(data + "/" + plugin, testdata::PluginHeader(0));
    testdata::Put(myGames + "/Skyrim.ini",
                  "[Archive]\r\nsResourceArchiveList=Skyrim - Misc.bsa, Skyrim - Meshes0.bsa, "
                  "Skyrim - Textures0.bsa\r\nsResourceArchiveList2=Skyrim - Textures1.bsa\r\n");
    testdata::Put(appData + "/Plugins.txt",
                  "# This file is used by the game to keep track of your downloaded content.\r\n"
                  "*NorthernArmors.esp\r\n*BetterClutter.esp\r\n*ClearWater.esp\r\n"
                  "OldTextures.esp\r\n");

    // What the base game holds, by path.
    const char* const ironMeshes[] = {"cuirass.nif", "boots.nif", "gauntlets.nif", "helmet.nif",
                                      "shield.nif"};
    const char* const ironTextures[] = {"cuirass.dds", "cuirass_n.dds", "boots.dds", "boots_n.dds",
                                        "helmet.dds",  "helmet_n.dds",  "shield.dds"};
    const char* const clutter[] = {"bucket01.nif", "barrel01.nif", "basket.nif", "candle.nif",
                                   "lantern.nif",  "plate01.nif",  "tankard.nif"};
    Files meshes0, textures0, textures1, misc;
    std::map<std::string, std::string> base;
    auto add = [&](Files& files, const std::string& path, std::size_t lo, std::size_t hi) {
        base[path] = Words(rng, lo + rng() % (hi - lo));
        files.push_back({path, base[path]});
    };
    for (const char* name : ironMeshes)
        add(meshes0, std::string("meshes\\armor\\iron\\") + name, 20000, 90000);
    for (const char* name : clutter)
        add(meshes0, std::string("meshes\\clutter\\") + name, 3000, 30000);
    for (const char* name : ironTextures)
        add(textures0, std::string("textures\\armor\\iron\\") + name, 40000, 400000);
    for (const char* name : {"water01.dds", "water_n.dds", "waterflow.dds"})
        add(textures1, std::string("textures\\water\\") + name, 100000, 300000);
    for (const char* name : {"ui_open.wav", "ui_close.wav", "ui_select.wav"})
        add(misc, std::string("sound\\fx\\ui\\") + name, 5000, 20000);
    add(misc, "interface\\fonts\\fontconfig.txt", 800, 1500);
    testdata::Bsa(data + "/Skyrim - Meshes0.bsa", meshes0, true);
    testdata::Bsa(data + "/Skyrim - Textures0.bsa", textures0, true);
    testdata::Bsa(data + "/Skyrim - Textures1.bsa", textures1, true);
    testdata::Bsa(data + "/Skyrim - Misc.bsa", misc, true);

    // NorthernArmors: new meshes of its own, and iron textures of which two
    // are the base game's again, two differ in size and one only in content.
    Files armorsMeshes, armorsTextures;
    for (const char* name : {"cuirass.nif", "boots.nif", "helmet.nif"})
        armorsMeshes.push_back(
            {std::string("meshes\\armor\\northern\\") + name, Words(rng, 30000 + rng() % 50000)});
    armorsMeshes.push_back({"meshes\\armor\\iron\\cuirass.nif", Words(rng, 95000)});
    const std::string iron = "textures\\armor\\iron\\";
    armorsTextures.push_back({iron + "cuirass.dds", Words(rng, 524416)});
    armorsTextures.push_back({iron + "cuirass_n.dds", Words(rng, 524416)});
    armorsTextures.push_back({iron + "boots.dds", base[iron + "boots.dds"]});
    armorsTextures.push_back({iron + "boots_n.dds", base[iron + "boots_n.dds"]});
    armorsTextures.push_back({iron + "helmet.dds", Altered(base[iron + "helmet.dds"])});
    testdata::Bsa(data + "/NorthernArmors.bsa", armorsMeshes, true);
    testdata::Bsa(data + "/NorthernArmors - Textures.bsa", armorsTextures, true);

    // BetterClutter: some clutter again, some changed.
    Files betterClutter;
    betterClutter.push_back(
        {"meshes\\clutter\\bucket01.nif", base["meshes\\clutter\\bucket01.nif"]});
    betterClutter.push_back({"meshes\\clutter\\barrel01.nif", Words(rng, 41000)});
    betterClutter.push_back(
        {"meshes\\clutter\\candle.nif", Altered(base["meshes\\clutter\\candle.nif"])});
    betterClutter.push_back({"meshes\\clutter\\lantern.nif", base["meshes\\clutter\\lantern.nif"]});
    testdata::Bsa(data + "/BetterClutter.bsa", betterClutter, true);

    // ClearWater: all of the water, and an inactive plugin whose archive
    // is not loaded.
    Files water;
    for (const char* name : {"water01.dds", "water_n.dds", "waterflow.dds"})
        water.push_back({std::string("textures\\water\\") + name, Words(rng, 262272)});
    testdata::Bsa(data + "/ClearWater.bsa", water, true);
    testdata::Bsa(data + "/OldTextures.bsa", {{iron + "cuirass.dds", Words(rng, 1000)}}, true);

    // Loose files beat every archive.
    testdata::Put(data + "/textures/armor/iron/cuirass.dds", Words(rng, 699192));
    testdata::Put(data + "/meshes/clutter/candle.nif", base["meshes\\clutter\\candle.nif"]);
    testdata::Put(data + "/interface/fonts/fontconfig.txt", Words(rng, 1200));
    std::printf("%s\n", data.c_str());
    return 0;
}
