// SPDX-License-Identifier: GPL-3.0-or-later
// BC6H: fourteen modes of one or two subsets whose endpoints are stored as
// a base and deltas or in full, unquantized to 16 bits, interpolated and
// scaled into half floats. Integer throughout, so the result is exact.
#include <array>
#include <cstring>

#include "BlockDecoders.h"
#include "BptcTables.h"

namespace {

using u128 = unsigned __int128;

// A run of bits of the block that goes into one endpoint channel: `count`
// bits for bits `low`.. of the variable, or, reversed, from bit `low` down.
struct Field {
    std::uint8_t variable; // endpoint * 3 + channel (r, g, b)
    std::uint8_t low;
    std::uint8_t count;
    bool reversed;
};

// A ModeText parsed for the decoder. A default one is invalid, which is how the mode numbers
// without a layout come to be treated as reserved.
struct ModeLayout {
    bool valid = false;
    // When set, the endpoints after the first are stored as signed differences from endpoint 0.
    bool transformed = false;
    bool twoSubsets = false;
    std::uint8_t headerBits = 0; // mode bits and fields, before the partition
    std::uint8_t endpointBits = 0;
    // Widths for r, g and b, read only when transformed is set.
    std::uint8_t deltaBits[3] = {};
    std::uint8_t fieldCount = 0;
    // MakeLayouts fills this without a bounds check, so a layout of more than 32 fields needs a
    // larger array.
    std::array<Field, 32> fields{};
};

// Each field text is a channel letter, an endpoint number and a bit range. Endpoints 0 and 1
// belong to the first subset, 2 and 3 to the second.
struct ModeText {
    std::uint8_t mode;
    bool transformed, twoSubsets;
    std::uint8_t endpointBits, dr, dg, db;
    const char* fields; // in block order after the mode bits
};

// The block layouts as the format definition lists them (with b3[3] at the
// end of mode 0, which one published table leaves out: every two-subset
// layout fills 77 bits before the partition, every one-subset layout 65).
constexpr ModeText kModeTexts[] = {
    {0, true, true, 10, 5, 5, 5,
     "g2[4] b2[4] b3[4] r0[9:0] g0[9:0] b0[9:0] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {1, true, true, 7, 6, 6, 6,
     "g2[5] g3[4] g3[5] r0[6:0] b3[0] b3[1] b2[4] g0[6:0] b2[5] b3[2] g2[4] b0[6:0] b3[3] b3[5] "
     "b3[4] r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {2, true, true, 11, 5, 4, 4,
     "r0[9:0] g0[9:0] b0[9:0] r1[4:0] r0[10] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[3:0] b0[10] "
     "b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {6, true, true, 11, 4, 5, 4,
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] g3[4] g2[3:0] g1[4:0] g0[10] g3[3:0] b1[3:0] b0[10] "
     "b3[1] b2[3:0] r2[3:0] b3[0] b3[2] r3[3:0] g2[4] b3[3]"},
    {10, true, true, 11, 4, 4, 5,
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] b2[4] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[4:0] "
     "b0[10] b2[3:0] r2[3:0] b3[1] b3[2] r3[3:0] b3[4] b3[3]"},
    {14, true, true, 9, 5, 5, 5,
     "r0[8:0] b2[4] g0[8:0] g2[4] b0[8:0] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {18, true, true, 8, 6, 5, 5,
     "r0[7:0] g3[4] b2[4] g0[7:0] b3[2] g2[4] b0[7:0] b3[3] b3[4] r1[5:0] g2[3:0] g1[4:0] b3[0] "
     "g3[3:0] b1[4:0] b3[1] b2[3:0] r2[5:0] r3[5:0]"},
    {22, true, true, 8, 5, 6, 5,
     "r0[7:0] b3[0] b2[4] g0[7:0] g2[5] g2[4] b0[7:0] g3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[5:0] "
     "g3[3:0] b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {26, true, true, 8, 5, 5, 6,
     "r0[7:0] b3[1] b2[4] g0[7:0] b2[5] g2[4] b0[7:0] b3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] "
     "b3[0] g3[3:0] b1[5:0] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {30, false, true, 6, 6, 6, 6,
     "r0[5:0] g3[4] b3[0] b3[1] b2[4] g0[5:0] g2[5] b2[5] b3[2] g2[4] b0[5:0] g3[5] b3[3] b3[5] "
     "b3[4] r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {3, false, false, 10, 10, 10, 10, "r0[9:0] g0[9:0] b0[9:0] r1[9:0] g1[9:0] b1[9:0]"},
    {7, true, false, 11, 9, 9, 9,
     "r0[9:0] g0[9:0] b0[9:0] r1[8:0] r0[10] g1[8:0] g0[10] b1[8:0] b0[10]"},
    {11, true, false, 12, 8, 8, 8,
     "r0[9:0] g0[9:0] b0[9:0] r1[7:0] r0[10:11] g1[7:0] g0[10:11] b1[7:0] b0[10:11]"},
    {15, true, false, 16, 4, 4, 4,
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10:15] g1[3:0] g0[10:15] b1[3:0] b0[10:15]"},
};

// Moves p past the digits, so that the caller stands on the character after the number.
unsigned Number(const char*& p) {
    unsigned n = 0;
    while (*p >= '0' && *p <= '9')
        n = n * 10 + unsigned(*p++ - '0');
    return n;
}

// The layouts by the block's five low bits (two-bit modes repeat).
std::array<ModeLayout, 32> MakeLayouts() {
    std::array<ModeLayout, 32> layouts{};
    for (const ModeText& t : kModeTexts) {
        ModeLayout l;
        l.valid = true;
        l.transformed = t.transformed;
        l.twoSubsets = t.twoSubsets;
        l.endpointBits = t.endpointBits;
        l.deltaBits[0] = t.dr;
        l.deltaBits[1] = t.dg;
        l.deltaBits[2] = t.db;
        // Modes 0 and 1 are told by two bits, the others by five. DecodeBc6hBlock must shift out
        // the same number.
        unsigned bits = t.mode < 2 ? 2 : 5;
        for (const char* p = t.fields; *p;) {
            if (*p == ' ') {
                ++p;
                continue;
            }
            const unsigned channel = *p == 'r' ? 0 : *p == 'g' ? 1 : 2;
            ++p;
            const unsigned endpoint = Number(p);
            ++p; // '['
            const unsigned a = Number(p);
            unsigned b = a;
            if (*p == ':') {
                ++p;
                b = Number(p);
            }
            ++p; // ']'
            // "g2[4]" becomes variable 2 * 3 + 1 = 7, with low 4 and count 1.
            Field f{static_cast<std::uint8_t>(endpoint * 3 + channel), 0, 0, false};
            // Falling ranges are the normal order: "r0[9:0]" has low 0 and count 10. Rising ones
            // are stored top bit first: "r0[10:11]" has low 11 and count 2, so the first bit read
            // goes to bit 11 and the next to bit 10.
            if (a >= b) {
                f.low = static_cast<std::uint8_t>(b);
                f.count = static_cast<std::uint8_t>(a - b + 1);
            } else {
                f.low = static_cast<std::uint8_t>(b);
                f.count = static_cast<std::uint8_t>(b - a + 1);
                f.reversed = true;
            }
            l.fields[l.fieldCount++] = f;
            bits += f.count;
        }
        l.headerBits = static_cast<std::uint8_t>(bits);
        // The sums leave exactly the room for the rest of the 128 bits: 77 + 5 partition bits + 46
        // index bits, or 65 + 63 index bits.
        if (bits != (t.twoSubsets ? 77u : 65u)) l.valid = false; // a table error: decode as reserved
        if (t.mode < 2) {
            // In a two-bit mode the next three bits are already endpoint data and can hold
            // anything, so all eight combinations lead to the same layout.
            for (unsigned high = 0; high < 8; ++high)
                layouts[high << 2 | t.mode] = l;
        } else {
            layouts[t.mode] = l;
        }
    }
    return layouts;
}

const std::array<ModeLayout, 32> kLayouts = MakeLayouts();

inline int SignExtend(int v, unsigned bits) {
    const int m = 1 << (bits - 1);
    // Masking first lets the caller pass a value with stray higher bits. With 5 bits, 31 becomes
    // (31 ^ 16) - 16 = -1, while 15 stays 15.
    v &= (1 << bits) - 1;
    return (v ^ m) - m;
}

// Spreads a value of the given width over the 16-bit range. The two ends are set apart so that
// they land exactly on the range's ends; the rest go to the middle of their step. Unsigned with 10
// bits, 512 becomes (512 * 32768 + 16384) >> 9 = 32800.
inline int Unquantize(int x, unsigned bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15) return x;
        if (x == 0) return 0;
        if (x == (1 << bits) - 1) return 0xFFFF;
        return ((x << 15) + 0x4000) >> (bits - 1);
    }
    if (bits >= 16) return x;
    // Works on the magnitude, so that x and -x give mirrored results. With 10 bits both -511 and
    // -512 end at -0x7FFF.
    const bool negative = x < 0;
    if (negative) x = -x;
    int u;
    if (x == 0)
        u = 0;
    else if (x >= (1 << (bits - 1)) - 1)
        u = 0x7FFF;
    else
        u = ((x << 15) + 0x4000) >> (bits - 1);
    return negative ? -u : u;
}

// Scales by 31/64, or 31/32 when signed, to get the bits of a half float: 0xFFFF becomes 0x7BFF,
// the largest finite half. Negative values are scaled as magnitudes and given the sign bit, since
// halves are not two's complement.
inline std::uint16_t FinishUnquantize(int v, bool isSigned) {
    if (!isSigned) return static_cast<std::uint16_t>((v * 31) >> 6);
    if (v < 0) return static_cast<std::uint16_t>((((-v) * 31) >> 5) | 0x8000);
    return static_cast<std::uint16_t>((v * 31) >> 5);
}

// Every interpolated value's half float, finished and widened: unsigned
// values index 0..65535 directly, signed ones from -32768 up.
struct FinishTables {
    float unsignedValue[65536], signedValue[65536];
    FinishTables() {
        for (int v = 0; v < 65536; ++v) {
            unsignedValue[v] = HalfToFloat(FinishUnquantize(v, false));
            signedValue[v] = HalfToFloat(FinishUnquantize(v - 32768, true));
        }
    }
};

const FinishTables& Finished() {
    static const FinishTables* tables = new FinishTables(); // built on first use, kept
    return *tables;
}

void WriteFlat(std::uint8_t* out, std::size_t stride, float r, float g, float b) {
    const float px[4] = {r, g, b, 1.0f};
    for (int y = 0; y < 4; ++y, out += stride)
        for (int x = 0; x < 4; ++x)
            std::memcpy(out + 16 * x, px, 16);
}

} // namespace

// Reads the block from its lowest bit up: mode, endpoint fields, partition, then indices, with v
// shifted past each part as it is used. The order of these steps is therefore fixed. Writes four
// rows of 64 bytes, stride bytes apart, as RGBA floats with alpha 1.
void DecodeBc6hBlock(const std::uint8_t* block, bool isSigned, std::uint8_t* out, std::size_t stride) {
    u128 v;
    std::memcpy(&v, block, 16);
    const ModeLayout& l = kLayouts[block[0] & 31];
    if (!l.valid) { // reserved mode
        WriteFlat(out, stride, 0.0f, 0.0f, 0.0f);
        return;
    }
    v >>= (block[0] & 3) < 2 ? 2 : 5;

    int e[12] = {}; // endpoint * 3 + channel
    for (unsigned i = 0; i < l.fieldCount; ++i) {
        const Field& f = l.fields[i];
        std::uint32_t bits = static_cast<std::uint32_t>(v) & ((1u << f.count) - 1);
        v >>= f.count;
        if (!f.reversed) {
            // Combined with OR because one channel can be spread over several fields, such as
            // r0[9:0] and r0[10].
            e[f.variable] |= static_cast<int>(bits << f.low);
        } else {
            for (unsigned k = 0; k < f.count; ++k, bits >>= 1)
                e[f.variable] |= static_cast<int>((bits & 1) << (f.low - k));
        }
    }
    unsigned partition = 0;
    if (l.twoSubsets) {
        partition = static_cast<unsigned>(v) & 31;
        v >>= 5;
    }

    const unsigned endpoints = l.twoSubsets ? 4 : 2;
    const unsigned epb = l.endpointBits;
    for (unsigned c = 0; c < 3; ++c) {
        // The base must be extended before the loop below adds differences to it.
        if (isSigned) e[c] = SignExtend(e[c], epb);
        for (unsigned k = 1; k < endpoints; ++k) {
            int& x = e[k * 3 + c];
            if (l.transformed) {
                // Differences are signed even in the unsigned format, and the sum wraps at the
                // endpoint width: with 10 bits, 1020 + 5 becomes 1. In the signed format the
                // wrapped sum then needs its sign restored.
                x = (e[c] + SignExtend(x, l.deltaBits[c])) & ((1 << epb) - 1);
                if (isSigned) x = SignExtend(x, epb);
            } else if (isSigned) {
                x = SignExtend(x, epb);
            }
        }
    }
    // Comes after the differences are added, because they count in steps of the stored width.
    for (unsigned k = 0; k < endpoints * 3; ++k)
        e[k] = Unquantize(e[k], epb, isSigned);

    const unsigned indexBits = l.twoSubsets ? 3 : 4;
    const std::uint8_t* weights = bptc::Weights(indexBits);
    const std::uint32_t subsetOf = l.twoSubsets ? bptc::kPartition2[partition] : 0;
    // 16 matches no pixel, so a block of one subset has pixel 0 as its sole anchor.
    const unsigned anchor = l.twoSubsets ? bptc::kAnchor2[partition] : 16;
    // The signed pointer starts in the middle of its table, so that finish[v] takes negative
    // values directly.
    const float* finish = isSigned ? Finished().signedValue + 32768 : Finished().unsignedValue;
    std::uint64_t indices = static_cast<std::uint64_t>(v);
    const std::uint64_t mask = (1u << indexBits) - 1;
    for (unsigned y = 0; y < 4; ++y, out += stride) {
        float row[16];
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned i = 4 * y + x;
            const bool isAnchor = i == 0 || i == anchor;
            // An anchor's top index bit is always zero and is not stored. With 3-bit indices an
            // anchor reads two bits, which makes 16 * 3 - 2 = 46 for two subsets.
            const int w = weights[indices & (isAnchor ? mask >> 1 : mask)];
            indices >>= isAnchor ? indexBits - 1 : indexBits;
            // Each subset has two endpoints of three channels, hence the step of 6. The partition
            // word holds two bits per pixel: pixel 5 uses bits 10 and 11.
            const int* a = e + 6 * ((subsetOf >> (2 * i)) & 3);
            // Blends in 64ths, with 32 added for rounding: endpoints 100 and 201 at weight 9 give
            // (5500 + 1809 + 32) >> 6 = 114. The blend is done on integers before the lookup turns
            // it into a float.
            for (unsigned c = 0; c < 3; ++c)
                row[4 * x + c] = finish[((64 - w) * a[c] + w * a[3 + c] + 32) >> 6];
            row[4 * x + 3] = 1.0f;
        }
        std::memcpy(out, row, 64);
    }
}

// Decodes n blocks lying side by side: 16 bytes in and 64 bytes to the right for each. The stride
// must be at least 64 * n, or a block's lower rows would overwrite its neighbours.
void DecodeBc6hURun(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    for (std::uint32_t i = 0; i < n; ++i)
        DecodeBc6hBlock(b + 16 * i, false, out + 64 * i, stride);
}
// Same layout as the unsigned run, with endpoints read as signed and results taken from the signed
// table.
void DecodeBc6hSRun(const std::uint8_t* b, std::uint32_t n, std::uint8_t* out, std::size_t stride) {
    for (std::uint32_t i = 0; i < n; ++i)
        DecodeBc6hBlock(b + 16 * i, true, out + 64 * i, stride);
}
