#include "DdsTexture.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "Dds.h"

namespace {

// Header flags.
constexpr std::uint32_t kFlagDepth = 0x800000, kFlagMipMapCount = 0x20000;
// Pixel format flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40,
                        kYuv = 0x200, kLuminance = 0x20000, kBumpDuDv = 0x80000;
// Caps2.
constexpr std::uint32_t kCubeMap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;
// DX10 extension.
constexpr std::uint32_t kDimension1D = 2, kDimension2D = 3, kDimension3D = 4, kMiscCube = 0x4;

struct DxgiFormat {
    std::uint32_t value;
    const char* name;
    TexelCodec codec;
    bool srgb;
};

// The DXGI formats we decode. Typeless block formats decode as their UNORM
// form, which is how a renderer would most likely view them.
constexpr DxgiFormat kDxgiFormats[] = {
    {2, "R32G32B32A32_FLOAT", TexelCodec::R32G32B32A32F, false},
    {10, "R16G16B16A16_FLOAT", TexelCodec::R16G16B16A16F, false},
    {24, "R10G10B10A2_UNORM", TexelCodec::R10G10B10A2, false},
    {27, "R8G8B8A8_TYPELESS", TexelCodec::R8G8B8A8, false},
    {28, "R8G8B8A8_UNORM", TexelCodec::R8G8B8A8, false},
    {29, "R8G8B8A8_UNORM_SRGB", TexelCodec::R8G8B8A8, true},
    {49, "R8G8_UNORM", TexelCodec::R8G8, false},
    {56, "R16_UNORM", TexelCodec::R16, false},
    {61, "R8_UNORM", TexelCodec::R8, false},
    {65, "A8_UNORM", TexelCodec::A8, false},
    {70, "BC1_TYPELESS", TexelCodec::Bc1, false},
    {71, "BC1_UNORM", TexelCodec::Bc1, false},
    {72, "BC1_UNORM_SRGB", TexelCodec::Bc1, true},
    {73, "BC2_TYPELESS", TexelCodec::Bc2, false},
    {74, "BC2_UNORM", TexelCodec::Bc2, false},
    {75, "BC2_UNORM_SRGB", TexelCodec::Bc2, true},
    {76, "BC3_TYPELESS", TexelCodec::Bc3, false},
    {77, "BC3_UNORM", TexelCodec::Bc3, false},
    {78, "BC3_UNORM_SRGB", TexelCodec::Bc3, true},
    {79, "BC4_TYPELESS", TexelCodec::Bc4U, false},
    {80, "BC4_UNORM", TexelCodec::Bc4U, false},
    {81, "BC4_SNORM", TexelCodec::Bc4S, false},
    {82, "BC5_TYPELESS", TexelCodec::Bc5U, false},
    {83, "BC5_UNORM", TexelCodec::Bc5U, false},
    {84, "BC5_SNORM", TexelCodec::Bc5S, false},
    {85, "B5G6R5_UNORM", TexelCodec::B5G6R5, false},
    {86, "B5G5R5A1_UNORM", TexelCodec::B5G5R5A1, false},
    {87, "B8G8R8A8_UNORM", TexelCodec::B8G8R8A8, false},
    {88, "B8G8R8X8_UNORM", TexelCodec::B8G8R8X8, false},
    {90, "B8G8R8A8_TYPELESS", TexelCodec::B8G8R8A8, false},
    {91, "B8G8R8A8_UNORM_SRGB", TexelCodec::B8G8R8A8, true},
    {92, "B8G8R8X8_TYPELESS", TexelCodec::B8G8R8X8, false},
    {93, "B8G8R8X8_UNORM_SRGB", TexelCodec::B8G8R8X8, true},
    {94, "BC6H_TYPELESS", TexelCodec::Bc6hU, false},
    {95, "BC6H_UF16", TexelCodec::Bc6hU, false},
    {96, "BC6H_SF16", TexelCodec::Bc6hS, false},
    {97, "BC7_TYPELESS", TexelCodec::Bc7, false},
    {98, "BC7_UNORM", TexelCodec::Bc7, false},
    {99, "BC7_UNORM_SRGB", TexelCodec::Bc7, true},
    {115, "B4G4R4A4_UNORM", TexelCodec::B4G4R4A4, false},
};

const DxgiFormat* FindDxgi(std::uint32_t value) {
    for (const DxgiFormat& f : kDxgiFormats)
        if (f.value == value) return &f;
    return nullptr;
}

// Bytes per 4×4 block of a block-compressed codec, 0 for the others.
std::uint32_t BlockBytes(TexelCodec c) {
    switch (c) {
    case TexelCodec::Bc1:
    case TexelCodec::Bc4U:
    case TexelCodec::Bc4S:
        return 8;
    case TexelCodec::Bc2:
    case TexelCodec::Bc3:
    case TexelCodec::Bc5U:
    case TexelCodec::Bc5S:
    case TexelCodec::Bc6hU:
    case TexelCodec::Bc6hS:
    case TexelCodec::Bc7:
        return 16;
    default:
        return 0;
    }
}

std::uint32_t TexelBytes(const DdsTexture& t) {
    switch (t.codec) {
    case TexelCodec::R8:
    case TexelCodec::A8:
        return 1;
    case TexelCodec::R8G8:
    case TexelCodec::R16:
    case TexelCodec::B5G6R5:
    case TexelCodec::B5G5R5A1:
    case TexelCodec::B4G4R4A4:
        return 2;
    case TexelCodec::R8G8B8A8:
    case TexelCodec::B8G8R8A8:
    case TexelCodec::B8G8R8X8:
    case TexelCodec::R10G10B10A2:
        return 4;
    case TexelCodec::R16G16B16A16F:
        return 8;
    case TexelCodec::R32G32B32A32F:
        return 16;
    case TexelCodec::Masks:
        return t.masks.bytes;
    default:
        return 0;
    }
}

bool SignedOrFloat(TexelCodec c) {
    return c == TexelCodec::Bc4S || c == TexelCodec::Bc5S || c == TexelCodec::Bc6hU ||
           c == TexelCodec::Bc6hS || c == TexelCodec::R16G16B16A16F ||
           c == TexelCodec::R32G32B32A32F;
}

void UseDxgi(const DxgiFormat& f, DdsTexture& t) {
    t.dxgiFormat = f.value;
    t.codec = f.codec;
    t.srgb = f.srgb;
    t.formatName = f.name;
}

std::string Unsupported(const std::string& what) { return "Unsupported texture format: " + what; }

std::string FourCCText(std::uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7E) {
            char n[16];
            std::snprintf(n, sizeof n, "%u", code);
            return n;
        }
        s += c;
    }
    return "\"" + s + "\"";
}

// The legacy pixel format description: flags, FourCC, bits, masks.
std::string LegacyFormat(const TDdsHeader::PixelFormat& pf, DdsTexture& t) {
    const std::uint32_t flags = pf.flags, code = pf.fourCC, bits = pf.bits;
    const std::uint32_t r = pf.r, g = pf.g, b = pf.b, a = pf.a;
    auto use = [&t](std::uint32_t dxgi, const char* name) {
        UseDxgi(*FindDxgi(dxgi), t);
        if (name) t.formatName = name;
        return std::string();
    };
    if (flags & kFourCC) {
        struct Code {
            std::uint32_t code, dxgi;
            const char* name;
        };
        static const Code kCodes[] = {
            {DdsFourCC("DXT1"), 71, "DXT1"},
            {DdsFourCC("DXT2"), 74, "DXT2"},
            {DdsFourCC("DXT3"), 74, "DXT3"},
            {DdsFourCC("DXT4"), 77, "DXT4"},
            {DdsFourCC("DXT5"), 77, "DXT5"},
            {DdsFourCC("ATI1"), 80, "ATI1"},
            {DdsFourCC("BC4U"), 80, "BC4U"},
            {DdsFourCC("BC4S"), 81, "BC4S"},
            {DdsFourCC("ATI2"), 83, "ATI2"},
            {DdsFourCC("BC5U"), 83, "BC5U"},
            {DdsFourCC("BC5S"), 84, "BC5S"},
            // Direct3D 9 format numbers in place of a four-character code.
            {113, 10, "A16B16G16R16F"},
            {116, 2, "A32B32G32R32F"},
        };
        for (const Code& c : kCodes)
            if (c.code == code) return use(c.dxgi, c.name);
        return Unsupported("four-character code " + FourCCText(code));
    }
    if (flags & (kYuv | kBumpDuDv)) return Unsupported("legacy YUV or bump-map layout");
    const bool alpha = (flags & (kAlphaPixels | kAlphaOnly)) && a != 0;
    const std::uint32_t am = alpha ? a : 0;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Unsupported("legacy layout of " + std::to_string(bits) + " bits per pixel");
    const std::uint64_t full = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    if ((r | g | b | am) & ~full || (r | g | b | am) == 0)
        return Unsupported("legacy layout with impossible bit masks");

    if (flags & kRgb) {
        struct Known {
            std::uint32_t bits, r, g, b, a, dxgi;
        };
        static const Known kKnown[] = {
            {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 28},
            {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 87},
            {32, 0xFF0000, 0xFF00, 0xFF, 0, 88},
            {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 24},
            {16, 0xF800, 0x7E0, 0x1F, 0, 85},
            {16, 0x7C00, 0x3E0, 0x1F, 0x8000, 86},
            {16, 0xF00, 0xF0, 0xF, 0xF000, 115},
        };
        for (const Known& k : kKnown)
            if (k.bits == bits && k.r == r && k.g == g && k.b == b && k.a == am)
                return use(k.dxgi, nullptr);
        // R8G8 written as plain RGB masks.
        if (bits == 16 && r == 0xFF && g == 0xFF00 && b == 0 && am == 0) return use(49, nullptr);
    } else if (flags & kLuminance) {
        if (bits == 8 && r == 0xFF && am == 0) return use(61, nullptr);
        if (bits == 16 && r == 0xFFFF && am == 0) return use(56, nullptr);
        if (bits == 16 && r == 0xFF && am == 0xFF00) return use(49, nullptr);
    } else if (flags & kAlphaOnly) {
        if (bits == 8 && am == 0xFF && r == 0 && g == 0 && b == 0) return use(65, nullptr);
    } else {
        return Unsupported("legacy layout without RGB, luminance or alpha");
    }

    // Any other mask layout: read through the masks.
    t.codec = TexelCodec::Masks;
    t.dxgiFormat = 0;
    t.masks = {bits / 8, r, (flags & kLuminance) ? 0 : g, (flags & kLuminance) ? 0 : b, am,
               (flags & kLuminance) != 0};
    if (!(flags & (kRgb | kLuminance))) t.masks.r = 0;
    t.formatName = std::string(t.masks.luminance ? "L" : (flags & kRgb) ? "RGB" : "") +
                   (am ? "A" : "") + " " + std::to_string(bits) + "-bit";
    return {};
}

std::string Size(std::uint32_t w, std::uint32_t h) {
    return std::to_string(w) + " × " + std::to_string(h);
}

} // namespace

std::uint32_t BlockRows(const DdsTexture& t) { return BlockBytes(t.codec) ? 4 : 1; }

std::uint64_t DdsTexture::MipBytes(std::uint32_t mip) const {
    const std::uint64_t w = MipWidth(mip), h = MipHeight(mip);
    if (const std::uint32_t block = BlockBytes(codec)) return ((w + 3) / 4) * ((h + 3) / 4) * block;
    return w * h * TexelBytes(*this);
}

std::uint64_t DdsTexture::SurfaceOffset(std::uint32_t face, std::uint32_t mip) const {
    std::uint64_t at = dataOffset + std::uint64_t(face) * (dataSize / faces);
    for (std::uint32_t m = 0; m < mip; ++m)
        at += MipBytes(m);
    return at;
}

std::string ParseDds(std::span<const std::uint8_t> head, std::uint64_t size, DdsTexture& out) {
    out = DdsTexture();
    TDdsHeader header;
    switch (ReadDdsHeader(head.data(), head.size(), size, header)) {
    case TDdsHeaderRead::Ok:
        break;
    case TDdsHeaderRead::NotDds:
        return "Not a DDS texture: the file does not start with \"DDS \"";
    case TDdsHeaderRead::Truncated:
        return "The DDS header is truncated";
    case TDdsHeaderRead::ExtensionTruncated:
        return "The DDS header's DX10 extension is truncated";
    }
    const std::uint32_t flags = header.flags;
    out.height = header.height;
    out.width = header.width;
    const std::uint32_t depth = header.depth, mipCount = header.mipCount;
    const std::uint32_t caps2 = header.caps2;
    out.dataOffset = header.headerSize;

    bool cube = false;
    if (header.dx10) {
        const DxgiFormat* f = FindDxgi(header.dxgiFormat);
        if (!f) return Unsupported("DXGI format " + std::to_string(header.dxgiFormat));
        UseDxgi(*f, out);
        const std::uint32_t dimension = header.dimension;
        if (dimension == kDimension3D) return "Volume textures are not supported";
        if (dimension != kDimension1D && dimension != kDimension2D)
            return "The DDS header gives an unknown resource dimension (" +
                   std::to_string(dimension) + ")";
        if (header.arraySize == 0) return "The DDS header gives an array of 0 textures";
        if (header.arraySize > 1) return "Texture arrays are not supported";
        cube = (header.miscFlags & kMiscCube) != 0;
    } else {
        out.legacyHeader = true;
        if (std::string msg = LegacyFormat(header.pixelFormat, out); !msg.empty()) return msg;
        if (caps2 & kCubeMap) {
            if ((caps2 & kAllFaces) != kAllFaces) return "Cube maps with missing faces are not supported";
            cube = true;
        }
    }
    if ((caps2 & kVolume) || ((flags & kFlagDepth) && depth > 1))
        return "Volume textures are not supported";
    out.faces = cube ? 6 : 1;
    out.pixelType = SignedOrFloat(out.codec) ? PixelType::Rgba32f : PixelType::Rgba8;

    if (out.width == 0 || out.height == 0)
        return "The DDS header gives an empty size (" + Size(out.width, out.height) + ")";
    if (out.width > kMaxTextureSide || out.height > kMaxTextureSide)
        return "The texture is too large (" + Size(out.width, out.height) +
               "; the largest side a game can use is " + std::to_string(kMaxTextureSide) + ")";
    const std::uint32_t levels = std::bit_width(std::max(out.width, out.height));
    out.mips = (flags & kFlagMipMapCount) && mipCount ? mipCount : 1;
    if (out.mips > levels)
        return "The DDS header gives " + std::to_string(out.mips) + " mips, more than a " +
               Size(out.width, out.height) + " texture can have (" + std::to_string(levels) + ")";

    std::uint64_t faceBytes = 0;
    for (std::uint32_t m = 0; m < out.mips; ++m)
        faceBytes += out.MipBytes(m);
    out.dataSize = faceBytes * out.faces;
    if (out.dataSize > size - out.dataOffset)
        return "The texture's data is truncated: its header describes " +
               std::to_string(out.dataSize) + " bytes of pixels, the file holds " +
               std::to_string(size - out.dataOffset);
    return {};
}

std::string DescribeTexture(const DdsTexture& t) {
    std::string s = t.formatName + " · " + Size(t.width, t.height) + " · " +
                    std::to_string(t.mips) + (t.mips == 1 ? " mip" : " mips");
    if (t.cubeMap()) s += " · cube map";
    const double bytes = static_cast<double>(t.dataSize);
    char size[32];
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(size, sizeof size, "%.1f MB", bytes / (1024.0 * 1024.0));
    else if (bytes >= 1024.0)
        std::snprintf(size, sizeof size, "%.1f KB", bytes / 1024.0);
    else
        std::snprintf(size, sizeof size, "%.0f bytes", bytes);
    return s + " · " + size;
}
