// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dds.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Header flags.
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8;
constexpr std::uint32_t kPixelFormat = 0x1000, kMipMapCount = 0x20000, kLinearSize = 0x80000,
                        kDepth = 0x800000;
// Pixel format flags.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlpha = 0x2, kFourCC = 0x4, kRgb = 0x40, kYuv = 0x200,
                        kLuminance = 0x20000, kBumpDuDv = 0x80000;
// Caps.
constexpr std::uint32_t kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;
// Caps2.
constexpr std::uint32_t kCubeMap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;
// TextureInfo only says whether a texture is a cube, so a written header marks all six faces.
constexpr std::uint32_t kCubeMapAllFaces = kCubeMap | kAllFaces;
// DX10 extension.
constexpr std::uint32_t kDimensionTexture1D = 2, kDimensionTexture2D = 3, kDimensionTexture3D = 4,
                        kMiscTextureCube = 0x4;

// The seven pixel format words that vary, in header order. Fields left out of an initialiser stay
// 0, so a four-character format needs only its flag and code.
struct PixelFormat {
    std::uint32_t flags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
};

// The legacy descriptions of formats (before the DX10 extension), as
// Direct3D 9 knew them and common DDS writers still write them: a
// four-character code for the block formats and for some Direct3D 9 formats
// (their format numbers in place of a code), channel masks for the others.
// Reading, any row describes its DXGI format; writing, the row marked
// `written` is the one BuildDdsHeader puts in a header.
struct LegacyRow {
    std::uint32_t fourCC; // 0 for a channel-mask layout
    std::uint32_t kind;   // for channel masks: kRgb, kLuminance or kAlpha, as writers flag it
    std::uint32_t bits, r, g, b, a;
    std::uint32_t dxgi;
    bool written;
    const char* name; // the format as a legacy header names it; null for channel masks
};

// clang-format off
constexpr LegacyRow kLegacy[] = {
    {DdsFourCC("DXT1"), 0, 0, 0, 0, 0, 0, 71, true, "DXT1"},   // BC1_UNORM
    {DdsFourCC("DXT2"), 0, 0, 0, 0, 0, 0, 74, false, "DXT2"},  // BC2, premultiplied
    {DdsFourCC("DXT3"), 0, 0, 0, 0, 0, 0, 74, true, "DXT3"},   // BC2_UNORM
    {DdsFourCC("DXT4"), 0, 0, 0, 0, 0, 0, 77, false, "DXT4"},  // BC3, premultiplied
    {DdsFourCC("DXT5"), 0, 0, 0, 0, 0, 0, 77, true, "DXT5"},   // BC3_UNORM
    {DdsFourCC("ATI1"), 0, 0, 0, 0, 0, 0, 80, false, "ATI1"},  // BC4_UNORM
    {DdsFourCC("BC4U"), 0, 0, 0, 0, 0, 0, 80, true, "BC4U"},
    {DdsFourCC("BC4S"), 0, 0, 0, 0, 0, 0, 81, true, "BC4S"},   // BC4_SNORM
    {DdsFourCC("ATI2"), 0, 0, 0, 0, 0, 0, 83, false, "ATI2"},  // BC5_UNORM
    {DdsFourCC("BC5U"), 0, 0, 0, 0, 0, 0, 83, true, "BC5U"},
    {DdsFourCC("BC5S"), 0, 0, 0, 0, 0, 0, 84, true, "BC5S"},   // BC5_SNORM
    // Direct3D 9 format numbers in place of a four-character code.
    {36, 0, 0, 0, 0, 0, 0, 11, false, "A16B16G16R16"},
    {110, 0, 0, 0, 0, 0, 0, 13, false, "Q16W16V16U16"},
    {111, 0, 0, 0, 0, 0, 0, 54, false, "R16F"},
    {112, 0, 0, 0, 0, 0, 0, 34, false, "G16R16F"},
    {113, 0, 0, 0, 0, 0, 0, 10, false, "A16B16G16R16F"},
    {114, 0, 0, 0, 0, 0, 0, 41, false, "R32F"},
    {115, 0, 0, 0, 0, 0, 0, 16, false, "G32R32F"},
    {116, 0, 0, 0, 0, 0, 0, 2, false, "A32B32G32R32F"},
    // Channel masks.
    {0, kRgb, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 28, true, nullptr}, // R8G8B8A8_UNORM
    {0, kRgb, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 87, true, nullptr}, // B8G8R8A8_UNORM
    {0, kRgb, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 88, true, nullptr},          // B8G8R8X8_UNORM
    {0, kRgb, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, 24, false, nullptr}, // R10G10B10A2
    {0, kRgb, 32, 0x0000FFFF, 0xFFFF0000, 0, 0, 35, false, nullptr},                  // R16G16_UNORM
    {0, kRgb, 16, 0xF800, 0x07E0, 0x001F, 0, 85, true, nullptr},                      // B5G6R5
    {0, kRgb, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 86, true, nullptr},                 // B5G5R5A1
    {0, kRgb, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 115, true, nullptr},                // B4G4R4A4
    {0, kRgb, 16, 0x00FF, 0xFF00, 0, 0, 49, false, nullptr},           // R8G8_UNORM as red and green
    // Two channels have no RGB form in Direct3D 9: R8G8 is written as luminance and alpha.
    {0, kLuminance, 16, 0x00FF, 0, 0, 0xFF00, 49, true, nullptr},
    {0, kLuminance, 16, 0xFFFF, 0, 0, 0, 56, true, nullptr},           // R16_UNORM
    {0, kLuminance, 8, 0xFF, 0, 0, 0, 61, true, nullptr},              // R8_UNORM
    {0, kAlpha, 8, 0, 0, 0, 0xFF, 65, true, nullptr},                  // A8_UNORM
};
// clang-format on

// The row BuildDdsHeader writes for the format, null when it has none (the
// header then needs the DX10 extension).
const LegacyRow* WrittenLegacy(std::uint8_t dxgi) {
    // The table may hold several rows for one DXGI format, of which one at most is marked as
    // written. For 83 the ATI2 row is passed over and BC5U is returned.
    for (const LegacyRow& row : kLegacy)
        if (row.written && row.dxgi == dxgi) return &row;
    return nullptr;
}

// Bytes per 4x4 block of a block-compressed format, 0 for the others.
std::uint32_t BlockBytes(std::uint32_t dxgi) {
    // Each range takes in the typeless, plain and sRGB or signed variants of a format, since they
    // share a block size.
    if ((dxgi >= 70 && dxgi <= 72) || (dxgi >= 79 && dxgi <= 81)) return 8; // BC1, BC4
    if ((dxgi >= 73 && dxgi <= 78) || (dxgi >= 82 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 99))
        return 16; // BC2, BC3, BC5, BC6H, BC7
    // Callers take 0 as the sign to ask PixelBits instead; no format gets a size from both
    // functions.
    return 0;
}

// Bits per pixel of an uncompressed format, 0 when unknown.
std::uint32_t PixelBits(std::uint32_t dxgi) {
    if (dxgi >= 1 && dxgi <= 4) return 128;
    if (dxgi >= 5 && dxgi <= 8) return 96;
    if (dxgi >= 9 && dxgi <= 22) return 64;
    // 66, 68 and 69 are left out of these ranges on purpose of the lookup: they give 0, and
    // ReadDds then refuses them as unsupported.
    if ((dxgi >= 23 && dxgi <= 47) || dxgi == 67 || (dxgi >= 87 && dxgi <= 93)) return 32;
    if ((dxgi >= 48 && dxgi <= 59) || dxgi == 85 || dxgi == 86 || dxgi == 115) return 16;
    if (dxgi >= 60 && dxgi <= 65) return 8;
    return 0;
}

// Writes the low byte first whatever the machine's byte order, and needs no alignment of p.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// 128 is the 4-byte magic and the 124-byte header; the DX10 extension adds five words, 20 bytes.
// BuildDdsHeader must choose between the two by the same test, because callers can size their
// buffer from this.
std::size_t DdsHeaderSize(std::uint8_t dxgiFormat) { return WrittenLegacy(dxgiFormat) ? 128 : 148; }

// Halves the longer side down to 1 to count the levels of a full mip chain, and accepts no more
// mips than that. A 1024 by 512 texture gives 1024, 512 and so on to 1, so 11 levels; a count of
// 12 is refused.
bool PlausibleTexture(const TextureInfo& t) {
    if (t.width == 0 || t.height == 0 || t.mips == 0) return false;
    unsigned levels = 1;
    for (unsigned side = t.width > t.height ? t.width : t.height; side > 1; side >>= 1)
        ++levels;
    return t.mips <= levels;
}

// Writes the header for pixel data that follows it, and returns its length. The legacy form is
// used when kLegacy has a written row for the format, otherwise the DX10 extension. The caller
// provides DdsHeaderSize(t.dxgiFormat) bytes at out; nothing here checks the size or the texture's
// values.
std::size_t BuildDdsHeader(const TextureInfo& t, std::uint8_t* out) {
    const LegacyRow* row = WrittenLegacy(t.dxgiFormat);
    const bool legacy = row != nullptr;
    // Starts as the DX10 marker, which stands if no legacy row replaces it below. A mask row also
    // gets the alpha flag when it has an alpha mask, except for alpha-only rows, whose kind
    // already says so.
    PixelFormat pf = {kFourCC, DdsFourCC("DX10")};
    if (row && row->fourCC)
        pf = {kFourCC, row->fourCC};
    else if (row)
        pf = {row->kind | (row->a && row->kind != kAlpha ? kAlphaPixels : 0), 0, row->bits,
              row->r, row->g, row->b, row->a};
    const std::size_t size = legacy ? 128 : 148;
    // Clears the reserved words and the trailing caps words, which are not written one by one
    // below.
    std::memset(out, 0, size);
    std::memcpy(out, "DDS ", 4);
    // Offsets from h leave out the magic, so they match the header structure's own.
    std::uint8_t* h = out + 4;

    std::uint32_t flags = kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount;
    std::uint32_t pitch = 0;
    // For block formats the pitch field holds the byte size of the whole top mip, for the others
    // the bytes in one row. A format of unknown size gets neither flag and a pitch of 0.
    if (const std::uint32_t block = BlockBytes(t.dxgiFormat)) {
        // Partial blocks count as whole ones, with at least one each way: a width of 5 gives (5 +
        // 3) / 4 = 2 blocks, a width of 2 gives 1.
        const std::uint32_t across = t.width > 4 ? (t.width + 3u) / 4 : 1;
        const std::uint32_t down = t.height > 4 ? (t.height + 3u) / 4 : 1;
        flags |= kLinearSize;
        pitch = across * down * block;
    } else if (const std::uint32_t bits = PixelBits(t.dxgiFormat)) {
        flags |= kPitch;
        pitch = (t.width * bits + 7) / 8;
    }
    std::uint32_t caps = kTexture;
    if (t.mips > 1) caps |= kComplex | kMipMap;
    // A cube map is complex even with a single mip, as it holds several surfaces.
    if (t.cubeMap) caps |= kComplex;

    // The header states its own size without the magic; the pixel format below does the same with
    // 32.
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
    // These five words are the ones the DX10 code in the pixel format announces, so they are
    // written exactly when no legacy row was found.
    if (!legacy) {
        std::uint8_t* x = out + 128;
        Put32(x + 0, t.dxgiFormat);
        Put32(x + 4, kDimensionTexture2D);
        Put32(x + 8, t.cubeMap ? kMiscTextureCube : 0);
        // Stays 1 for a cube map too: the array size counts whole cubes, and the cube flag implies
        // the six faces.
        Put32(x + 12, 1); // array size
        Put32(x + 16, 0);
    }
    return size;
}

namespace {

// Each byte is widened before it is shifted, so a top byte of 0x80 or more does not overflow a
// signed int. Works at any alignment.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

// Sums the mips of a single face; the number of faces plays no part here.
std::uint64_t TDdsLayout::faceSize() const {
    std::uint64_t total = 0;
    for (std::uint64_t s : mipSizes) total += s;
    return total;
}

// Copies the header's words out without judging them; ReadDds does that. Head holds the first
// HeadSize bytes of a file of FileSize bytes, and both lengths must cover a part before it is
// read. After ExtensionTruncated the basic fields are filled in but dx10 is still false.
TDdsHeaderRead ReadDdsHeader(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                             TDdsHeader& Header) {
    Header = {};
    // The magic is tested before the full length, so a short file of another kind is reported as
    // not DDS rather than truncated.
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
    // Starts at pf + 4 because the first word is the structure's own size, which is not kept.
    Header.pixelFormat = {Get32(pf + 4),  Get32(pf + 8),  Get32(pf + 12), Get32(pf + 16),
                          Get32(pf + 20), Get32(pf + 24), Get32(pf + 28)};
    Header.caps = Get32(h + 104);
    Header.caps2 = Get32(h + 108);
    Header.headerSize = 128;
    // The code counts only when the flag says the field holds one; a channel-mask header may have
    // anything there.
    if (!(Header.pixelFormat.flags & kFourCC) || Header.pixelFormat.fourCC != DdsFourCC("DX10"))
        return TDdsHeaderRead::Ok;
    if (HeadSize < 148 || FileSize < 148) return TDdsHeaderRead::ExtensionTruncated;
    const std::uint8_t* x = Head + 128;
    Header.dx10 = true;
    Header.dxgiFormat = Get32(x);
    Header.dimension = Get32(x + 4);
    Header.miscFlags = Get32(x + 8);
    Header.arraySize = Get32(x + 12);
    // Pixel data starts after the extension. Its fifth word is skipped over, not read.
    Header.headerSize = 148;
    return TDdsHeaderRead::Ok;
}

namespace {

std::string Unsupported(const std::string& what) { return "Unsupported texture format: " + what; }

std::string Size(std::uint32_t w, std::uint32_t h) {
    return std::to_string(w) + " × " + std::to_string(h);
}

// The format of a legacy header: a row of kLegacy, or a channel-mask
// layout that has none, whose texels are read through the masks.
std::string LegacyFormat(const TDdsHeader::PixelFormat& pf, TDdsInfo& info) {
    const std::uint32_t flags = pf.flags, bits = pf.bits;
    // Fills in info from a row and returns the empty string that means success. A block format
    // ends up with texelBytes 0 and a channel layout with blockBytes 0, which is how MipBytes
    // tells them apart.
    auto use = [&info](const LegacyRow& row, bool kindAgrees) {
        info.dxgiFormat = row.dxgi;
        info.blockBytes = BlockBytes(row.dxgi);
        info.texelBytes = PixelBits(row.dxgi) / 8;
        info.legacyName = row.name;
        info.legacyKindAgrees = kindAgrees;
        return std::string();
    };
    // A four-character code settles the format alone, and the masks are then ignored. Rows with
    // code 0 are passed over, or a header with code 0 would match the first channel-mask row.
    if (flags & kFourCC) {
        for (const LegacyRow& row : kLegacy)
            if (row.fourCC && row.fourCC == pf.fourCC) return use(row, true);
        return Unsupported("four-character code " + DdsFourCCText(pf.fourCC));
    }
    // An alpha mask without an alpha flag is taken as absent. A 32-bit layout with red at
    // 0x00FF0000 and a mask of 0xFF000000 but no flag is thus read as B8G8R8X8 (88), not B8G8R8A8
    // (87).
    const std::uint32_t am = (flags & (kAlphaPixels | kAlpha)) ? pf.a : 0;
    // All bits a pixel has: 16 bits give 0xFFFF. Counts of 32 and more are capped, since bits
    // comes straight from the file and a shift by 64 or more is undefined.
    const std::uint64_t full = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    const std::uint32_t masks = pf.r | pf.g | pf.b | am;
    const bool whole = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Masks must select something and stay within the pixel. A 16-bit layout with a mask of
    // 0x00FF0000 fails here.
    const bool possible = whole && !(masks & ~full) && masks != 0;
    if (flags & (kRgb | kLuminance | kAlpha)) {
        // The kind the flags claim: RGB before luminance before alpha alone.
        const std::uint32_t kind = (flags & kRgb) ? kRgb : (flags & kLuminance) ? kLuminance : kAlpha;
        // Compares the effective alpha mask am, not pf.a, so the alpha rule above holds for every
        // row.
        auto same = [&](const LegacyRow& row, bool anyColours) {
            return !row.fourCC && row.bits == bits && row.r == pf.r && row.a == am &&
                   (anyColours || (row.g == pf.g && row.b == pf.b));
        };
        // A row of the claimed kind (a luminance layout's green and blue
        // masks say nothing when they fit its pixels), then any row with
        // exactly the same masks whatever kind the flags claim.
        if (possible)
            for (const LegacyRow& row : kLegacy)
                if (row.kind == kind && same(row, kind == kLuminance)) return use(row, true);
        // Kind is not compared here. 16 bits with red 0x00FF and green 0xFF00 flagged as luminance
        // miss the luminance rows, then match the RGB row for R8G8 (49), and info records that the
        // kind disagrees. The masks equal those of a table row, so they need no test of being
        // possible.
        for (const LegacyRow& row : kLegacy)
            if (same(row, false)) return use(row, false);
    }
    if (flags & (kYuv | kBumpDuDv)) return Unsupported("legacy YUV or bump-map layout");
    if (!whole) return Unsupported("legacy layout of " + std::to_string(bits) + " bits per pixel");
    if (!possible) return Unsupported("legacy layout with impossible bit masks");
    if (!(flags & (kRgb | kLuminance | kAlpha)))
        return Unsupported("legacy layout without RGB, luminance or alpha");
    // A usable layout without a row, such as 24-bit RGB with 3 bytes per texel. Format 0 marks it,
    // and its texels can only be read through the header's masks; ParseDdsHeader refuses it.
    info.dxgiFormat = 0;
    info.texelBytes = bits / 8;
    return {};
}

} // namespace

// Takes the characters from the low byte up. If one of them is not printable ASCII, the whole code
// is given as a decimal number: 111 has zero bytes after its first and becomes 111 without quotes.
std::string DdsFourCCText(std::uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        s += c;
    }
    return "\"" + s + "\"";
}

// Halves each side once per level and stops at 1. The test for 32 is needed because shifting a
// 32-bit value by its full width or more is undefined.
std::uint64_t TDdsInfo::MipBytes(std::uint32_t mip) const {
    const std::uint64_t w = mip >= 32 ? 1 : std::max<std::uint64_t>(1, width >> mip);
    const std::uint64_t h = mip >= 32 ? 1 : std::max<std::uint64_t>(1, height >> mip);
    // Blocks are rounded up on each side: a 10 by 6 mip of an 8-byte block format takes 3 * 2 * 8
    // = 48 bytes, and the next, 5 by 3, takes 2 * 1 * 8 = 16.
    if (blockBytes) return ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    return w * h * texelBytes;
}

// Reads and judges a header in a fixed order: the format, the caller's Format check, the kind of
// texture, its sides, its mips and last the amount of data. The first problem found is the one
// reported, as a message with Info.refusal set; an empty string means success. Info keeps what was
// filled in before a refusal.
std::string ReadDds(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                    TDdsInfo& Info, const TDdsFormatCheck& Format) {
    Info = TDdsInfo();
    TDdsHeader& header = Info.header;
    // Keeps the refusal kind and the message together; callers such as ParseDdsHeader branch on
    // the kind, not the text.
    auto refuse = [&Info](TDdsRefusal why, std::string message) {
        Info.refusal = why;
        return message;
    };
    switch (ReadDdsHeader(Head, HeadSize, FileSize, header)) {
    case TDdsHeaderRead::Ok:
        break;
    case TDdsHeaderRead::NotDds:
        return refuse(TDdsRefusal::NotDds, "Not a DDS texture: the file does not start with \"DDS \"");
    case TDdsHeaderRead::Truncated:
        return refuse(TDdsRefusal::HeaderTruncated, "The DDS header is truncated");
    case TDdsHeaderRead::ExtensionTruncated:
        return refuse(TDdsRefusal::HeaderTruncated, "The DDS header's DX10 extension is truncated");
    }
    const std::uint32_t flags = header.flags, caps2 = header.caps2;
    Info.width = header.width;
    Info.height = header.height;
    Info.dataOffset = header.headerSize;

    bool cube = false;
    if (header.dx10) {
        Info.dxgiFormat = header.dxgiFormat;
        Info.blockBytes = BlockBytes(header.dxgiFormat);
        Info.texelBytes = PixelBits(header.dxgiFormat) / 8;
        if (!Info.blockBytes && !Info.texelBytes)
            return refuse(TDdsRefusal::Texture, Unsupported("DXGI format " + std::to_string(header.dxgiFormat)));
        // The check is optional, and a message from it refuses the texture. It sees the format
        // fields and the sides as the header gives them, but runs before the sides are checked and
        // before mips, faces and dataSize are set.
        if (Format)
            if (std::string message = Format(Info); !message.empty())
                return refuse(TDdsRefusal::Texture, message);
        const std::uint32_t dimension = header.dimension;
        if (dimension == kDimensionTexture3D)
            return refuse(TDdsRefusal::Texture, "Volume textures are not supported");
        if (dimension != kDimensionTexture1D && dimension != kDimensionTexture2D)
            return refuse(TDdsRefusal::Texture, "The DDS header gives an unknown resource dimension (" +
                                                    std::to_string(dimension) + ")");
        if (header.arraySize == 0)
            return refuse(TDdsRefusal::Texture, "The DDS header gives an array of 0 textures");
        if (header.arraySize > 1) return refuse(TDdsRefusal::Texture, "Texture arrays are not supported");
        // A 1D texture is accepted here and only noted; ParseDdsHeader turns it away.
        Info.oneDimensional = dimension == kDimensionTexture1D;
        cube = (header.miscFlags & kMiscTextureCube) != 0;
    } else {
        if (std::string message = LegacyFormat(header.pixelFormat, Info); !message.empty())
            return refuse(TDdsRefusal::Texture, message);
        if (Format)
            if (std::string message = Format(Info); !message.empty())
                return refuse(TDdsRefusal::Texture, message);
        if (caps2 & kCubeMap) {
            // Each face has its own bit, so all six must be set: testing for a nonzero result
            // would let a partial cube through.
            if ((caps2 & kAllFaces) != kAllFaces)
                return refuse(TDdsRefusal::Texture, "Cube maps with missing faces are not supported");
            cube = true;
        }
    }
    // Applies to DX10 headers as well, whose older caps can still mark a volume. A depth counts
    // only with its flag, and a depth of 1 is an ordinary flat texture.
    if ((caps2 & kVolume) || ((flags & kDepth) && header.depth > 1))
        return refuse(TDdsRefusal::Texture, "Volume textures are not supported");

    if (Info.width == 0 || Info.height == 0)
        return refuse(TDdsRefusal::Texture,
                      "The DDS header gives an empty size (" + Size(Info.width, Info.height) + ")");
    // Besides refusing the texture, the limit keeps the byte sums below far within 64 bits.
    if (Info.width > kMaxTextureSide || Info.height > kMaxTextureSide)
        return refuse(TDdsRefusal::Texture, "The texture is too large (" + Size(Info.width, Info.height) +
                                                "; the largest side a game can use is " +
                                                std::to_string(kMaxTextureSide) + ")");
    // The bit width of the longer side is the length of its full mip chain: 1024 needs 11 bits,
    // and has 11 levels down to 1.
    const std::uint32_t levels = std::bit_width(std::max(Info.width, Info.height));
    // Without the flag, or with a count of 0, there is just the top level.
    Info.mips = (flags & kMipMapCount) && header.mipCount ? header.mipCount : 1;
    if (Info.mips > levels)
        return refuse(TDdsRefusal::Texture, "The DDS header gives " + std::to_string(Info.mips) +
                                                " mips, more than a " + Size(Info.width, Info.height) +
                                                " texture can have (" + std::to_string(levels) + ")");

    std::uint64_t faceBytes = 0;
    for (std::uint32_t m = 0; m < Info.mips; ++m)
        faceBytes += Info.MipBytes(m);
    // Cannot wrap: ReadDdsHeader has already required the file to be at least as long as the
    // header it reported.
    const std::uint64_t held = FileSize - Info.dataOffset;
    // A DX10 header says a cube map in its extension; some writers mark
    // one only with the older header's six faces. Those count when the
    // file holds six faces.
    if (header.dx10 && !cube && (caps2 & kCubeMap) && (caps2 & kAllFaces) == kAllFaces &&
        held >= 6 * faceBytes)
        cube = true;
    Info.faces = cube ? 6 : 1;
    // From here Info is complete, even if the next test refuses it. ParseDdsHeader relies on this
    // when it goes on after DataTruncated. Surplus bytes after the pixels are accepted here.
    Info.dataSize = faceBytes * Info.faces;
    if (Info.dataSize > held)
        return refuse(TDdsRefusal::DataTruncated,
                      "The texture's data is truncated: its header describes " +
                          std::to_string(Info.dataSize) + " bytes of pixels, the file holds " +
                          std::to_string(held));
    return {};
}

// Turns a DDS header into the texture record and mip sizes an archive needs, on top of the checks
// of ReadDds. It is stricter: 1D textures, formats without a one-byte DXGI number and files with
// surplus data fail. Error is set only on failure, and is worded to follow the file's name. Layout
// may be partly filled when the result is false.
bool ParseDdsHeader(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                    TDdsLayout& Layout, std::string& Error) {
    Layout = {};
    TDdsInfo dds;
    const std::string message = ReadDds(Head, HeadSize, FileSize, dds);
    switch (dds.refusal) {
    case TDdsRefusal::None:
    case TDdsRefusal::DataTruncated: // the exact size is checked below
        break;
    case TDdsRefusal::NotDds:
    case TDdsRefusal::HeaderTruncated:
        Error = "is not a DDS file";
        return false;
    case TDdsRefusal::Texture:
        Error = "cannot go into an archive: " + message;
        return false;
    }
    if (dds.oneDimensional) {
        Error = "is a 1D texture, which cannot go into an archive";
        return false;
    }
    // 0 is a layout known only by its masks, and a number above 255 would be cut short in the
    // record's one-byte field.
    if (dds.dxgiFormat == 0 || dds.dxgiFormat > 0xFF) {
        Error = "has a pixel format an archive cannot describe";
        return false;
    }
    // Sides of at most kMaxTextureSide and mips the sides allow fit the record.
    static_assert(kMaxTextureSide <= 0xFFFF);
    // The casts lose nothing: the sides fit 16 bits by the assertion, which also limits the mips
    // to 16, and the format was tested above.
    TextureInfo& t = Layout.texture;
    t.width = static_cast<std::uint16_t>(dds.width);
    t.height = static_cast<std::uint16_t>(dds.height);
    t.mips = static_cast<std::uint8_t>(dds.mips);
    t.dxgiFormat = static_cast<std::uint8_t>(dds.dxgiFormat);
    t.cubeMap = dds.faces == 6;
    Layout.headerSize = dds.dataOffset;
    Layout.faces = dds.faces;
    // Sizes are listed from the largest mip down, for one face only.
    for (std::uint32_t m = 0; m < dds.mips; ++m)
        Layout.mipSizes.push_back(dds.MipBytes(m));
    const std::uint64_t held = FileSize - Layout.headerSize;
    // An exact match is required, so this catches both the shortage let through by the switch and
    // extra bytes after the last mip.
    if (held != Layout.dataSize()) {
        Error = "does not match its header: the header describes " +
                std::to_string(Layout.dataSize()) + " bytes of pixel data, the file holds " +
                std::to_string(held);
        return false;
    }
    return true;
}
