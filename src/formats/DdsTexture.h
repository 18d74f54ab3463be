// SPDX-License-Identifier: GPL-3.0-or-later
// DDS files for the preview: the header as ReadDds reads it, the texel
// formats we decode, and where each face's mips lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Dds.h"

// How a surface's texels are stored; each has a decoder of its own.
enum class TexelCodec : std::uint8_t {
    None,
    Bc1, Bc2, Bc3, Bc4U, Bc4S, Bc5U, Bc5S, Bc6hU, Bc6hS, Bc7,
    R8G8B8A8, B8G8R8A8, B8G8R8X8, B5G6R5, B5G5R5A1, B4G4R4A4,
    R8, R8G8, A8, R16, R10G10B10A2, R16G16B16A16F, R32G32B32A32F,
    Masks, // a legacy bit-mask layout with no DXGI equivalent
};

// What a decoded pixel is: 4 bytes R, G, B, A, or 4 floats R, G, B, A (the
// HDR formats and the signed ones, whose values lie in -1..1).
enum class PixelType : std::uint8_t { Rgba8, Rgba32f };

constexpr std::size_t PixelBytes(PixelType t) { return t == PixelType::Rgba8 ? 4 : 16; }

// Channel layout of a legacy bit-mask format without a DXGI equivalent.
struct BitMasks {
    std::uint32_t bytes = 0; // per pixel, 1 to 4
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    bool luminance = false;  // r is a grey level for all three colours
};

struct DdsTexture {
    std::uint32_t width = 0, height = 0;
    std::uint32_t mips = 1;     // levels per face, at least 1
    std::uint32_t faces = 1;    // 6 for a cube map
    std::uint32_t dxgiFormat = 0; // DXGI_FORMAT value; 0 for Masks
    bool legacyHeader = false;  // no DX10 extension
    bool srgb = false;
    TexelCodec codec = TexelCodec::None;
    PixelType pixelType = PixelType::Rgba8;
    BitMasks masks;             // for TexelCodec::Masks
    std::string formatName;     // "BC7_UNORM_SRGB", "DXT1", ...
    std::size_t dataOffset = 0; // where the first face's first mip starts
    std::uint64_t dataSize = 0; // the bytes every face and mip take together

    bool cubeMap() const { return faces == 6; }
    // A mip's side: the larger of 1 and the previous one halved.
    std::uint32_t MipWidth(std::uint32_t mip) const { return Side(width, mip); }
    std::uint32_t MipHeight(std::uint32_t mip) const { return Side(height, mip); }
    // Bytes of one mip of one face.
    std::uint64_t MipBytes(std::uint32_t mip) const;
    // Where a face's mip lies in the file.
    std::uint64_t SurfaceOffset(std::uint32_t face, std::uint32_t mip) const;

    static std::uint32_t Side(std::uint32_t side, std::uint32_t mip) {
        return mip >= 32 ? 1 : (side >> mip) ? side >> mip : 1;
    }
};

// Reads the header of a DDS file of `size` bytes whose first bytes are
// `head` (at least the header; the whole file is not needed): ReadDds, and
// a decoder for the format, "Unsupported texture format" where we have
// none. Returns "" or a message for the user; every size is checked
// against `size`.
std::string ParseDds(std::span<const std::uint8_t> head, std::uint64_t size, DdsTexture& out);
inline std::string ParseDds(std::span<const std::uint8_t> file, DdsTexture& out) {
    return ParseDds(file, file.size(), out);
}

// The rows a block of the texture's format covers: 4 for the compressed
// formats, 1 for the others.
std::uint32_t BlockRows(const DdsTexture& t);

// "BC7_UNORM_SRGB · 2048 × 2048 · 12 mips · 5.3 MB" (cube maps say so).
std::string DescribeTexture(const DdsTexture& t);
