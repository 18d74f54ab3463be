#include "Inflate.h"

#include <algorithm>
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

void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint64_t maxOutput,
                 std::vector<std::uint8_t>& out) {
    out.clear();
    if (inSize == 0) Fail(Z_STREAM_ERROR);
    InflateStream s;
    s.zs.next_in = const_cast<Bytef*>(in);
    s.zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inSize, UINT32_MAX));
    std::size_t inLeft = inSize - s.zs.avail_in;

    const std::uint64_t bound = std::min<std::uint64_t>(maxOutput, inSize * kMaxDeflateRatio + 64);
    out.resize(static_cast<std::size_t>(bound));
    std::size_t produced = 0;
    std::uint8_t spare = 0; // proves that a full buffer really was the end
    for (;;) {
        bool useSpare = false;
        if (produced == out.size()) {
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
        if (rc != Z_OK) Fail(rc);
    }
    out.resize(produced);
}
