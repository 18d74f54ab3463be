// SPDX-License-Identifier: GPL-3.0-or-later
// DDS headers that lie, and the views a texture pane needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DdsFixtures.h"
#include "TextureDecode.h"
#include "TextureViews.h"

using testdds::Make;
using testdds::Set32;

namespace {

::testing::AssertionResult Says(const std::string& message, const std::string& part) {
    // Looks for a part of the message, so the wording around it may change. An empty part would
    // match anything, so expected successes are compared with "" instead.
    if (message.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << message << "\" does not say \"" << part << "\"";
}

// BC1 64 × 32 with 3 mips: 1024 + 256 + 64 bytes.
constexpr std::size_t kBc1Data = 1024 + 256 + 64;
// The height comes before the width, then the mip count, the DXGI format (71 is BC1) and the cube
// map flag. Swapping the first two would give a 32 × 64 texture with the same number of bytes.
TextureInfo Bc1() { return {32, 64, 3, 71, false}; }

TEST(DdsHostile, HeadersThatLieGetAPlainMessage) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;
    };
    // Takes the file by value, so the shared base stays intact and calls can be nested to change
    // two fields.
    auto with = [](std::vector<std::uint8_t> f, std::size_t at, std::uint32_t v) {
        Set32(f, at, v);
        return f;
    };
    const std::vector<std::uint8_t> bc1 = Make(Bc1(), kBc1Data);
    // BC7 has no legacy form: a DX10 header.
    const std::vector<std::uint8_t> bc7 = Make({32, 64, 1, 98, false}, 2048);
    std::vector<std::uint8_t> notDds = bc1;
    // One wrong byte in the magic is enough, with everything after it still valid.
    notDds[0] = 'X';
    // The legacy header has 128 bytes and the DX10 extension ends at 148, so a cut at 140 falls
    // inside it. A width of 64 allows the mips 64, 32, 16, 8, 4, 2 and 1, which is 7. In the caps
    // field 0x200 marks a cube map and 0xFC00 its six faces: 0xFE00 is a complete one needing 6 ×
    // 1344 bytes, while 0x400 and 0x800 name just two faces. The code 0x44434241 is stored lowest
    // byte first and so reads "ABCD".
    const std::vector<Case> cases = {
        {"not a DDS file", notDds, "Not a DDS texture"},
        {"empty file", {}, "Not a DDS texture"},
        {"header cut short", std::vector<std::uint8_t>(bc1.begin(), bc1.begin() + 100), "header is truncated"},
        {"DX10 extension cut short", std::vector<std::uint8_t>(bc7.begin(), bc7.begin() + 140),
         "DX10 extension is truncated"},
        {"data one byte short", std::vector<std::uint8_t>(bc1.begin(), bc1.end() - 1),
         "data is truncated: its header describes 1344 bytes of pixels, the file holds 1343"},
        {"no data at all", std::vector<std::uint8_t>(bc1.begin(), bc1.begin() + 128), "data is truncated"},
        {"65535 × 65535", with(with(bc1, testdds::kWidth, 65535), testdds::kHeight, 65535),
         "too large (65535 × 65535"},
        {"16384 × 16384 with the data of 64 × 32", with(with(bc1, testdds::kWidth, 16384), testdds::kHeight, 16384),
         "data is truncated"},
        {"zero width", with(bc1, testdds::kWidth, 0), "empty size (0 × 32)"},
        {"more mips than the size allows", with(bc1, testdds::kMips, 8),
         "gives 8 mips, more than a 64 × 32 texture can have (7)"},
        {"mip count 2^32 - 1", with(bc1, testdds::kMips, 0xFFFFFFFF), "more than a 64 × 32 texture"},
        {"unknown DXGI format", with(bc7, testdds::kDxgi, 200), "Unsupported texture format: DXGI format 200"},
        {"texture array", with(bc7, testdds::kArraySize, 2), "Texture arrays are not supported"},
        {"array of none", with(bc7, testdds::kArraySize, 0), "array of 0 textures"},
        {"volume texture", with(bc7, testdds::kDimension, 4), "Volume textures are not supported"},
        {"legacy volume", with(bc1, testdds::kCaps2, 0x200000), "Volume textures are not supported"},
        {"unknown dimension", with(bc7, testdds::kDimension, 9), "unknown resource dimension (9)"},
        {"cube map missing faces", with(bc1, testdds::kCaps2, 0x200 | 0x400 | 0x800),
         "Cube maps with missing faces"},
        {"unknown four-character code", with(bc1, testdds::kFourCC, 0x44434241), "four-character code \"ABCD\""},
        {"unprintable four-character code", with(bc1, testdds::kFourCC, 7), "four-character code 7"},
        {"cube map with the data of one face", with(bc1, testdds::kCaps2, 0xFE00), "data is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdsTexture t;
        EXPECT_TRUE(Says(ParseDds(c.file, t), c.message));
        DecodedImage image;
        // Decoding has to stop with the same message as parsing and leave no pixels behind, so a
        // caller may show either result.
        EXPECT_TRUE(Says(DecodeDds(c.file, 0, 0, t, image), c.message));
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(DdsHostile, LegacyBitMasksThatDescribeNoPixel) {
    // 32-bit RGBA with masks, then broken.
    std::vector<std::uint8_t> rgba = Make({4, 4, 1, 28, false}, 64);
    struct Case {
        std::size_t at;
        std::uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {testdds::kBits, 12, "legacy layout of 12 bits per pixel"},
        {testdds::kBits, 0, "legacy layout of 0 bits per pixel"},
        {testdds::kPfFlags, 0x200, "YUV"},
        {testdds::kPfFlags, 0, "without RGB, luminance or alpha"},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that only one field is wrong at a time.
        std::vector<std::uint8_t> f = rgba;
        Set32(f, c.at, c.value);
        DdsTexture t;
        EXPECT_TRUE(Says(ParseDds(f, t), c.message)) << c.message;
    }
    // 16-bit pixels with a mask above bit 15.
    std::vector<std::uint8_t> f = Make({4, 4, 1, 85, false}, 32);
    // Bit 16 is the first one that a 16-bit pixel does not have.
    Set32(f, testdds::kRMask, 0x10000);
    DdsTexture t;
    EXPECT_TRUE(Says(ParseDds(f, t), "impossible bit masks"));
}

TEST(DdsHostile, FieldsThatDoNotMatterAreNotTrusted) {
    // A pitch far beyond the data and a depth without the depth flag are
    // ignored; a mip count without its flag means one mip; extra bytes after
    // the data are allowed.
    std::vector<std::uint8_t> f = Make(Bc1(), kBc1Data + 100);
    Set32(f, testdds::kPitch, 0xFFFFFFFF);
    Set32(f, testdds::kDepth, 7);
    DdsTexture t;
    ASSERT_EQ(ParseDds(f, t), "");
    EXPECT_EQ(t.mips, 3u);
    // The count field still says 3, but without its flag it is not read. The same texture object
    // is parsed into again, so this also shows that the earlier value is replaced.
    Set32(f, testdds::kFlags, 0x1007); // no mip count flag
    ASSERT_EQ(ParseDds(f, t), "");
    EXPECT_EQ(t.mips, 1u);
    // Adds the mip count flag 0x20000 and the linear size flag 0x80000 to the value above.
    Set32(f, testdds::kFlags, 0xA1007);
    Set32(f, testdds::kMips, 0); // flag, but 0: one mip
    ASSERT_EQ(ParseDds(f, t), "");
    EXPECT_EQ(t.mips, 1u);
}

TEST(DdsHostile, OnlyTheHeaderIsNeededToCheckSizes) {
    const std::vector<std::uint8_t> f = Make(Bc1(), kBc1Data);
    // 148 bytes hold the longest header: 4 of magic, 124 of header and 20 of DX10 extension. This
    // file has the 128-byte legacy form, so the last 20 are already pixels.
    const std::span<const std::uint8_t> head(f.data(), 148);
    DdsTexture t;
    // The full size is passed separately, so the pixel data can be checked for length without
    // being loaded.
    EXPECT_EQ(ParseDds(head, f.size(), t), "");
    // Mip 2 follows the header and the two larger levels, at byte 1408.
    EXPECT_EQ(t.SurfaceOffset(0, 2), 128u + 1024 + 256);
    EXPECT_TRUE(Says(ParseDds(head, f.size() - 1, t), "truncated"));
}

TEST(DdsDecode, FacesMipsAndRectanglesOutOfRange) {
    const std::vector<std::uint8_t> f = Make(Bc1(), kBc1Data);
    DdsTexture t;
    ASSERT_EQ(ParseDds(f, t), "");
    DecodedImage image;
    // Faces and mips count from 0, so a texture with 3 mips ends at mip 2.
    EXPECT_EQ(DecodeSurface(t, f, 1, 0, image), "The texture has no face 1 (it has 1)");
    EXPECT_EQ(DecodeSurface(t, f, 0, 3, image), "The texture has no mip 3 (it has 3)");
    std::span<const std::uint8_t> surface;
    ASSERT_EQ(SurfaceBytes(t, f, 0, 0, surface), "");
    std::vector<std::uint8_t> out(64 * 32 * 4);
    // Columns 60 to 64 are asked for, and the last one is 63. The final argument is the length of
    // an output row in bytes.
    EXPECT_EQ(DecodeSurfaceRect(t, 0, surface, 60, 0, 5, 1, out.data(), 64 * 4),
              "The area to decode lies outside the texture");
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a rectangle inside the texture
    // if only the sum were compared.
    EXPECT_EQ(DecodeSurfaceRect(t, 0, surface, 0, 0xFFFFFFFF, 1, 2, out.data(), 64 * 4),
              "The area to decode lies outside the texture");
    // The rectangle needs only the first block, yet a surface one byte short of its 1024 is
    // refused.
    EXPECT_EQ(DecodeSurfaceRect(t, 0, surface.first(1023), 0, 0, 4, 4, out.data(), 64 * 4),
              "The texture's data is truncated");
    // A file shorter than the header said, passed after parsing a longer one.
    EXPECT_EQ(SurfaceBytes(t, std::span(f).first(500), 0, 0, surface), "The texture's data is truncated");
}

TEST(DdsDecode, OddSizesUsePartialBlocks) {
    // 5 × 3 BC1: two blocks across, one down; mips 2 × 1 and 1 × 1 take a block each.
    const std::vector<std::uint8_t> f = Make({3, 5, 3, 71, false}, 16 + 8 + 8);
    DdsTexture t;
    ASSERT_EQ(ParseDds(f, t), "");
    DecodedImage whole, mip2;
    ASSERT_EQ(DecodeSurface(t, f, 0, 0, whole), "");
    EXPECT_EQ(whole.width, 5u);
    EXPECT_EQ(whole.height, 3u);
    // The blocks cover 8 × 4 pixels, but the picture is cropped to its real size and its rows have
    // no padding.
    EXPECT_EQ(whole.pixels.size(), 5u * 3 * 4);
    ASSERT_EQ(DecodeSurface(t, f, 0, 2, mip2), "");
    // The product is 1 only if both sides are 1.
    EXPECT_EQ(mip2.width * mip2.height, 1u);
    // The fifth column is the first column of the second block.
    std::vector<std::uint8_t> block(16 * 4);
    DdsTexture one;
    std::vector<std::uint8_t> second = Make({4, 4, 1, 71, false}, 0);
    // Byte 128 starts the pixels and each BC1 block has 8 bytes, so this moves the second block
    // into a 4 × 4 texture of its own.
    second.insert(second.end(), f.begin() + 128 + 8, f.begin() + 128 + 16);
    DecodedImage b;
    ASSERT_EQ(DecodeDds(second, 0, 0, one, b), "");
    // In the picture, row y has its fifth pixel at (y × 5 + 4) × 4, and in the lone block its
    // first pixel is at y × 16. The block's fourth row lies below the picture and is not compared.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(&whole.pixels[(y * 5 + 4) * 4], &b.pixels[y * 16], 4), 0) << y;
}

TEST(DdsDecode, LegacyMaskLayoutsWithoutADxgiFormat) {
    // 24-bit B8G8R8, 8-bit L4A4 and 16-bit X1R5G5B5 read through their masks.
    struct Case {
        std::uint32_t flags, bits, r, g, b, a;
        std::vector<std::uint8_t> pixel;
        std::uint8_t want[4];
        const char* name;
    };
    // Pixels are read lowest byte first: 30 20 10 is 0x102030, so the red mask finds 0x10. In 0x3C
    // the low four bits, C, widen to CC for the grey and the high four, 3, to 33 for alpha. FF 7F
    // is 0x7FFF, where each 5-bit channel is full and becomes 255. A mask of 0 for alpha means
    // opaque.
    const Case cases[] = {
        {0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, {0x30, 0x20, 0x10}, {0x10, 0x20, 0x30, 255}, "RGB 24-bit"},
        {0x20001, 8, 0x0F, 0, 0, 0xF0, {0x3C}, {0xCC, 0xCC, 0xCC, 0x33}, "LA 8-bit"},
        {0x40, 16, 0x7C00, 0x3E0, 0x1F, 0, {0xFF, 0x7F}, {255, 255, 255, 255}, "RGB 16-bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a base: the flags, the bit count and all four masks are overwritten, so nothing of
        // the original layout remains.
        std::vector<std::uint8_t> f = Make({1, 1, 1, 28, false}, 0);
        Set32(f, testdds::kPfFlags, c.flags);
        Set32(f, testdds::kBits, c.bits);
        Set32(f, testdds::kRMask, c.r);
        Set32(f, testdds::kGMask, c.g);
        Set32(f, testdds::kBMask, c.b);
        Set32(f, testdds::kAMask, c.a);
        f.insert(f.end(), c.pixel.begin(), c.pixel.end());
        DdsTexture t;
        DecodedImage image;
        ASSERT_EQ(DecodeDds(f, 0, 0, t, image), "");
        EXPECT_EQ(t.codec, TexelCodec::Masks);
        EXPECT_EQ(t.formatName, c.name);
        EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end()),
                  std::vector<std::uint8_t>(c.want, c.want + 4));
    }
}

TEST(DdsDecode, FloatFormatsKeepTheirValues) {
    // R32G32B32A32_FLOAT (DX10 header) as stored, R16G16B16A16_FLOAT widened exactly.
    const float values[4] = {-2.5f, 0.0f, 1e30f, 0.125f};
    std::vector<std::uint8_t> f = Make({1, 1, 1, 2, false}, 0);
    f.resize(f.size() + 16);
    std::memcpy(f.data() + f.size() - 16, values, 16);
    DdsTexture t;
    DecodedImage image;
    ASSERT_EQ(DecodeDds(f, 0, 0, t, image), "");
    EXPECT_EQ(t.formatName, "R32G32B32A32_FLOAT");
    EXPECT_EQ(image.type, PixelType::Rgba32f);
    // Compared bit for bit, as the values are only passed through.
    EXPECT_EQ(std::memcmp(image.pixels.data(), values, 16), 0);

    const std::uint16_t halves[4] = {0x3C00, 0xC000, 0x0001, 0x7BFF}; // 1, -2, smallest subnormal, 65504
    std::vector<std::uint8_t> h = Make({1, 1, 1, 2, false}, 0);
    // Starts from a format that has a DX10 header, since only there does the DXGI field exist, and
    // turns it into R16G16B16A16_FLOAT. The pixel is then 8 bytes and not 16.
    Set32(h, testdds::kDxgi, 10);
    h.resize(h.size() + 8);
    std::memcpy(h.data() + h.size() - 8, halves, 8);
    ASSERT_EQ(DecodeDds(h, 0, 0, t, image), "");
    float got[4];
    // The pixels are plain bytes, so they are copied into floats instead of being read through a
    // cast pointer.
    std::memcpy(got, image.pixels.data(), 16);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], -2.0f);
    EXPECT_EQ(got[2], std::ldexp(1.0f, -24));
    EXPECT_EQ(got[3], 65504.0f);

    std::uint8_t bytes[8];
    // Values are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.998
    // gives 254.49 and so 254. NaN becomes 0.
    const float clamp[8] = {-1.0f, 0.5f, 2.0f, NAN, 1.0f, 0.0f, 0.2f, 0.998f};
    // The count is in pixels, so 2 stands for eight floats.
    FloatToRgba8(clamp, 2, bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
              (std::vector<std::uint8_t>{0, 128, 255, 0, 255, 0, 51, 254}));
}

TEST(DdsDecode, DescribesTheTexture) {
    DdsTexture t;
    const std::vector<std::uint8_t> f = Make(Bc1(), kBc1Data);
    ASSERT_EQ(ParseDds(f, t), "");
    // 1344 / 1024 = 1.31, shown with one decimal.
    EXPECT_EQ(DescribeTexture(t), "DXT1 · 64 × 32 · 3 mips · 1.3 KB");
    // The description depends only on these fields, so they can be set by hand without a file to
    // match.
    t.formatName = "BC7_UNORM_SRGB";
    t.width = t.height = 2048;
    t.mips = 12;
    t.dataSize = 5592416;
    EXPECT_EQ(DescribeTexture(t), "BC7_UNORM_SRGB · 2048 × 2048 · 12 mips · 5.3 MB");
    t.faces = 6;
    // A single mip drops the plural, and sizes below 1 KB are given in bytes.
    t.mips = 1;
    t.dataSize = 96;
    EXPECT_EQ(DescribeTexture(t), "BC7_UNORM_SRGB · 2048 × 2048 · 1 mip · cube map · 96 bytes");
}

TEST(TextureViews, MipForPaneNeverScalesUp) {
    DdsTexture t;
    t.width = t.height = 2048;
    t.mips = 12;
    struct Case {
        std::uint32_t w, h, mip;
    };
    // The texture is fitted into the pane whole, so the smaller side decides here. At 1024 mip 1
    // is an exact fit, and one pixel more needs the full size. A pane without width or height
    // falls back to mip 0.
    const Case cases[] = {
        {700, 700, 1},   // shown at 700: 1024 still covers it, 512 does not
        {1024, 1024, 1}, {1023, 1023, 1}, {1025, 1025, 0}, {4000, 4000, 0},
        {700, 300, 2},   // fitted to the height: 300
        {1, 1, 11},      {0, 700, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MipForPane(t, c.w, c.h), c.mip) << c.w << " × " << c.h;
    t.width = 2048;
    t.height = 512;
    // Mip 1 is 1024 × 256 and covers this, while mip 2 is only 512 wide.
    EXPECT_EQ(MipForPane(t, 700, 700), 1u); // shown 700 × 175
    t.mips = 1;
    // The size would call for a smaller mip, but the answer never goes past the last one present.
    EXPECT_EQ(MipForPane(t, 10, 10), 0u);
}

// The mip a view draws from at a zoom: the smallest at least as large as
// the picture on screen, never one magnified below 1:1; the largest from
// 1:1 on; a non-square texture by its larger need.
TEST(TextureViews, MipForZoomIsNeverMagnifiedBelowOneToOne) {
    DdsTexture t;
    t.width = t.height = 8192;
    // 8192 halves 13 times down to 1, so the full chain has 14 levels.
    t.mips = 14;
    struct Case {
        double zoom;
        std::uint32_t mip;
    };
    // At 0.5 the picture is 4096 wide, exactly mip 1, while 0.5001 needs 4096.8 and so the full
    // size. Below 1 / 8192 the last mip is kept, and a zoom of 0 gives mip 0.
    const Case cases[] = {{0.87, 0}, {0.5, 1}, {0.5001, 0}, {0.41, 1}, {0.25, 2}, {0.11, 3},
                          {1.0, 0},  {4.0, 0}, {1.0 / 8192, 13}, {1e-9, 13}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MipForZoom(t, c.zoom), c.mip) << c.zoom;
    t.height = 1024;
    t.mips = 14;
    EXPECT_EQ(MipForZoom(t, 0.3), 1u); // 2458 × 308: 4096 × 512 covers it
    t.mips = 2;
    EXPECT_EQ(MipForZoom(t, 0.01), 1u); // no smaller mip to draw from
}

TEST(TextureViews, CubeCrossPlacesEachFace) {
    // A 2 × 2 R8G8B8A8 cube map whose faces are filled with their number.
    std::vector<std::uint8_t> f = Make({2, 2, 1, 28, true}, 0);
    // Faces are stored in the order +X, -X, +Y, -Y, +Z, -Z, each 2 × 2 × 4 = 16 bytes. Counting
    // from 1 keeps 0 free for the empty cells of the cross.
    for (std::uint8_t face = 0; face < 6; ++face)
        f.insert(f.end(), 16, static_cast<std::uint8_t>(face + 1));
    DdsTexture t;
    ASSERT_EQ(ParseDds(f, t), "");
    ASSERT_TRUE(t.cubeMap());
    DecodedImage cross;
    ASSERT_EQ(DecodeCubeCross(t, f, 0, cross), "");
    // Four cells across and three down, each as large as a face.
    ASSERT_EQ(cross.width, 8u);
    ASSERT_EQ(cross.height, 6u);
    // Rows of cells: " +Y  ", "-X +Z +X -Z", " -Y  " (faces +X=1 -X=2 +Y=3 -Y=4 +Z=5 -Z=6).
    const int cells[3][4] = {{0, 3, 0, 0}, {2, 5, 1, 6}, {0, 4, 0, 0}};
    // Halving a pixel's position gives its cell. Only the red byte is compared, which is enough
    // because each face is filled with one value.
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(cross.pixels[(y * 8 + x) * 4], cells[y / 2][x / 2]) << x << ", " << y;

    DecodedImage notCube;
    DdsTexture flat;
    const std::vector<std::uint8_t> g = Make({2, 2, 1, 28, false}, 16);
    ASSERT_EQ(ParseDds(g, flat), "");
    EXPECT_EQ(DecodeCubeCross(flat, g, 0, notCube), "The texture is not a cube map");
}

TEST(TextureViews, NormalBlueFromRedAndGreen) {
    DecodedImage image;
    image.width = 3;
    image.height = 1;
    // Red and green go from 0..255 to -1..1, and blue becomes the square root of 1 - x² - y²,
    // mapped back the same way. In the last pixel x and y are both -1, so the root would be of -1
    // and is taken as 0. Its odd blue and alpha values show which of the two is rewritten.
    image.pixels = {128, 128, 0, 255, 255, 128, 0, 255, 0, 0, 9, 7};
    ReconstructNormalZ(image);
    EXPECT_EQ(image.pixels[2], 255); // flat: z = 1
    EXPECT_EQ(image.pixels[6], 128); // x = 1: z = 0
    EXPECT_EQ(image.pixels[10], 128); // outside the unit circle: z = 0
    EXPECT_EQ(image.pixels[11], 7);   // alpha untouched

    DecodedImage floats;
    floats.width = 1;
    floats.height = 1;
    floats.type = PixelType::Rgba32f;
    // Float pixels are used as they are, without the mapping from 0..1: the root of 1 - 0.36 is
    // 0.8.
    const float px[4] = {0.6f, 0.0f, 0.0f, 1.0f};
    floats.pixels.resize(16);
    std::memcpy(floats.pixels.data(), px, 16);
    ReconstructNormalZ(floats);
    float got[4];
    std::memcpy(got, floats.pixels.data(), 16);
    EXPECT_NEAR(got[2], 0.8f, 1e-6);
}

} // namespace
