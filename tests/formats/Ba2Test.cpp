// SPDX-License-Identifier: GPL-3.0-or-later
// BA2 archives: every version, type and codec read back through the common
// model; DDS headers per format; archives without names; format errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "Dds.h"
#include "FileText.h"
#include "TempDir.h"
#include "Bsa.h"

namespace fs = std::filesystem;
using testba2::Chunk;
using testba2::Codec;
using testba2::File;
using testba2::Texture;

namespace {

// Reads four bytes as a little-endian number at any position. Going through uint8_t keeps bytes of
// 0x80 and above from being sign-extended into the higher ones, and at() throws when the text is
// too short, so a cut header fails the test instead of being read past its end.
std::uint32_t U32(const std::string& s, std::size_t pos) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s.at(pos + i))) << (8 * i);
    return v;
}

// A readable summary of a DDS header's fields, for comparing with a table.
struct DdsFields {
    // The first fourteen members are filled by position in ParseDds, so their order must stay in
    // step with the list there. The rest keep their defaults unless the header has the DX10
    // extension.
    std::uint32_t flags, height, width, pitch, mips, pfFlags, bits, r, g, b, a, caps, caps2;
    std::string fourCC;
    std::uint32_t dxgi = 0, dimension = 0, misc = 0, arraySize = 0;
    std::size_t size = 128;
};

// Positions count from the start of the file, so they include the 4-byte magic: the 124-byte
// header starts at 4 and its pixel format, 32 bytes long, at 76. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
DdsFields ParseDds(const std::string& d) {
    EXPECT_EQ(d.substr(0, 4), "DDS ");
    EXPECT_EQ(U32(d, 4), 124u);
    EXPECT_EQ(U32(d, 76), 32u);
    DdsFields f{U32(d, 8),  U32(d, 12), U32(d, 16), U32(d, 20), U32(d, 28),
                U32(d, 80), U32(d, 88), U32(d, 92), U32(d, 96), U32(d, 100),
                U32(d, 104), U32(d, 108), U32(d, 112), d.substr(84, 4)};
    // This four-character code announces 20 more bytes after the first 128, so the pixels start at
    // 148 instead.
    if (f.fourCC == "DX10") {
        f.dxgi = U32(d, 128);
        f.dimension = U32(d, 132);
        f.misc = U32(d, 136);
        f.arraySize = U32(d, 140);
        f.size = 148;
    }
    return f;
}

// Makes text that compresses well but is not one repeated byte, since each piece carries its own
// position modulo 977. The seed sets chunks apart, so swapped chunks would be noticed. The last
// piece is cut to fit: Words(10, 'a') is "chunk a0 c".
std::string Words(std::size_t size, char seed) {
    std::string s;
    while (s.size() < size) s += std::string("chunk ") + seed + std::to_string(s.size() % 977) + ' ';
    s.resize(size);
    return s;
}

struct RoundTripCase {
    std::uint32_t version;
    std::string type;
    Codec codec;
    bool compress;
};

// The label becomes part of the test's name, where googletest allows only letters, digits and
// underscores, and it has to differ for each case. A stored archive ignores its codec, so it is
// labelled "stored" whatever the codec says; a compressed one reads like "v3_GNRL_lz4".
std::string Label(const RoundTripCase& c) {
    return "v" + std::to_string(c.version) + "_" + c.type + "_" +
           (!c.compress ? "stored" : c.codec == Codec::Lz4 ? "lz4" : "zlib");
}

// googletest finds this through the argument's namespace and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << Label(c); }

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (std::uint32_t v : {1u, 2u, 3u, 7u, 8u})
        for (const char* type : {"GNRL", "DX10", "GNMF"}) {
            cases.push_back({v, type, Codec::Zlib, true});
            cases.push_back({v, type, Codec::Zlib, false});
            // LZ4 is tried with version 3 alone. Five versions with three types, compressed and
            // stored, make 30 cases, and these add three more.
            if (v == 3) cases.push_back({v, type, Codec::Lz4, true});
        }
    return cases;
}

// The files of the round-trip archives: nested folders, a file at the top,
// several chunks, a chunk stored among compressed ones, an empty entry, a
// cube map, and names in Windows-1252.
std::vector<File> SampleFiles(const std::string& type) {
    // GNMF archives get the same files as general ones. "Meshes\\Armor" and "meshes\\armor" differ
    // only in case, and the empty file returns to the first of them after other folders have come
    // in between.
    if (type == "GNRL" || type == "GNMF")
        return {File("Meshes\\Armor\\iron.nif", {Words(3000, 'a')}),
                File("meshes\\armor\\steel.nif", {Words(500, 'b'), Chunk(Words(700, 'c'), false), "tail"}),
                File("top.txt", {"at the top"}),
                File("Meshes\\Armor\\empty.nif", {}),
                File("sound\\fx\\caf\xe9.wav", {Words(20000, 'd')})};
    // The Texture values are height, width, mips, DXGI format and flags. Formats 71 and 77 get the
    // legacy header and 98 and 72 the DX10 one, so both header lengths pass through the round
    // trip.
    return {File("textures\\a\\plain.dds", {Words(4096, 'p')}, Texture{64, 64, 1, 71, 0}),
            File("textures\\a\\mips.dds", {Words(2048, 'm'), Words(512, 'n'), Chunk("tail", false)},
                 Texture{32, 64, 3, 77, 0}),
            File("textures\\sky\\cube.dds", {Words(600, 'x'), Words(600, 'y')}, Texture{8, 8, 4, 98, 1}),
            File("textures\\srgb.dds", {Words(256, 's')}, Texture{8, 8, 1, 72, 0})};
}

class Ba2RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// What the writer put in is what loading shows and extraction gives back,
// in memory and through a threaded folder extraction.
TEST_P(Ba2RoundTrip, LoadListExtract) {
    const RoundTripCase& c = GetParam();
    const std::vector<File> files = SampleFiles(c.type);
    TempDir dir;
    const testba2::Archive archive =
        testba2::Build(files, {.version = c.version, .type = c.type, .codec = c.codec, .compress = c.compress});
    testbsa::WriteFile(dir / "a.ba2", archive.bytes);

    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "a.ba2"), "");
    ASSERT_NE(bsa.ba2(), nullptr);
    EXPECT_EQ(bsa.getHeader().version, c.version);
    EXPECT_EQ(bsa.getHeader().filesCount, files.size());
    EXPECT_EQ(bsa.getHeader().folderCount, bsa.getFolders().size());

    std::map<std::string, const File*> wanted;
    // The map points into the files vector, which must stay unchanged while the map is in use. Its
    // keys are the paths as given to the writer, still in Windows-1252.
    for (const File& f : files) wanted[f.path] = &f;
    std::size_t seen = 0;
    std::vector<std::string> folderNames;
    for (TBSAFolder* folder : bsa.getFolders()) {
        folderNames.push_back(folder->Name);
        const fs::path out = fs::path(dir / "out") / ToNativePath(folder->Name);
        // The whole folder is extracted first, so that each file on disk can be compared below
        // with the content extracted in memory.
        TBSAExtractResult fr = folder->Extract(dir / "out", true, nullptr, false, 2);
        EXPECT_TRUE(fr.Success) << fr.ErrorMsg;
        for (TBSAFile& file : folder->Files) {
            SCOPED_TRACE(file.ArchivePath());
            // A file at the top lies in a folder with an empty name, so its bare name is the path
            // the writer was given.
            std::string path = folder->Name.empty() ? std::string(file.Name) : file.ArchivePath();
            // Names are decoded from Windows-1252.
            if (path == "sound\\fx\\caf\xc3\xa9.wav") path = "sound\\fx\\caf\xe9.wav";
            // This has to stop the test before the lookup after it: operator[] would add a null
            // pointer for an unknown path, and the reference would then be taken through it.
            ASSERT_TRUE(wanted.count(path));
            const File& want = *wanted[path];
            ++seen;
            std::uint64_t stored = 0;
            bool anyCompressed = false;
            for (std::size_t k = 0; k < want.chunks.size(); ++k) {
                // A chunk's own setting wins over that of the archive. In "steel.nif" the middle
                // chunk is stored even when the archive is compressed, so its stored size is two
                // compressed lengths plus 700.
                const bool packed = want.chunks[k].compressed.value_or(c.compress);
                anyCompressed |= packed;
                stored += packed ? (c.codec == Codec::Lz4 && c.version == 3
                                        ? testba2::Lz4Block(want.chunks[k].content).size()
                                        : testbsa::Zlib(want.chunks[k].content).size())
                                 : want.chunks[k].content.size();
            }
            // One compressed chunk is enough for the entry to count as compressed. The empty file
            // has no chunks, so it is not compressed and its stored size is 0.
            EXPECT_EQ(file.Compressed, anyCompressed);
            EXPECT_EQ(file.DataSize, stored);
            // The compressed size covers all chunks, stored ones included, but is 0 when none of
            // them is compressed.
            EXPECT_EQ(file.CompSize, anyCompressed ? std::int64_t(stored) : 0);

            TBSAExtractResult r = file.Extract();
            ASSERT_TRUE(r.Success) << r.ErrorMsg;
            const std::string content = Text(r.Data);
            // The size reported for a texture includes the DDS header, which is not in the archive
            // but built on extraction.
            EXPECT_EQ(file.GetRealSize(), std::int64_t(content.size()));
            std::size_t header = 0;
            // Only DX10 entries gain a header. For the other types the header length stays 0 and
            // the whole content is compared.
            if (c.type == "DX10") {
                const DdsFields dds = ParseDds(content);
                header = dds.size;
                EXPECT_EQ(dds.width, want.texture.width);
                EXPECT_EQ(dds.height, want.texture.height);
                EXPECT_EQ(dds.mips, want.texture.mips);
                EXPECT_EQ(dds.caps2 != 0, (want.texture.flags & 1) != 0);
            }
            EXPECT_EQ(content.substr(header), want.content());
            EXPECT_EQ(ReadFile(out / std::string(file.Name)), content);
        }
    }
    // The loop sees only what the archive lists, so a file that was left out would show up in this
    // count alone.
    EXPECT_EQ(seen, files.size());
    if (c.type != "DX10") {
        // Folders come in the order in which their first file appears, and spelling differences in
        // case keep them apart. "empty.nif" adds no fifth folder, because it joins the first.
        EXPECT_EQ(folderNames, (std::vector<std::string>{"Meshes\\Armor", "meshes\\armor", "", "sound\\fx"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, Ba2RoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return Label(info.param); });

// The header written before a texture's chunks, per format: the legacy
// description where one exists, the DX10 extension otherwise. Each legacy
// row is the form Direct3D 9 defines for the format (and common DDS loaders
// read): a four-character code, or flags, bit count and channel masks.
TEST(Ba2Dds, HeaderPerFormat) {
    // One row of the table: the texture to describe, then each header field it must give. The
    // pitch column holds the size of the whole top level for block-compressed formats and the
    // bytes of one row for the others.
    struct Case {
        const char* label;
        Texture texture;
        std::string fourCC; // "" for channel masks
        std::uint32_t pfFlags, bits, r, g, b, a;
        std::uint32_t flags, pitch, caps, caps2, misc;
    };
    // These flags say which header fields are in use. 0x80000 marks the pitch field as a total
    // size and 0x8 as a row length; a format of unknown layout sets neither and leaves the field
    // at 0.
    constexpr std::uint32_t base = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000;
    constexpr std::uint32_t linear = base | 0x80000, pitch = base | 0x8;
    constexpr std::uint32_t tex = 0x1000, mipmapped = 0x1000 | 0x8 | 0x400000;
    // A header without a code holds four zero bytes there, which compare as a four-character
    // string and not as an empty one.
    const std::string none(4, '\0');
    // Sizes are counted in blocks of 4 by 4 pixels, rounded up: BC1 at 512 by 256 is 128 * 64
    // blocks of 8 bytes, and a 1 by 2 texture still takes one block of 8. Rows are width times
    // bytes per pixel, so 10 * 4 = 40. For cube maps the size is that of one face. A cube map with
    // one mip still sets 0x8 in caps, but not the mipmap bit, and its extension flag 4 exists only
    // with a DX10 header.
    const std::vector<Case> cases = {
        {"BC1", {256, 512, 10, 71, 0}, "DXT1", 0x4, 0, 0, 0, 0, 0, linear, 128 * 64 * 8, mipmapped, 0, 0},
        {"BC1 smaller than a block", {2, 1, 1, 71, 0}, "DXT1", 0x4, 0, 0, 0, 0, 0, linear, 8, tex, 0, 0},
        {"BC2", {64, 64, 1, 74, 0}, "DXT3", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16 * 16, tex, 0, 0},
        {"BC3", {64, 32, 6, 77, 0}, "DXT5", 0x4, 0, 0, 0, 0, 0, linear, 8 * 16 * 16, mipmapped, 0, 0},
        {"BC4 unorm", {16, 16, 1, 80, 0}, "BC4U", 0x4, 0, 0, 0, 0, 0, linear, 16 * 8, tex, 0, 0},
        {"BC4 snorm", {16, 16, 1, 81, 0}, "BC4S", 0x4, 0, 0, 0, 0, 0, linear, 16 * 8, tex, 0, 0},
        {"BC5 unorm", {16, 16, 1, 83, 0}, "BC5U", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16, tex, 0, 0},
        {"BC5 snorm", {16, 16, 1, 84, 0}, "BC5S", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16, tex, 0, 0},
        {"R8G8B8A8", {8, 10, 1, 28, 0}, "", 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, pitch, 40, tex, 0, 0},
        {"B8G8R8A8", {8, 10, 1, 87, 0}, "", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, pitch, 40, tex, 0, 0},
        {"B8G8R8X8", {8, 10, 1, 88, 0}, "", 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0, pitch, 40, tex, 0, 0},
        {"B5G6R5", {8, 10, 1, 85, 0}, "", 0x40, 16, 0xF800, 0x07E0, 0x001F, 0, pitch, 20, tex, 0, 0},
        {"B5G5R5A1", {8, 10, 1, 86, 0}, "", 0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, pitch, 20, tex, 0, 0},
        {"B4G4R4A4", {8, 10, 1, 115, 0}, "", 0x41, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, pitch, 20, tex, 0, 0},
        {"R8G8 as luminance + alpha", {8, 10, 1, 49, 0}, "", 0x20001, 16, 0xFF, 0, 0, 0xFF00, pitch, 20, tex, 0, 0},
        {"R8", {8, 10, 1, 61, 0}, "", 0x20000, 8, 0xFF, 0, 0, 0, pitch, 10, tex, 0, 0},
        {"A8", {8, 10, 1, 65, 0}, "", 0x2, 8, 0, 0, 0, 0xFF, pitch, 10, tex, 0, 0},
        {"BC1 sRGB", {64, 64, 7, 72, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16 * 8, mipmapped, 0, 0},
        {"BC3 sRGB", {64, 64, 1, 78, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16 * 16, tex, 0, 0},
        {"R8G8B8A8 sRGB", {4, 4, 1, 29, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, pitch, 16, tex, 0, 0},
        {"BC6H", {64, 64, 1, 95, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16 * 16, tex, 0, 0},
        {"BC7", {64, 64, 1, 98, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, linear, 16 * 16 * 16, tex, 0, 0},
        {"BC7 sRGB cube map", {128, 128, 8, 99, 1}, "DX10", 0x4, 0, 0, 0, 0, 0, linear, 32 * 32 * 16, mipmapped, 0xFE00, 4},
        {"BC1 cube map, one mip", {16, 16, 1, 71, 1}, "DXT1", 0x4, 0, 0, 0, 0, 0, linear, 16 * 8, tex | 0x8, 0xFE00, 0},
        {"R16G16B16A16 float", {4, 4, 1, 10, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, pitch, 32, tex, 0, 0},
        {"unknown format", {4, 4, 1, 200, 0}, "DX10", 0x4, 0, 0, 0, 0, 0, base, 0, tex, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Texture& t = c.texture;
        std::uint8_t raw[kDdsMaxHeaderSize];
        // Height comes before width here, as in Texture, so swapping them would compile and show
        // only for textures that are not square. Just the lowest flag bit decides about the cube
        // map.
        const std::size_t size =
            BuildDdsHeader({t.height, t.width, t.mips, t.dxgiFormat, (t.flags & 1) != 0}, raw);
        // The length told in advance and the length actually written must agree for each format.
        EXPECT_EQ(size, DdsHeaderSize(t.dxgiFormat));
        const DdsFields f = ParseDds(std::string(reinterpret_cast<char*>(raw), size));
        EXPECT_EQ(f.fourCC, c.fourCC.empty() ? none : c.fourCC);
        EXPECT_EQ(f.pfFlags, c.pfFlags);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.r, c.r);
        EXPECT_EQ(f.g, c.g);
        EXPECT_EQ(f.b, c.b);
        EXPECT_EQ(f.a, c.a);
        EXPECT_EQ(f.flags, c.flags);
        EXPECT_EQ(f.pitch, c.pitch);
        EXPECT_EQ(f.height, t.height);
        EXPECT_EQ(f.width, t.width);
        EXPECT_EQ(f.mips, t.mips);
        EXPECT_EQ(f.caps, c.caps);
        EXPECT_EQ(f.caps2, c.caps2);
        if (c.fourCC == "DX10") {
            EXPECT_EQ(size, 148u);
            EXPECT_EQ(f.dxgi, t.dxgiFormat);
            EXPECT_EQ(f.dimension, 3u);
            EXPECT_EQ(f.misc, c.misc);
            // A cube map counts as one array element, not as six.
            EXPECT_EQ(f.arraySize, 1u);
        } else {
            EXPECT_EQ(size, 128u);
        }
    }
}

// Without a name table, entries are named by their hashes and still list
// and extract; the hashes are the archive's own (the writer computes them
// from the paths it was given).
TEST(Ba2Nameless, NamedByHashes) {
    TempDir dir;
    // The first two files name the same folder in different case. Hashes are taken in lower case,
    // so without a name table both land in one folder, unlike archives with names, where the
    // spellings stay apart.
    testba2::WriteArchive(dir / "n.ba2",
                          {File("Meshes\\Armor\\Iron.NIF", {"iron"}), File("meshes\\armor\\steel.nif", {"steel"}),
                           File("readme", {"top"}), File("textures\\x.dds", {"x"})},
                          {.version = 8, .nameTable = false});
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "n.ba2"), "");
    // Gives '#' and eight lower-case hexadecimal digits, the form in which a nameless folder or
    // file is listed.
    auto hex = [](std::uint32_t h) {
        char t[16];
        std::snprintf(t, sizeof t, "#%08x", h);
        return std::string(t);
    };
    const std::string armor = hex(testba2::Hash("meshes\\armor"));
    std::vector<std::string> paths, contents;
    for (TBSAFolder* folder : bsa.getFolders()) {
        ASSERT_EQ(folder->Extract(dir / "out", true).Success, true);
        for (TBSAFile& file : folder->Files) {
            paths.push_back(file.ArchivePath() + " " + std::string(file.Ext));
            // Reading the files back under their hash names shows that listing and extraction use
            // the same path.
            contents.push_back(ReadFile(dir / "out/" + ToNativePath(file.ArchivePath())));
        }
    }
    // The extension is kept outside the hash, so "Iron.NIF" still ends in ".nif". A file at the
    // top has folder hash 0 and is listed under "#00000000"; "readme" has no extension, so its
    // line ends with the space.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         armor + "\\" + hex(testba2::Hash("iron")) + ".nif NIF",
                         armor + "\\" + hex(testba2::Hash("steel")) + ".nif NIF",
                         hex(0) + "\\" + hex(testba2::Hash("readme")) + " ",
                         hex(testba2::Hash("textures")) + "\\" + hex(testba2::Hash("x")) + ".dds DDS"}));
    EXPECT_EQ(contents, (std::vector<std::string>{"iron", "steel", "top", "x"}));
}

// Entries above the in-memory limit are written chunk by chunk and come out
// the same as when built whole.
TEST(Ba2Large, StreamedEntries) {
    // The general file adds up to 6 + 5 + 3 = 14 MB and the texture to 6 + 3 + 1 = 10 MB plus its
    // header. Each mixes stored and compressed chunks, so both ways of streaming are used in one
    // entry.
    const std::string big = Words(6u << 20, 'L');
    const std::vector<File> general = {
        File("big\\zlib.bin", {big, Words(5u << 20, 'M'), Chunk(Words(3u << 20, 'S'), false)})};
    const std::vector<File> textures = {
        File("big\\tex.dds", {Chunk(big, false), Words(3u << 20, 'T'), Words(1u << 20, 'U')}, Texture{2048, 2048, 3, 98, 0})};
    struct Case {
        const char* label;
        std::vector<File> files;
        testba2::Options options;
    };
    const std::vector<Case> cases = {
        {"general zlib", general, {.version = 1}},
        {"general lz4", general, {.version = 3, .codec = Codec::Lz4}},
        {"texture zlib", textures, {.version = 2, .type = "DX10"}},
        {"texture lz4", textures, {.version = 3, .type = "DX10", .codec = Codec::Lz4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        testba2::WriteArchive(dir / "big.ba2", c.files, c.options);
        TBSA bsa;
        ASSERT_EQ(bsa.Load(dir / "big.ba2"), "");
        const TBSAFile& file = bsa.getFolders()[0]->Files[0];
        // Makes sure the entry really is past 8 MB; a smaller one could be built in memory and
        // would prove nothing about streaming.
        ASSERT_GT(file.RealSize, 8 << 20);
        TBSAExtractResult r = file.ExtractTo(dir / "out.bin");
        ASSERT_TRUE(r.Success) << r.ErrorMsg;
        EXPECT_TRUE(r.Data.empty()); // never held whole
        const std::string written = ReadFile(dir / "out.bin");
        EXPECT_EQ(std::int64_t(written.size()), file.RealSize);
        // Extract builds the same entry whole, which gives the bytes the streamed file must match.
        EXPECT_EQ(Text(file.Extract().Data), written);
        // Compares the end of the file, so the same line serves general files, which have no
        // header, and textures, which start with one.
        EXPECT_EQ(written.substr(written.size() - c.files[0].content().size()), c.files[0].content());
    }
}

// Part of an entry: the same bytes as the whole content's slice, for ranges
// in the header, inside a chunk, across chunks and past the end, from stored
// and compressed chunks; and only the chunks that hold the part are read,
// shown by a first chunk whose data is junk.
TEST(Ba2Part, OnlyTheChunksHoldingThePart) {
    // At 64 by 64 the top mip has 16 * 16 blocks of 8 bytes, which is 2048; the next two have 64
    // and 16 blocks. Each chunk below holds exactly one mip.
    const Texture tex{64, 64, 3, 71, 0}; // BC1: mips of 2048, 512 and 128 bytes
    const std::vector<Chunk> chunks = {Words(2048, 'A'), Chunk(Words(512, 'B'), false),
                                       Words(128, 'C')};
    const std::vector<File> files = {
        File("t\\tex.dds", chunks, tex),
        File("t\\gen.bin", {Words(3000, 'G'), Chunk(Words(100, 'H'), false)})};
    for (const testba2::Options& options :
         {testba2::Options{.version = 1, .type = "DX10"},
          testba2::Options{.version = 3, .type = "DX10", .codec = Codec::Lz4},
          testba2::Options{.version = 1}}) {
        SCOPED_TRACE(options.type + " v" + std::to_string(options.version));
        TempDir dir;
        const bool textures = options.type == "DX10";
        testba2::WriteArchive(dir / "a.ba2", {files[textures ? 0 : 1]}, options);
        TBSA bsa;
        ASSERT_EQ(bsa.Load(dir / "a.ba2"), "");
        const TBSAFile& file = bsa.getFolders()[0]->Files[0];
        const std::string whole = Text(file.Extract().Data);
        ASSERT_EQ(std::int64_t(whole.size()), file.RealSize);
        struct Range {
            std::uint64_t from, size;
        };
        // Format 71 has the short header of 128 bytes, so the texture is 128 + 2688 = 2816 bytes
        // long. The general file has no header and 3100 bytes.
        const std::uint64_t header = textures ? 128 : 0, end = whole.size();
        // For the texture, 20 bytes from header + 2040 take 8 from the first chunk and 12 from the
        // second, and the range after it is exactly the second chunk. A range from end - 10 yields
        // 10 bytes, and one that starts at or past the end succeeds with none. The largest
        // possible size asks for all there is and must not wrap around.
        for (const Range r :
             {Range{0, 4}, Range{0, header + 10}, Range{header + 100, 50}, Range{header + 2040, 20},
              Range{header + 2048, 512}, Range{end - 10, 100}, Range{end, 5}, Range{end + 7, 5},
              Range{0, ~std::uint64_t{0}}}) {
            SCOPED_TRACE(std::to_string(r.from) + "+" + std::to_string(r.size));
            TBSAExtractResult part;
            file.ExtractPart(r.from, r.size, part);
            ASSERT_TRUE(part.Success) << part.ErrorMsg;
            // substr throws when the start lies past the end, so the start is clamped first. That
            // also keeps end - from below from going under zero.
            const std::size_t from = std::min<std::uint64_t>(r.from, end);
            EXPECT_EQ(Text(part.Data),
                      whole.substr(from, std::min<std::uint64_t>(r.size, end - from)));
        }
    }

    // The first mip's chunk is junk: the whole entry does not decompress,
    // the later mips still read.
    TempDir dir;
    std::vector<Chunk> damaged = chunks;
    damaged[0].packed = std::string(64, '\xff');
    // The chunk still claims its true unpacked size, so the mips after it keep their positions in
    // the entry even though its data cannot be decompressed.
    damaged[0].declaredSize = 2048;
    testba2::WriteArchive(dir / "d.ba2", {File("t\\tex.dds", damaged, tex)},
                          {.version = 1, .type = "DX10"});
    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "d.ba2"), "");
    const TBSAFile& file = bsa.getFolders()[0]->Files[0];
    EXPECT_ANY_THROW(file.Extract());
    TBSAExtractResult part;
    // Starts right where the second chunk begins and takes the 512 and 128 bytes of the last two
    // mips, so the junk need not be touched.
    file.ExtractPart(128 + 2048, 512 + 128, part);
    ASSERT_TRUE(part.Success) << part.ErrorMsg;
    EXPECT_EQ(Text(part.Data), chunks[1].content + chunks[2].content);
    // Content bytes 2000 to 2099 take their first 48 from the junk chunk. The error arrives as an
    // exception, not as a result with Success unset.
    EXPECT_ANY_THROW(file.ExtractPart(128 + 2000, 100, part));

    // A copy of the entry (the windows copy one to ask for its facts) knows
    // its record, and reads as the entry does.
    const TBSAFile copy = file;
    ASSERT_EQ(copy.Ba2Record(), file.Ba2Record());
    // The same result object is used again after the failed call, so its earlier content must be
    // replaced, not added to.
    copy.ExtractPart(128 + 2048, 512, part);
    ASSERT_TRUE(part.Success) << part.ErrorMsg;
    EXPECT_EQ(Text(part.Data), chunks[1].content);
}

// A chunk too large to inflate in memory at once (a large texture's first
// mip) streams when a part of it is asked for, and stops once the part is
// read: a part near its start reads even when the chunk's end is damaged.
TEST(Ba2Part, LargeChunksStreamUpToThePart) {
    // Bytes that compress a little, in many short pieces: the damaged
    // chunk's first half holds about half its data.
    std::string content(std::size_t{9} << 20, '\0');
    // The fixed seed gives the same bytes on each run. Only four values occur, so each byte
    // carries about two bits and the data shrinks to roughly a quarter.
    std::mt19937 random(7);
    for (char& c : content)
        c = static_cast<char>(random() % 4);
    const std::uint64_t end = content.size() + 128;
    // 4608 by 4096 pixels are 1152 * 1024 blocks of 8 bytes, exactly the 9 MB of content.
    const Texture tex{4608, 4096, 1, 71, 0}; // BC1: 9 MB
    for (const Codec codec : {Codec::Zlib, Codec::Lz4}) {
        const bool lz4 = codec == Codec::Lz4;
        SCOPED_TRACE(lz4 ? "LZ4" : "zlib");
        const testba2::Options options{.version = lz4 ? 3u : 1u, .type = "DX10", .codec = codec};
        TempDir dir;
        testba2::WriteArchive(dir / "a.ba2", {File("t\\big.dds", {Chunk(content, true)}, tex)}, options);
        Chunk damaged(content, true);
        const std::string packed = lz4 ? testba2::Lz4Block(content) : testbsa::Zlib(content);
        // The damaged chunk is a valid stream cut in half, while its record still declares the
        // full unpacked size. Its beginning therefore decompresses and only the later part is
        // missing.
        damaged.packed = packed.substr(0, packed.size() / 2);
        damaged.declaredSize = static_cast<std::uint32_t>(content.size());
        testba2::WriteArchive(dir / "d.ba2", {File("t\\big.dds", {damaged}, tex)}, options);
        TBSA good, bad;
        ASSERT_EQ(good.Load(dir / "a.ba2"), "");
        ASSERT_EQ(bad.Load(dir / "d.ba2"), "");
        const TBSAFile& file = good.getFolders()[0]->Files[0];
        const TBSAFile& cut = bad.getFolders()[0]->Files[0];
        struct Range {
            std::uint64_t from, size;
        };
        // From 0, 200 bytes cover the header and the first 72 bytes of the chunk. The others start
        // shortly after the header, 5 MB into the chunk, and 100 bytes before the end with 200
        // asked for; the last one takes the whole entry.
        for (const Range r : {Range{0, 200}, Range{128 + 1000, 5000}, Range{128 + (std::uint64_t{5} << 20), 1 << 20},
                              Range{end - 100, 200}, Range{0, end}}) {
            SCOPED_TRACE(std::to_string(r.from) + "+" + std::to_string(r.size));
            TBSAExtractResult part;
            file.ExtractPart(r.from, r.size, part);
            ASSERT_TRUE(part.Success) << part.ErrorMsg;
            const std::uint64_t size = std::min(r.size, end - r.from);
            // The length has to be right before the comparison, because substr would throw if the
            // result were shorter than the header bytes to skip.
            ASSERT_EQ(part.Data.size(), size);
            // The number of header bytes at the start of the part, which are left out of the
            // comparison. From 0 it is 128, so the rest is compared with the content from 0; from
            // 128 + 1000 it is 0, and the content is compared from 1000.
            const std::uint64_t skip = r.from < 128 ? 128 - r.from : 0;
            EXPECT_EQ(Text(part.Data).substr(skip), content.substr(r.from + skip - 128, size - skip));
        }
        TBSAExtractResult part;
        // These bytes lie near the start of the chunk, so they come out before decompression
        // reaches the cut.
        cut.ExtractPart(128 + 1000, 5000, part);
        ASSERT_TRUE(part.Success) << part.ErrorMsg;
        EXPECT_EQ(Text(part.Data), content.substr(1000, 5000));
        // The last 100 bytes depend on the half that was cut off, so this has to fail instead of
        // returning short data.
        EXPECT_ANY_THROW(cut.ExtractPart(end - 100, 100, part));
    }
}

// The first four bytes decide the format; versions the reader does not know
// are refused by name instead of being read by the wrong rules.
TEST(Recognition, FirstBytesAndVersions) {
    TempDir dir;
    const std::string path = dir / "x.bsa";
    auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // Starts from a valid version 1 archive and overwrites only the version at 4 and the type at
    // 8, so a refusal can come from these fields alone. The type must have four characters.
    auto ba2 = [](std::uint32_t version, const char* type) {
        auto a = testba2::Build({File("a\\b.txt", {"b"})}, {.version = 1});
        testbsa::PutU32(a.bytes, 4, version);
        std::copy(type, type + 4, a.bytes.begin() + 8);
        return a.bytes;
    };
    auto bsaVersion = [](std::uint32_t version) {
        auto a = testbsa::Build({{"f", {{"x", "y"}}}});
        testbsa::PutU32(a.bytes, testbsa::kVersion, version);
        return a.bytes;
    };
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        std::string message; // after the path's quote, "" when it loads
    };
    // Input without a known start, or too short to have one, is called no archive at all; input
    // with a known start and a broken rest is called damaged. Versions 102 and 106 lie just
    // outside the accepted BSA range. The 32 bytes of the last cut header are still too few for
    // version 3.
    const std::vector<Case> cases = {
        {"36 zero bytes", std::vector<std::uint8_t>(36, 0), "File \"" + path + "\" is not a BSA or BA2 archive"},
        {"empty file", {}, "File \"" + path + "\" is not a BSA or BA2 archive"},
        {"three bytes", bytes("BSA"), "File \"" + path + "\" is not a BSA or BA2 archive"},
        {"other magic", bytes("PK\3\4 and more"), "File \"" + path + "\" is not a BSA or BA2 archive"},
        {"BSA version 77", bsaVersion(77), "Unsupported BSA version 77 in \"" + path + "\""},
        {"BSA version 102", bsaVersion(102), "Unsupported BSA version 102 in \"" + path + "\""},
        {"BSA version 106", bsaVersion(106), "Unsupported BSA version 106 in \"" + path + "\""},
        {"BSA version 103", bsaVersion(103), ""},
        {"BSA header cut short", bytes(std::string("BSA\0\x68\0\0\0", 8)), "File \"" + path + "\" is damaged or is not a BSA archive"},
        {"BA2 version 4", ba2(4, "GNRL"), "Unsupported BA2 version 4 in \"" + path + "\""},
        {"BA2 version 0", ba2(0, "GNRL"), "Unsupported BA2 version 0 in \"" + path + "\""},
        {"BA2 unknown type", ba2(1, "ABCD"), "File \"" + path + "\" is damaged or is not a BA2 archive"},
        {"BA2 header cut short", bytes("BTDX\1\0\0\0GNRL"), "File \"" + path + "\" is damaged or is not a BA2 archive"},
        {"BA2 version 3 header cut short", bytes(std::string("BTDX\3\0\0\0GNRL\0\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0", 32)),
         "File \"" + path + "\" is damaged or is not a BA2 archive"},
        {"older layout", testbsa::BuildMagic100({{"a\\b", "c"}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case overwrites the same file, because the expected messages were built with this
        // one path, and loads it into a new TBSA so nothing carries over from the case before.
        testbsa::WriteFile(path, c.bytes);
        TBSA bsa;
        EXPECT_EQ(bsa.Load(path), c.message);
    }
}

} // namespace
