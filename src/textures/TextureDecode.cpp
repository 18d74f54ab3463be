// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextureDecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "BlockDecoders.h"

namespace {

using BlockDecoder = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

// Turns the stored bytes of one face's mip, or a rectangle of it, into rows of RGBA pixels, 8-bit
// or float. DecodeDds parses the header and hands on to DecodeSurface, which finds the mip's bytes
// with SurfaceBytes, sizes the image and calls DecodeSurfaceRect for the whole area. There the
// codec picks the path: one known to BlockCodecOf is decoded in 4 × 4 blocks, the rest go row by
// row through DecodeRow. No state is kept between calls, and a failure comes back as a message.
void DecodeBc6hU(const std::uint8_t* b, std::uint8_t* out, std::size_t stride) {
    DecodeBc6hBlock(b, false, out, stride);
}
// DecodeBc6hBlock takes a signedness flag that a BlockDecoder has no argument for, so the flag is
// fixed here and both forms fit the table in BlockCodecOf.
void DecodeBc6hS(const std::uint8_t* b, std::uint8_t* out, std::size_t stride) {
    DecodeBc6hBlock(b, true, out, stride);
}

// A null decode marks a codec that is not stored in blocks; DecodeSurfaceRect tests it before
// using run or bytes. bytes is the stored size of one block, and so the step from one block to the
// next in the source.
struct BlockCodec {
    BlockDecoder decode = nullptr; // one block
    BlockRun run = nullptr;        // blocks side by side
    std::uint32_t bytes = 0;
};

BlockCodec BlockCodecOf(TexelCodec c) {
    switch (c) {
    case TexelCodec::Bc1: return {DecodeBc1Block, DecodeBc1Run, 8};
    case TexelCodec::Bc2: return {DecodeBc2Block, DecodeBc2Run, 16};
    case TexelCodec::Bc3: return {DecodeBc3Block, DecodeBc3Run, 16};
    case TexelCodec::Bc4U: return {DecodeBc4UBlock, DecodeBc4URun, 8};
    case TexelCodec::Bc4S: return {DecodeBc4SBlock, DecodeBc4SRun, 8};
    case TexelCodec::Bc5U: return {DecodeBc5UBlock, DecodeBc5URun, 16};
    case TexelCodec::Bc5S: return {DecodeBc5SBlock, DecodeBc5SRun, 16};
    case TexelCodec::Bc6hU: return {DecodeBc6hU, DecodeBc6hURun, 16};
    case TexelCodec::Bc6hS: return {DecodeBc6hS, DecodeBc6hSRun, 16};
    case TexelCodec::Bc7: return {DecodeBc7Block, DecodeBc7Run, 16};
    default: return {};
    }
}

// v of `bits` bits as 0..255, rounded.
constexpr std::uint8_t Scale(std::uint32_t v, std::uint32_t bits) {
    // With 0 bits max would be 0 and the division below would divide by zero. A channel with an
    // empty mask arrives this way and reads as 0.
    if (bits == 0) return 0;
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    // Adding max before dividing by 2 * max rounds to the nearest value in integers. For 16 in 5
    // bits: (2 * 16 * 255 + 31) / 62 = 132, where plain division gives 131.
    return static_cast<std::uint8_t>((2 * std::uint64_t{v} * 255 + max) / (2 * max));
}

struct Channel {
    std::uint32_t shift = 0, bits = 0;
};

Channel ChannelOf(std::uint32_t mask) {
    // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined, so an empty mask
    // becomes shift 0 with 0 bits.
    if (!mask) return {};
    // The lowest set bit gives the shift and the number of set bits the width, which relies on the
    // mask being one unbroken run: 0x07E0 gives shift 5 and 6 bits.
    return {static_cast<std::uint32_t>(std::countr_zero(mask)),
            static_cast<std::uint32_t>(std::popcount(mask))};
}

std::uint8_t Extract(std::uint32_t pixel, std::uint32_t mask, Channel c) {
    return Scale((pixel & mask) >> c.shift, c.bits);
}

std::uint32_t LoadLE(const std::uint8_t* p, std::uint32_t bytes) {
    // Starts at 0 so that the bytes not copied stay 0 for pixels shorter than 4 bytes; bytes must
    // not exceed the 4 that v holds.
    std::uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void Put(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// A legacy layout read through its bit masks.
void DecodeMaskedRow(const BitMasks& m, const std::uint8_t* in, std::uint32_t count,
                     std::uint8_t* out) {
    const Channel r = ChannelOf(m.r), g = ChannelOf(m.g), b = ChannelOf(m.b), a = ChannelOf(m.a);
    for (std::uint32_t i = 0; i < count; ++i, in += m.bytes, out += 4) {
        const std::uint32_t v = LoadLE(in, m.bytes);
        const std::uint8_t red = Extract(v, m.r, r);
        // Luminance is read through the red mask and spread over the three colours. Alpha is
        // decided by its mask first, because Extract would give 0, fully transparent, for a layout
        // without alpha.
        if (m.luminance)
            Put(out, red, red, red, m.a ? Extract(v, m.a, a) : 255);
        else
            Put(out, red, Extract(v, m.g, g), Extract(v, m.b, b), m.a ? Extract(v, m.a, a) : 255);
    }
}

// Decodes `count` pixels of one row of an uncompressed codec.
void DecodeRow(const DdsTexture& t, const std::uint8_t* in, std::uint32_t count, std::uint8_t* out) {
    // out needs 4 bytes a pixel for the 8-bit results and 16 for the two float codecs. A codec
    // without a case writes nothing.
    switch (t.codec) {
    case TexelCodec::R8G8B8A8:
        std::memcpy(out, in, std::size_t{count} * 4);
        break;
    case TexelCodec::B8G8R8A8:
        for (std::uint32_t i = 0; i < count; ++i, in += 4, out += 4)
            Put(out, in[2], in[1], in[0], in[3]);
        break;
    case TexelCodec::B8G8R8X8:
        for (std::uint32_t i = 0; i < count; ++i, in += 4, out += 4)
            Put(out, in[2], in[1], in[0], 255);
        break;
    case TexelCodec::B5G6R5:
        for (std::uint32_t i = 0; i < count; ++i, in += 2, out += 4) {
            // Put together low byte first. Red has the top 5 bits, so 0xF800 comes out as 255, 0,
            // 0.
            const std::uint32_t v = in[0] | in[1] << 8;
            Put(out, Scale(v >> 11, 5), Scale((v >> 5) & 63, 6), Scale(v & 31, 5), 255);
        }
        break;
    case TexelCodec::B5G5R5A1:
        for (std::uint32_t i = 0; i < count; ++i, in += 2, out += 4) {
            const std::uint32_t v = in[0] | in[1] << 8;
            Put(out, Scale((v >> 10) & 31, 5), Scale((v >> 5) & 31, 5), Scale(v & 31, 5),
                (v & 0x8000) ? 255 : 0);
        }
        break;
    case TexelCodec::B4G4R4A4:
        for (std::uint32_t i = 0; i < count; ++i, in += 2, out += 4) {
            const std::uint32_t v = in[0] | in[1] << 8;
            // Times 17 repeats the 4 bits in both halves of the byte, which scales exactly: 8
            // becomes 136 (0x88) and 15 becomes 255.
            Put(out, static_cast<std::uint8_t>(((v >> 8) & 15) * 17),
                static_cast<std::uint8_t>(((v >> 4) & 15) * 17),
                static_cast<std::uint8_t>((v & 15) * 17),
                static_cast<std::uint8_t>((v >> 12) * 17));
        }
        break;
    case TexelCodec::R8:
        for (std::uint32_t i = 0; i < count; ++i, ++in, out += 4)
            Put(out, in[0], in[0], in[0], 255);
        break;
    case TexelCodec::R8G8:
        for (std::uint32_t i = 0; i < count; ++i, in += 2, out += 4)
            Put(out, in[0], in[1], 0, 255);
        break;
    case TexelCodec::A8:
        for (std::uint32_t i = 0; i < count; ++i, ++in, out += 4)
            Put(out, 0, 0, 0, in[0]);
        break;
    case TexelCodec::R16:
        for (std::uint32_t i = 0; i < count; ++i, in += 2, out += 4) {
            const std::uint8_t v = Scale(in[0] | in[1] << 8, 16);
            Put(out, v, v, v, 255);
        }
        break;
    case TexelCodec::R10G10B10A2:
        for (std::uint32_t i = 0; i < count; ++i, in += 4, out += 4) {
            const std::uint32_t v = LoadLE(in, 4);
            Put(out, Scale(v & 1023, 10), Scale((v >> 10) & 1023, 10), Scale((v >> 20) & 1023, 10),
                Scale(v >> 30, 2));
        }
        break;
    case TexelCodec::R16G16B16A16F:
        // Counts channels, not pixels: each 2-byte half becomes a 4-byte float.
        for (std::uint32_t i = 0; i < count * 4; ++i, in += 2, out += 4) {
            const float f = HalfToFloat(static_cast<std::uint16_t>(in[0] | in[1] << 8));
            std::memcpy(out, &f, 4);
        }
        break;
    case TexelCodec::R32G32B32A32F:
        std::memcpy(out, in, std::size_t{count} * 16);
        break;
    case TexelCodec::Masks:
        DecodeMaskedRow(t.masks, in, count, out);
        break;
    default:
        break;
    }
}

} // namespace

std::string DecodeSurfaceRect(const DdsTexture& t, std::uint32_t mip,
                              std::span<const std::uint8_t> surface, std::uint32_t x,
                              std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t* out,
                              std::size_t stride) {
    if (mip >= t.mips)
        return "The texture has no mip " + std::to_string(mip) + " (it has " + std::to_string(t.mips) +
               ")";
    const std::uint32_t width = t.MipWidth(mip), height = t.MipHeight(mip);
    // Subtracting from the mip's size keeps the test right for huge values, where x + w could wrap
    // round and look small. Once it has passed, the sums below cannot wrap.
    if (x > width || w > width - x || y > height || h > height - y)
        return "The area to decode lies outside the texture";
    if (surface.size() < t.MipBytes(mip)) return "The texture's data is truncated";
    // From here on w and h are at least 1, which keeps y + h - 1 from wrapping at 0 and the
    // division by width * height from dividing by zero.
    if (w == 0 || h == 0) return {};
    const std::size_t pixel = PixelBytes(t.pixelType);

    if (const BlockCodec codec = BlockCodecOf(t.codec); codec.decode) {
        // A block cut by the right edge is still stored whole: a width of 5 takes 2 blocks.
        const std::size_t blocksAcross = (width + 3) / 4;
        // Room for 16 pixels of 16 bytes, the float size; decodePart packs its rows 4 * pixel
        // bytes apart.
        alignas(16) std::uint8_t scratch[4 * 4 * 16];
        // A block that lies partly outside the rectangle, through scratch.
        auto decodePart = [&](const std::uint8_t* rowBlocks, std::uint32_t bx, std::uint32_t top,
                              std::uint32_t bottom) {
            const std::uint32_t by = top / 4;
            const std::uint32_t left = std::max(bx * 4, x), right = std::min(bx * 4 + 4, x + w);
            codec.decode(rowBlocks + bx * codec.bytes, scratch, 4 * pixel);
            for (std::uint32_t row = top; row < bottom; ++row)
                std::memcpy(out + (row - y) * stride + (left - x) * pixel,
                            scratch + (row - by * 4) * 4 * pixel + (left - bx * 4) * pixel,
                            (right - left) * pixel);
        };
        for (std::uint32_t by = y / 4; by <= (y + h - 1) / 4; ++by) {
            const std::uint32_t top = std::max(by * 4, y), bottom = std::min(by * 4 + 4, y + h);
            const std::uint8_t* rowBlocks = surface.data() + by * blocksAcross * codec.bytes;
            std::uint32_t bx = x / 4;
            const std::uint32_t lastBx = (x + w - 1) / 4;
            // The blocks of a whole row of blocks that lie wholly inside, in one run.
            const std::uint32_t first = (x + 3) / 4, end = (x + w) / 4;
            // first rounds the left edge up to a block and end rounds the right edge down. For x =
            // 2 and w = 9, first is 1, end 2 and lastBx 2: block 0 gives columns 2 and 3, the run
            // 4 to 7, block 2 gives 8 to 10. The run writes four full rows straight into out, so a
            // row of blocks cut at the top or bottom must go through scratch instead.
            if (top == by * 4 && bottom == by * 4 + 4 && first < end) {
                if (bx < first) decodePart(rowBlocks, bx, top, bottom);
                codec.run(rowBlocks + first * codec.bytes, end - first,
                          out + (top - y) * stride + (first * 4 - x) * pixel, stride);
                if (end <= lastBx) decodePart(rowBlocks, end, top, bottom);
                continue;
            }
            for (; bx <= lastBx; ++bx)
                decodePart(rowBlocks, bx, top, bottom);
        }
        return {};
    }

    // The stored size of a pixel follows from the mip's size; 0 leaves nothing to decode from and
    // is reported as an unsupported format.
    const std::uint64_t texel = t.MipBytes(mip) / (std::uint64_t{width} * height);
    if (texel == 0) return "Unsupported texture format: " + t.formatName;
    for (std::uint32_t row = 0; row < h; ++row)
        DecodeRow(t, surface.data() + ((std::uint64_t{y} + row) * width + x) * texel, w,
                  out + row * stride);
    return {};
}

std::string SurfaceBytes(const DdsTexture& t, std::span<const std::uint8_t> file, std::uint32_t face,
                         std::uint32_t mip, std::span<const std::uint8_t>& surface) {
    if (face >= t.faces)
        return "The texture has no face " + std::to_string(face) + " (it has " +
               std::to_string(t.faces) + ")";
    if (mip >= t.mips)
        return "The texture has no mip " + std::to_string(mip) + " (it has " + std::to_string(t.mips) +
               ")";
    const std::uint64_t at = t.SurfaceOffset(face, mip), size = t.MipBytes(mip);
    // at is checked first so that file.size() - at cannot wrap, and no sum at + size is formed
    // that could overflow. surface is set only when both tests hold.
    if (at > file.size() || size > file.size() - at) return "The texture's data is truncated";
    surface = file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
    return {};
}

std::string DecodeSurface(const DdsTexture& t, std::span<const std::uint8_t> file, std::uint32_t face,
                          std::uint32_t mip, DecodedImage& out) {
    // The result is built in a local image and moved into out at the end, so a failure leaves out
    // empty instead of half decoded.
    out = DecodedImage();
    std::span<const std::uint8_t> surface;
    // Finding the bytes comes before the allocation, so a header that promises more data than the
    // file holds is refused before a buffer is sized from it.
    if (std::string msg = SurfaceBytes(t, file, face, mip, surface); !msg.empty()) return msg;
    DecodedImage image;
    image.width = t.MipWidth(mip);
    image.height = t.MipHeight(mip);
    image.type = t.pixelType;
    try {
        image.pixels.resize(image.RowBytes() * image.height);
    } catch (const std::bad_alloc&) {
        return "Not enough memory to decode the texture";
    }
    if (std::string msg = DecodeSurfaceRect(t, mip, surface, 0, 0, image.width, image.height,
                                            image.pixels.data(), image.RowBytes());
        !msg.empty())
        return msg;
    out = std::move(image);
    return {};
}

std::string DecodeDds(std::span<const std::uint8_t> file, std::uint32_t face, std::uint32_t mip,
                      DdsTexture& texture, DecodedImage& out) {
    out = DecodedImage();
    // texture keeps the parsed header even when the decoding after it fails.
    if (std::string msg = ParseDds(file, texture); !msg.empty()) return msg;
    return DecodeSurface(texture, file, face, mip, out);
}

void FloatToRgba8(const float* in, std::size_t pixels, std::uint8_t* out) {
    for (std::size_t i = 0; i < pixels * 4; ++i) {
        const float v = in[i];
        // NaN fails both comparisons and ends up 0.
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        // Adding 0.5 makes the truncating cast round: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
        // 255.5, cut to 255, so the value stays within a byte.
        out[i] = static_cast<std::uint8_t>(c * 255.0f + 0.5f);
    }
}
