// Writing archives: the directory of each format laid out from the source's
// names, then the data, compressed on all cores and written in order by
// one thread.
//
// Every file's data is one or more units (a BSA entry, a BA2 chunk), each
// compressed as one stream. Units are cut into pieces of at most 4 MiB that
// the workers compress independently, so one large file keeps every core
// busy and memory stays bounded: a zlib stream is pieced together from raw
// deflate pieces ending on a byte boundary (each primed with the 32 KiB
// before it), an LZ4 frame from independent blocks. The writer takes the
// pieces in order from a ring of at most 4096 slots holding at most 32 MiB of
// source bytes; a worker waits while the ring is full. A unit that does not
// shrink is stored instead: decided by the worker for a one-piece unit, by
// the writer, which then writes the source bytes over the stream, for the
// others. Nothing depends on which worker did what, so the bytes are the
// same whatever the number of threads.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libdeflate.h>
#include <lz4.h>
#include <lz4frame.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "PackPipeline.h"
#include "Text.h"

namespace pack {

namespace {

constexpr std::uint64_t kBudget = 32 << 20;        // source bytes in the ring
constexpr std::size_t kRing = 4096;
constexpr std::uint64_t kWindow = 32 << 10;        // deflate's history
constexpr int kLevel = 6;

// The frame header every LZ4 frame starts with: independent blocks of at
// most 4 MiB, no checksums, no content size.
const std::vector<std::uint8_t>& Lz4FrameHeader() {
    static const std::vector<std::uint8_t> header = [] {
        LZ4F_preferences_t prefs{};
        prefs.frameInfo.blockSizeID = LZ4F_max4MB;
        prefs.frameInfo.blockMode = LZ4F_blockIndependent;
        LZ4F_cctx* cctx = nullptr;
        std::vector<std::uint8_t> bytes(LZ4F_HEADER_SIZE_MAX);
        std::size_t n = 0;
        if (!LZ4F_isError(LZ4F_createCompressionContext(&cctx, LZ4F_VERSION))) {
            n = LZ4F_compressBegin(cctx, bytes.data(), bytes.size(), &prefs);
            if (LZ4F_isError(n)) n = 0;
            LZ4F_freeCompressionContext(cctx);
        }
        bytes.resize(n);
        return bytes;
    }();
    return header;
}

} // namespace

struct Compressor {
    libdeflate_compressor* deflate = libdeflate_alloc_compressor(kLevel);
    ~Compressor() {
        if (deflate) libdeflate_free_compressor(deflate);
    }
};

Pipeline::Pipeline(const TPackSource& source, const std::vector<Unit>& units,
                   const std::vector<PieceRef>& pieces, unsigned jobs)
    : source_(source), units_(units), pieces_(pieces), slots_(std::min(kRing, pieces.size() + 1)) {
    for (unsigned k = 0; k < jobs; ++k) threads_.emplace_back([this] { work(); });
}

Pipeline::~Pipeline() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// Piece n once compressed; the caller hands it back with release(n).
Slot& Pipeline::wait(std::size_t n) {
    std::unique_lock<std::mutex> guard(lock_);
    Slot& slot = slots_[n % slots_.size()];
    ready_.wait(guard, [&] { return slot.ready; });
    return slot;
}

void Pipeline::release(std::size_t n) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Slot& slot = slots_[n % slots_.size()];
        inFlight_ -= slot.cost;
        slot = Slot{};
        written_ = n + 1;
    }
    wake_.notify_all();
}

std::uint64_t Pipeline::costOf(std::size_t n) const {
    const Unit& u = units_[pieces_[n].unit];
    return PieceLength(u, pieces_[n].index) + 1024 + (pieces_[n].index ? kWindow : 0);
}

void Pipeline::work() {
    Compressor compressor;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] {
            if (stopping_ || next_ == pieces_.size()) return true;
            if (next_ - written_ >= slots_.size()) return false;
            return inFlight_ == 0 || inFlight_ + costOf(next_) <= kBudget;
        });
        if (stopping_ || next_ == pieces_.size()) return;
        const std::size_t n = next_++;
        const std::uint64_t cost = costOf(n);
        inFlight_ += cost;
        guard.unlock();
        Slot done;
        done.cost = cost;
        process(n, compressor, done);
        done.ready = true;
        guard.lock();
        slots_[n % slots_.size()] = std::move(done);
        ready_.notify_all();
    }
}

void Pipeline::process(std::size_t n, Compressor& compressor, Slot& out) {
    const Unit& u = units_[pieces_[n].unit];
    const std::uint32_t k = pieces_[n].index;
    const TPackFile& f = source_.files[u.file];
    const std::uint64_t length = PieceLength(u, k);
    const std::uint64_t start = u.offset + (u.pieces == 1 ? 0 : PieceStart(k));
    const std::uint64_t window =
        u.codec == TPackCodec::Zlib && u.pieces > 1 && k > 0 ? kWindow : 0;
    std::vector<std::uint8_t> raw;
    if (!ReadSource(f, source_.root, start - window, window + length, raw, out.error)) return;
    const std::uint8_t* in = raw.data() + window;
    const bool last = k + 1 == u.pieces;
    auto keepRaw = [&] {
        if (window) raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(window));
        out.data = std::move(raw);
        out.compressed = false;
    };
    switch (u.codec) {
    case TPackCodec::None:
        keepRaw();
        return;
    case TPackCodec::Zlib:
        if (u.pieces == 1) {
            std::vector<std::uint8_t> packed(libdeflate_zlib_compress_bound(compressor.deflate, length));
            const std::size_t size = compressor.deflate
                                         ? libdeflate_zlib_compress(compressor.deflate, in, length,
                                                                    packed.data(), packed.size())
                                         : 0;
            if (size == 0 || size + u.overhead >= length) return keepRaw();
            packed.resize(size);
            out.data = std::move(packed);
            out.compressed = true;
            return;
        }
        out.compressed = true;
        out.adler = static_cast<std::uint32_t>(adler32(1, in, static_cast<uInt>(length)));
        if (!DeflatePiece(raw.data(), window, length, k == 0, last, out.data))
            out.error = "Out of memory while compressing " + Quoted(JoinPath(source_.root, f.shownPath));
        return;
    case TPackCodec::Lz4Frame: {
        if (k == 0) out.data = Lz4FrameHeader();
        const int bound = LZ4_compressBound(static_cast<int>(length));
        std::vector<std::uint8_t> block(static_cast<std::size_t>(bound));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                              reinterpret_cast<char*>(block.data()),
                                              static_cast<int>(length), bound);
        if (size > 0 && static_cast<std::uint64_t>(size) < length) {
            Put32(out.data, static_cast<std::uint32_t>(size));
            out.data.insert(out.data.end(), block.begin(), block.begin() + size);
        } else {
            Put32(out.data, static_cast<std::uint32_t>(length) | 0x80000000u);
            out.data.insert(out.data.end(), in, in + length);
        }
        if (last) Put32(out.data, 0); // end mark
        out.compressed = true;
        if (u.pieces == 1 && out.data.size() + u.overhead >= length) {
            out.data.clear();
            keepRaw();
        }
        return;
    }
    case TPackCodec::Lz4Block: {
        const int bound = LZ4_compressBound(static_cast<int>(length));
        std::vector<std::uint8_t> block(static_cast<std::size_t>(bound));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                              reinterpret_cast<char*>(block.data()),
                                              static_cast<int>(length), bound);
        if (size <= 0 || static_cast<std::uint64_t>(size) + u.overhead >= length) return keepRaw();
        block.resize(static_cast<std::size_t>(size));
        out.data = std::move(block);
        out.compressed = true;
        return;
    }
    }
}

// Reads [start, start + length) of a source file, checking that it still
// has the size it had when the folder was read.
bool Pipeline::ReadSource(const TPackFile& f, const std::string& root, std::uint64_t start,
                          std::uint64_t length, std::vector<std::uint8_t>& raw,
                          std::string& error) {
    const std::string shown = Quoted(JoinPath(root, f.shownPath));
    const int fd = ::open(f.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = WithReason("File " + shown + " cannot be read", errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == f.size;
    if (!ok) error = "File " + shown + " changed while being packed";
    try {
        if (ok) raw.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        error = "Out of memory while reading " + shown;
        ok = false;
    }
    for (std::uint64_t done = 0; ok && done < length;) {
        const ssize_t got = ::pread(fd, raw.data() + done, length - done,
                                    static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = WithReason("File " + shown + " cannot be read", errno);
            ok = false;
        } else if (got == 0) {
            error = "File " + shown + " changed while being packed";
            ok = false;
        }
        done += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    }
    ::close(fd);
    return ok;
}

// A raw deflate piece, primed with the window bytes before it; the first
// starts the zlib stream, the last ends it, the others end on a byte
// boundary so that the next can follow.
bool Pipeline::DeflatePiece(const std::uint8_t* raw, std::uint64_t window, std::uint64_t length,
                            bool first, bool last, std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (deflateInit2(&zs, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    if (window) deflateSetDictionary(&zs, raw, static_cast<uInt>(window));
    const std::size_t head = first ? 2 : 0;
    out.resize(head + deflateBound(&zs, static_cast<uLong>(length)) + 16);
    if (first) {
        out[0] = 0x78;
        out[1] = 0x9C;
    }
    zs.next_in = const_cast<Bytef*>(raw + window);
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = out.data() + head;
    zs.avail_out = static_cast<uInt>(out.size() - head);
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && zs.avail_in == 0;
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return ok;
}

} // namespace pack
