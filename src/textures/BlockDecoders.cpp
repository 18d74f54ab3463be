// SPDX-License-Identifier: GPL-3.0-or-later
// BC1 to BC5. Endpoints and the colours between them are computed in exact
// arithmetic and rounded once to 8 bits, as a decoder working in floating
// point and rounding at the end shows them.
#include "BlockDecoders.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian hosts only, as the rest of the program
}

std::uint64_t Load48(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 6);
    return v;
}

// n / den, rounded to the nearest 0..255 step (den never makes a tie).
constexpr std::uint32_t Round255(std::uint32_t n, std::uint32_t den) {
    return (2 * n * 255 + den) / (2 * den);
}

constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// Halfway between two channel values of `max` steps as 0..255. Where the
// exact value is a tie (x.5) it falls as in single-precision arithmetic on
// the values scaled by 1/max, which is how texture tools show it.
std::uint32_t Midpoint(std::uint32_t a, std::uint32_t b, std::uint32_t max) {
    const float step = 1.0f / static_cast<float>(max);
    const float fa = static_cast<float>(a) * step, fb = static_cast<float>(b) * step;
    return static_cast<std::uint32_t>((fa + (fb - fa) * 0.5f) * 255.0f + 0.5f);
}

// 5- and 6-bit channel values as 0..255, and the colour one third of the
// way from a to b, indexed [a][b].
struct ColourTables {
    std::uint8_t expand5[32], expand6[64];
    std::uint8_t third5[32][32], third6[64][64];
    ColourTables() {
        for (std::uint32_t a = 0; a < 64; ++a) {
            if (a < 32) expand5[a] = static_cast<std::uint8_t>(Round255(a, 31));
            expand6[a] = static_cast<std::uint8_t>(Round255(a, 63));
            for (std::uint32_t b = 0; b < 64; ++b) {
                if (a < 32 && b < 32) third5[a][b] = static_cast<std::uint8_t>(Round255(2 * a + b, 93));
                third6[a][b] = static_cast<std::uint8_t>(Round255(2 * a + b, 189));
            }
        }
    }
};
const ColourTables kColour;

// The four colours of a BC1-style colour block; alpha in the top byte is 255
// except for the transparent fourth colour of BC1's three-colour mode.
void ColourPalette(const std::uint8_t* block, bool threeColourAllowed, std::uint32_t palette[4]) {
    const std::uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    const std::uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
    const std::uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
    const ColourTables& k = kColour;
    palette[0] = Rgba(k.expand5[r0], k.expand6[g0], k.expand5[b0], 255);
    palette[1] = Rgba(k.expand5[r1], k.expand6[g1], k.expand5[b1], 255);
    if (c0 > c1 || !threeColourAllowed) {
        palette[2] = Rgba(k.third5[r0][r1], k.third6[g0][g1], k.third5[b0][b1], 255);
        palette[3] = Rgba(k.third5[r1][r0], k.third6[g1][g0], k.third5[b1][b0], 255);
    } else {
        palette[2] = Rgba(Midpoint(r0, r1, 31), Midpoint(g0, g1, 63), Midpoint(b0, b1, 31), 255);
        palette[3] = 0;
    }
}

void WriteColours(const std::uint32_t palette[4], std::uint32_t indices, std::uint8_t* out,
                  std::size_t stride) {
    for (int y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
        for (int x = 0; x < 4; ++x, indices >>= 2)
            row[x] = palette[indices & 3];
        std::memcpy(out, row, 16);
    }
}

// The eight values of a BC3 alpha or BC4 channel block, 0..255.
void ChannelPalette(const std::uint8_t* block, std::uint8_t v[8]) {
    const std::uint32_t a = block[0], b = block[1];
    v[0] = static_cast<std::uint8_t>(a);
    v[1] = static_cast<std::uint8_t>(b);
    if (a > b) {
        for (std::uint32_t i = 2; i < 8; ++i)
            v[i] = static_cast<std::uint8_t>((2 * ((8 - i) * a + (i - 1) * b) + 7) / 14);
    } else {
        for (std::uint32_t i = 2; i < 6; ++i)
            v[i] = static_cast<std::uint8_t>((2 * ((6 - i) * a + (i - 1) * b) + 5) / 10);
        v[6] = 0;
        v[7] = 255;
    }
}

// The same for a signed channel block, in -1..1 (-128 counts as -127).
void SignedPalette(const std::uint8_t* block, float v[8]) {
    const int ia = std::max<int>(static_cast<std::int8_t>(block[0]), -127);
    const int ib = std::max<int>(static_cast<std::int8_t>(block[1]), -127);
    const float a = static_cast<float>(ia) / 127.0f, b = static_cast<float>(ib) / 127.0f;
    v[0] = a;
    v[1] = b;
    if (ia > ib) {
        for (int i = 2; i < 8; ++i)
            v[i] = (static_cast<float>(8 - i) * a + static_cast<float>(i - 1) * b) / 7.0f;
    } else {
        for (int i = 2; i < 6; ++i)
            v[i] = (static_cast<float>(6 - i) * a + static_cast<float>(i - 1) * b) / 5.0f;
        v[6] = -1.0f;
        v[7] = 1.0f;
    }
}

// Writes one channel's 16 values into byte `channel` of each RGBA8 pixel.
void WriteChannel(const std::uint8_t* block, std::uint8_t* out, std::size_t stride, int channel) {
    std::uint8_t v[8];
    ChannelPalette(block, v);
    std::uint64_t bits = Load48(block + 2);
    for (int y = 0; y < 4; ++y, out += stride)
        for (int x = 0; x < 4; ++x, bits >>= 3)
            out[4 * x + channel] = v[bits & 7];
}

void WriteSignedChannel(const std::uint8_t* block, std::uint8_t* out, std::size_t stride,
                        int channel) {
    float v[8];
    SignedPalette(block, v);
    std::uint64_t bits = Load48(block + 2);
    for (int y = 0; y < 4; ++y, out += stride)
        for (int x = 0; x < 4; ++x, bits >>= 3)
            std::memcpy(out + 16 * x + 4 * channel, &v[bits & 7], 4);
}

void FillConstant(std::uint8_t* out, std::size_t stride, const void* pixel, std::size_t size) {
    for (int y = 0; y < 4; ++y, out += stride)
        for (int x = 0; x < 4; ++x)
            std::memcpy(out + size * x, pixel, size);
}

} // namespace

void DecodeBc1Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    std::uint32_t palette[4];
    ColourPalette(block, true, palette);
    WriteColours(palette, Load32(block + 4), out, stride);
}

void DecodeBc2Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    std::uint32_t palette[4];
    ColourPalette(block + 8, false, palette);
    std::uint32_t indices = Load32(block + 12);
    std::uint64_t alpha;
    std::memcpy(&alpha, block, 8);
    for (int y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
        for (int x = 0; x < 4; ++x, indices >>= 2, alpha >>= 4)
            row[x] = (palette[indices & 3] & 0x00FFFFFF) | std::uint32_t((alpha & 15) * 17) << 24;
        std::memcpy(out, row, 16);
    }
}

void DecodeBc3Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    std::uint32_t palette[4];
    ColourPalette(block + 8, false, palette);
    std::uint8_t a[8];
    ChannelPalette(block, a);
    std::uint32_t indices = Load32(block + 12);
    std::uint64_t alpha = Load48(block + 2);
    for (int y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
        for (int x = 0; x < 4; ++x, indices >>= 2, alpha >>= 3)
            row[x] = (palette[indices & 3] & 0x00FFFFFF) | std::uint32_t(a[alpha & 7]) << 24;
        std::memcpy(out, row, 16);
    }
}

void DecodeBc4UBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    std::uint8_t v[8];
    ChannelPalette(block, v);
    std::uint32_t grey[8];
    for (int i = 0; i < 8; ++i)
        grey[i] = Rgba(v[i], v[i], v[i], 255);
    std::uint64_t bits = Load48(block + 2);
    for (int y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
        for (int x = 0; x < 4; ++x, bits >>= 3)
            row[x] = grey[bits & 7];
        std::memcpy(out, row, 16);
    }
}

void DecodeBc5UBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    const std::uint32_t base = Rgba(0, 0, 0, 255);
    FillConstant(out, stride, &base, 4);
    WriteChannel(block, out, stride, 0);
    WriteChannel(block + 8, out, stride, 1);
}

void DecodeBc4SBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    float v[8];
    SignedPalette(block, v);
    std::uint64_t bits = Load48(block + 2);
    for (int y = 0; y < 4; ++y, out += stride)
        for (int x = 0; x < 4; ++x, bits >>= 3) {
            const float r = v[bits & 7];
            const float px[4] = {r, r, r, 1.0f};
            std::memcpy(out + 16 * x, px, 16);
        }
}

void DecodeBc5SBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    const float base[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    FillConstant(out, stride, base, 16);
    WriteSignedChannel(block, out, stride, 0);
    WriteSignedChannel(block + 8, out, stride, 1);
}

void DecodeBc1Run(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc1Block, 8, 4>(b, n, out, stride);
}
void DecodeBc2Run(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc2Block, 16, 4>(b, n, out, stride);
}
void DecodeBc3Run(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc3Block, 16, 4>(b, n, out, stride);
}
void DecodeBc4URun(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc4UBlock, 8, 4>(b, n, out, stride);
}
void DecodeBc5URun(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc5UBlock, 16, 4>(b, n, out, stride);
}
void DecodeBc4SRun(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc4SBlock, 8, 16>(b, n, out, stride);
}
void DecodeBc5SRun(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc5SBlock, 16, 16>(b, n, out, stride);
}

float HalfToFloat(std::uint16_t h) {
    // The exponent and mantissa moved into place and rebiased; infinities
    // and NaNs get the top exponent; subnormal halves come out 2^-14 too
    // large, which one exact subtraction takes away. The sign goes on last.
    std::uint32_t bits = std::uint32_t(h & 0x7FFF) << 13;
    const std::uint32_t exponent = bits & 0x0F800000;
    bits += (127 - 15) << 23;
    if (exponent == 0x0F800000) bits += (128 - 16) << 23;
    if (exponent == 0) {
        bits += 1 << 23;
        float f;
        std::memcpy(&f, &bits, 4);
        f -= 6.103515625e-05f; // 2^-14
        std::memcpy(&bits, &f, 4);
    }
    bits |= std::uint32_t(h & 0x8000) << 16;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
