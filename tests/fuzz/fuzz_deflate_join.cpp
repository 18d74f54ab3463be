// SPDX-License-Identifier: GPL-3.0-or-later
// Joining raw deflate streams: pieces cut from the fuzzer's bytes are
// compressed apart by libdeflate (at a level the input picks), all but the
// last made to end on a byte boundary, and joined; zlib must inflate the
// join to the pieces one after the other. The rest of the input is also
// handed over as a stream of its own: refused, it must be left as it was;
// taken, it must inflate (with an empty final block after it) to the
// length it was said to stand for.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "DeflateJoin.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// Inflates a raw deflate stream, expecting it to end exactly at its end
// and to hold no more than limit bytes. False when zlib refuses it.
bool Inflate(const std::vector<std::uint8_t>& raw, std::size_t limit, std::string& out) {
    out.assign(limit + 1, '\0');
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) std::abort();
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    out.resize(out.size() - zs.avail_out);
    inflateEnd(&zs);
    return whole;
}

void Pieces(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const int level = data[0] % 13;
    std::size_t at = 1;
    std::vector<std::string> pieces;
    while (at + 2 <= size && pieces.size() < 16) {
        std::size_t n = (data[at] | std::size_t{data[at + 1]} << 8) % 8192;
        at += 2;
        n = std::min(n, size - at);
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    if (pieces.empty()) return;
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (!c) std::abort();
    std::vector<std::uint8_t> joined;
    std::string all;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::vector<std::uint8_t> s(libdeflate_deflate_compress_bound(c, pieces[i].size()) + 5);
        std::size_t n = libdeflate_deflate_compress(c, pieces[i].data(), pieces[i].size(), s.data(), s.size() - 5);
        Check(n > 0, "libdeflate made nothing");
        if (i + 1 < pieces.size())
            Check(pack::EndOnByteBoundary(s.data(), n, s.size(), pieces[i].size()), "a whole stream refused");
        joined.insert(joined.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        all += pieces[i];
    }
    libdeflate_free_compressor(c);
    std::string out;
    Check(Inflate(joined, all.size(), out), "the join does not inflate");
    Check(out == all, "the join inflates to other bytes");
}

// The first four bytes: the length the stream stands for; the rest: the
// stream.
void Stream(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    std::uint64_t length = 0;
    std::memcpy(&length, data, 4);
    length %= 1u << 20;
    const std::vector<std::uint8_t> original(data + 4, data + size);
    std::vector<std::uint8_t> s = original;
    s.resize(original.size() + 5, 0xA5);
    std::size_t n = original.size();
    if (!pack::EndOnByteBoundary(s.data(), n, s.size(), length)) {
        Check(n == original.size() && std::equal(original.begin(), original.end(), s.begin()),
              "a refused stream changed");
        return;
    }
    Check(n <= s.size(), "grew past its room");
    s.resize(n);
    s.push_back(0x03); // an empty final block of fixed codes
    s.push_back(0x00);
    std::string out;
    Check(Inflate(s, length, out), "a taken stream does not inflate");
    Check(out.size() == length, "a taken stream stands for another length");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        Stream(data + 1, size - 1);
    else
        Pieces(data + 1, size - 1);
    return 0;
}
