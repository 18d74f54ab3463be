// DDS file headers for textures whose pixel data is stored without one.
#pragma once

#include <cstddef>
#include <cstdint>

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
