// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the benchmark archives:
//   many.bsa  100,000 tiny stored files in 2,000 folders
//   big.bsa   about 200 MB of compressible data in 6,000 files, names embedded
//   many.ba2  100,000 tiny general files
//   big.ba2   about 200 MB of compressible data in 6,000 general files
//   textures.ba2  about 150 MB of textures of three chunks each, some cube maps
//   tiny.bsa  100,000 files of about 64 bytes in 2,000 folders, compressed,
//             names embedded (what the minimal C extractor reads)
#include <cstdio>
#include <random>
#include <string>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "Words.h"

namespace {

// Bytes that compress about as well as block-compressed texture data.
std::string TextureBytes(std::mt19937& rng, std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t v = rng();
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 8 == 0) v = rng();
        s[i] = static_cast<char>((v >> (i % 8 * 4)) & 0x3F);
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_archives OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    std::mt19937 rng(42);

    std::vector<testbsa::Folder> many;
    for (int f = 0; f < 2000; ++f) {
        testbsa::Folder folder{"textures\\architecture\\city" + std::to_string(f / 50) + "\\block" +
                                   std::to_string(f),
                               {}};
        for (int i = 0; i < 50; ++i)
            folder.files.push_back(
                {"wall_segment_" + std::to_string(i) + "_d.dds", std::to_string(i)});
        many.push_back(std::move(folder));
    }
    testbsa::WriteArchive(out + "/many.bsa", many,
                          {.version = 104, .archiveFlags = 0x3, .nameHashes = true});

    std::vector<testbsa::Folder> big;
    for (int f = 0; f < 60; ++f) {
        testbsa::Folder folder{"meshes\\set" + std::to_string(f), {}};
        for (int i = 0; i < 100; ++i) {
            std::size_t size = 8000 + rng() % 52000; // about 34 KB on average
            folder.files.push_back({"part" + std::to_string(i) + ".nif", Words(rng, size)});
        }
        big.push_back(std::move(folder));
    }
    testbsa::WriteArchive(out + "/big.bsa", big,
                          {.version = 104, .archiveFlags = 0x107, .nameHashes = true});

    // The same contents as BA2 archives.
    std::vector<testba2::File> manyBa2;
    for (const testbsa::Folder& folder : many)
        for (const testbsa::File& file : folder.files)
            manyBa2.push_back(testba2::File(folder.name + "\\" + file.name,
                                            {testba2::Chunk(file.content, false)}));
    testba2::WriteArchive(out + "/many.ba2", manyBa2, {.version = 1, .compress = false});
    std::vector<testba2::File> bigBa2;
    for (const testbsa::Folder& folder : big)
        for (const testbsa::File& file : folder.files)
            bigBa2.push_back(testba2::File(folder.name + "\\" + file.name, {file.content}));
    testba2::WriteArchive(out + "/big.ba2", bigBa2, {.version = 1});

    // 1024 x 1024 BC3 textures (1 MiB for the first mip): the first mip, the
    // second, and the rest in three chunks; every eighth one a 512 x 512 cube
    // map of six faces in one chunk.
    std::vector<testba2::File> textures;
    for (int i = 0; i < 112; ++i) {
        const std::string name =
            "textures\\set" + std::to_string(i / 16) + "\\t" + std::to_string(i) + ".dds";
        if (i % 8 == 7) {
            textures.push_back(
                testba2::File(name, {TextureBytes(rng, 6 * 349552)}, {512, 512, 10, 77, 1}));
            continue;
        }
        textures.push_back(testba2::File(
            name,
            {TextureBytes(rng, 1 << 20), TextureBytes(rng, 1 << 18), TextureBytes(rng, 87408)},
            {1024, 1024, 11, 77, 0}));
    }
    testba2::WriteArchive(out + "/textures.ba2", textures, {.version = 1, .type = "DX10"});
    std::vector<testbsa::Folder> tiny;
    for (int f = 0; f < 2000; ++f) {
        testbsa::Folder folder{
            "meshes\\clutter\\set" + std::to_string(f / 100) + "\\kind" + std::to_string(f), {}};
        for (int i = 0; i < 50; ++i)
            folder.files.push_back(
                {"piece" + std::to_string(i) + ".txt", Words(rng, 48 + rng() % 33)});
        tiny.push_back(std::move(folder));
    }
    testbsa::WriteArchive(out + "/tiny.bsa", tiny,
                          {.version = 104, .archiveFlags = 0x107, .nameHashes = true});
    return 0;
}
