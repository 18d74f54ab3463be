// Writes the seed corpus for the fuzz targets: every layout the reader
// knows, small enough for the fuzzer to mutate quickly.
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "ContentHash.h"
#include "Dds.h"
#include "../meshes/NifFixtures.h"

using testbsa::File;
using testbsa::Folder;

namespace {

void Put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
}
void Put16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v);
    b += static_cast<char>(v >> 8);
}

// A string table of three texts; lengths before them unless zeroTerminated.
std::string StringTable(bool zeroTerminated) {
    const std::vector<std::string> texts = {"Iron Sword", "", "caf\xC3\xA9"};
    std::string directory, data;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Put32(directory, static_cast<std::uint32_t>(0x100 + i));
        Put32(directory, static_cast<std::uint32_t>(data.size()));
        if (!zeroTerminated) Put32(data, static_cast<std::uint32_t>(texts[i].size() + 1));
        data += texts[i];
        data += '\0';
    }
    std::string b;
    Put32(b, static_cast<std::uint32_t>(texts.size()));
    Put32(b, static_cast<std::uint32_t>(data.size()));
    return b + directory + data;
}

// A RIFF stream: WAVE with 16-bit PCM, or XWMA with a table of decoded
// sizes and two packets of 64 bytes.
std::string Riff(bool xwma) {
    std::string fmt;
    Put16(fmt, xwma ? 0x161 : 1);
    Put16(fmt, 2);
    Put32(fmt, 22050);
    Put32(fmt, xwma ? 6000 : 88200);
    Put16(fmt, xwma ? 64 : 4);
    Put16(fmt, 16);
    if (xwma) Put16(fmt, 0);
    std::string chunks = "fmt ";
    Put32(chunks, static_cast<std::uint32_t>(fmt.size()));
    chunks += fmt;
    if (xwma) {
        chunks += "dpds";
        Put32(chunks, 8);
        Put32(chunks, 8192);
        Put32(chunks, 16384);
    }
    chunks += "data";
    Put32(chunks, 128);
    chunks += std::string(128, '\x5A');
    std::string b = "RIFF";
    Put32(b, static_cast<std::uint32_t>(4 + chunks.size()));
    return b + (xwma ? "XWMA" : "WAVE") + chunks;
}

std::string Fuze(const std::string& stream) {
    std::string b = "FUZE";
    Put32(b, 1);
    Put32(b, 6);
    return b + "lipdat" + stream;
}

// The preview's fuzz target reads its first byte as the kind of input.
void WritePreviewSeed(const std::string& path, char kind, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << kind << bytes;
}

} // namespace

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

    WritePreviewSeed(dir + "/preview_strings.bin", 0, StringTable(true));
    WritePreviewSeed(dir + "/preview_dlstrings.bin", 1, StringTable(false));
    WritePreviewSeed(dir + "/preview_ilstrings.bin", 2, StringTable(false));
    WritePreviewSeed(dir + "/preview_wav.bin", 3, Riff(false));
    WritePreviewSeed(dir + "/preview_xwm.bin", 3, Riff(true));
    WritePreviewSeed(dir + "/preview_fuz.bin", 3, Fuze(Riff(true)));
    WritePreviewSeed(dir + "/preview_text.bin", 4, "\xEF\xBB\xBF[General]\r\nsName=Caf\xC3\xA9\r\n");
    WritePreviewSeed(dir + "/preview_utf16.bin", 4, std::string("\xFF\xFEh\0i\0", 6));

    // DDS textures for fuzz_dds, in dds/: 8 × 8 with two mips in every
    // format the decoders know (legacy headers where the format has one),
    // and a cube map.
    const std::string dds = dir + "/dds";
    std::filesystem::create_directories(dds);
    for (std::uint8_t format : {71, 74, 77, 80, 81, 83, 84, 95, 96, 98, 99, 28, 87, 88, 85, 86, 115, 61, 49,
                                65, 56, 24, 10, 2}) {
        TextureInfo info{8, 8, 2, format, format == 99};
        std::uint8_t header[kDdsMaxHeaderSize];
        std::string file(reinterpret_cast<const char*>(header), BuildDdsHeader(info, header));
        for (int i = 0; i < (format == 99 ? 6 * 80 : 1280); ++i)
            file += static_cast<char>(i * 73 + format);
        testbsa::WriteFile(dds + "/f" + std::to_string(format) + ".dds",
                           std::vector<std::uint8_t>(file.begin(), file.end()));
    }

    // NIF meshes for fuzz_nif, in nif/: a shape of each kind in each
    // game's version that holds it.
    const std::string nif = dir + "/nif";
    std::filesystem::create_directories(nif);
    for (testnif::Game g : testnif::AllGames())
        for (nifcase::ShapeKind k : nifcase::AllKinds())
            if (auto c = nifcase::Build(g, k))
                testbsa::WriteFile(nif + "/" + std::to_string(int(g)) + "_" + std::to_string(int(k)) + ".nif",
                                   c->bytes);

    // A hash cache database with a few hashes, keyed by an archive as it
    // is (saving would prune them otherwise).
    {
        const std::string archive = dir + "/v104_compressed.bsa";
        struct stat st {};
        ::stat(archive.c_str(), &st);
        THashCache cache(dir + "/hashes.sqlite");
        for (int i = 0; i < 20; ++i)
            cache.Put({archive, static_cast<std::uint64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       "a\\b\\" + std::to_string(i)},
                      {static_cast<std::uint64_t>(i), 7});
        std::string error;
        cache.Save(error);
    }
    return 0;
}
