// SPDX-License-Identifier: GPL-3.0-or-later
// Finding where a raw deflate stream's final block starts and ends takes a
// walk over every block before it: block lengths are not stored, only
// their Huffman codes and symbols. The walk decodes the symbols without
// writing anything out, counting the bytes they stand for, so a stream
// that does not decode to the expected length is refused.
#include "DeflateJoin.h"

#include <array>
#include <vector>

namespace pack {

namespace {

// Bits from least to most significant, as deflate packs them. Past the
// end the reader yields zeros; pos() then says it overran.
class BitReader {
  public:
    BitReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    void fill() {
        while (count_ <= 56) {
            if (at_ < n_) bits_ |= std::uint64_t{p_[at_]} << count_;
            ++at_;
            count_ += 8;
        }
    }
    std::uint32_t peek(unsigned k) const { return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << k) - 1)); }
    void skip(unsigned k) {
        bits_ >>= k;
        count_ -= k;
        pos_ += k;
    }
    // Up to 32 bits; needs fill() for more than what is held.
    std::uint32_t get(unsigned k) {
        if (count_ < k) fill();
        const std::uint32_t v = peek(k);
        skip(k);
        return v;
    }
    // To the next byte boundary, then on to byte b.
    void seekByte(std::uint64_t b) {
        at_ = b;
        bits_ = 0;
        count_ = 0;
        pos_ = b * 8;
    }
    std::uint64_t pos() const { return pos_; }
    bool overran() const { return pos_ > std::uint64_t{n_} * 8; }

  private:
    const std::uint8_t* p_;
    std::uint64_t n_;
    std::uint64_t at_ = 0;     // next byte to load
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;       // bits held
    std::uint64_t pos_ = 0;    // bits consumed
};

// A canonical Huffman code as a table indexed by the next maxBits bits of
// the stream: each entry holds the symbol and its code's length (0: no
// code starts with those bits).
struct Huffman {
    std::vector<std::uint16_t> table;
    unsigned maxBits = 0;

    bool build(const std::uint8_t* lengths, unsigned count) {
        std::array<unsigned, 16> perLength{};
        maxBits = 0;
        for (unsigned s = 0; s < count; ++s) {
            if (lengths[s] > 15) return false;
            ++perLength[lengths[s]];
            if (lengths[s] > maxBits) maxBits = lengths[s];
        }
        if (maxBits == 0) maxBits = 1;
        int left = 1; // unused codes; over-subscribed sets are not codes
        for (unsigned len = 1; len <= 15; ++len) {
            left = left * 2 - static_cast<int>(perLength[len]);
            if (left < 0) return false;
        }
        std::array<unsigned, 16> next{};
        unsigned code = 0;
        perLength[0] = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            code = (code + perLength[len - 1]) << 1;
            next[len] = code;
        }
        table.assign(std::size_t{1} << maxBits, 0);
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len == 0) continue;
            unsigned c = next[len]++, reversed = 0;
            for (unsigned i = 0; i < len; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
            const auto entry = static_cast<std::uint16_t>(len << 9 | s);
            for (std::size_t i = reversed; i < table.size(); i += std::size_t{1} << len) table[i] = entry;
        }
        return true;
    }

    // The next symbol, or -1 where no code fits.
    int decode(BitReader& in) const {
        const std::uint16_t e = table[in.peek(maxBits)];
        if (e == 0) return -1;
        in.skip(e >> 9);
        return e & 0x1FF;
    }
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The code lengths of a dynamic block's header into literals and distances.
bool ReadDynamicCodes(BitReader& in, Huffman& literals, Huffman& distances) {
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    in.fill();
    const unsigned nLiterals = in.get(5) + 257, nDistances = in.get(5) + 1, nCodes = in.get(4) + 4;
    if (nLiterals > 286 || nDistances > 30) return false;
    std::uint8_t codeLengths[19] = {};
    in.fill();
    for (unsigned i = 0; i < nCodes; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.get(3));
    Huffman lengthCode;
    if (!lengthCode.build(codeLengths, 19)) return false;
    std::uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < nLiterals + nDistances;) {
        in.fill();
        const int sym = lengthCode.decode(in);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + in.get(2);
        } else if (sym == 17) {
            repeat = 3 + in.get(3);
        } else {
            repeat = 11 + in.get(7);
        }
        if (i + repeat > nLiterals + nDistances) return false;
        while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false; // no end of block
    return literals.build(lengths, nLiterals) && distances.build(lengths + nLiterals, nDistances);
}

} // namespace

bool EndOnByteBoundary(std::uint8_t* stream, std::size_t& size, std::size_t capacity, std::uint64_t length) {
    BitReader in(stream, size);
    Huffman literals, distances;
    std::uint64_t produced = 0; // bytes the symbols stand for
    std::uint64_t finalHeader = 0;
    for (;;) {
        const std::uint64_t header = in.pos();
        in.fill();
        const bool final = in.get(1) != 0;
        const unsigned type = in.get(2);
        if (type == 0) {
            const std::uint64_t at = (in.pos() + 7) / 8;
            if (at + 4 > size) return false;
            const unsigned len = stream[at] | unsigned{stream[at + 1]} << 8;
            const unsigned nlen = stream[at + 2] | unsigned{stream[at + 3]} << 8;
            if ((len ^ 0xFFFF) != nlen || at + 4 + len > size) return false;
            in.seekByte(at + 4 + len);
            produced += len;
        } else if (type == 3) {
            return false;
        } else {
            if (type == 1) {
                std::uint8_t lengths[288 + 30];
                for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                for (unsigned s = 288; s < 288 + 30; ++s) lengths[s] = 5;
                if (!literals.build(lengths, 288) || !distances.build(lengths + 288, 30)) return false;
            } else if (!ReadDynamicCodes(in, literals, distances)) {
                return false;
            }
            for (;;) {
                in.fill();
                const int sym = literals.decode(in);
                if (sym < 0 || in.overran()) return false;
                if (sym < 256) {
                    ++produced;
                    continue;
                }
                if (sym == 256) break;
                const unsigned l = static_cast<unsigned>(sym) - 257;
                if (l >= 29) return false;
                const std::uint64_t length = kLengthBase[l] + in.get(kLengthExtra[l]);
                const int d = distances.decode(in);
                if (d < 0 || d >= 30) return false;
                const std::uint64_t distance = kDistanceBase[d] + in.get(kDistanceExtra[d]);
                if (distance > produced) return false;
                produced += length;
            }
        }
        if (in.overran()) return false;
        if (final) {
            finalHeader = header;
            break;
        }
    }
    const std::uint64_t end = in.pos(); // just past the final block
    const std::size_t joined = static_cast<std::size_t>((end + 3 + 7) / 8) + 4;
    if (produced != length || joined > capacity) return false;
    // Not final any more; then an empty stored block: three zero bits for
    // its header, zeros up to the byte boundary, its length 0 and the
    // length's complement.
    stream[finalHeader / 8] &= static_cast<std::uint8_t>(~(1u << (finalHeader % 8)));
    if (end % 8) stream[end / 8] &= static_cast<std::uint8_t>((1u << (end % 8)) - 1);
    for (std::size_t b = static_cast<std::size_t>((end + 7) / 8); b < joined - 4; ++b) stream[b] = 0;
    stream[joined - 4] = 0x00;
    stream[joined - 3] = 0x00;
    stream[joined - 2] = 0xFF;
    stream[joined - 1] = 0xFF;
    size = joined;
    return true;
}

} // namespace pack
