/*
 * Decompresses blocks held in memory, either zlib streams or LZ4 frames, into a vector. zlib data
 * goes first to libdeflate in a single call; zlib's own inflate takes over when no libdeflate
 * decompressor is available or when its failure needs a closer look. In both formats maxOutput is
 * an upper limit, the first buffer is capped by what the input could expand to, and producing more
 * than the limit is an error. The libdeflate and LZ4 decompressors are kept per thread, and
 * damaged data ends in an EZDecompressionError.
 */
#include "Inflate.h"

#include <algorithm>
#include <libdeflate.h>
#include <lz4frame.h>
#include <memory>
#include <zlib.h>

#include "bsa.h"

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

// Ties inflateEnd to the scope, so the exceptions thrown in the middle of a stream still release
// zlib's state.
struct InflateStream {
    z_stream zs{};
    InflateStream() {
        int rc = inflateInit(&zs);
        if (rc != Z_OK) Fail(rc);
    }
    ~InflateStream() { inflateEnd(&zs); }
};

// Deflate cannot expand its input by more than about 1032 times, so this
// caps the first allocation for a stream that claims a huge output.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

} // namespace

namespace {

struct Deflater {
    // May be null when memory is short; InflateZlib then goes straight to zlib.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Deflater() {
        if (d) libdeflate_free_decompressor(d);
    }
};

// zlib's streaming inflate: slower, but it names what is wrong with a
// damaged stream.
void InflateWithZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                     std::vector<std::uint8_t>& out);

} // namespace

void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                 std::vector<std::uint8_t>& out) {
    if (inSize == 0) Fail(Z_STREAM_ERROR);
    // The whole stream is at hand and its size is declared, so libdeflate
    // inflates it in one call into a buffer of that size.
    thread_local Deflater deflater;
    if (deflater.d) {
        // For 100 input bytes the cap is 100 * 1032 + 64 = 103264. A declared size of 5000 is used
        // as it is, while a claim of 4 GB allocates only the 103264 bytes.
        const std::uint64_t room =
            std::min<std::uint64_t>(maxOutput, inSize * kMaxDeflateRatio + 64);
        out.resize(static_cast<std::size_t>(room));
        std::size_t produced = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress(deflater.d, in, inSize, out.data(), out.size(), &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            return;
        }
        // With the full declared size available, running out of space means the stream holds more
        // than declared. If the cap made the buffer smaller, that isn't proven, and zlib tries
        // again with a buffer that can grow.
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE && room == maxOutput) Fail(Z_DATA_ERROR);
    }
    InflateWithZlib(in, inSize, maxOutput, out);
}

namespace {

void InflateWithZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                     std::vector<std::uint8_t>& out) {
    out.clear();
    InflateStream s;
    s.zs.next_in = const_cast<Bytef*>(in);
    // zlib counts input in a 32-bit field, so larger input is handed over in portions; inLeft is
    // what remains for the refill in the loop.
    s.zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inSize, UINT32_MAX));
    std::size_t inLeft = inSize - s.zs.avail_in;

    const std::uint64_t bound = std::min<std::uint64_t>(maxOutput, inSize * kMaxDeflateRatio + 64);
    out.resize(static_cast<std::size_t>(bound));
    std::size_t produced = 0;
    std::uint8_t spare = 0; // proves that a full buffer really was the end
    for (;;) {
        bool useSpare = false;
        if (produced == out.size()) {
            // A full buffer below the limit is doubled, from 103264 to 206528 for instance, but
            // not beyond maxOutput. At the limit one spare byte is offered instead, so that zlib
            // can reach the stream's end without more room in out.
            if (produced >= maxOutput)
                useSpare = true;
            else
                out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
                    maxOutput, std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, 4096))));
        }
        if (useSpare) {
            s.zs.next_out = &spare;
            s.zs.avail_out = 1;
        } else {
            s.zs.next_out = out.data() + produced;
            s.zs.avail_out =
                static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT32_MAX));
        }
        if (s.zs.avail_in == 0 && inLeft > 0) {
            s.zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT32_MAX));
            inLeft -= s.zs.avail_in;
        }
        const uInt room = s.zs.avail_out;
        const int rc = inflate(&s.zs, Z_NO_FLUSH);
        const uInt wrote = room - s.zs.avail_out;
        if (useSpare && wrote > 0) Fail(Z_DATA_ERROR); // more output than declared
        if (!useSpare) produced += wrote;
        if (rc == Z_STREAM_END) break;
        // Z_OK means only that there was progress, so the loop goes on. A truncated stream ends
        // here, because inflate returns Z_BUF_ERROR once it can neither read nor write anything
        // more.
        if (rc != Z_OK) Fail(rc);
    }
    out.resize(produced);
}

} // namespace

namespace {

struct Lz4Context {
    LZ4F_dctx* dctx = nullptr;
    Lz4Context() {
        // A failed creation is recorded as null rather than thrown, and DecompressLz4Frame reports
        // it on use.
        if (LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION))) dctx = nullptr;
    }
    ~Lz4Context() {
        if (dctx) LZ4F_freeDecompressionContext(dctx);
    }
};

// LZ4 cannot expand its input by more than about 255 times.
constexpr std::uint64_t kMaxLz4Ratio = 256;

} // namespace

void DecompressLz4Frame(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                        std::vector<std::uint8_t>& out) {
    out.clear();
    // One context per thread, reset before each frame.
    thread_local Lz4Context context;
    if (!context.dctx) throw EZDecompressionError("insufficient memory");
    LZ4F_resetDecompressionContext(context.dctx);

    // The same cap as for zlib with LZ4's ratio: 100 input bytes allow at most 100 * 256 + 64 =
    // 25664 bytes at first.
    const std::uint64_t bound = std::min<std::uint64_t>(maxOutput, inSize * kMaxLz4Ratio + 64);
    out.resize(static_cast<std::size_t>(bound));
    std::size_t consumed = 0, produced = 0;
    std::uint8_t spare = 0;
    for (;;) {
        bool useSpare = false;
        if (produced == out.size()) {
            if (produced >= maxOutput)
                useSpare = true;
            else
                out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
                    maxOutput, std::max<std::uint64_t>(std::uint64_t{out.size()} * 2, 4096))));
        }
        // Both sizes go in as the room available and come back as the amounts used, so they have
        // to be set anew in each round.
        std::size_t srcSize = inSize - consumed;
        std::size_t dstSize = useSpare ? 1 : out.size() - produced;
        const std::size_t rc = LZ4F_decompress(context.dctx, useSpare ? &spare : out.data() + produced,
                                               &dstSize, in + consumed, &srcSize, nullptr);
        if (LZ4F_isError(rc)) {
            LZ4F_resetDecompressionContext(context.dctx);
            throw EZDecompressionError(LZ4F_getErrorName(rc));
        }
        if (useSpare && dstSize > 0) throw EZDecompressionError("data error"); // more than declared
        consumed += srcSize;
        if (!useSpare) produced += dstSize;
        if (rc == 0) break; // the frame is complete
        // Without this test a truncated frame would loop forever, since LZ4F_decompress reports
        // missing input as a size hint and not as an error.
        if (srcSize == 0 && dstSize == 0) {
            // The frame wants more input than the block holds.
            LZ4F_resetDecompressionContext(context.dctx);
            throw EZDecompressionError("ERROR_srcSize_wrong");
        }
    }
    out.resize(produced);
}
