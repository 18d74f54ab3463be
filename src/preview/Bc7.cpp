// BC7: eight modes of one to three subsets, endpoints of 4 to 8 bits with
// optional p-bits, 2- to 4-bit indices, a second index set and a channel
// rotation in modes 4 and 5. All integer, so the result is exact.
#include <cstring>

#include "BlockDecoders.h"
#include "BptcTables.h"

namespace {

using u128 = unsigned __int128;

struct Mode {
    std::uint8_t subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits,
        endpointPBits, sharedPBits, indexBits, index2Bits;
};

constexpr Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

class Bits {
  public:
    explicit Bits(const std::uint8_t* block) { std::memcpy(&v_, block, 16); }
    std::uint64_t Low() const { return static_cast<std::uint64_t>(v_); }
    void Skip(unsigned n) { v_ >>= n; }
    std::uint32_t Take(unsigned n) {
        const std::uint32_t r = static_cast<std::uint32_t>(v_) & ((1u << n) - 1);
        v_ >>= n;
        return r;
    }

  private:
    u128 v_;
};

// A value of `bits` bits (p-bit included) widened to 8 by repeating its top bits.
inline std::uint32_t Expand(std::uint32_t v, unsigned bits) {
    v <<= 8 - bits;
    return v | v >> bits;
}

// All four lanes of two packed endpoints interpolated at weight w of 64;
// each result in the low byte of its lane.
inline std::uint64_t Interpolate(std::uint64_t a, std::uint64_t b, std::uint64_t w) {
    return (((64 - w) * a + w * b + 0x0020002000200020ull) >> 6) & 0x00FF00FF00FF00FFull;
}

} // namespace

namespace {

// A mode's endpoints read from the block, p-bits applied, each widened to 8
// bits with its channels in 16-bit lanes (R low, A high) so that one
// multiply interpolates all four.
[[gnu::always_inline]] inline void ReadEndpoints(const Mode& m, Bits& bits,
                                                 std::uint64_t (&packed)[6]) {
    // endpoint[subset * 2 + end][channel]
    std::uint32_t ep[6][4];
    const unsigned ends = m.subsets * 2u;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned e = 0; e < ends; ++e)
            ep[e][c] = bits.Take(m.colourBits);
    if (m.alphaBits) {
        for (unsigned e = 0; e < ends; ++e)
            ep[e][3] = bits.Take(m.alphaBits);
    }
    unsigned colourBits = m.colourBits, alphaBits = m.alphaBits;
    if (m.endpointPBits || m.sharedPBits) {
        std::uint32_t p[6];
        if (m.endpointPBits) {
            for (unsigned e = 0; e < ends; ++e)
                p[e] = bits.Take(1);
        } else {
            for (unsigned s = 0; s < m.subsets; ++s)
                p[2 * s] = p[2 * s + 1] = bits.Take(1);
        }
        for (unsigned e = 0; e < ends; ++e) {
            for (unsigned c = 0; c < 3; ++c)
                ep[e][c] = ep[e][c] << 1 | p[e];
            if (m.alphaBits) ep[e][3] = ep[e][3] << 1 | p[e];
        }
        ++colourBits;
        if (alphaBits) ++alphaBits;
    }
    for (unsigned e = 0; e < ends; ++e) {
        const std::uint64_t alpha = alphaBits ? Expand(ep[e][3], alphaBits) : 255;
        packed[e] = Expand(ep[e][0], colourBits) | std::uint64_t{Expand(ep[e][1], colourBits)} << 16 |
                    std::uint64_t{Expand(ep[e][2], colourBits)} << 32 | alpha << 48;
    }
}

// Which subset each texel is in (two bits a texel), and the anchors whose
// index lacks its top bit besides texel 0 (16: none).
struct Subsets {
    std::uint32_t of = 0;
    unsigned anchor1 = 16, anchor2 = 16;
};

[[gnu::always_inline]] inline Subsets SubsetsOf(const Mode& m, unsigned partition) {
    Subsets s;
    if (m.subsets == 2) {
        s.of = bptc::kPartition2[partition];
        s.anchor1 = bptc::kAnchor2[partition];
    } else if (m.subsets == 3) {
        s.of = bptc::kPartition3[partition];
        s.anchor1 = bptc::kAnchor3Second[partition];
        s.anchor2 = bptc::kAnchor3Third[partition];
    }
    return s;
}

// The sixteen texels from the index bits that follow the endpoints.
[[gnu::always_inline]] inline void
WriteTexels(const Mode& m, Bits& bits, const std::uint64_t (&packed)[6], const Subsets& subsets,
            unsigned rotation, unsigned selection, std::uint8_t* out, std::size_t stride) {
    // The primary indices (at most 63 bits), then the secondary ones (at most 47).
    const unsigned primaryBits = 16 * m.indexBits - m.subsets;
    std::uint64_t primary = bits.Low() & ((std::uint64_t{1} << primaryBits) - 1);
    bits.Skip(primaryBits);
    std::uint64_t secondary = bits.Low();

    const std::uint8_t* w1 = bptc::Weights(m.indexBits);
    const std::uint8_t* w2 = bptc::Weights(m.index2Bits ? m.index2Bits : m.indexBits);
    const std::uint64_t mask1 = (1u << m.indexBits) - 1, mask2 = (1u << m.index2Bits) - 1;
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        std::uint32_t row[4];
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned i = 4 * y + x;
            const unsigned s = (subsets.of >> (2 * i)) & 3;
            const std::uint64_t a = packed[2 * s], b = packed[2 * s + 1];
            const bool anchor = i == 0 || i == subsets.anchor1 || i == subsets.anchor2;
            const unsigned index = static_cast<unsigned>(primary & (anchor ? mask1 >> 1 : mask1));
            primary >>= anchor ? m.indexBits - 1 : m.indexBits;
            std::uint64_t v;
            if (!m.index2Bits) {
                v = Interpolate(a, b, w1[index]);
            } else {
                const unsigned index2 = static_cast<unsigned>(secondary & (i == 0 ? mask2 >> 1 : mask2));
                secondary >>= i == 0 ? m.index2Bits - 1 : m.index2Bits;
                const unsigned cw = selection ? w2[index2] : w1[index];
                const unsigned aw = selection ? w1[index] : w2[index2];
                v = (Interpolate(a, b, cw) & 0x0000FFFFFFFFFFFFull) |
                    (Interpolate(a, b, aw) & 0xFFFF000000000000ull);
            }
            v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
            std::uint32_t px = static_cast<std::uint32_t>(v | v >> 16);
            if (rotation) { // swap alpha with red, green or blue
                const unsigned shift = 8 * (rotation - 1);
                const std::uint32_t c = (px >> shift) & 0xFF, alpha = px >> 24;
                px = (px & ~(0xFFu << shift) & 0x00FFFFFFu) | alpha << shift | c << 24;
            }
            row[x] = px;
        }
        std::memcpy(out, row, 16);
    }
}

} // namespace

void DecodeBc7Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride) {
    const unsigned modeNumber = block[0] ? static_cast<unsigned>(__builtin_ctz(block[0])) : 8;
    if (modeNumber > 7) { // reserved: transparent black
        for (int y = 0; y < 4; ++y, out += stride)
            std::memset(out, 0, 16);
        return;
    }
    const Mode& m = kModes[modeNumber];
    Bits bits(block);
    bits.Skip(modeNumber + 1);
    const unsigned partition = bits.Take(m.partitionBits);
    const unsigned rotation = bits.Take(m.rotationBits);
    const unsigned selection = bits.Take(m.selectionBits);
    std::uint64_t packed[6];
    ReadEndpoints(m, bits, packed);
    WriteTexels(m, bits, packed, SubsetsOf(m, partition), rotation, selection, out, stride);
}

void DecodeBc7Run(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    DecodeRun<DecodeBc7Block, 16, 4>(b, n, out, stride);
}
