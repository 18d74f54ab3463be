// SPDX-License-Identifier: GPL-3.0-or-later
// What a texture view needs beside the decoded pixels: which mip to decode
// for a pane, the six faces of a cube map laid out as a cross, and the blue
// channel of a two-channel normal map.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "DdsTexture.h"
#include "TextureDecode.h"

// The smallest mip that still fills the texture's size fitted into a pane
// of paneWidth × paneHeight (never enlarged past 1:1), so that the view only
// ever scales down. 0 for an empty pane.
std::uint32_t MipForPane(const DdsTexture& t, std::uint32_t paneWidth, std::uint32_t paneHeight);

// The smallest mip at least as large as the texture's picture at Zoom
// (screen pixels per pixel of its largest mip): the one a view draws from,
// so that it never shows a mip magnified below 1:1.
std::uint32_t MipForZoom(const DdsTexture& t, double zoom);

// Cell (column, row) of a face in the 4 × 3 cross: +Y above, then -X, +Z,
// +X, -Z across the middle, -Y below (faces in DDS order +X, -X, +Y, -Y,
// +Z, -Z).
struct CrossCell {
    std::uint32_t column, row;
};
CrossCell CubeCrossCell(std::uint32_t face);

// The six faces (each w × h, of one pixel type) as one 4w × 3h image; the
// cells without a face are transparent black.
std::string CubeCross(std::span<const DecodedImage, 6> faces, DecodedImage& out);

// Decodes a cube map's mip as the cross.
std::string DecodeCubeCross(const DdsTexture& t, std::span<const std::uint8_t> file, std::uint32_t mip,
                            DecodedImage& out);

// A two-channel normal map's blue rebuilt from red and green: with x and y
// the red and green mapped to -1..1 (8-bit: v / 255 * 2 - 1; float: as
// they are), blue = sqrt(1 - x² - y²) (0 where that is negative), stored as
// (z + 1) / 2 in 8 bits or as z in floats.
void ReconstructNormalZ(DecodedImage& image);

// True for the formats whose blue is missing from a normal map: BC5 and R8G8.
bool IsTwoChannel(const DdsTexture& t);
