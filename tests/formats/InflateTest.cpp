// Raw LZ4 blocks decoded in pieces: the same output, and the same blocks
// refused, as the whole-block decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ba2Writer.h"
#include "Bsa.h"
#include "Inflate.h"

namespace {

// Decodes block in pieces of at most piece bytes; "" with ok false when refused.
std::string Streamed(const std::string& block, std::uint64_t outSize, bool& ok,
                     std::size_t piece = 7) {
    std::string out;
    std::size_t at = 0;
    const DecompressSource source = [&](std::uint8_t* buf, std::size_t n) {
        n = std::min({n, piece, block.size() - at});
        std::memcpy(buf, block.data() + at, n);
        at += n;
        return n;
    };
    const DecompressSink sink = [&](const std::uint8_t* data, std::size_t n) {
        out.append(reinterpret_cast<const char*>(data), n);
        return true;
    };
    try {
        ok = DecompressLz4BlockStream(source, block.size(), outSize, sink);
    } catch (const EZDecompressionError&) {
        ok = false;
        out.clear();
    }
    return out;
}

std::string Whole(const std::string& block, std::uint64_t outSize, bool& ok) {
    std::string out(outSize, '\0');
    try {
        DecompressLz4BlockExact(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(),
                                reinterpret_cast<std::uint8_t*>(out.data()), out.size());
        ok = true;
    } catch (const EZDecompressionError&) {
        ok = false;
        out.clear();
    }
    return out;
}

// Long runs, matches that overlap themselves (offset 1), matches reaching
// back across the 64 KB window's pieces, and noise.
std::string Sample() {
    std::string s(300000, 'a');
    std::uint32_t x = 7;
    for (std::size_t i = 0; i < 20000; ++i)
        s[100000 + i] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (std::size_t i = 120000; i < 200000; ++i)
        s[i] = s[i - 60001];
    for (std::size_t i = 250000; i < s.size(); i += 3)
        s[i] = static_cast<char>(i);
    return s;
}

TEST(Lz4BlockStream, DecodesAsTheWholeBlockDecoderAndRefusesWhatItRefuses) {
    const std::string content = Sample();
    const std::string block = testba2::Lz4Block(content);
    bool ok = false;
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        EXPECT_EQ(Streamed(block, content.size(), ok, piece), content) << piece;
        EXPECT_TRUE(ok);
    }
    const std::string tiny = testba2::Lz4Block("abc");
    struct Case {
        const char* what;
        std::string block;
        std::uint64_t size;
    };
    std::string zeroOffset = testba2::Lz4Block(std::string(100, 'z'));
    // token (1 literal, long match), literal, offset: make the offset 0
    ASSERT_GE(zeroOffset.size(), 4u);
    zeroOffset[2] = zeroOffset[3] = 0;
    std::string farOffset = zeroOffset;
    farOffset[2] = 2; // behind the start of the output
    const std::vector<Case> refused = {
        {"empty block", "", 0},
        {"cut short", block.substr(0, block.size() - 1), content.size()},
        {"a byte more", block + "x", content.size()},
        {"larger output declared", block, content.size() + 1},
        {"smaller output declared", block, content.size() - 1},
        {"tiny, larger output declared", tiny, 4},
        {"offset 0", zeroOffset, 100},
        {"offset behind the start", farOffset, 100},
        // A match that ends within the last 5 bytes: 1 literal, a match of 4.
        {"match at the end", std::string("\x10" "a" "\x01\x00", 4), 5},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Streamed(c.block, c.size, ok);
        EXPECT_FALSE(ok);
        if (std::string(c.what) != "offset 0") { // LZ4's own decoder lets that one through
            Whole(c.block, c.size, ok);
            EXPECT_FALSE(ok);
        }
    }

    // Damaged copies: whatever the piecewise decoder accepts, the whole-block
    // decoder accepts too, with the same output.
    std::uint32_t x = 99;
    const std::string small = testba2::Lz4Block(content.substr(90000, 40000));
    for (int i = 0; i < 400; ++i) {
        std::string damaged = small;
        x = x * 1103515245u + 12345u;
        damaged[(x >> 8) % damaged.size()] ^= static_cast<char>(1u << (x % 8));
        bool streamedOk = false, wholeOk = false;
        const std::string a = Streamed(damaged, 40000, streamedOk);
        const std::string b = Whole(damaged, 40000, wholeOk);
        if (streamedOk) {
            EXPECT_TRUE(wholeOk) << i;
            EXPECT_EQ(a, b) << i;
        }
    }
}

TEST(Lz4BlockStream, StopsWhenTheSinkRefuses) {
    const std::string content = Sample();
    const std::string block = testba2::Lz4Block(content);
    std::size_t at = 0, calls = 0;
    const DecompressSource source = [&](std::uint8_t* buf, std::size_t n) {
        n = std::min(n, block.size() - at);
        std::memcpy(buf, block.data() + at, n);
        at += n;
        return n;
    };
    EXPECT_FALSE(DecompressLz4BlockStream(source, block.size(), content.size(),
                                          [&](const std::uint8_t*, std::size_t) {
                                              ++calls;
                                              return false;
                                          }));
    EXPECT_EQ(calls, 1u);
}

} // namespace
