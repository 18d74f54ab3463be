// SPDX-License-Identifier: GPL-3.0-or-later
#include "DdsTexture.h"

#include <cstdio>
#include <cstring>

#include "Dds.h"

namespace {

// Pixel format flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40,
                        kYuv = 0x200, kLuminance = 0x20000, kBumpDuDv = 0x80000;

// One row of the lookup table. Several rows may share a codec: typeless, UNORM and sRGB variants
// of a format store the same bits, so they differ here in name and in the srgb flag alone.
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

// Linear search that returns a pointer into the static table, so the result stays valid for the
// life of the program. Null means the format has no row; that includes 0, the value ReadDds gives
// a channel-mask layout with no DXGI equivalent.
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
    // Callers take 0 to mean "not block-compressed". A new block codec needs a case above, or
    // BlockRows and MipBytes would treat it as plain texels.
    default:
        return 0;
    }
}

// Takes the whole texture rather than the codec because a Masks layout has no fixed width: its
// size comes from the header's bit count, kept in t.masks.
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
    // Block codecs end up here. MipBytes asks BlockBytes first, so it doesn't multiply by this 0
    // for them.
    default:
        return 0;
    }
}

// Codecs whose values can fall outside 0 to 1 and so need float output. Bc6hU is unsigned but
// holds half floats, so it belongs here too.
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

// The decoder for a legacy header's format, which ReadDds found: its DXGI
// format's, or the channel masks read as they are.
std::string LegacyCodec(const TDdsInfo& dds, DdsTexture& t) {
    const TDdsHeader::PixelFormat& pf = dds.header.pixelFormat;
    const std::uint32_t flags = pf.flags;
    // The four-character code is tested first, so when it is flagged the channel masks and the
    // other layout flags play no part.
    if (flags & kFourCC) {
        const DxgiFormat* f = FindDxgi(dds.dxgiFormat);
        if (!f) return Unsupported("four-character code " + DdsFourCCText(pf.fourCC));
        UseDxgi(*f, t);
        // Must follow UseDxgi, which sets the DXGI name: the user sees the name the header uses,
        // such as "DXT1" instead of "BC1_UNORM".
        t.formatName = dds.legacyName;
        return {};
    }
    if (flags & (kYuv | kBumpDuDv)) return Unsupported("legacy YUV or bump-map layout");
    // Masks of a format we decode, in the kind of layout the flags claim.
    if (dds.legacyKindAgrees)
        if (const DxgiFormat* f = FindDxgi(dds.dxgiFormat)) {
            UseDxgi(*f, t);
            return {};
        }
    // Any other mask layout: read through the masks.
    const std::uint32_t bits = pf.bits;
    // The alpha mask counts only when a flag announces alpha; otherwise whatever the field holds
    // is ignored.
    const std::uint32_t am = (flags & (kAlphaPixels | kAlphaOnly)) ? pf.a : 0;
    const bool luminance = (flags & kLuminance) != 0;
    t.codec = TexelCodec::Masks;
    t.dxgiFormat = 0;
    // Luminance is read through the red mask alone. For example, 16 bits with r 0x00FF and a
    // 0xFF00, flagged as luminance with alpha, gives 2 bytes per texel, masks 0xFF, 0, 0, 0xFF00
    // and luminance true.
    t.masks = {bits / 8, pf.r, luminance ? 0 : pf.g, luminance ? 0 : pf.b, am, luminance};
    if (!(flags & (kRgb | kLuminance))) t.masks.r = 0;
    // Gives names such as "RGBA 32-bit", "L 8-bit" or "A 8-bit". The "A" needs a nonzero alpha
    // mask, not just the flag.
    t.formatName = std::string(luminance ? "L" : (flags & kRgb) ? "RGB" : "") + (am ? "A" : "") +
                   " " + std::to_string(bits) + "-bit";
    return {};
}

std::string Size(std::uint32_t w, std::uint32_t h) {
    return std::to_string(w) + " × " + std::to_string(h);
}

} // namespace

// How many texel rows one stored row covers.
std::uint32_t BlockRows(const DdsTexture& t) { return BlockBytes(t.codec) ? 4 : 1; }

std::uint64_t DdsTexture::MipBytes(std::uint32_t mip) const {
    const std::uint64_t w = MipWidth(mip), h = MipHeight(mip);
    // Sides round up to whole blocks: 10 × 6 in BC1 is 3 × 2 blocks of 8 bytes, 48 in all, and a 1
    // × 1 mip still takes a full block. The 64-bit operands keep the products from wrapping.
    if (const std::uint32_t block = BlockBytes(codec)) return ((w + 3) / 4) * ((h + 3) / 4) * block;
    return w * h * TexelBytes(*this);
}

// Each face holds its whole mip chain before the next face starts. An 8 × 8 BC1 cube map with 4
// mips has 32 + 8 + 8 + 8 = 56 bytes per face, so face 2, mip 1 lies at dataOffset + 112 + 32. The
// face and mip must exist in the texture, and faces must not be 0.
std::uint64_t DdsTexture::SurfaceOffset(std::uint32_t face, std::uint32_t mip) const {
    std::uint64_t at = dataOffset + std::uint64_t(face) * (dataSize / faces);
    for (std::uint32_t m = 0; m < mip; ++m)
        at += MipBytes(m);
    return at;
}

std::string ParseDds(std::span<const std::uint8_t> head, std::uint64_t size, DdsTexture& out) {
    // Clears what an earlier parse left behind, since the decoder below fills only some of the
    // fields.
    out = DdsTexture();
    // The decoder is chosen as soon as the format is known, so a format we
    // do not decode is what the message says even when more is wrong.
    auto decoder = [&out](const TDdsInfo& dds) {
        if (!dds.header.dx10) {
            out.legacyHeader = true;
            return LegacyCodec(dds, out);
        }
        const DxgiFormat* f = FindDxgi(dds.dxgiFormat);
        if (!f) return Unsupported("DXGI format " + std::to_string(dds.dxgiFormat));
        UseDxgi(*f, out);
        // Spelled out because a lambda's returns must all deduce to the same type, which {} would
        // not.
        return std::string();
    };
    TDdsInfo dds;
    // ReadDds calls the decoder before it judges the dimensions, so the decoder may rely on the
    // format fields only. After a refusal, out can hold a format but no sizes.
    if (std::string message = ReadDds(head.data(), head.size(), size, dds, decoder); !message.empty())
        return message;
    out.width = dds.width;
    out.height = dds.height;
    out.mips = dds.mips;
    out.faces = dds.faces;
    out.dataOffset = dds.dataOffset;
    out.dataSize = dds.dataSize;
    // Depends on the codec the decoder chose during ReadDds, so it has to come after that call.
    out.pixelType = SignedOrFloat(out.codec) ? PixelType::Rgba32f : PixelType::Rgba8;
    return {};
}

// Builds a one-line summary: a 256 × 256 DXT1 texture with 9 mips holds 43704 bytes and reads
// "DXT1 · 256 × 256 · 9 mips · 42.7 KB".
std::string DescribeTexture(const DdsTexture& t) {
    std::string s = t.formatName + " · " + Size(t.width, t.height) + " · " +
                    std::to_string(t.mips) + (t.mips == 1 ? " mip" : " mips");
    if (t.cubeMap()) s += " · cube map";
    const double bytes = static_cast<double>(t.dataSize);
    char size[32];
    // The unit is picked before rounding, so a size just under 1 MB prints as "1024.0 KB".
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(size, sizeof size, "%.1f MB", bytes / (1024.0 * 1024.0));
    else if (bytes >= 1024.0)
        std::snprintf(size, sizeof size, "%.1f KB", bytes / 1024.0);
    else
        std::snprintf(size, sizeof size, "%.0f bytes", bytes);
    return s + " · " + size;
}
