// SPDX-License-Identifier: GPL-3.0-or-later
// A texture's mip written as an 8-bit RGBA PNG a band of rows at a time,
// read through TextureParts: a face, or a cube map's six faces as the cross
// the preview shows. What `pelkran-cli texture` and `extract --to-png`
// write.
#pragma once

#include <cstdint>
#include <string>

#include "PngWriter.h"
#include "TextureParts.h"

// Face value for the six faces of a cube map laid out as the cross.
constexpr std::uint32_t kCrossFaces = 0xFFFFFFFFu;

// Writes mip Mip of Face (or kCrossFaces) of Texture, read through Parts,
// into Sink; float formats clamped to 0..1. Rows are read in bands of a few
// MB per face and decoded a strip at a time, so that memory stays bounded
// whatever the texture's size. "" or why not; SinkRefused is set when the
// sink refused bytes.
std::string WriteTexturePng(const TTextureParts& Parts, const DdsTexture& Texture,
                            std::uint32_t Face, std::uint32_t Mip, const PngWriter::Sink& Sink,
                            bool& SinkRefused);
