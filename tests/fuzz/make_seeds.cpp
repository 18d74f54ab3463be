// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <libdeflate.h>
#include <zlib.h>

#include "../meshes/NifFixtures.h"

using testbsa::File;
using testbsa::Folder;

namespace {

// Appends v low byte first whatever the byte order of the host, so 0x100 becomes 00 01 00 00.
void Put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
}
// Low byte first as well: 0x161 becomes 61 01.
void Put16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v);
    b += static_cast<char>(v >> 8);
}

// A string table of three texts; lengths before them unless zeroTerminated.
std::string StringTable(bool zeroTerminated) {
    // The empty text still gets an id, an offset and a terminator. The last one ends in a two-byte
    // UTF-8 character, so it takes 5 bytes for its 4 letters.
    const std::vector<std::string> texts = {"Iron Sword", "", "caf\xC3\xA9"};
    std::string directory, data;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Put32(directory, static_cast<std::uint32_t>(0x100 + i));
        // The offset is taken before the text is appended and counts from the start of the data
        // block, not of the file: 0, 11 and 12 with zero-terminated texts, 0, 15 and 20 when a
        // 4-byte length precedes each.
        Put32(directory, static_cast<std::uint32_t>(data.size()));
        // The length counts the terminator too: 11, 1 and 6.
        if (!zeroTerminated) Put32(data, static_cast<std::uint32_t>(texts[i].size() + 1));
        data += texts[i];
        data += '\0';
    }
    std::string b;
    // The header needs the finished size of the data (18 bytes, or 30 with lengths), so it is
    // built last and put in front.
    Put32(b, static_cast<std::uint32_t>(texts.size()));
    Put32(b, static_cast<std::uint32_t>(data.size()));
    return b + directory + data;
}

// A RIFF stream: WAVE with 16-bit PCM (or the format given), or XWMA with
// a table of decoded sizes and two packets of 64 bytes.
struct WaveFormat {
    std::uint16_t tag = 1, channels = 2, blockAlign = 4, bits = 16;
};
std::string Riff(bool xwma, WaveFormat wave = {}) {
    std::string fmt;
    Put16(fmt, xwma ? 0x161 : wave.tag);
    Put16(fmt, wave.channels);
    Put32(fmt, 22050);
    Put32(fmt, xwma ? 6000 : 22050u * wave.blockAlign);
    Put16(fmt, xwma ? 64 : wave.blockAlign);
    Put16(fmt, wave.bits);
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

// Wraps a stream in a FUZE header: the 6 is the length of "lipdat", so the stream starts at byte 4
// + 4 + 4 + 6 = 18. Change the two together.
std::string Fuze(const std::string& stream) {
    std::string b = "FUZE";
    Put32(b, 1);
    Put32(b, 6);
    return b + "lipdat" + stream;
}

// The preview's fuzz target reads its first byte as the kind of input.
void WritePreviewSeed(const std::string& path, char kind, const std::string& bytes) {
    // kind goes out as a raw byte, so 0 is a zero byte and not the digit. The temporary stream
    // closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << kind << bytes;
}

// A DDS texture of 8 × 8 with its two mips, in BC1 unless told.
std::string SmallDds(std::uint8_t format = 71, bool cube = false) {
    std::uint8_t header[kDdsMaxHeaderSize];
    const TextureInfo info{8, 8, 2, format, cube};
    std::string file(reinterpret_cast<const char*>(header), BuildDdsHeader(info, header));
    TDdsLayout layout;
    std::string why;
    ParseDdsHeader(header, file.size(), ~0ull >> 1, layout, why);
    for (std::uint64_t i = 0; i < layout.dataSize(); ++i) file += static_cast<char>(i * 37);
    return file;
}

void WriteSeed(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// fuzz_pack's folder: per file the name as indices of its characters (see
// NameChar there: 0-7 a b c d e x y z, 12 '.', 14 '/', 16 'A', 25 'é',
// 26 ".dds", 27 ".nif", 28 "textures/", 29 "meshes/"), then the content.
std::string PackSeed(std::uint8_t game, std::uint8_t flags, std::uint8_t more,
                     const std::vector<std::pair<std::vector<std::uint8_t>, std::string>>& files) {
    std::string b{static_cast<char>(game), static_cast<char>(flags), static_cast<char>(more)};
    for (const auto& [name, content] : files) {
        b += static_cast<char>(name.size());
        for (std::uint8_t c : name) b += static_cast<char>(c);
        Put16(b, static_cast<std::uint16_t>(content.size()));
        b += content;
    }
    return b;
}

std::string Deflated(const std::string& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, in.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// A raw deflate stream zlib makes with a sync flush in its middle.
std::string ZlibDeflated(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(in.size() + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size() / 2);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_SYNC_FLUSH);
    zs.avail_in = static_cast<uInt>(in.size() - in.size() / 2);
    deflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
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
    // fuzz_pack: a folder of meshes, textures and a loose top file, for
    // every game and none, stored and compressed, for a plugin and split.
    const std::string packDir = dir + "/pack";
    std::filesystem::create_directories(packDir);
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> packFiles = {
        {{29, 0, 27}, "mesh mesh mesh mesh"},
        {{29, 1, 14, 2, 27}, std::string(300, 'm')},
        {{28, 0, 26}, SmallDds()},
        {{3, 14, 25, 12, 5}, "caf\xC3\xA9"},
        {{4, 12, 5}, "top"},
    };
    for (std::uint8_t game = 0; game < 9; ++game)
        for (std::uint8_t flags : {0x00, 0x01, 0x05, 0x03, 0x09, 0x41, 0x81})
            WriteSeed(packDir + "/g" + std::to_string(game) + "_" + std::to_string(flags),
                      PackSeed(game, flags, flags == 0x09 ? 0x03 : 0x02, packFiles));
    WriteSeed(packDir + "/textures_only", PackSeed(2, 0x21, 0x12, {{{28, 1, 26}, SmallDds()}}));
    // Textures of other formats, a cube map, for a plugin of Fallout 4 and Starfield.
    for (std::uint8_t game : {2, 3})
        WriteSeed(packDir + "/textures_g" + std::to_string(game),
                  PackSeed(game, 0x05, 0x02,
                           {{{28, 0, 26}, SmallDds(28)},
                            {{28, 1, 26}, SmallDds(98)},
                            {{28, 2, 26}, SmallDds(71, true)},
                            {{28, 3, 26}, SmallDds(87)},
                            {{29, 0, 27}, "a mesh"}}));

    // fuzz_instance: the first byte the game and how it is opened, then
    // the files cut at "%%%\n".
    const std::string instanceDir = dir + "/instance";
    std::filesystem::create_directories(instanceDir);
    const std::string sep = "%%%\n";
    const std::string instanceFiles =
        "[General]\ngameName=Skyrim Special Edition\nselected_profile=@ByteArray(Main)\n" + sep +
        "# generated\r\n+ModC\r\n-ModD\r\n+Armour_separator\r\n+ModB\r\n*DLC: Dawnguard\r\n+Fixed\r\n" + sep +
        "*ModA.esp\nModB.esp\n" + sep + "Skyrim.esm\nModA.esp\n" + sep +
        "[General]\nLocalSettings=true\n" + sep + "[Archive]\nsResourceArchiveList=Base.bsa\n" + sep +
        "[Archive]\nsResourceArchiveList=Base.bsa, ModA.bsa\nsResourceArchiveList2=\n" + sep +
        "[Launcher]\nbEnableFileSelection=1\n" + sep +
        "[Archive]\nbInvalidateOlderFiles=1\nsResourceDataDirsFinal=STRINGS\\\n" + sep +
        "# plugins\n*ModA.esp\n*ModB.esm\nModC.esl\n" + sep +
        "[Archive]\nsResourceArchiveList=Skyrim - Textures.bsa\n" + sep + "ccBGSSSE001-Fish.esm\n";
    for (std::uint8_t how : {0x00, 0x80, 0xA0, 0xB0, 0x21, 0xA1, 0x82, 0xA3, 0x24, 0xE0})
        WriteSeed(instanceDir + "/how" + std::to_string(how), std::string(1, static_cast<char>(how)) + instanceFiles);

    // fuzz_version_diff: where to cut, eight bytes of texture choices, then
    // the two versions.
    const std::string diffDir = dir + "/version_diff";
    std::filesystem::create_directories(diffDir);
    const std::string leftText = "one\ntwo\r\nthree\nfour\nfive\n", rightText = "one\n2\nthree\nfive\nsix\n";
    auto diffSeed = [&](const std::string& left, const std::string& right, const std::string& choices) {
        std::string b;
        Put16(b, static_cast<std::uint16_t>(left.size()));
        return b + choices + left + right;
    };
    WriteSeed(diffDir + "/texts", diffSeed(leftText, rightText, std::string("\x01\x07\x07\x00\x10\x02\x01\xF0", 8)));
    WriteSeed(diffDir + "/same", diffSeed(leftText, leftText, std::string("\x00\x03\x03\x05\x00\x00\x00\x30", 8)));
    WriteSeed(diffDir + "/sizes", diffSeed(std::string(64, 'a'), std::string(40, 'b'),
                                           std::string("\x0b\x08\x04\x01\x85\x03\x0b\x7f", 8)));
    WriteSeed(diffDir + "/float", diffSeed(std::string(96, '\x3f'), std::string(96, '\x40'),
                                           std::string("\x0d\x05\x05\x02\x01\x04\x0e\xf3", 8)));
    WriteSeed(diffDir + "/bc5", diffSeed(std::string(64, '\x11'), std::string(64, '\x22'),
                                         std::string("\x04\x08\x08\x01\x02\x00\x05\xff", 8)));

    // fuzz_sound: a byte of limits, then the sound.
    const std::string soundDir = dir + "/sound";
    std::filesystem::create_directories(soundDir);
    WriteSeed(soundDir + "/wav", std::string(1, '\x47') + Riff(false));
    WriteSeed(soundDir + "/xwm", std::string(1, '\x47') + Riff(true));
    WriteSeed(soundDir + "/fuz", std::string(1, '\x07') + Fuze(Riff(true)));
    WriteSeed(soundDir + "/fuz_wav", std::string(1, '\x00') + Fuze(Riff(false)));
    // 8-, 24- and 32-bit PCM, floats, mono, six channels, and two ADPCM kinds.
    const WaveFormat waves[] = {{1, 1, 1, 8},  {1, 2, 6, 24}, {1, 1, 4, 32}, {3, 2, 8, 32},
                                {3, 1, 8, 64}, {1, 6, 12, 16}, {2, 1, 128, 4}, {0x11, 2, 128, 4}};
    for (std::size_t i = 0; i < std::size(waves); ++i)
        WriteSeed(soundDir + "/wave" + std::to_string(i), std::string(1, '\x47') + Riff(false, waves[i]));

    // fuzz_deflate_join: pieces (an even first byte, a level, then pieces
    // of two-byte lengths), and whole streams (an odd first byte, the
    // length they stand for, the stream).
    const std::string joinDir = dir + "/deflate_join";
    std::filesystem::create_directories(joinDir);
    const std::string text = "the dragon of Whiterun the dragon sword of the mesh texture 0.25 ";
    std::string noise;
    for (int i = 0; i < 700; ++i) noise += static_cast<char>(i * 131 + i / 7);
    for (std::uint8_t level : {0, 1, 6, 12}) {
        std::string b{'\0', static_cast<char>(level)};
        for (const std::string& piece : {text + text, noise, std::string(), std::string(1000, 'z'), text}) {
            Put16(b, static_cast<std::uint16_t>(piece.size()));
            b += piece;
        }
        WriteSeed(joinDir + "/pieces" + std::to_string(level), b);
    }
    auto streamSeed = [](const std::string& content, const std::string& stream) {
        std::string b{'\x01'};
        Put32(b, static_cast<std::uint32_t>(content.size()));
        return b + stream;
    };
    WriteSeed(joinDir + "/stored", streamSeed(noise, Deflated(noise, 0)));
    WriteSeed(joinDir + "/fixed", streamSeed(text, Deflated(text, 1)));
    WriteSeed(joinDir + "/dynamic", streamSeed(text + noise + text, Deflated(text + noise + text, 9)));
    WriteSeed(joinDir + "/zlib_flushed", streamSeed(text + text + text, ZlibDeflated(text + text + text)));
    return 0;
}
