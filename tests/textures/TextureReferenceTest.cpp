// SPDX-License-Identifier: GPL-3.0-or-later
// Every reference texture decodes bit for bit to its reference pixels: each
// face, each mip, in the pixel type and channel layout the reference uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TextureDecode.h"

namespace {

const std::string kFolder = PELKRAN_TEXTURES;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Reference {
    std::string name;
    std::uint32_t dxgi = 0, width = 0, height = 0, mips = 0, faces = 0;
    bool floats = false, legacy = false;
};

std::vector<Reference> Manifest() {
    std::vector<Reference> rows;
    std::ifstream in(kFolder + "/manifest.tsv");
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Reference r;
        std::string pixel, header;
        if (fields >> r.name >> r.dxgi >> r.width >> r.height >> r.mips >> r.faces >> pixel >> header) {
            r.floats = pixel == "rgba32f";
            r.legacy = header == "legacy";
            rows.push_back(r);
        }
    }
    return rows;
}

// Where two decodes first differ, as text ("" when equal).
std::string FirstDifference(const DecodedImage& image, const std::uint8_t* ref) {
    const std::size_t pixel = PixelBytes(image.type);
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i)
        if (std::memcmp(image.pixels.data() + i * pixel, ref + i * pixel, pixel) != 0 && !differing++)
            first = i;
    if (!differing) return {};
    char text[256];
    auto show = [&](const std::uint8_t* p) {
        std::string s;
        for (int c = 0; c < 4; ++c) {
            char v[32];
            if (image.type == PixelType::Rgba8) {
                std::snprintf(v, sizeof v, "%u ", p[first * 4 + c]);
            } else {
                float f;
                std::memcpy(&f, p + first * 16 + 4 * c, 4);
                std::snprintf(v, sizeof v, "%a ", double(f));
            }
            s += v;
        }
        return s;
    };
    std::snprintf(text, sizeof text, "%zu pixels differ; first at (%zu, %zu): decoded %s, reference %s",
                  differing, first % image.width, first / image.width,
                  show(image.pixels.data()).c_str(), show(ref).c_str());
    return text;
}

// The block modes a texture's blocks use, so that the references can be
// shown to hold every one. BC6H: the 18 mode codes (two bits for the first
// two modes, five for the rest, the four reserved among them); BC7: the
// lowest set bit of the first byte (8 modes; a zero byte is reserved).
constexpr std::uint32_t kBc6hUf16 = 95, kBc6hSf16 = 96, kBc7 = 98, kBc7Srgb = 99;

unsigned BlockMode(std::uint32_t dxgi, std::uint8_t first) {
    if (dxgi == kBc6hUf16 || dxgi == kBc6hSf16) return (first & 3) < 2 ? first & 3u : first & 31u;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (first >> bit & 1) return bit;
    return 8;
}

TEST(TextureReference, EveryFileDecodesToItsReference) {
    if (!std::filesystem::exists(kFolder + "/manifest.tsv"))
        GTEST_SKIP() << "no reference textures in " << kFolder;
    const std::vector<Reference> manifest = Manifest();
    ASSERT_GE(manifest.size(), 30u);
    std::set<unsigned> bc6hModes, bc7Modes;
    for (const Reference& r : manifest) {
        SCOPED_TRACE(r.name);
        const std::vector<std::uint8_t> file = ReadAll(kFolder + "/" + r.name + ".dds");
        const std::vector<std::uint8_t> ref = ReadAll(kFolder + "/" + r.name + ".ref");
        DdsTexture t;
        ASSERT_EQ(ParseDds(file, t), "");
        EXPECT_EQ(t.dxgiFormat, r.dxgi);
        EXPECT_EQ(t.width, r.width);
        EXPECT_EQ(t.height, r.height);
        EXPECT_EQ(t.mips, r.mips);
        EXPECT_EQ(t.faces, r.faces);
        EXPECT_EQ(t.legacyHeader, r.legacy);
        ASSERT_EQ(t.pixelType, r.floats ? PixelType::Rgba32f : PixelType::Rgba8);
        const bool bc6h = r.dxgi == kBc6hUf16 || r.dxgi == kBc6hSf16, bc7 = r.dxgi == kBc7 || r.dxgi == kBc7Srgb;
        if (bc6h || bc7)
            for (std::size_t block = t.dataOffset; block + 16 <= t.dataOffset + t.dataSize; block += 16)
                (bc6h ? bc6hModes : bc7Modes).insert(BlockMode(r.dxgi, file[block]));

        std::size_t at = 0;
        for (std::uint32_t face = 0; face < t.faces; ++face) {
            for (std::uint32_t mip = 0; mip < t.mips; ++mip) {
                SCOPED_TRACE("face " + std::to_string(face) + ", mip " + std::to_string(mip));
                DecodedImage image;
                ASSERT_EQ(DecodeSurface(t, file, face, mip, image), "");
                ASSERT_EQ(image.width, t.MipWidth(mip));
                ASSERT_EQ(image.height, t.MipHeight(mip));
                ASSERT_LE(at + image.pixels.size(), ref.size());
                EXPECT_EQ(FirstDifference(image, ref.data() + at), "");
                at += image.pixels.size();
            }
        }
        EXPECT_EQ(at, ref.size()) << "the reference holds more than the texture";
    }
    // A set of references that misses a mode would pass without testing it.
    EXPECT_EQ(bc6hModes.size(), 18u) << "BC6H mode codes met in the references";
    EXPECT_EQ(bc7Modes.size(), 8u) << "BC7 modes met in the references";
    EXPECT_FALSE(bc7Modes.count(8)) << "a BC7 reference holds reserved blocks";
}

} // namespace
