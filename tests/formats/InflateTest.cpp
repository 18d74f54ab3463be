// SPDX-License-Identifier: GPL-3.0-or-later
// Raw LZ4 blocks decoded in pieces: the same output, and the same blocks
// refused, as the whole-block decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "Bsa.h"
#include "FileText.h"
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

// A part of a stream: only its bytes, decoded from a source that is read
// no further than the part needs; a stream that ends (or stops giving
// input) before the part's end fails with the codec's text.
TEST(DecompressPart, KeepsThePartAndReadsNoFurther) {
    std::string content;
    for (std::uint64_t i = 0; content.size() < (3u << 20); ++i)
        content += "row " + std::to_string(i * 7919 % 100003) + ";";
    for (const bool lz4 : {false, true}) {
        SCOPED_TRACE(lz4 ? "LZ4 frame" : "zlib");
        const std::string stream = lz4 ? testbsa::Lz4(content) : testbsa::Zlib(content);
        struct Case {
            std::uint64_t from, to;
            std::size_t streamSize; // of the stream given
            const char* error;      // "" when the part decodes
        };
        const std::uint64_t n = content.size();
        const char* cutShort = lz4 ? "ERROR_srcSize_wrong" : "buffer error";
        for (const Case c : {Case{0, 1, stream.size(), ""}, Case{0, 148, stream.size(), ""},
                             Case{1000, 1001, stream.size(), ""},
                             Case{n / 2 - 5, n / 2 + 300000, stream.size(), ""},
                             Case{n - 17, n, stream.size(), ""}, Case{0, n, stream.size(), ""},
                             Case{50, 50, 0, ""}, Case{0, 4096, stream.size() / 2, ""},
                             Case{n - 10, n, stream.size() / 2, cutShort},
                             // Its end (and check value) is not looked at.
                             Case{n - 10, n, stream.size() - 1, ""},
                             Case{0, n + 1, stream.size(), "data error"}}) {
            SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " of a stream of " +
                         std::to_string(c.streamSize));
            std::size_t read = 0;
            const DecompressSource source = [&](std::uint8_t* buf, std::size_t size) {
                size = std::min(size, c.streamSize - read);
                std::memcpy(buf, stream.data() + read, size);
                read += size;
                return size;
            };
            std::vector<std::uint8_t> out(3, 'x');
            try {
                DecompressPart(source, c.streamSize, lz4, n + 1, c.from, c.to, out);
                EXPECT_STREQ("", c.error);
                EXPECT_TRUE(Text(out) == content.substr(c.from, c.to - c.from));
            } catch (const EZDecompressionError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            // A part near the start leaves most of a long stream unread.
            if (c.to <= 4096) {
                EXPECT_LT(read, stream.size() / 2);
            }
        }
    }
}

} // namespace
