// SPDX-License-Identifier: GPL-3.0-or-later
// Decoders of one 4×4 block of each block-compressed format. Each writes the
// block's 16 pixels as four rows of four, `stride` bytes apart: 8-bit RGBA,
// or 32-bit float RGBA for the signed formats and BC6H. Channels follow the
// usual viewing conventions: one-channel formats repeat red into green and
// blue with alpha 1, two-channel formats give (R, G, 0, 1).
#pragma once

#include <cstddef>
#include <cstdint>

void DecodeBc1Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc2Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc3Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc4UBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc5UBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc4SBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc5SBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);
void DecodeBc6hBlock(const std::uint8_t* block, bool isSigned, std::uint8_t* out, std::size_t stride);
void DecodeBc7Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride);

// Runs of `count` blocks that follow each other in a row, decoded side by
// side; each is defined beside its block decoder so that the block decoder
// is inlined into the loop.
using BlockRun = void (*)(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out,
                          std::size_t stride);
void DecodeBc1Run(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc2Run(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc3Run(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc4URun(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc5URun(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc4SRun(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc5SRun(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc6hURun(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc6hSRun(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);
void DecodeBc7Run(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::size_t);

template <void (*Decode)(const std::uint8_t*, std::uint8_t*, std::size_t), std::size_t BlockBytes,
          std::size_t PixelBytes>
inline void DecodeRun(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out, std::size_t stride) {
    for (std::uint32_t i = 0; i < count; ++i)
        Decode(blocks + i * BlockBytes, out + i * 4 * PixelBytes, stride);
}

// A 16-bit half float as a float, exactly.
float HalfToFloat(std::uint16_t h);
