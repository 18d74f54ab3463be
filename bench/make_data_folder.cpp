// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the benchmark Data folder, a Skyrim Special Edition layout:
//   OUTDIR/Game/Data  Skyrim.esm, 30 archives (BSA 105, LZ4) of 10,000
//                     entries each (300,000 in all) and 20,000 loose files
//   OUTDIR/MyGames    Skyrim.ini listing the 30 archives
//   OUTDIR/AppData    an empty Plugins.txt
// Each archive shares 500 paths of 8 KB with each of its two neighbours
// (15,000 conflicting paths, every 50th with a different content of the
// same size); 1,000 loose files share a path with an archive entry.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "DataWriter.h"
#include "Words.h"

namespace {

constexpr int kArchives = 30;
constexpr int kShared = 500;       // paths shared with each neighbour
constexpr int kUnique = 9000;      // further paths per archive
constexpr int kLoose = 20000;      // loose files
constexpr int kLooseShared = 1000; // of which share a path with an archive

std::string SharedPath(int pair, int i) {
    return "meshes\\shared" + std::to_string(pair) + "\\piece" + std::to_string(i) + ".nif";
}
std::string UniquePath(int archive, int i) {
    return "textures\\pack" + std::to_string(archive) + "\\set" + std::to_string(i / 100) +
           "\\tex" + std::to_string(i) + ".dds";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data_folder OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string data = out + "/Game/Data";
    std::mt19937 rng(7);
    testdata::Put(out + "/Game/SkyrimSE.exe", "MZ");
    testdata::Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
    testdata::Put(out + "/AppData/Plugins.txt", "");

    // The shared contents, one per pair of neighbours and path.
    std::vector<std::vector<std::string>> shared(kArchives);
    for (int p = 0; p < kArchives; ++p)
        for (int i = 0; i < kShared; ++i)
            shared[p].push_back(Words(rng, 8192));

    std::string list;
    for (int k = 0; k < kArchives; ++k) {
        const std::string name = "Pack" + std::to_string(k) + ".bsa";
        list += (k ? ", " : "") + name;
        testdata::Files files;
        // Pair k is shared with the next archive, pair k - 1 with the one before.
        for (int pair : {k, (k + kArchives - 1) % kArchives})
            for (int i = 0; i < kShared; ++i) {
                std::string content = shared[pair][i];
                if (pair != k && i % 50 == 0) content[100] = '#'; // same size, another content
                files.push_back({SharedPath(pair, i), std::move(content)});
            }
        for (int i = 0; i < kUnique; ++i)
            files.push_back({UniquePath(k, i), "texture " + std::to_string(i)});
        testdata::Bsa(data + "/" + name, files, true);
    }
    testdata::Put(out + "/MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=" + list + "\n");

    for (int i = 0; i < kLoose; ++i) {
        std::string path = i < kLooseShared ? UniquePath(i % kArchives, i)
                                            : "interface\\loose" + std::to_string(i / 100) +
                                                  "\\file" + std::to_string(i) + ".txt";
        const std::string content =
            i < kLooseShared ? "texture " + std::to_string(i) : Words(rng, 64);
        for (char& c : path)
            if (c == '\\') c = '/';
        testdata::Put(data + "/" + path, content);
    }
    std::printf("wrote %s\n", data.c_str());
    return 0;
}
