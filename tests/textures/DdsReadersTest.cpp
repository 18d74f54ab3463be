// SPDX-License-Identifier: GPL-3.0-or-later
// One DDS header through both of its readers: packing's (ParseDdsHeader,
// for an archive record) and the preview's (ParseDds, for a decoder). Both
// rest on ReadDds, so they take and refuse the same files; where one alone
// refuses, it is for what only it needs.
#include <gtest/gtest.h>

#include "DdsFixtures.h"
#include "DdsTexture.h"

using testdds::Make;
using testdds::Set32;

namespace {

// Byte offset of the header's own size field, just after the four bytes of magic that the "not a
// DDS file" case damages.
constexpr std::size_t kSizeField = 4;
// Bits of the pixel format's flags field. The bare 1 that some mask cases add to them is the flag
// for alpha in the pixels.
constexpr std::uint32_t kFourCCFlag = 0x4, kRgbFlag = 0x40, kLuminanceFlag = 0x20000, kYuvFlag = 0x200;

// Takes the file by value, so a shared file such as bc1 stays as it was for later cases and calls
// can nest to change two fields.
std::vector<std::uint8_t> With(std::vector<std::uint8_t> f, std::size_t at, std::uint32_t v) {
    Set32(f, at, v);
    return f;
}

// A legacy 4 × 4 header whose format is a four-character code, with the
// pixels of `texel` bytes each.
std::vector<std::uint8_t> LegacyCode(std::uint32_t code, std::size_t texel) {
    // Make takes the height before the width: {4, 16385, ...} is reported as 16385 × 4. The pixel
    // bytes must match what the code implies, since packing refuses any other length: code 113 has
    // 8 bytes a pixel, so 128 in all, while ATI2 passes 1 to get the 16 bytes of its single 4 × 4
    // block.
    std::vector<std::uint8_t> f = Make({4, 4, 1, 28, false}, 16 * texel);
    Set32(f, testdds::kPfFlags, kFourCCFlag);
    Set32(f, testdds::kFourCC, code);
    // Clears the bit count and masks, so that the four-character code alone describes the format.
    for (std::size_t at : {testdds::kBits, testdds::kRMask, testdds::kGMask, testdds::kBMask, testdds::kAMask})
        Set32(f, at, 0);
    return f;
}

// A legacy 4 × 4 header of channel masks and 16 pixels.
std::vector<std::uint8_t> LegacyMasks(std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g,
                                      std::uint32_t b, std::uint32_t a) {
    // The division rounds down, so the 12-bit case carries 16 × 1 bytes. That does no harm there,
    // because the refusal it expects names the bit count and not the data.
    std::vector<std::uint8_t> f = Make({4, 4, 1, 28, false}, 16 * (bits / 8));
    // Replaces the whole flags field, so whatever Make set there is gone and a reader goes by the
    // flags passed in.
    Set32(f, testdds::kPfFlags, flags);
    Set32(f, testdds::kBits, bits);
    Set32(f, testdds::kRMask, r);
    Set32(f, testdds::kGMask, g);
    Set32(f, testdds::kBMask, b);
    Set32(f, testdds::kAMask, a);
    return f;
}

// Both readers' answers for one file. The layout and the texture are compared only after both have
// accepted it.
struct Verdicts {
    bool packs = false, previews = false;
    std::string packError, previewError;
    TDdsLayout layout;
    DdsTexture texture;
};

Verdicts Read(const std::vector<std::uint8_t>& f) {
    Verdicts v;
    // Packing sees at most the first kDdsMaxHeaderSize bytes and learns the file's full length as
    // a number, so it judges the pixel data by length alone. The minimum keeps it inside files
    // shorter than that, such as the one cut to 100 bytes.
    v.packs = ParseDdsHeader(f.data(), std::min(f.size(), kDdsMaxHeaderSize), f.size(), v.layout, v.packError);
    v.previewError = ParseDds(f, v.texture);
    // The preview has no separate verdict: an empty message means it took the file.
    v.previews = v.previewError.empty();
    return v;
}

TEST(DdsReaders, PackingAndThePreviewTakeTheSameFiles) {
    // BC1 64 × 32 with 3 mips: 1024 + 256 + 64 bytes.
    const std::vector<std::uint8_t> bc1 = Make({32, 64, 3, 71, false}, 1344);
    // BC7 has no legacy form: a DX10 header.
    const std::vector<std::uint8_t> bc7 = Make({32, 64, 1, 98, false}, 2048);
    // Six faces of one 4 × 4 block each: 8 bytes a block for BC1 here, 16 for BC7 in the next
    // line.
    std::vector<std::uint8_t> cubeFaces = Make({4, 4, 1, 71, true}, 6 * 8);
    std::vector<std::uint8_t> dx10Cube = Make({4, 4, 1, 98, true}, 6 * 16);
    std::vector<std::uint8_t> notDds = bc1;
    notDds[0] = 'X';
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        bool accepted;
        const char* previewSays; // part of the preview's message when refused
    };
    // Accepted files hold exactly the data described: 16384 × 4 in BC1 is 4096 blocks of 8 bytes,
    // and 16385 rounds up to 4097. A 64 × 32 texture has at most 7 mips (64 down to 1), so 8 is
    // one too many. When the DX10 cube flag is cleared but the older header still marks a cube,
    // both 96 and 16 bytes are accepted; as packing insists on the exact length, the first must
    // count as six faces and the second as one.
    const std::vector<Case> cases = {
        {"plain BC1 with mips", bc1, true, ""},
        {"header size field 0xFFFFFFFF", With(bc1, kSizeField, 0xFFFFFFFF), true, ""},
        {"header size field 0", With(bc1, kSizeField, 0), true, ""},
        {"side 16384", Make({4, 16384, 1, 71, false}, 4096 * 8), true, ""},
        {"height 16384, DX10", Make({16384, 4, 1, 98, false}, 4096 * 16), true, ""},
        {"side 16385", Make({4, 16385, 1, 71, false}, 4097 * 8), false, "too large (16385 × 4"},
        {"height 16385", Make({16385, 4, 1, 28, false}, 16385 * 16), false, "too large (4 × 16385"},
        {"D3D9 number 113 (A16B16G16R16F)", LegacyCode(113, 8), true, ""},
        {"D3D9 number 116 (A32B32G32R32F)", LegacyCode(116, 16), true, ""},
        {"ATI2", LegacyCode(DdsFourCC("ATI2"), 1), true, ""},
        {"unknown four-character code", LegacyCode(DdsFourCC("ABCD"), 1), false, "four-character code \"ABCD\""},
        {"DX10 array of 2", With(bc7, testdds::kArraySize, 2), false, "Texture arrays"},
        {"DX10 array of 0", With(bc7, testdds::kArraySize, 0), false, "array of 0"},
        {"DX10 volume", With(bc7, testdds::kDimension, 4), false, "Volume textures"},
        {"DX10 unknown DXGI format", With(bc7, testdds::kDxgi, 200), false, "DXGI format 200"},
        {"legacy volume", With(bc1, testdds::kCaps2, 0x200000), false, "Volume textures"},
        {"cube map of six faces", cubeFaces, true, ""},
        {"cube map missing faces", With(cubeFaces, testdds::kCaps2, 0x200 | 0x400), false, "missing faces"},
        {"DX10 cube map", dx10Cube, true, ""},
        {"DX10 cube map marked only in the older header",
         With(dx10Cube, testdds::kMisc, 0), true, ""},
        {"DX10 six faces in the older header, one face of data",
         With(Make({4, 4, 1, 98, true}, 16), testdds::kMisc, 0), true, ""},
        {"data one byte short", std::vector<std::uint8_t>(bc1.begin(), bc1.end() - 1), false, "data is truncated"},
        {"no data", std::vector<std::uint8_t>(bc1.begin(), bc1.begin() + 128), false, "data is truncated"},
        {"header cut short", std::vector<std::uint8_t>(bc1.begin(), bc1.begin() + 100), false, "header is truncated"},
        {"DX10 extension cut short", std::vector<std::uint8_t>(bc7.begin(), bc7.begin() + 140), false,
         "DX10 extension is truncated"},
        {"not a DDS file", notDds, false, "Not a DDS texture"},
        {"zero width", With(bc1, testdds::kWidth, 0), false, "empty size"},
        {"more mips than the size allows", With(bc1, testdds::kMips, 8), false, "gives 8 mips"},
        {"L8", LegacyMasks(kLuminanceFlag, 8, 0xFF, 0, 0, 0), true, ""},
        {"R16 masks flagged RGB", LegacyMasks(kRgbFlag, 16, 0xFFFF, 0, 0, 0), true, ""},
        {"R16G16 masks", LegacyMasks(kRgbFlag, 32, 0xFFFF, 0xFFFF0000, 0, 0), true, ""},
        {"12 bits per pixel", LegacyMasks(kRgbFlag, 12, 0xF00, 0xF0, 0xF, 0), false, "12 bits per pixel"},
        // A luminance layout's green mask says nothing.
        {"A8L8 with a stray green mask", LegacyMasks(kLuminanceFlag | 1, 16, 0xFF, 0x0F00, 0, 0xFF00), true, ""},
        // The preview names a format it does not decode before what else is wrong.
        {"DX10 R16G16B16A16_UNORM array of 2",
         With(With(Make({4, 4, 1, 98, false}, 128), testdds::kDxgi, 11), testdds::kArraySize, 2), false,
         "Unsupported texture format: DXGI format 11"},
    };
    std::size_t seen = 0, accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++seen;
        const Verdicts v = Read(c.file);
        // Agreement is checked apart from the expected verdict, so a failure shows both messages
        // side by side.
        EXPECT_EQ(v.packs, v.previews) << "packing: " << v.packError << "; preview: " << v.previewError;
        EXPECT_EQ(v.packs, c.accepted) << v.packError;
        EXPECT_EQ(v.previews, c.accepted) << v.previewError;
        if (!c.accepted) {
            // Only the preview's wording is matched here; packing's is printed when a verdict is
            // wrong.
            EXPECT_NE(v.previewError.find(c.previewSays), std::string::npos) << v.previewError;
            continue;
        }
        ++accepted;
        // Both see the same texture in the same bytes.
        EXPECT_EQ(v.layout.texture.width, v.texture.width);
        EXPECT_EQ(v.layout.texture.height, v.texture.height);
        EXPECT_EQ(v.layout.texture.mips, v.texture.mips);
        EXPECT_EQ(v.layout.faces, v.texture.faces);
        EXPECT_EQ(v.layout.headerSize, v.texture.dataOffset);
        EXPECT_EQ(v.layout.dataSize(), v.texture.dataSize);
        // Mask textures are left out: packing has to find a DXGI number for them, while the
        // preview can decode from the masks themselves.
        if (v.texture.codec != TexelCodec::Masks) {
            EXPECT_EQ(v.layout.texture.dxgiFormat, v.texture.dxgiFormat);
        }
    }
    // Fixed totals show that the loop went through the whole table and that rows of both kinds
    // remain. A new row means changing this number, and the next one too if the row is accepted.
    EXPECT_EQ(seen, 34u);
    EXPECT_EQ(accepted, 16u);
}

TEST(DdsReaders, WhatOnlyOneOfThemRefuses) {
    // Packing needs a DXGI number, a 2D texture and exactly the data the
    // header describes; the preview needs a decoder.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* packSays;    // "" when packing takes it
        const char* previewSays; // "" when the preview takes it
    };
    // The first row has 11 bytes where one BC1 block needs 8: packing refuses the surplus and the
    // preview ignores it. The other rows carry exact data, such as 16 pixels of 8 bytes for the
    // 128, so length cannot be the reason for a refusal.
    const std::vector<Case> cases = {
        {"data longer than described", Make({4, 4, 1, 71, false}, 8 + 3), "does not match its header", ""},
        {"DX10 1D texture", With(Make({1, 4, 1, 98, false}, 16), testdds::kDimension, 2), "1D texture", ""},
        {"24-bit RGB masks", LegacyMasks(kRgbFlag, 24, 0xFF0000, 0xFF00, 0xFF, 0), "pixel format", ""},
        {"D3D9 number 36 (A16B16G16R16)", LegacyCode(36, 8), "", "Unsupported texture format: four-character code 36"},
        {"DX10 R16G16B16A16_UNORM", With(Make({4, 4, 1, 98, false}, 128), testdds::kDxgi, 11), "",
         "Unsupported texture format: DXGI format 11"},
        {"RGBA masks flagged YUV as well", LegacyMasks(kRgbFlag | kYuvFlag | 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
         "", "YUV"},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++seen;
        const Verdicts v = Read(c.file);
        // Tests the first character: an empty string means that this reader must accept the file.
        EXPECT_EQ(v.packs, *c.packSays == 0) << v.packError;
        EXPECT_EQ(v.previews, *c.previewSays == 0) << v.previewError;
        // Finding an empty string always succeeds, so this line and the next need no branch for
        // the reader that accepts.
        EXPECT_NE(v.packError.find(c.packSays), std::string::npos) << v.packError;
        EXPECT_NE(v.previewError.find(c.previewSays), std::string::npos) << v.previewError;
    }
    EXPECT_EQ(seen, 6u);
}

TEST(DdsReaders, PackingSaysWhyATextureCannotGoIntoAnArchive) {
    // 16385 pixels need 4097 blocks across, so the file has 32776 bytes of data and its size in
    // pixels is the one thing wrong.
    std::vector<std::uint8_t> f = Make({4, 16385, 1, 71, false}, 4097 * 8);
    TDdsLayout layout;
    std::string why;
    ASSERT_FALSE(ParseDdsHeader(f.data(), kDdsMaxHeaderSize, f.size(), layout, why));
    EXPECT_EQ(why, "cannot go into an archive: The texture is too large (16385 × 4; the largest side a game can use "
                   "is 16384)");
    // Dropping a byte leaves 32775, and the width of 16384 set next describes 4096 × 8 = 32768.
    // The side is now allowed, so the check of the length is reached, and the same string must
    // hold the new message alone.
    f.resize(f.size() - 1);
    Set32(f, testdds::kWidth, 16384);
    ASSERT_FALSE(ParseDdsHeader(f.data(), kDdsMaxHeaderSize, f.size(), layout, why));
    EXPECT_EQ(why, "does not match its header: the header describes 32768 bytes of pixel data, the file holds 32775");
}

} // namespace
