// SPDX-License-Identifier: GPL-3.0-or-later
// Textures read in parts: its header first, then only the mip (or the rows
// of a mip) wanted, so that a large texture never has to be held, or
// inflated, whole. A BA2 texture's mips lie in chunks of their own; a BSA
// entry is decoded no further than the end of what is wanted; a loose file
// is read where it lies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DdsTexture.h"

class TBSAFile;

// Read gives Size bytes from From (fewer at the end) and the whole entry's
// size in Total: "" or why it could not. It may be called on any thread,
// from several at once.
struct TTextureParts {
    std::function<std::string(std::uint64_t From, std::uint64_t Size,
                              std::vector<std::uint8_t>& Bytes, std::uint64_t& Total)>
        Read;
};
using TTexturePartsRef = std::shared_ptr<const TTextureParts>;

// The parts of an archive entry; null when its size cannot be known. The
// entry's archive must outlive every read. Messages of damaged data start
// with the entry's path when Named.
TTexturePartsRef EntryTextureParts(const TBSAFile& File, bool Named = true);

// Reads and parses the header of the texture. "" or why not; ReadFailed
// (when given) tells a failed read from a header that does not hold.
std::string ReadTextureHeader(const TTextureParts& Parts, DdsTexture& Texture,
                              bool* ReadFailed = nullptr);

// The texture that rows [0, Rows) of a face's mip make on their own: that
// mip as its only one, its data from offset 0.
DdsTexture RowsTexture(const DdsTexture& Texture, std::uint32_t Mip, std::uint32_t Rows);

// Reads the bytes of rows [Top, Top + Rows) of one face's mip (Top and Rows
// multiples of the format's block height, or reaching the mip's bottom):
// Bytes holds them, and Band becomes the texture those rows make, with
// that mip as its only one, for DecodeSurfaceRect. "" or why not, with
// ReadFailed as for ReadTextureHeader.
std::string ReadMipRows(const TTextureParts& Parts, const DdsTexture& Texture,
                        std::uint32_t Face, std::uint32_t Mip, std::uint32_t Top,
                        std::uint32_t Rows, std::vector<std::uint8_t>& Bytes, DdsTexture& Band,
                        bool* ReadFailed = nullptr);
