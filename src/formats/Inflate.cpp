// SPDX-License-Identifier: GPL-3.0-or-later
#include "Inflate.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <lz4.h>
#include <lz4frame.h>
#include <zlib.h>

#include "Bsa.h"

namespace {

const char* ZlibErrorText(int code) {
    switch (code) {
    case Z_NEED_DICT:
        return "need dictionary";
    case Z_ERRNO:
        return "file error";
    case Z_STREAM_ERROR:
        return "stream error";
    case Z_DATA_ERROR:
        return "data error";
    case Z_MEM_ERROR:
        return "insufficient memory";
    case Z_BUF_ERROR:
        return "buffer error";
    case Z_VERSION_ERROR:
        return "incompatible version";
    default:
        return "unknown zlib error";
    }
}

[[noreturn]] void Fail(int code) { throw EZDecompressionError(ZlibErrorText(code)); }

// Neither codec can expand its input by more than this, which caps the
// memory a stream that claims a huge output can make us reserve.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kMaxLz4Ratio = 256;
constexpr std::size_t kPiece = 256 * 1024;

struct Deflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Deflater() {
        if (d) libdeflate_free_decompressor(d);
    }
};

struct InflateState {
    z_stream zs{};
    InflateState() {
        if (int rc = inflateInit(&zs); rc != Z_OK) Fail(rc);
    }
    ~InflateState() { inflateEnd(&zs); }
};

struct Lz4Context {
    LZ4F_dctx* dctx = nullptr;
    Lz4Context() {
        if (LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION))) dctx = nullptr;
    }
    ~Lz4Context() {
        if (dctx) LZ4F_freeDecompressionContext(dctx);
    }
};

// Input and output pieces, one pair per thread.
struct Pieces {
    std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kPiece);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kPiece);
};
Pieces& ThreadPieces() {
    thread_local Pieces pieces;
    return pieces;
}

DecompressSource MemorySource(const std::uint8_t* in, std::size_t inSize) {
    return [in, inSize, pos = std::size_t{0}](std::uint8_t* buf, std::size_t size) mutable {
        const std::size_t n = std::min(size, inSize - pos);
        std::copy(in + pos, in + pos + n, buf);
        pos += n;
        return n;
    };
}

DecompressSink MemorySink(std::vector<std::uint8_t>& out) {
    return [&out](const std::uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    };
}

} // namespace

bool InflateZlibStream(const DecompressSource& source, std::uint64_t maxOutput,
                       const DecompressSink& sink) {
    Pieces& pieces = ThreadPieces();
    InflateState s;
    std::uint64_t total = 0;
    bool first = true;
    for (;;) {
        if (s.zs.avail_in == 0) {
            s.zs.next_in = pieces.in.data();
            s.zs.avail_in = static_cast<uInt>(source(pieces.in.data(), pieces.in.size()));
            // An empty stream cannot even start.
            if (first && s.zs.avail_in == 0) Fail(Z_STREAM_ERROR);
            first = false;
        }
        s.zs.next_out = pieces.out.data();
        s.zs.avail_out = static_cast<uInt>(pieces.out.size());
        const int rc = inflate(&s.zs, Z_NO_FLUSH);
        const std::size_t produced = pieces.out.size() - s.zs.avail_out;
        if (produced > 0) {
            total += produced;
            if (total > maxOutput) Fail(Z_DATA_ERROR);
            if (!sink(pieces.out.data(), produced)) return false;
        }
        if (rc == Z_STREAM_END) return true;
        // Z_OK means progress; a stream that needs more input than there is
        // answers Z_BUF_ERROR, one that wants a dictionary Z_NEED_DICT.
        if (rc != Z_OK) Fail(rc);
    }
}

void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                 std::vector<std::uint8_t>& out) {
    if (inSize == 0) Fail(Z_STREAM_ERROR);
    const std::uint64_t room = std::min<std::uint64_t>(maxOutput, inSize * kMaxDeflateRatio + 64);
    // The whole stream is at hand and its size is declared, so libdeflate
    // inflates it in one call. zlib looks again at whatever libdeflate
    // rejects, since it names what is wrong.
    thread_local Deflater deflater;
    if (deflater.d) {
        out.resize(static_cast<std::size_t>(room));
        std::size_t produced = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress(deflater.d, in, inSize, out.data(), out.size(), &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            return;
        }
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE && room == maxOutput) Fail(Z_DATA_ERROR);
    }
    out.clear();
    out.reserve(static_cast<std::size_t>(room));
    InflateZlibStream(MemorySource(in, inSize), maxOutput, MemorySink(out));
}

bool DecompressLz4Stream(const DecompressSource& source, std::uint64_t maxOutput,
                         const DecompressSink& sink) {
    // One context per thread, reset before each frame.
    thread_local Lz4Context context;
    if (!context.dctx) throw EZDecompressionError("insufficient memory");
    LZ4F_resetDecompressionContext(context.dctx);
    auto fail = [](const char* what) {
        LZ4F_resetDecompressionContext(context.dctx);
        throw EZDecompressionError(what);
    };
    Pieces& pieces = ThreadPieces();
    std::size_t inPos = 0, inLen = 0;
    std::uint64_t total = 0;
    bool ended = false;
    for (;;) {
        if (inPos == inLen && !ended) {
            inLen = source(pieces.in.data(), pieces.in.size());
            inPos = 0;
            ended = inLen == 0;
        }
        std::size_t srcSize = inLen - inPos;
        std::size_t dstSize = pieces.out.size();
        const std::size_t rc = LZ4F_decompress(context.dctx, pieces.out.data(), &dstSize,
                                               pieces.in.data() + inPos, &srcSize, nullptr);
        if (LZ4F_isError(rc)) fail(LZ4F_getErrorName(rc));
        inPos += srcSize;
        if (dstSize > 0) {
            total += dstSize;
            if (total > maxOutput) fail("data error");
            if (!sink(pieces.out.data(), dstSize)) return false;
        }
        if (rc == 0) return true; // the frame is complete
        if (ended && srcSize == 0 && dstSize == 0) fail("ERROR_srcSize_wrong"); // cut short
    }
}

void DecompressLz4Frame(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                        std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(maxOutput, inSize * kMaxLz4Ratio + 64)));
    DecompressLz4Stream(MemorySource(in, inSize), maxOutput, MemorySink(out));
}

void DecompressPart(const DecompressSource& source, std::uint64_t inSize, bool lz4,
                    std::uint64_t maxOutput, std::uint64_t from, std::uint64_t to,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    if (from >= to) return;
    // Past what the stream could give at most, it is damaged without a look.
    if (to > maxOutput || to > inSize * (lz4 ? kMaxLz4Ratio : kMaxDeflateRatio) + 64)
        Fail(Z_DATA_ERROR);
    out.resize(static_cast<std::size_t>(to - from));
    std::uint64_t at = 0; // output so far
    const DecompressSink keep = [&](const std::uint8_t* data, std::size_t size) {
        const std::uint64_t lo = std::max(at, from), hi = std::min(at + size, to);
        if (lo < hi) std::memcpy(out.data() + (lo - from), data + (lo - at), hi - lo);
        at += size;
        return at < to; // the part is done: decode no further
    };
    if (lz4) DecompressLz4Stream(source, maxOutput, keep);
    else InflateZlibStream(source, maxOutput, keep);
    if (at < to) Fail(Z_DATA_ERROR);
}

void InflateZlibExact(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                      std::size_t outSize) {
    thread_local Deflater deflater;
    if (deflater.d && libdeflate_zlib_decompress(deflater.d, in, inSize, out, outSize, nullptr) ==
                          LIBDEFLATE_SUCCESS)
        return;
    // zlib names what is wrong; a stream it accepts has the wrong length.
    std::vector<std::uint8_t> whole;
    InflateZlib(in, inSize, outSize, whole);
    if (whole.size() != outSize) Fail(Z_DATA_ERROR);
    std::copy(whole.begin(), whole.end(), out);
}

void DecompressLz4BlockExact(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                             std::size_t outSize) {
    if (inSize > INT32_MAX || outSize > INT32_MAX) Fail(Z_DATA_ERROR);
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                      static_cast<int>(inSize), static_cast<int>(outSize));
    if (n < 0 || static_cast<std::size_t>(n) != outSize) Fail(Z_DATA_ERROR);
}

namespace {

// The input of a raw LZ4 block, taken from a source a piece at a time.
struct BlockInput {
    const DecompressSource& source;
    std::uint64_t left; // bytes of the block not taken yet
    std::vector<std::uint8_t>& buf;
    std::size_t pos = 0, len = 0;

    // The next piece of at most want bytes; fails when the source ends early.
    std::size_t Some(const std::uint8_t*& at, std::uint64_t want) {
        if (pos == len) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left));
            len = n ? source(buf.data(), n) : 0;
            pos = 0;
            if (len == 0) Fail(Z_DATA_ERROR);
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want, len - pos));
        at = buf.data() + pos;
        pos += n;
        left -= n;
        return n;
    }
    std::uint8_t Byte() {
        if (left == 0) Fail(Z_DATA_ERROR);
        const std::uint8_t* at = nullptr;
        Some(at, 1);
        return *at;
    }
    // A length continued by bytes while they are 255.
    std::uint64_t Length(std::uint64_t length) {
        for (std::uint8_t b = 255; b == 255;) {
            b = Byte();
            length += b;
        }
        return length;
    }
};

} // namespace

bool DecompressLz4BlockStream(const DecompressSource& source, std::uint64_t inSize,
                              std::uint64_t outSize, const DecompressSink& sink) {
    // The end of a block, as LZ4's own decoder checks it: the last 5 bytes
    // are literals, and a run of literals that ends within 12 bytes of the
    // output's end, or leaves fewer than 8 bytes of input, is the last thing
    // in the block.
    constexpr std::uint64_t kLastLiterals = 5, kMatchLimit = 12, kMinTail = 8;
    constexpr std::size_t kWindow = 64 * 1024;
    thread_local std::vector<std::uint8_t> window(kWindow + kPiece);
    Pieces& pieces = ThreadPieces();
    BlockInput in{source, inSize, pieces.in};
    std::size_t have = 0;      // bytes in window
    std::uint64_t produced = 0; // bytes of output so far
    // Passes on what no match can reach any more, and makes room.
    auto room = [&]() -> std::size_t {
        if (have == window.size()) {
            if (!sink(window.data(), have - kWindow)) return 0;
            std::memmove(window.data(), window.data() + have - kWindow, kWindow);
            have = kWindow;
        }
        return window.size() - have;
    };
    for (;;) {
        const std::uint8_t token = in.Byte();
        std::uint64_t literals = token >> 4;
        if (literals == 15) literals = in.Length(literals);
        if (literals > in.left || literals > outSize - produced) Fail(Z_DATA_ERROR);
        const bool last = produced + literals + kMatchLimit > outSize || in.left - literals < kMinTail;
        if (last && literals != in.left) Fail(Z_DATA_ERROR);
        for (std::uint64_t done = 0; done < literals;) {
            const std::size_t free = room();
            if (free == 0) return false;
            const std::uint8_t* at = nullptr;
            const std::size_t n = in.Some(at, std::min<std::uint64_t>(free, literals - done));
            std::memcpy(window.data() + have, at, n);
            have += n;
            done += n;
        }
        produced += literals;
        if (last) break;
        const std::size_t low = in.Byte();
        const std::size_t offset = low | static_cast<std::size_t>(in.Byte()) << 8;
        std::uint64_t length = token & 15;
        if (length == 15) length = in.Length(length);
        length += 4;
        if (offset == 0 || offset > produced || length + kLastLiterals > outSize - produced)
            Fail(Z_DATA_ERROR);
        for (std::uint64_t done = 0; done < length;) {
            const std::size_t free = room();
            if (free == 0) return false;
            // Pieces no longer than the offset never overlap their source.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({free, length - done, offset}));
            std::memcpy(window.data() + have, window.data() + have - offset, n);
            have += n;
            done += n;
        }
        produced += length;
    }
    if (produced != outSize) Fail(Z_DATA_ERROR);
    return have == 0 || sink(window.data(), have);
}
