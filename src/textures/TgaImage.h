// SPDX-License-Identifier: GPL-3.0-or-later
// TGA images decoded without Qt, with or without the footer that TGA 2.0
// adds at the end (many tools leave it out, and Qt's reader wants it):
// uncompressed and run-length encoded true-colour (15/16, 24 and 32 bits),
// greyscale (8 bits, 16 with alpha) and colour-mapped images (8-bit
// indices into a map of 15/16, 24 or 32-bit colours), in either origin.
//
// Layout: an 18-byte header (u8 ID length, u8 colour map type, u8 image
// type, u16 first map index, u16 map length, u8 map entry bits, u16 x and y
// origin, u16 width, u16 height, u8 pixel bits, u8 descriptor: bits 0-3
// alpha bits, bit 4 right to left, bit 5 top to bottom), the image ID, the
// colour map, then the pixels as little-endian B, G, R, A. A run-length
// packet is a byte whose top bit tells a run (one pixel repeated) from raw
// pixels, and whose low seven bits are the count less one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "TextureDecode.h"

// The largest picture decoded, in RGBA bytes.
constexpr std::uint64_t kMaxTgaPixelBytes = std::uint64_t{256} << 20;

struct TTgaFacts {
    std::uint32_t Width = 0, Height = 0;
    std::string Kind; // "true-colour 32-bit, RLE", "greyscale 8-bit", "colour-mapped 8-bit"...
};

// Decodes a whole TGA file into RGBA8 pixels, top row first. Every size is
// checked against the bytes before anything is allocated, and the picture
// may take MaxBytes at most. "" or a message: what is damaged, or which kind
// of TGA is not supported. Facts, if given, says what the image is (set as
// far as the header could be read).
std::string DecodeTga(std::span<const std::uint8_t> Bytes, DecodedImage& Out,
                      TTgaFacts* Facts = nullptr, std::uint64_t MaxBytes = kMaxTgaPixelBytes);
