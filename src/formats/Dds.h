// SPDX-License-Identifier: GPL-3.0-or-later
// DDS file headers for textures whose pixel data is stored without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TextureInfo {
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::uint8_t mips = 0;       // mip levels, 1 for a plain image
    std::uint8_t dxgiFormat = 0; // DXGI_FORMAT value
    bool cubeMap = false;        // six faces, one after another, each with all its mips
};

// "DDS " + 124-byte header + 20-byte DX10 extension.
constexpr std::size_t kDdsMaxHeaderSize = 4 + 124 + 20;

// The size of the header BuildDdsHeader writes: 128 bytes, or 148 when the
// format has no legacy description and needs the DX10 extension.
std::size_t DdsHeaderSize(std::uint8_t dxgiFormat);

// Writes the header for the texture into out (room for kDdsMaxHeaderSize
// bytes) and returns its size. Formats that have a legacy description (a
// four-character code or channel masks) get it; sRGB, BC6H, BC7 and unknown
// formats get the DX10 extension.
std::size_t BuildDdsHeader(const TextureInfo& texture, std::uint8_t* out);

// False when the dimensions or the mip count cannot describe a texture: a
// zero side, no mips, or more mips than the largest side can halve into.
bool PlausibleTexture(const TextureInfo& texture);

// A four-character code as a DDS header stores it.
constexpr std::uint32_t DdsFourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// A four-character code as text for a message: "DXT1" in quotes, or the
// number when a byte is not printable.
std::string DdsFourCCText(std::uint32_t code);

// The fields of a DDS file's header as stored, read without judging them.
struct TDdsHeader {
    struct PixelFormat {
        std::uint32_t flags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
    };
    std::uint32_t size = 0; // the header's own size field, 124 (not all writers set it)
    std::uint32_t flags = 0, height = 0, width = 0, pitch = 0, depth = 0, mipCount = 0;
    PixelFormat pixelFormat;
    std::uint32_t caps = 0, caps2 = 0;
    bool dx10 = false; // the DX10 extension follows, with the fields below
    std::uint32_t dxgiFormat = 0, dimension = 0, miscFlags = 0, arraySize = 0;
    std::size_t headerSize = 0; // where the pixel data starts: 128, or 148 with the extension
};

enum class TDdsHeaderRead {
    Ok,
    NotDds,             // no "DDS " at the start
    Truncated,          // shorter than the header
    ExtensionTruncated, // shorter than the DX10 extension the header announces
};

// Reads the header of a DDS file of FileSize bytes from Head, its first
// HeadSize bytes: every field, the DX10 extension's when there is one.
TDdsHeaderRead ReadDdsHeader(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                             TDdsHeader& Header);

// The largest side a texture may have: the largest a game's renderer can use.
constexpr std::uint32_t kMaxTextureSide = 16384;

// Why ReadDds refused a file.
enum class TDdsRefusal {
    None,
    NotDds,          // no "DDS " at the start
    HeaderTruncated, // shorter than its header or the DX10 extension it announces
    DataTruncated,   // shorter than the pixel data its header describes
    Texture,         // a header that describes no texture we can read
};

// What a DDS file holds, as ReadDds found it: the one reading of a DDS
// header that packing, the preview and the command line share.
struct TDdsInfo {
    TDdsHeader header; // the fields as stored
    TDdsRefusal refusal = TDdsRefusal::None;
    std::uint32_t width = 0, height = 0;
    std::uint32_t mips = 1;  // levels per face, at least 1
    std::uint32_t faces = 1; // 6 for a cube map, its faces one after another
    bool oneDimensional = false; // a DX10 1D texture
    // DXGI_FORMAT value: the DX10 extension's, or the one a legacy
    // description stands for; 0 for a legacy channel-mask layout that has
    // no DXGI equivalent (its texels are texelBytes wide, read through the
    // header's masks).
    std::uint32_t dxgiFormat = 0;
    std::uint32_t blockBytes = 0; // per 4x4 block of a block-compressed format, else 0
    std::uint32_t texelBytes = 0; // per texel of any other format
    // Legacy headers: the format as the header names it ("DXT1",
    // "A16B16G16R16F"; null for channel masks), and whether the kind of
    // layout its flags claim (RGB, luminance, alpha) is the kind the DXGI
    // format found from its masks is listed under.
    const char* legacyName = nullptr;
    bool legacyKindAgrees = false;
    std::size_t dataOffset = 0;  // where the first face's first mip starts
    std::uint64_t dataSize = 0;  // the bytes every face and mip take together

    // Bytes of one mip of one face.
    std::uint64_t MipBytes(std::uint32_t mip) const;
};

// Reads and judges the header of a DDS file of FileSize bytes from Head, its
// first HeadSize bytes (kDdsMaxHeaderSize, or fewer when the file is
// shorter): the magic, the header's length, dimensions of 1 to
// kMaxTextureSide per side, a mip count the size allows, 2D (or DX10 1D)
// textures and cube maps with all six faces (no volumes or arrays), a
// format whose block or texel size is known (DX10 extension, four-character
// code or channel masks), and at least as much pixel data as the header
// describes. The header's own size field is not trusted either way. Returns
// "" or a message for the user, with why in Info.refusal; Info holds what
// was read up to the refusal (all of it when only the data is short).
// Format, when given, is asked as soon as the format is known (before the
// dimensions are judged) and refuses it with a message of its own.
using TDdsFormatCheck = std::function<std::string(const TDdsInfo&)>;
std::string ReadDds(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                    TDdsInfo& Info, const TDdsFormatCheck& Format = {});

// Where the pixel data of a DDS file lies and how it divides into faces and
// mip levels.
struct TDdsLayout {
    TextureInfo texture;
    std::size_t headerSize = 0;          // "DDS ", the header and any DX10 extension
    unsigned faces = 1;                  // 6 for a cube map, its faces one after another
    std::vector<std::uint64_t> mipSizes; // bytes of each mip level of one face

    std::uint64_t faceSize() const;
    std::uint64_t dataSize() const { return faces * faceSize(); }
};

// ReadDds for an archive record: the file read by ReadDds, and also a 2D
// texture whose format has a DXGI number that fits a byte, holding exactly
// the pixel data its header describes. False, with what is wrong in Error
// (a phrase to follow the file's name), otherwise.
bool ParseDdsHeader(const std::uint8_t* Head, std::size_t HeadSize, std::uint64_t FileSize,
                    TDdsLayout& Layout, std::string& Error);
