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
    std::uint32_t Take(unsigned n) {
        const std::uint32_t r = static_cast<std::uint32_t>(v_) & ((1u << n) - 1);
        v_ >>= n;
        return r;
    }
    void Skip(unsigned n) { v_ >>= n; }

  private:
    u128 v_;
};

// A value of `bits` bits (p-bit included) widened to 8 by repeating its top bits.
inline std::uint32_t Expand(std::uint32_t v, unsigned bits) {
    v <<= 8 - bits;
    return v | v >> bits;
}

inline std::uint32_t Interpolate(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    return ((64 - w) * a + w * b + 32) >> 6;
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
        for (unsigned c = 0; c < 3; ++c)
            ep[e][c] = Expand(ep[e][c], colourBits);
        ep[e][3] = alphaBits ? Expand(ep[e][3], alphaBits) : 255;
    }

    // Which subset each texel is in, and the anchors whose index lacks its top bit.
    std::uint32_t subsetOf = 0;
    unsigned anchor1 = 16, anchor2 = 16;
    if (m.subsets == 2) {
        subsetOf = bptc::kPartition2[partition];
        anchor1 = bptc::kAnchor2[partition];
    } else if (m.subsets == 3) {
        subsetOf = bptc::kPartition3[partition];
        anchor1 = bptc::kAnchor3Second[partition];
        anchor2 = bptc::kAnchor3Third[partition];
    }

    std::uint8_t index[16], index2[16];
    {
        // Primary indices, then secondary; the anchors lack their top bit.
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned n = (i == 0 || i == anchor1 || i == anchor2) ? m.indexBits - 1u : m.indexBits;
            index[i] = static_cast<std::uint8_t>(bits.Take(n));
        }
        if (m.index2Bits)
            for (unsigned i = 0; i < 16; ++i)
                index2[i] = static_cast<std::uint8_t>(bits.Take(i == 0 ? m.index2Bits - 1u : m.index2Bits));
    }

    const std::uint8_t* w1 = bptc::Weights(m.indexBits);
    const std::uint8_t* w2 = bptc::Weights(m.index2Bits ? m.index2Bits : m.indexBits);
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned i = 4 * y + x;
            const unsigned s = (subsetOf >> (2 * i)) & 3;
            const std::uint32_t* a = ep[2 * s];
            const std::uint32_t* b = ep[2 * s + 1];
            std::uint32_t cw, aw;
            if (!m.index2Bits) {
                cw = aw = w1[index[i]];
            } else if (selection) {
                cw = w2[index2[i]];
                aw = w1[index[i]];
            } else {
                cw = w1[index[i]];
                aw = w2[index2[i]];
            }
            std::uint8_t px[4] = {
                static_cast<std::uint8_t>(Interpolate(a[0], b[0], cw)),
                static_cast<std::uint8_t>(Interpolate(a[1], b[1], cw)),
                static_cast<std::uint8_t>(Interpolate(a[2], b[2], cw)),
                static_cast<std::uint8_t>(Interpolate(a[3], b[3], aw)),
            };
            if (rotation) {
                const std::uint8_t t = px[3];
                px[3] = px[rotation - 1];
                px[rotation - 1] = t;
            }
            std::memcpy(out + 4 * x, px, 4);
        }
    }
}
