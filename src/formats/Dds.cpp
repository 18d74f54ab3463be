/*
 * Translates between a TextureInfo and the bytes of a DDS header, in both directions. For writing,
 * BuildDdsHeader asks LegacyFormat whether the 128-byte form can describe the format and otherwise
 * adds the DX10 extension, for 148 bytes. Reading has two layers: ReadDdsHeader copies the stored
 * fields out, then ParseDdsHeader judges them, reduces them to one DXGI number and works out the
 * bytes of each mip level. BlockBytes and PixelBits serve both directions, so a change to their
 * ranges affects the headers written as well as the files accepted.
 */
#include "Dds.h"

#include <algorithm>
#include <cstring>

namespace {

// Header flags.
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8;
constexpr std::uint32_t kPixelFormat = 0x1000, kMipMapCount = 0x20000, kLinearSize = 0x80000;
// Pixel format flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlpha = 0x2, kFourCC = 0x4, kRgb = 0x40,
                        kLuminance = 0x20000;
// Caps.
constexpr std::uint32_t kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;
// 0x200 marks a cube map and 0xFC00 holds six bits, one for each face. ParseDdsHeader tests the
// two parts separately.
constexpr std::uint32_t kCubeMapAllFaces = 0x200 | 0xFC00;
// DX10 extension.
constexpr std::uint32_t kDimensionTexture2D = 3, kMiscTextureCube = 0x4;

// LegacyFormat fills this by position, so the order of the fields matters. Fields left out of a
// braced list become 0, which is how the block formats get empty masks.
struct PixelFormat {
    std::uint32_t flags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
};

// The legacy description of a format, in the form Direct3D 9 knew it (and
// common DDS loaders expect): a four-character code for the block formats,
// channel masks for the others. Two channels have no RGB form there: R8G8
// is written as luminance + alpha. False when the format has none.
bool LegacyFormat(std::uint8_t dxgi, PixelFormat& pf) {
    // clang-format off
    switch (dxgi) {
    case 71: pf = {kFourCC, DdsFourCC("DXT1")}; return true;  // BC1_UNORM
    case 74: pf = {kFourCC, DdsFourCC("DXT3")}; return true;  // BC2_UNORM
    case 77: pf = {kFourCC, DdsFourCC("DXT5")}; return true;  // BC3_UNORM
    case 80: pf = {kFourCC, DdsFourCC("BC4U")}; return true;  // BC4_UNORM
    case 81: pf = {kFourCC, DdsFourCC("BC4S")}; return true;  // BC4_SNORM
    case 83: pf = {kFourCC, DdsFourCC("BC5U")}; return true;  // BC5_UNORM
    case 84: pf = {kFourCC, DdsFourCC("BC5S")}; return true;  // BC5_SNORM
    case 28: // R8G8B8A8_UNORM
        pf = {kRgb | kAlphaPixels, 0, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
        return true;
    case 87: // B8G8R8A8_UNORM
        pf = {kRgb | kAlphaPixels, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        return true;
    case 88: // B8G8R8X8_UNORM
        pf = {kRgb, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        return true;
    case 85: pf = {kRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0}; return true;                   // B5G6R5
    case 86: pf = {kRgb | kAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}; return true; // B5G5R5A1
    case 115: pf = {kRgb | kAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}; return true; // B4G4R4A4
    // Red lies in the low byte and is called luminance, green in the high byte and is called
    // alpha. DxgiOfLegacy has a row with these same masks, so the header reads back as 49.
    case 49: pf = {kLuminance | kAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00}; return true; // R8G8_UNORM as A8L8
    case 56: pf = {kLuminance, 0, 16, 0xFFFF, 0, 0, 0}; return true;  // R16_UNORM
    case 61: pf = {kLuminance, 0, 8, 0xFF, 0, 0, 0}; return true;     // R8_UNORM
    case 65: pf = {kAlpha, 0, 8, 0, 0, 0, 0xFF}; return true;         // A8_UNORM
    // sRGB variants end up here too: 72, the sRGB form of BC1, must not be written as DXT1, since
    // reading that back gives 71 and loses the colour space.
    default: return false;
    }
    // clang-format on
}

// Bytes per 4x4 block of a block-compressed format, 0 for the others.
std::uint32_t BlockBytes(std::uint8_t dxgi) {
    // The ranges take in the typeless and sRGB variants beside the formats LegacyFormat knows,
    // because the block size is the same for the whole family.
    if ((dxgi >= 70 && dxgi <= 72) || (dxgi >= 79 && dxgi <= 81)) return 8; // BC1, BC4
    if ((dxgi >= 73 && dxgi <= 78) || (dxgi >= 82 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 99))
        return 16; // BC2, BC3, BC5, BC6H, BC7
    return 0;
}

// Bits per pixel of an uncompressed format, 0 when unknown.
std::uint32_t PixelBits(std::uint8_t dxgi) {
    if (dxgi >= 1 && dxgi <= 4) return 128;
    if (dxgi >= 5 && dxgi <= 8) return 96;
    if (dxgi >= 9 && dxgi <= 22) return 64;
    if ((dxgi >= 23 && dxgi <= 47) || dxgi == 67 || (dxgi >= 87 && dxgi <= 93)) return 32;
    if ((dxgi >= 48 && dxgi <= 59) || dxgi == 85 || dxgi == 86 || dxgi == 115) return 16;
    if (dxgi >= 60 && dxgi <= 65) return 8;
    // Block formats also get 0 here, so callers ask BlockBytes first. A format for which both
    // return 0 has no computable size, and ParseDdsHeader refuses it.
    return 0;
}

// Stores the lowest byte first whatever the byte order of the machine: 124 becomes 7C 00 00 00.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// Has to make the same choice as BuildDdsHeader; both get it from LegacyFormat, so a format added
// there changes the two together.
std::size_t DdsHeaderSize(std::uint8_t dxgiFormat) {
    PixelFormat pf;
    return LegacyFormat(dxgiFormat, pf) ? 128 : 148;
}

bool PlausibleTexture(const TextureInfo& t) {
    if (t.width == 0 || t.height == 0 || t.mips == 0) return false;
    // Counts the halvings of the larger side down to 1. For 256x64 that gives 9 levels (256, 128,
    // 64, 32, 16, 8, 4, 2, 1), so 9 mips pass and 10 do not.
    unsigned levels = 1;
    for (unsigned side = t.width > t.height ? t.width : t.height; side > 1; side >>= 1)
        ++levels;
    return t.mips <= levels;
}

std::size_t BuildDdsHeader(const TextureInfo& t, std::uint8_t* out) {
    PixelFormat pf;
    const bool legacy = LegacyFormat(t.dxgiFormat, pf);
    // The masks stay 0 here; the real format goes into the extension written at the end.
    if (!legacy) pf = {kFourCC, DdsFourCC("DX10")};
    const std::size_t size = legacy ? 128 : 148;
    // Clears the reserved words and the trailing fields that no Put32 below touches, so the buffer
    // may hold anything on entry.
    std::memset(out, 0, size);
    std::memcpy(out, "DDS ", 4);
    // Offsets from here on count from the start of the 124-byte header, after the magic.
    std::uint8_t* h = out + 4;

    std::uint32_t flags = kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount;
    std::uint32_t pitch = 0;
    if (const std::uint32_t block = BlockBytes(t.dxgiFormat)) {
        // Partial blocks count as whole ones: a width of 10 takes (10 + 3) / 4 = 3 blocks, and a
        // side of 4 or less takes one.
        const std::uint32_t across = t.width > 4 ? (t.width + 3u) / 4 : 1;
        const std::uint32_t down = t.height > 4 ? (t.height + 3u) / 4 : 1;
        flags |= kLinearSize;
        // Covers the top mip level only. A 256x256 BC1 texture gives 64 * 64 * 8 = 32768.
        pitch = across * down * block;
    } else if (const std::uint32_t bits = PixelBits(t.dxgiFormat)) {
        flags |= kPitch;
        // Bytes of one row, rounded up to a whole byte. When the format's size is unknown neither
        // branch runs, and the field stays 0 with neither size flag set.
        pitch = (t.width * bits + 7) / 8;
    }
    std::uint32_t caps = kTexture;
    if (t.mips > 1) caps |= kComplex | kMipMap;
    if (t.cubeMap) caps |= kComplex;

    Put32(h + 0, 124);
    Put32(h + 4, flags);
    Put32(h + 8, t.height);
    Put32(h + 12, t.width);
    Put32(h + 16, pitch);
    Put32(h + 20, 0); // depth
    Put32(h + 24, t.mips);
    // 11 reserved words, then the pixel format at 72.
    Put32(h + 72, 32);
    Put32(h + 76, pf.flags);
    Put32(h + 80, pf.fourCC);
    Put32(h + 84, pf.bits);
    Put32(h + 88, pf.r);
    Put32(h + 92, pf.g);
    Put32(h + 96, pf.b);
    Put32(h + 100, pf.a);
    Put32(h + 104, caps);
    Put32(h + 108, t.cubeMap ? kCubeMapAllFaces : 0);
    if (!legacy) {
        std::uint8_t* x = out + 128;
        Put32(x + 0, t.dxgiFormat);
        Put32(x + 4, kDimensionTexture2D);
        Put32(x + 8, t.cubeMap ? kMiscTextureCube : 0);
        // Stays 1 for a cube map as well, since the six faces are announced by the flag before it.
        // ParseDdsHeader accepts no other value.
        Put32(x + 12, 1); // array size
        Put32(x + 16, 0);
    }
    return size;
}

namespace {

// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches the sign bit
// of an int.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The DXGI format a legacy pixel format describes; 0 when none does.
std::uint32_t DxgiOfLegacy(const TDdsHeader::PixelFormat& pf) {
    const std::uint32_t flags = pf.flags, fourCC = pf.fourCC, bits = pf.bits;
    const std::uint32_t r = pf.r, g = pf.g, b = pf.b, a = pf.a;
    // With this flag set the code alone decides: an unknown code gives 0 without a look at the
    // masks.
    if (flags & kFourCC) {
        struct Code {
            std::uint32_t fourCC, dxgi;
        };
        // Several codes may share a format, so reading and rewriting can change the code: DXT2
        // becomes 74, which LegacyFormat writes as DXT3.
        static constexpr Code kCodes[] = {
            {DdsFourCC("DXT1"), 71},
            {DdsFourCC("DXT2"), 74},
            {DdsFourCC("DXT3"), 74},
            {DdsFourCC("DXT4"), 77},
            {DdsFourCC("DXT5"), 77},
            {DdsFourCC("ATI1"), 80},
            {DdsFourCC("BC4U"), 80},
            {DdsFourCC("BC4S"), 81},
            {DdsFourCC("ATI2"), 83},
            {DdsFourCC("BC5U"), 83},
            {DdsFourCC("BC5S"), 84},
            // Direct3D 9 format numbers used as codes.
            {36, 11},
            {110, 13},
            {111, 54},
            {112, 34},
            {113, 10},
            {114, 41},
            {115, 16},
            {116, 2},
        };
        for (const Code& c : kCodes)
            if (c.fourCC == fourCC) return c.dxgi;
        return 0;
    }
    struct Masks {
        std::uint32_t bits, r, g, b, a, dxgi;
    };
    // A row matches only when the bit count and all four masks are equal, so an unusual channel
    // order is reported as unknown and not approximated.
    static constexpr Masks kMasks[] = {
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 28},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 87},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 88},
        {32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, 24},
        {32, 0x0000FFFF, 0xFFFF0000, 0, 0, 35},
        {16, 0xF800, 0x07E0, 0x001F, 0, 85},
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000, 86},
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000, 115},
        {16, 0x00FF, 0xFF00, 0, 0, 49},
        {16, 0x00FF, 0, 0, 0xFF00, 49}, // written as luminance and alpha
        {16, 0xFFFF, 0, 0, 0, 56},
        {8, 0xFF, 0, 0, 0, 61},
        {8, 0, 0, 0, 0xFF, 65},
    };
    if (!(flags & (kRgb | kLuminance | kAlpha))) return 0;
    // An alpha mask counts only when a flag announces it. A 32-bit BGR header with a leftover mask
    // of 0xFF000000 but no alpha flag therefore matches 88, not 87.
    const std::uint32_t alpha = (flags & (kAlphaPixels | kAlpha)) ? a : 0;
    for (const Masks& m : kMasks)
        if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == alpha) return m.dxgi;
    return 0;
}

} // namespace

std::uint64_t TDdsLayout::faceSize() const {
    std::uint64_t total = 0;
    for (std::uint64_t s : mipSizes) total += s;
    return total;
}

TDdsHeaderRead ReadDdsHeader(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                             TDdsHeader& Header) {
    // Clears what an earlier call left behind. After NotDds or Truncated the fields are all at
    // their defaults; after ExtensionTruncated the basic fields are filled but dx10 is still
    // false.
    Header = {};
    if (HeadSize < 4 || std::memcmp(Head, "DDS ", 4) != 0) return TDdsHeaderRead::NotDds;
    if (HeadSize < 128 || FileSize < 128) return TDdsHeaderRead::Truncated;
    const std::uint8_t* h = Head + 4;
    Header.size = Get32(h);
    Header.flags = Get32(h + 4);
    Header.height = Get32(h + 8);
    Header.width = Get32(h + 12);
    Header.pitch = Get32(h + 16);
    Header.depth = Get32(h + 20);
    Header.mipCount = Get32(h + 24);
    // 11 reserved words, then the pixel format at 72.
    const std::uint8_t* pf = h + 72;
    // Starts at pf + 4 because the first word is the pixel format's own size, which is not kept.
    Header.pixelFormat = {Get32(pf + 4),  Get32(pf + 8),  Get32(pf + 12), Get32(pf + 16),
                          Get32(pf + 20), Get32(pf + 24), Get32(pf + 28)};
    Header.caps = Get32(h + 104);
    Header.caps2 = Get32(h + 108);
    Header.headerSize = 128;
    if (!(Header.pixelFormat.flags & kFourCC) || Header.pixelFormat.fourCC != DdsFourCC("DX10"))
        return TDdsHeaderRead::Ok;
    if (HeadSize < 148 || FileSize < 148) return TDdsHeaderRead::ExtensionTruncated;
    const std::uint8_t* x = Head + 128;
    Header.dx10 = true;
    Header.dxgiFormat = Get32(x);
    Header.dimension = Get32(x + 4);
    Header.miscFlags = Get32(x + 8);
    Header.arraySize = Get32(x + 12);
    Header.headerSize = 148;
    return TDdsHeaderRead::Ok;
}

bool ParseDdsHeader(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                    TDdsLayout& Layout, std::string& Error) {
    Layout = {};
    TDdsHeader header;
    // The head is all this reader needs of the file; its size is checked
    // against the data below.
    if (ReadDdsHeader(Head, HeadSize, HeadSize, header) != TDdsHeaderRead::Ok ||
        header.size != 124) {
        Error = "is not a DDS file";
        return false;
    }
    const std::uint32_t flags = header.flags, height = header.height, width = header.width;
    const std::uint32_t depth = header.depth, mipCount = header.mipCount;
    const std::uint32_t caps2 = header.caps2;
    std::uint32_t dxgi = 0;
    // Either mark is enough for a cube map: this bit, or the flag in the DX10 extension checked
    // below.
    bool cube = (caps2 & 0x200) != 0;
    if (header.dx10) {
        dxgi = header.dxgiFormat;
        if (header.dimension != kDimensionTexture2D || header.arraySize != 1) {
            Error = "is not a plain texture or cube map (texture arrays and 1D or 3D textures "
                    "cannot go into an archive)";
            return false;
        }
        cube = cube || (header.miscFlags & kMiscTextureCube) != 0;
    } else {
        dxgi = DxgiOfLegacy(header.pixelFormat);
    }
    Layout.headerSize = header.headerSize;
    // A depth field of 1 still passes as a flat texture, even when its flag is set.
    if ((caps2 & 0x200000) || ((flags & 0x800000) && depth > 1)) {
        Error = "is a volume texture, which cannot go into an archive";
        return false;
    }
    // Applies only when the caps2 bit is set, as the extension's flag has no separate bits for
    // faces. A caps2 of 0x600 names a single face and is refused.
    if (cube && (caps2 & 0x200) && (caps2 & 0xFC00) != 0xFC00) {
        Error = "is a cube map without all six faces, which cannot go into an archive";
        return false;
    }
    // The range test has to come before the cast: 0x147 would otherwise shrink to 0x47, which is
    // 71, and pass for BC1.
    const std::uint32_t block = dxgi <= 0xFF ? BlockBytes(static_cast<std::uint8_t>(dxgi)) : 0;
    const std::uint32_t bits = dxgi <= 0xFF ? PixelBits(static_cast<std::uint8_t>(dxgi)) : 0;
    if (dxgi == 0 || dxgi > 0xFF || (block == 0 && bits == 0)) {
        Error = "has a pixel format an archive cannot describe";
        return false;
    }
    // A count without its flag is ignored, and a count of 0 means just the image itself.
    const std::uint32_t mips = (flags & kMipMapCount) && mipCount > 0 ? mipCount : 1;
    TextureInfo& t = Layout.texture;
    // Guards the narrowing casts below; a width of 65536 would turn into 0 in 16 bits.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || mips > 0xFF) {
        Error = "has dimensions an archive cannot describe (" + std::to_string(width) + "x" +
                std::to_string(height) + ", " + std::to_string(mips) + " mips)";
        return false;
    }
    t.width = static_cast<std::uint16_t>(width);
    t.height = static_cast<std::uint16_t>(height);
    t.mips = static_cast<std::uint8_t>(mips);
    t.dxgiFormat = static_cast<std::uint8_t>(dxgi);
    t.cubeMap = cube;
    if (!PlausibleTexture(t)) {
        Error = "has more mips (" + std::to_string(mips) + ") than its size (" +
                std::to_string(width) + "x" + std::to_string(height) + ") allows";
        return false;
    }
    Layout.faces = cube ? 6 : 1;
    std::uint64_t w = width, hgt = height;
    // Sizes each level from its own halved sides, never below 1. A 10x6 BC1 texture with 4 mips
    // has levels of 10x6, 5x3, 2x1 and 1x1, taking 48, 16, 8 and 8 bytes: 80 for a face, 480 for a
    // cube map.
    for (unsigned level = 0; level < mips; ++level) {
        if (block)
            Layout.mipSizes.push_back(std::max<std::uint64_t>(1, (w + 3) / 4) *
                                      std::max<std::uint64_t>(1, (hgt + 3) / 4) * block);
        else
            Layout.mipSizes.push_back((w * bits + 7) / 8 * hgt);
        w = std::max<std::uint64_t>(1, w / 2);
        hgt = std::max<std::uint64_t>(1, hgt / 2);
    }
    // Wraps around when the file is shorter than its header, so the value may be used only after
    // the comparison that follows. The sizes must agree exactly: extra bytes at the end are
    // refused just like missing ones.
    const std::uint64_t held = FileSize - Layout.headerSize;
    if (FileSize < Layout.headerSize || held != Layout.dataSize()) {
        Error = "does not match its header: the header describes " +
                std::to_string(Layout.dataSize()) + " bytes of pixel data, the file holds " +
                std::to_string(FileSize < Layout.headerSize ? 0 : held);
        return false;
    }
    return true;
}
