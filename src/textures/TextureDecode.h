// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a parsed DDS texture's pixels: one face's mip, whole or a
// rectangle of it, to 8-bit RGBA or 32-bit float RGBA (DdsTexture::pixelType).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "DdsTexture.h"

struct DecodedImage {
    std::uint32_t width = 0, height = 0;
    PixelType type = PixelType::Rgba8;
    std::vector<std::uint8_t> pixels; // rows of width pixels, no padding

    std::size_t RowBytes() const { return std::size_t{width} * PixelBytes(type); }
};

// Decodes the rectangle [x, x + w) × [y, y + h) of mip `mip` from that
// mip's bytes (`surface`, t.MipBytes(mip) of them) into `out`, whose rows lie
// `stride` bytes apart. "" or a message when the mip or the rectangle is out
// of range or the bytes are too few.
std::string DecodeSurfaceRect(const DdsTexture& t, std::uint32_t mip,
                              std::span<const std::uint8_t> surface, std::uint32_t x,
                              std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                              std::size_t stride);

// The bytes of a face's mip inside the whole file that t was read from.
std::string SurfaceBytes(const DdsTexture& t, std::span<const std::uint8_t> file, std::uint32_t face,
                         std::uint32_t mip, std::span<const std::uint8_t>& surface);

// Decodes a whole face's mip of the file t was read from.
std::string DecodeSurface(const DdsTexture& t, std::span<const std::uint8_t> file, std::uint32_t face,
                          std::uint32_t mip, DecodedImage& out);

// Parses and decodes in one step.
std::string DecodeDds(std::span<const std::uint8_t> file, std::uint32_t face, std::uint32_t mip,
                      DdsTexture& texture, DecodedImage& out);

// Float pixels as 8-bit: each channel clamped to 0..1 and rounded (NaN as 0).
void FloatToRgba8(const float* in, std::size_t pixels, std::uint8_t* out);
