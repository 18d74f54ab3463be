// SPDX-License-Identifier: GPL-3.0-or-later
// Reads back the PNG files the program writes (8-bit RGBA, not interlaced),
// checking every chunk's CRC, for tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

namespace testpng {

// The pixels count only when error is empty: a failure part of the way through can leave the size
// set and the rows half filled.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string error; // empty when the file read cleanly
};

inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline Image Read(const std::vector<std::uint8_t>& f) {
    Image img;
    static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || !std::equal(kSig, kSig + 8, f.begin())) return img.error = "no signature", img;
    std::vector<std::uint8_t> idat;
    bool ended = false;
    for (std::size_t at = 8; at < f.size();) {
        if (f.size() - at < 12) return img.error = "chunk cut short", img;
        const std::uint32_t len = Be32(&f[at]);
        // Subtracting from what is left, after the check for 12 bytes of length, type and CRC,
        // cannot wrap, whereas adding a huge length to the position might.
        if (f.size() - at - 12 < len) return img.error = "chunk cut short", img;
        const std::string type(f.begin() + at + 4, f.begin() + at + 8);
        // The CRC covers the type and the data but not the length field.
        if (crc32(0, &f[at + 4], len + 4) != Be32(&f[at + 8 + len])) return img.error = "bad CRC in " + type, img;
        const std::uint8_t* data = &f[at + 8];
        if (type == "IHDR") {
            img.width = Be32(data);
            img.height = Be32(data + 4);
            if (len != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return img.error = "not 8-bit RGBA", img;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they are joined before anything is
            // unpacked.
            idat.insert(idat.end(), data, data + len);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + len;
    }
    if (!ended) return img.error = "no IEND", img;
    const std::size_t row = std::size_t{img.width} * 4;
    // Each row has a filter byte in front. The one spare byte exposes a stream that is too long: a
    // 1 × 1 image should unpack to 5 bytes, and a sixth would fit and fail the size check.
    std::vector<std::uint8_t> raw((row + 1) * img.height + 1);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size() - 1)
        return img.error = "bad image data", img;
    img.rgba.assign(row * img.height, 0);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const std::uint8_t* in = &raw[y * (row + 1)];
        std::uint8_t* out = &img.rgba[y * row];
        const std::uint8_t* up = y ? out - row : nullptr;
        for (std::size_t i = 0; i < row; ++i) {
            // Left, above and above-left, taken from rows already restored; neighbours outside the
            // image count as 0.
            const int a = i >= 4 ? out[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (in[0]) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to left, then above. With a = 10, b = 20, c = 15, p is 15 and c wins at
                // distance 0.
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return img.error = "bad filter", img;
            }
            out[i] = static_cast<std::uint8_t>(in[1 + i] + pred);
        }
    }
    return img;
}

} // namespace testpng
