// SPDX-License-Identifier: GPL-3.0-or-later
// DDS files made in code for tests: a header as the formats layer writes it,
// fields overwritten to make it lie, and pixel data appended.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Dds.h"

namespace testdds {

// Header field offsets in the file.
constexpr std::size_t kFlags = 8, kHeight = 12, kWidth = 16, kPitch = 20, kDepth = 24, kMips = 28,
                      kPfFlags = 80, kFourCC = 84, kBits = 88, kRMask = 92, kGMask = 96, kBMask = 100,
                      kAMask = 104, kCaps2 = 112, kDxgi = 128, kDimension = 132, kMisc = 136,
                      kArraySize = 140;

inline void Set32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A header for the texture (legacy where the format has a legacy form),
// followed by `data` bytes of a repeating pattern.
inline std::vector<std::uint8_t> Make(const TextureInfo& t, std::size_t data) {
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    file.resize(BuildDdsHeader(t, file.data()));
    for (std::size_t i = 0; i < data; ++i)
        file.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return file;
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline const std::string kReferenceFolder = PELKRAN_TEXTURES;

} // namespace testdds
