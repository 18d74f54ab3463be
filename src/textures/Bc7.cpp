// SPDX-License-Identifier: GPL-3.0-or-later
// BC7: eight modes of one to three subsets, endpoints of 4 to 8 bits with
// optional p-bits, 2- to 4-bit indices, a second index set and a channel
// rotation in modes 4 and 5. All integer, so the result is exact.
//
// Each mode has a decoder of its own, made from the mode's fixed layout, so
// that every field lies at a known place in the block and nothing is decided
// per texel: the colours an index can give are worked out once per subset (a
// palette), and each texel is one lookup.
#include <algorithm>
#include <cstring>

#include "BlockDecoders.h"
#include "BptcTables.h"

namespace {

using u128 = unsigned __int128;

struct Mode {
    unsigned subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits,
        endpointPBits, sharedPBits, indexBits, index2Bits;
};

constexpr Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Where a mode's fields lie in the block, in bits from its start.
struct Layout {
    unsigned partition, rotation, selection, colour, alpha, pBits, index, index2;
};

constexpr Layout LayoutOf(unsigned modeNumber) {
    const Mode& m = kModes[modeNumber];
    const unsigned ends = 2 * m.subsets;
    Layout l{};
    l.partition = modeNumber + 1;
    l.rotation = l.partition + m.partitionBits;
    l.selection = l.rotation + m.rotationBits;
    l.colour = l.selection + m.selectionBits;
    l.alpha = l.colour + 3 * ends * m.colourBits;
    l.pBits = l.alpha + ends * m.alphaBits;
    l.index = l.pBits + (m.endpointPBits ? ends : m.sharedPBits ? m.subsets : 0);
    l.index2 = l.index + 16 * m.indexBits - m.subsets;
    return l;
}
static_assert(LayoutOf(0).index2 == 128 && LayoutOf(1).index2 == 128 && LayoutOf(2).index2 == 128 &&
              LayoutOf(3).index2 == 128 && LayoutOf(6).index2 == 128 && LayoutOf(7).index2 == 128);
static_assert(LayoutOf(4).index2 + 16 * 3 - 1 == 128 && LayoutOf(5).index2 + 16 * 2 - 1 == 128);

// N bits of the block from bit At (N at most 64).
template <unsigned At, unsigned N> [[gnu::always_inline]] inline std::uint64_t Field(u128 block) {
    static_assert(N <= 64 && At + N <= 128);
    const auto v = static_cast<std::uint64_t>(block >> At);
    if constexpr (N == 64) return v;
    else return v & ((std::uint64_t{1} << N) - 1);
}

// A value of `bits` bits (p-bit included) widened to 8 by repeating its top bits.
template <unsigned Bits> [[gnu::always_inline]] inline std::uint64_t Expand(std::uint64_t v) {
    if constexpr (Bits == 8) return v;
    else return (v << (8 - Bits)) | (v >> (2 * Bits - 8));
}

// A zero bit put in at bit At of v, the bits from At up moving one higher:
// an index stored without its top bit (the anchors') made as wide as the
// others.
[[gnu::always_inline]] inline std::uint64_t Widen(std::uint64_t v, unsigned at) {
    const std::uint64_t low = (std::uint64_t{1} << at) - 1;
    return (v & low) | (v & ~low) << 1;
}

// All four lanes of two packed endpoints interpolated at weight w of 64,
// as RGBA bytes.
[[gnu::always_inline]] inline std::uint32_t Interpolate(std::uint64_t a, std::uint64_t b,
                                                        std::uint64_t w) {
    std::uint64_t v = (((64 - w) * a + w * b + 0x0020002000200020ull) >> 6) & 0x00FF00FF00FF00FFull;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
    return static_cast<std::uint32_t>(v | v >> 16);
}

// Alpha swapped with red, green or blue (rotation 1, 2, 3).
[[gnu::always_inline]] inline std::uint32_t Rotate(std::uint32_t px, unsigned rotation) {
    const unsigned shift = 8 * (rotation - 1);
    const std::uint32_t c = (px >> shift) & 0xFF, alpha = px >> 24;
    return (px & ~(0xFFu << shift) & 0x00FFFFFFu) | alpha << shift | c << 24;
}

template <unsigned Bits> constexpr const std::uint8_t* WeightsOf() {
    return Bits == 2 ? bptc::kWeights2 : Bits == 3 ? bptc::kWeights3 : bptc::kWeights4;
}

// The mode's endpoints read from the block, p-bits applied, each widened to
// 8 bits with its channels in 16-bit lanes (R low, A high) so that one
// multiply interpolates all four.
template <unsigned M> [[gnu::always_inline]] inline void Endpoints(u128 block, std::uint64_t (&packed)[6]) {
    constexpr Mode m = kModes[M];
    constexpr Layout l = LayoutOf(M);
    constexpr unsigned ends = 2 * m.subsets;
    constexpr unsigned cb = m.colourBits, ab = m.alphaBits;
    constexpr bool pBits = m.endpointPBits || m.sharedPBits;
    constexpr unsigned colourBits = cb + pBits, alphaBits = ab ? ab + pBits : 0;
    const std::uint64_t red = Field<l.colour, ends * cb>(block);
    const std::uint64_t green = Field<l.colour + ends * cb, ends * cb>(block);
    const std::uint64_t blue = Field<l.colour + 2 * ends * cb, ends * cb>(block);
    const std::uint64_t alpha = ab ? Field<l.alpha, (ab ? ends * ab : 1)>(block) : 0;
    const std::uint64_t p = Field<l.pBits, (pBits ? ends : 1)>(block);
#pragma GCC unroll 6
    for (unsigned e = 0; e < ends; ++e) {
        constexpr std::uint64_t cMask = (1u << cb) - 1, aMask = (1u << ab) - 1;
        std::uint64_t r = (red >> (e * cb)) & cMask, g = (green >> (e * cb)) & cMask,
                      b = (blue >> (e * cb)) & cMask, a = (alpha >> (e * ab)) & aMask;
        if constexpr (pBits) {
            const std::uint64_t bit = m.endpointPBits ? (p >> e) & 1 : (p >> (e / 2)) & 1;
            r = r << 1 | bit;
            g = g << 1 | bit;
            b = b << 1 | bit;
            a = a << 1 | bit;
        }
        const std::uint64_t a8 = ab ? Expand<(ab ? alphaBits : 8)>(a) : 255;
        packed[e] = Expand<colourBits>(r) | Expand<colourBits>(g) << 16 | Expand<colourBits>(b) << 32 |
                    a8 << 48;
    }
}

// The modes of one index set: a palette of each subset's colours, then
// each texel's subset and index pick one.
template <unsigned M>
[[gnu::always_inline]] inline void DecodeMode(u128 block, std::uint8_t* out, std::size_t stride) {
    constexpr Mode m = kModes[M];
    constexpr Layout l = LayoutOf(M);
    constexpr unsigned ib = m.indexBits, colours = 1u << ib;
    std::uint64_t packed[6];
    Endpoints<M>(block, packed);

    std::uint32_t palette[3 * 16];
    constexpr const std::uint8_t* w = WeightsOf<ib>();
#pragma GCC unroll 3
    for (unsigned s = 0; s < m.subsets; ++s)
#pragma GCC unroll 16
        for (unsigned j = 0; j < colours; ++j)
            palette[s * colours + j] = Interpolate(packed[2 * s], packed[2 * s + 1], w[j]);

    // The indices, each ib bits wide once the anchors' top bits are put back.
    std::uint64_t index = Field<l.index, 16 * ib - m.subsets>(block);
    index = Widen(index, ib - 1);
    std::uint32_t subsetOf = 0;
    if constexpr (m.subsets == 2) {
        const unsigned partition = static_cast<unsigned>(Field<l.partition, m.partitionBits>(block));
        subsetOf = bptc::kPartition2[partition];
        index = Widen(index, bptc::kAnchor2[partition] * ib + ib - 1);
    } else if constexpr (m.subsets == 3) {
        const unsigned partition = static_cast<unsigned>(Field<l.partition, m.partitionBits>(block));
        subsetOf = bptc::kPartition3[partition];
        const unsigned a = bptc::kAnchor3Second[partition], b = bptc::kAnchor3Third[partition];
        index = Widen(index, std::min(a, b) * ib + ib - 1);
        index = Widen(index, std::max(a, b) * ib + ib - 1);
    }
#pragma GCC unroll 4
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
#pragma GCC unroll 4
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned i = 4 * y + x;
            const unsigned s = m.subsets > 1 ? (subsetOf >> (2 * i)) & 3 : 0;
            row[x] = palette[s * colours + ((index >> (i * ib)) & (colours - 1))];
        }
        std::memcpy(out, row, 16);
    }
}

// Modes 4 and 5: one subset, two index sets (one for colour, one for
// alpha, swapped by the selection bit in mode 4), and a rotation.
template <unsigned M>
[[gnu::always_inline]] inline void DecodeTwoIndexMode(u128 block, std::uint8_t* out,
                                                      std::size_t stride) {
    constexpr Mode m = kModes[M];
    constexpr Layout l = LayoutOf(M);
    constexpr unsigned ib = m.indexBits, ib2 = m.index2Bits;
    std::uint64_t packed[6];
    Endpoints<M>(block, packed);
    const unsigned rotation = static_cast<unsigned>(Field<l.rotation, 2>(block));
    const bool selection = m.selectionBits && Field<l.selection, 1>(block);

    // Either set gives colour or alpha: each palette keeps its part.
    const std::uint32_t firstPart = selection ? 0xFF000000u : 0x00FFFFFFu;
    std::uint32_t first[1u << ib], second[1u << ib2];
    constexpr const std::uint8_t* w1 = WeightsOf<ib>();
    constexpr const std::uint8_t* w2 = WeightsOf<ib2>();
#pragma GCC unroll 8
    for (unsigned j = 0; j < (1u << ib); ++j)
        first[j] = Interpolate(packed[0], packed[1], w1[j]) & firstPart;
#pragma GCC unroll 8
    for (unsigned j = 0; j < (1u << ib2); ++j)
        second[j] = Interpolate(packed[0], packed[1], w2[j]) & ~firstPart;
    if (rotation) {
        for (std::uint32_t& px : first)
            px = Rotate(px, rotation);
        for (std::uint32_t& px : second)
            px = Rotate(px, rotation);
    }

    const std::uint64_t index = Widen(Field<l.index, 16 * ib - 1>(block), ib - 1);
    const std::uint64_t index2 = Widen(Field<l.index2, 16 * ib2 - 1>(block), ib2 - 1);
#pragma GCC unroll 4
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
#pragma GCC unroll 4
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned i = 4 * y + x;
            row[x] = first[(index >> (i * ib)) & ((1u << ib) - 1)] |
                     second[(index2 >> (i * ib2)) & ((1u << ib2) - 1)];
        }
        std::memcpy(out, row, 16);
    }
}

} // namespace

void DecodeBc7Block(const std::uint8_t* b, std::uint8_t* out, std::size_t stride) {
    u128 block;
    std::memcpy(&block, b, 16); // little-endian hosts only, as the rest of the program
    switch (b[0] ? __builtin_ctz(b[0]) : 8) {
    case 0: return DecodeMode<0>(block, out, stride);
    case 1: return DecodeMode<1>(block, out, stride);
    case 2: return DecodeMode<2>(block, out, stride);
    case 3: return DecodeMode<3>(block, out, stride);
    case 4: return DecodeTwoIndexMode<4>(block, out, stride);
    case 5: return DecodeTwoIndexMode<5>(block, out, stride);
    case 6: return DecodeMode<6>(block, out, stride);
    case 7: return DecodeMode<7>(block, out, stride);
    default: // reserved: transparent black
        for (int y = 0; y < 4; ++y, out += stride)
            std::memset(out, 0, 16);
    }
}

void DecodeBc7Run(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc7Block, 16, 4>(b, n, out, stride);
}
