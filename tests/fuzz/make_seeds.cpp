// Writes the seed corpus for the fuzz targets: every layout the reader
// knows, small enough for the fuzzer to mutate quickly.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "ContentHash.h"

using testbsa::File;
using testbsa::Folder;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<Folder> folders = {
        {"a\\b", {File("x.txt", "hello hello hello"), File("y.dds", std::string(200, 'y'), false)}},
        {"c", {File("z", "zz")}},
        {"empty", {}},
    };
    struct Seed {
        const char* name;
        std::uint32_t version, flags;
    };
    const Seed seeds[] = {{"v103_stored", 103, 0x3},    {"v103_compressed", 103, 0x107},
                          {"v104_stored", 104, 0x3},    {"v104_compressed", 104, 0x7},
                          {"v104_embedded", 104, 0x107}, {"v104_embedded_stored", 104, 0x103},
                          {"v105_compressed", 105, 0x7}, {"v105_embedded", 105, 0x107}};
    for (const Seed& s : seeds)
        testbsa::WriteArchive(dir + "/" + s.name + ".bsa", folders, {.version = s.version, .archiveFlags = s.flags});
    testbsa::WriteFile(dir + "/magic100.bsa",
                       testbsa::BuildMagic100({{"a\\b\\x.txt", "hello"}, {"top", "t"}, {"c\\z", "zz"}}));
    testbsa::WriteArchive(dir + "/unsafe.bsa", {{"..\\up", {File("f", "x")}}, {"ok", {File("..\\g", "y")}}});

    // BA2: general and texture archives of every version and codec, stored
    // chunks, several chunks per entry, a cube map, and no name table.
    using testba2::Chunk;
    const std::vector<testba2::File> general = {
        testba2::File("a\\b\\x.txt", {"hello hello hello hello"}),
        testba2::File("a\\b\\y.bin", {std::string(200, 'y'), Chunk("stored part", false), "more"}),
        testba2::File("top", {"t"}),
    };
    const std::vector<testba2::File> textures = {
        testba2::File("t\\bc1.dds", {std::string(32, 'p'), std::string(8, 'q')}, {8, 8, 2, 71, 0}),
        testba2::File("t\\cube.dds", {std::string(96, 'c')}, {4, 4, 1, 99, 1}),
        testba2::File("t\\rgba.dds", {Chunk(std::string(64, 'r'), false)}, {4, 4, 1, 28, 0}),
    };
    for (std::uint32_t version : {1u, 2u, 3u, 7u, 8u})
        for (const char* type : {"GNRL", "DX10"})
            for (testba2::Codec codec : {testba2::Codec::Zlib, testba2::Codec::Lz4}) {
                if (codec == testba2::Codec::Lz4 && version != 3) continue;
                const std::string name = dir + "/ba2_v" + std::to_string(version) + "_" + type +
                                         (codec == testba2::Codec::Lz4 ? "_lz4" : "_zlib");
                const auto& files = std::string(type) == "GNRL" ? general : textures;
                testba2::WriteArchive(name + ".ba2", files, {.version = version, .type = type, .codec = codec});
                testba2::WriteArchive(name + "_stored.ba2", files,
                                      {.version = version, .type = type, .codec = codec, .compress = false});
            }
    testba2::WriteArchive(dir + "/ba2_nameless.ba2", general, {.version = 1, .nameTable = false});
    testba2::WriteArchive(dir + "/ba2_console.ba2", general, {.version = 1, .type = "GNMF"});
    testba2::WriteArchive(dir + "/ba2_unsafe.ba2", {testba2::File("..\\up\\f", {"x"}), testba2::File("/abs", {"y"})});
    // A hash cache database with a few hashes.
    {
        // Keyed by an archive as it is, or saving would prune them.
        const std::string archive = dir + "/v104_compressed.bsa";
        struct stat st {};
        ::stat(archive.c_str(), &st);
        const THashKey key{archive, static_cast<std::uint64_t>(st.st_size),
                           static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           ""};
        THashCache cache(dir + "/hashes.sqlite");
        for (int i = 0; i < 20; ++i) {
            THashKey k = key;
            k.Entry = "a\\b\\" + std::to_string(i);
            cache.Put(k, {static_cast<std::uint64_t>(i), 7});
        }
        std::string error;
        cache.Save(error);
    }
    return 0;
}
