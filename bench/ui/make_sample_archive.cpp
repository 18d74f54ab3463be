// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a small, game-like archive for trying the window program by hand
// and for its screenshots: a few folder trees, stored and compressed files,
// and one folder large enough to watch an extraction run. With --damaged,
// one compressed entry (sound\fx\ui\close.wav) holds data that does not
// decompress, to see how a run reports it.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "../Words.h"
#include "BsaWriter.h"

namespace {} // namespace

int main(int argc, char** argv) {
    const bool damaged = argc == 3 && std::strcmp(argv[1], "--damaged") == 0;
    if (argc != 2 && !damaged) {
        std::fprintf(stderr, "usage: make_sample_archive [--damaged] FILE.bsa\n");
        return 2;
    }
    std::mt19937 rng(7);
    std::vector<testbsa::Folder> folders;
    auto add = [&](const std::string& folder, std::vector<std::string> names, std::size_t lo,
                   std::size_t hi) {
        testbsa::Folder f{folder, {}};
        for (const std::string& name : names)
            f.files.push_back({name, Words(rng, lo + rng() % (hi - lo)), {}, {}, {}});
        folders.push_back(std::move(f));
    };
    add("meshes\\armor\\iron",
        {"cuirass.nif", "boots.nif", "gauntlets.nif", "helmet.nif", "Shield.nif", "cuirass_1.nif",
         "boots_1.nif"},
        20000, 90000);
    add("meshes\\armor\\steel", {"cuirass.nif", "boots.nif", "helmet.nif"}, 20000, 90000);
    add("meshes\\clutter", {"bucket01.nif", "Barrel01.nif", "basket.nif", "candle.nif"}, 3000,
        30000);
    add("textures\\armor\\iron",
        {"cuirass.dds", "cuirass_n.dds", "boots.dds", "boots_n.dds", "helmet.dds", "helmet_n.dds",
         "Shield.dds"},
        100000, 1500000);
    add("textures\\armor\\steel", {"cuirass.dds", "cuirass_n.dds", "helmet.dds"}, 100000, 1500000);
    add("textures\\landscape", {"dirt01.dds", "grass01.dds", "Snow02.dds", "rocks.dds"}, 200000,
        2500000);
    add("interface", {"fontconfig.txt", "credits.txt", "readme"}, 200, 4000);
    add("sound\\fx\\ui", {"click.wav", "open.wav", "close.wav"}, 5000, 60000);
    if (damaged) folders.back().files[2].stream = std::string(64, '\x5a');
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 2500; ++i)
            lines.push_back("dialogue_" + std::to_string(i) + ".lip");
        add("sound\\voice\\npc", lines, 40000, 160000);
    }
    testbsa::Options options;
    options.archiveFlags = 0x7; // names present, compressed by default
    testbsa::WriteFile(argv[argc - 1], testbsa::Build(folders, options).bytes);
    return 0;
}
