// SPDX-License-Identifier: GPL-3.0-or-later
// Writing archives: the directory of each format laid out from the source's
// names, then the data, compressed on all cores and written in order by
// one thread.
//
// Every file's data is one or more units (a BSA entry, a BA2 chunk), each
// compressed as one stream. Units are cut into pieces of at most 4 MiB that
// the workers compress independently, so one large file keeps every core
// busy and memory stays bounded: a zlib stream is pieced together from raw
// deflate pieces ending on a byte boundary, an LZ4 frame from independent
// blocks. The workers read the source files themselves and compress
// straight into the buffer the writer writes from; a piece that is stored
// hands over the very buffer it was read into. The writer takes the pieces
// in order from a ring of at most 4096 slots holding at most 32 MiB; a
// worker waits while the ring is full. Large buffers go back to a small
// stock for the next pieces instead of to the allocator. With one job there
// are no workers: the writer's thread reads and compresses each piece
// itself when it comes to it. A unit that does not shrink is stored
// instead: decided by the worker for a one-piece unit, by the writer, which
// then writes the source bytes over the stream, for the others. Nothing
// depends on which worker did what, so the bytes are the same whatever the
// number of threads.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <lz4.h>
#include <lz4frame.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

#include "DeflateJoin.h"
#include "PackPipeline.h"
#include "Text.h"

namespace pack {

namespace {

constexpr std::uint64_t kBudget = 32 << 20;        // bytes held by the ring and the workers
constexpr std::size_t kRing = 4096;
constexpr int kLevel = 6;
constexpr std::size_t kKeepFrom = 64 << 10;        // smaller buffers go back to the allocator
constexpr std::uint64_t kSpareMost = 16 << 20;     // kept buffers, in all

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

void Store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// A worker's codecs, set up once for all its pieces.
struct Compressor {
    libdeflate_compressor* deflate = libdeflate_alloc_compressor(kLevel);
    z_stream zs{};
    bool zsReady = deflateInit2(&zs, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;

    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        if (deflate) libdeflate_free_compressor(deflate);
        if (zsReady) deflateEnd(&zs);
    }

    // A raw deflate piece of a zlib stream into out: the first starts the
    // stream, the last ends it, the others end on a byte boundary so that
    // the next can follow. libdeflate only makes whole streams, so those
    // are joined afterwards; zlib's sync flush is the way back should that
    // ever fail.
    bool DeflatePiece(const std::uint8_t* raw, std::uint64_t length, bool first, bool last, Buffer& out) {
        const std::size_t head = first ? 2 : 0;
        if (first) {
            out.data()[0] = 0x78;
            out.data()[1] = 0x9C;
        }
        std::size_t size = deflate ? libdeflate_deflate_compress(deflate, raw, length, out.data() + head,
                                                                 out.capacity() - head)
                                   : 0;
        if (size && (last || EndOnByteBoundary(out.data() + head, size, out.capacity() - head, length))) {
            out.resize(head + size);
            return true;
        }
        if (!zsReady || deflateReset(&zs) != Z_OK) return false;
        zs.next_in = const_cast<Bytef*>(raw);
        zs.avail_in = static_cast<uInt>(length);
        zs.next_out = out.data() + head;
        zs.avail_out = static_cast<uInt>(out.capacity() - head);
        const int rc = ::deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && zs.avail_in == 0;
        out.resize(out.capacity() - zs.avail_out);
        return ok;
    }

    // What DeflatePiece needs in out.
    std::size_t DeflateRoom(std::uint64_t length) {
        const std::size_t bound = std::max<std::size_t>(
            deflate ? libdeflate_deflate_compress_bound(deflate, length) : 0,
            zsReady ? deflateBound(&zs, static_cast<uLong>(length)) : length);
        return 2 + bound + 16;
    }
};

Pipeline::Pipeline(const TPackSource& source, const std::vector<Unit>& units,
                   const std::vector<PieceRef>& pieces, unsigned jobs)
    : source_(source), units_(units), pieces_(pieces), slots_(std::min(kRing, pieces.size() + 1)) {
    if (jobs <= 1) {
        own_ = std::make_unique<Compressor>();
        return;
    }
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
    Slot& slot = slots_[n % slots_.size()];
    if (own_) {
        try {
            process(n, *own_, slot);
        } catch (const std::bad_alloc&) {
            slot = Slot{};
            slot.error = "Out of memory while packing";
        }
        slot.ready = true;
        return slot;
    }
    std::unique_lock<std::mutex> guard(lock_);
    awaited_ = n;
    ready_.wait(guard, [&] { return slot.ready; });
    awaited_ = SIZE_MAX;
    return slot;
}

void Pipeline::release(std::size_t n) {
    Buffer freed;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Slot& slot = slots_[n % slots_.size()];
        inFlight_ -= slot.cost;
        freed = std::move(slot.data);
        slot = Slot{};
        written_ = n + 1;
        wake = idle_ > 0;
    }
    if (wake) wake_.notify_all();
    giveBack(freed);
}

Buffer Pipeline::take(std::size_t need) {
    if (need >= kKeepFrom) {
        std::lock_guard<std::mutex> guard(lock_);
        // The smallest kept buffer that holds need without wasting much.
        std::size_t best = spare_.size();
        for (std::size_t i = 0; i < spare_.size(); ++i) {
            const std::size_t cap = spare_[i].capacity();
            if (cap >= need && cap <= need + need / 2 &&
                (best == spare_.size() || cap < spare_[best].capacity()))
                best = i;
        }
        if (best < spare_.size()) {
            Buffer b = std::move(spare_[best]);
            spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
            spareBytes_ -= b.capacity();
            b.resize(0);
            return b;
        }
    }
    // Rounded up, so that the buffer suits pieces of about the same size.
    const std::size_t grain = need >= kKeepFrom ? kKeepFrom : 1;
    return Buffer((need + grain - 1) / grain * grain);
}

// Keeps a large buffer for the next pieces, the oldest making room; what
// is not kept is freed by the caller, outside the lock.
void Pipeline::giveBack(Buffer& buffer) {
    if (buffer.capacity() < kKeepFrom || buffer.capacity() > kSpareMost) return;
    std::vector<Buffer> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t drop = 0;
        while (spareBytes_ + buffer.capacity() > kSpareMost) spareBytes_ -= spare_[drop++].capacity();
        for (std::size_t i = 0; i < drop; ++i) dropped.push_back(std::move(spare_[i]));
        spare_.erase(spare_.begin(), spare_.begin() + static_cast<std::ptrdiff_t>(drop));
        spareBytes_ += buffer.capacity();
        spare_.push_back(std::move(buffer));
    }
}

std::uint64_t Pipeline::costOf(std::size_t n) const {
    const Unit& u = units_[pieces_[n].unit];
    return PieceLength(u, pieces_[n].index) + 1024;
}

void Pipeline::work() {
    Compressor compressor;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        const auto runnable = [&] {
            if (stopping_ || next_ == pieces_.size()) return true;
            if (next_ - written_ >= slots_.size()) return false;
            return inFlight_ == 0 || inFlight_ + costOf(next_) <= kBudget;
        };
        while (!runnable()) {
            ++idle_;
            wake_.wait(guard);
            --idle_;
        }
        if (stopping_ || next_ == pieces_.size()) return;
        const std::size_t n = next_++;
        const std::uint64_t estimate = costOf(n);
        inFlight_ += estimate;
        guard.unlock();
        Slot done;
        try {
            process(n, compressor, done);
        } catch (const std::bad_alloc&) {
            done = Slot{};
            done.error = "Out of memory while packing";
        }
        // The budget counts what the piece holds from now on.
        done.cost = done.data.capacity();
        done.ready = true;
        guard.lock();
        inFlight_ = inFlight_ - estimate + done.cost;
        slots_[n % slots_.size()] = std::move(done);
        if (awaited_ == n) ready_.notify_one();
    }
}

void Pipeline::process(std::size_t n, Compressor& compressor, Slot& out) {
    const Unit& u = units_[pieces_[n].unit];
    const std::uint32_t k = pieces_[n].index;
    const TPackFile& f = source_.files[u.file];
    const std::uint64_t length = PieceLength(u, k);
    const std::uint64_t start = u.offset + (u.pieces == 1 ? 0 : PieceStart(k));
    // One byte more than the piece, to see past the end of the file.
    Buffer raw = take(static_cast<std::size_t>(length + 1));
    if (!ReadSource(f, source_.root, start, length, raw, out.error)) {
        giveBack(raw);
        return;
    }
    const std::uint8_t* in = raw.data();
    const bool last = k + 1 == u.pieces;
    // Stored: the buffer read into is the piece.
    auto keepRaw = [&](Buffer& unused) {
        giveBack(unused);
        out.data = std::move(raw);
        out.compressed = false;
    };
    auto keepPacked = [&](Buffer& packed) {
        out.data = std::move(packed);
        out.compressed = true;
        giveBack(raw);
    };
    switch (u.codec) {
    case TPackCodec::None: {
        Buffer none;
        return keepRaw(none);
    }
    case TPackCodec::Zlib: {
        if (u.pieces == 1) {
            Buffer packed = take(libdeflate_zlib_compress_bound(compressor.deflate, length));
            const std::size_t size = compressor.deflate
                                         ? libdeflate_zlib_compress(compressor.deflate, in, length,
                                                                    packed.data(), packed.capacity())
                                         : 0;
            if (size == 0 || size + u.overhead >= length) return keepRaw(packed);
            packed.resize(size);
            return keepPacked(packed);
        }
        out.adler = libdeflate_adler32(1, in, length);
        Buffer packed = take(compressor.DeflateRoom(length));
        if (!compressor.DeflatePiece(in, length, k == 0, last, packed))
            out.error = "Out of memory while compressing " + Quoted(JoinPath(source_.root, f.shownPath));
        return keepPacked(packed);
    }
    case TPackCodec::Lz4Frame: {
        const std::vector<std::uint8_t>& frame = Lz4FrameHeader();
        const std::size_t head = k == 0 ? frame.size() : 0;
        const int bound = LZ4_compressBound(static_cast<int>(length));
        Buffer packed = take(head + 4 + static_cast<std::size_t>(bound) + 4);
        std::uint8_t* p = packed.data();
        if (head) std::memcpy(p, frame.data(), head);
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                              reinterpret_cast<char*>(p + head + 4),
                                              static_cast<int>(length), bound);
        std::size_t at = head + 4;
        if (size > 0 && static_cast<std::uint64_t>(size) < length) {
            Store32(p + head, static_cast<std::uint32_t>(size));
            at += static_cast<std::size_t>(size);
        } else {
            Store32(p + head, static_cast<std::uint32_t>(length) | 0x80000000u);
            std::memcpy(p + at, in, length);
            at += length;
        }
        if (last) { // end mark
            Store32(p + at, 0);
            at += 4;
        }
        packed.resize(at);
        if (u.pieces == 1 && at + u.overhead >= length) return keepRaw(packed);
        return keepPacked(packed);
    }
    case TPackCodec::Lz4Block: {
        const int bound = LZ4_compressBound(static_cast<int>(length));
        Buffer packed = take(static_cast<std::size_t>(bound));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                              reinterpret_cast<char*>(packed.data()),
                                              static_cast<int>(length), bound);
        if (size <= 0 || static_cast<std::uint64_t>(size) + u.overhead >= length) return keepRaw(packed);
        packed.resize(static_cast<std::size_t>(size));
        return keepPacked(packed);
    }
    }
}

namespace {

TPackReadHook& ReadHook() {
    static TPackReadHook hook;
    return hook;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file as the folder's walk found it: the same file, size and times.
bool AsFound(const struct stat& st, const TPackFile& f) {
    return st.st_dev == f.dev && st.st_ino == f.ino &&
           static_cast<std::uint64_t>(st.st_size) == f.size && SameTime(st.st_mtim, f.mtime) &&
           SameTime(st.st_ctim, f.ctime);
}

std::string Changed(const TPackFile& f, const std::string& root) {
    return "File " + Quoted(JoinPath(root, f.shownPath)) + " changed while being packed";
}

} // namespace

int OpenSource(const TPackFile& f, const std::string& root, std::string& error) {
    const std::string shown = Quoted(JoinPath(root, f.shownPath));
    // Without blocking, should the file have become a pipe or a device
    // since the folder was read, and without following a link where the
    // walk found the file itself.
    const int fd = ::open(f.diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP) error = "File " + shown + " is no longer a regular file (now a link)";
        else error = WithReason("File " + shown + " cannot be read", errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = WithReason("File " + shown + " cannot be read", errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "File " + shown + " is no longer a regular file";
        ::close(fd);
        return -1;
    }
    if (!AsFound(st, f)) {
        error = Changed(f, root);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool StillAsFound(int fd, const TPackFile& f, const std::string& root, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && AsFound(st, f)) return true;
    error = Changed(f, root);
    return false;
}

// Reads [start, start + length) of a source file. The file must be the one
// the folder's walk found, with its size and times, when opened and once
// read: a rewrite in place while it is read changes its times. A piece that
// ends where the file did asks for one byte more, which must not come.
bool Pipeline::ReadSource(const TPackFile& f, const std::string& root, std::uint64_t start,
                          std::uint64_t length, Buffer& raw, std::string& error) {
    const bool atEnd = start + length == f.size;
    const std::uint64_t want = length + (atEnd ? 1 : 0);
    try {
        if (raw.capacity() < want) raw = Buffer(static_cast<std::size_t>(want));
    } catch (const std::bad_alloc&) {
        error = "Out of memory while reading " + Quoted(JoinPath(root, f.shownPath));
        return false;
    }
    const int fd = OpenSource(f, root, error);
    if (fd < 0) return false;
    std::uint64_t done = 0;
    while (done < want) {
        const ssize_t got = ::pread(fd, raw.data() + done, want - done,
                                    static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = WithReason("File " + Quoted(JoinPath(root, f.shownPath)) + " cannot be read", errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break; // the end of the file
        done += static_cast<std::uint64_t>(got);
        // A regular file reads short only at its end.
        if (atEnd && done == length) break;
    }
    if (const TPackReadHook& hook = ReadHook()) hook(f, start);
    const bool same = StillAsFound(fd, f, root, error);
    ::close(fd);
    if (!same) return false;
    if (done != length) {
        error = Changed(f, root);
        return false;
    }
    raw.resize(static_cast<std::size_t>(length));
    return true;
}

} // namespace pack

void SetPackReadHook(TPackReadHook Hook) { pack::ReadHook() = std::move(Hook); }

