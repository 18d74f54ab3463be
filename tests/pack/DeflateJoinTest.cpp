// SPDX-License-Identifier: GPL-3.0-or-later
// Raw deflate streams compressed apart by libdeflate, joined into one: zlib
// inflates the join to the pieces one after the other, whatever blocks
// libdeflate chose (stored, fixed, dynamic) and wherever the final block
// ended in its last byte. Streams that are not whole are left alone.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "DeflateJoin.h"

namespace {

std::string Text(std::mt19937& rng, std::size_t size) {
    static const char* words[] = {"the ", "dragon ", "sword ", "of ", "Whiterun ", "mesh\n", "0.25 ", "texture "};
    std::string s;
    while (s.size() < size) s += words[rng() % 8];
    s.resize(size);
    return s;
}

std::string Noise(std::mt19937& rng, std::size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::vector<std::uint8_t> Compress(libdeflate_compressor* c, const std::string& in) {
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, in.size()) + 5);
    const std::size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size() - 5);
    out.resize(n);
    return out;
}

// Every piece but the last made to end on a byte boundary, all joined.
std::vector<std::uint8_t> Join(libdeflate_compressor* c, const std::vector<std::string>& pieces) {
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::vector<std::uint8_t> s = Compress(c, pieces[i]);
        if (i + 1 < pieces.size()) {
            std::size_t size = s.size();
            s.resize(size + 5);
            EXPECT_TRUE(pack::EndOnByteBoundary(s.data(), size, s.size(), pieces[i].size())) << "piece " << i;
            s.resize(size);
        }
        joined.insert(joined.end(), s.begin(), s.end());
    }
    return joined;
}

std::string Inflate(const std::vector<std::uint8_t>& raw, std::size_t size) {
    std::string out(size + 1, '\0');
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "bytes left after the final block";
    out.resize(out.size() - zs.avail_out);
    inflateEnd(&zs);
    return out;
}

TEST(DeflateJoin, JoinedPiecesInflateToTheirContents) {
    std::mt19937 rng(11);
    // Pieces that make libdeflate choose each kind of block, and last bytes
    // cut at every bit.
    const std::vector<std::vector<std::string>> cases = {
        {Text(rng, 300000), Text(rng, 200000)},
        {Noise(rng, 70000), Text(rng, 1000), Noise(rng, 3)},
        {"", "a", "", "ab", "abc"},
        {std::string(100000, 'z'), Text(rng, 5), std::string(1, '\0')},
        {Text(rng, 1 << 20), Noise(rng, 1 << 16), Text(rng, 777)},
    };
    for (int level : {1, 6, 12}) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        for (std::size_t k = 0; k < cases.size(); ++k) {
            std::string whole;
            for (const std::string& p : cases[k]) whole += p;
            EXPECT_EQ(Inflate(Join(c, cases[k]), whole.size()), whole) << "level " << level << ", case " << k;
        }
        // Many short pieces of both kinds: the final block ends at each
        // bit of a byte many times over.
        std::vector<std::string> many;
        std::string whole;
        for (int i = 0; i < 200; ++i) {
            many.push_back(i % 3 ? Text(rng, rng() % 3000) : Noise(rng, rng() % 300));
            whole += many.back();
        }
        EXPECT_EQ(Inflate(Join(c, many), whole.size()), whole) << "level " << level;
        libdeflate_free_compressor(c);
    }
}

TEST(DeflateJoin, StreamsThatAreNotWholeAreLeftAlone) {
    std::mt19937 rng(5);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    const std::string text = Text(rng, 50000);
    const std::vector<std::uint8_t> good = Compress(c, text);
    libdeflate_free_compressor(c);
    struct Case {
        const char* what;
        std::size_t size;        // bytes of the stream given
        std::uint64_t length;    // what it should stand for
        std::size_t room;        // capacity past the stream
    };
    for (const Case& k : {Case{"cut short", good.size() - 1, text.size(), 5},
                          Case{"cut to its first bytes", 3, text.size(), 5},
                          Case{"another length", good.size(), text.size() - 1, 5},
                          Case{"no room for the stored block", good.size(), text.size(), 0}}) {
        std::vector<std::uint8_t> s(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(k.size));
        s.resize(k.size + k.room);
        const std::vector<std::uint8_t> before = s;
        std::size_t size = k.size;
        EXPECT_FALSE(pack::EndOnByteBoundary(s.data(), size, k.size + k.room, k.length)) << k.what;
        EXPECT_EQ(size, k.size) << k.what;
        EXPECT_EQ(s, before) << k.what;
    }
    // A stored block whose length and complement disagree.
    std::vector<std::uint8_t> stored = {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c', 0, 0, 0, 0, 0};
    std::size_t size = 8;
    EXPECT_FALSE(pack::EndOnByteBoundary(stored.data(), size, stored.size(), 3));
}

} // namespace
