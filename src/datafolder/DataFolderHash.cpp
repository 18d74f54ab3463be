// SPDX-License-Identifier: GPL-3.0-or-later
// Hashing the contents of conflicting paths: every version of a path whose
// versions have the same size is decompressed and hashed, on several
// threads, a few paths at a time in the order the data lies in the
// archives; a path is settled (identical, different, or unreadable when a
// version cannot be read) once its versions are hashed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "ByteReader.h"
#include "Cpus.h"
#include "DataFolderState.h"
#include "EntryData.h"
#include "Inflate.h"

namespace {

// The most a run of neighbouring entries reads at once, and the largest gap
// between two of them that it reads over.
constexpr std::uint64_t kRunBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kRunGap = std::uint64_t{16} << 10;

} // namespace

bool TDataFolder::State::HashBlock(const TDataProvider& p, const std::uint8_t* block,
                                   std::vector<std::uint8_t>& out, TContentHash& hash) const {
    // The data block of a BSA entry, already read: an embedded name, then
    // the content as stored, or its size and a zlib stream or LZ4 frame.
    // Anything out of the ordinary is left to HashVersion, which names it.
    const TBSA& archive = *sources[p.Source].Archive;
    std::size_t size = p.Entry->DataSize;
    if (archive.embeddedNames()) {
        if (size < 1 || 1u + block[0] > size) return false;
        size -= 1u + block[0];
        block += 1u + block[0];
    }
    if (!p.Entry->Compressed) {
        hash = HashBytes(block, size);
        return true;
    }
    if (size < 4) return false;
    const std::uint32_t declared = ByteReader::le32(block);
    // A large content is hashed as it is decompressed, by HashVersion.
    if (declared > kWholeInMemory) return false;
    try {
        if (archive.lz4Frames())
            DecompressLz4Frame(block + 4, size - 4, declared, out);
        else
            InflateZlib(block + 4, size - 4, declared, out);
    } catch (const EZLibError&) {
        return false;
    }
    if (out.size() != declared) return false; // short: HashVersion says so
    hash = HashBytes(out.data(), out.size());
    return true;
}

bool TDataFolder::State::HashVersion(const TDataProvider& p, TBSAExtractResult& scratch,
                                     std::vector<std::uint8_t>& piece, TContentHash& hash,
                                     std::string& error) const {
    if (p.Entry) {
        // Hashed as it is decompressed, in pieces: the memory this takes
        // does not grow with the content's size.
        THasher hasher;
        bool streamed = false;
        scratch.ErrorMsg.clear();
        try {
            streamed = p.Entry->Stream(
                [&hasher](const std::uint8_t* data, std::size_t n) {
                    hasher.Add(data, n);
                    return true;
                },
                scratch);
        } catch (const std::bad_alloc&) {
            error = "Out of memory";
            return false;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        if (!streamed) {
            error = scratch.ErrorMsg;
            return false;
        }
        hash = hasher.Finish();
        return true;
    }
    std::uint64_t size = 0;
    const int fd = OpenLoose(p.Loose, error, &size);
    if (fd < 0) return false;
    // A file that fits in one piece is hashed in one go; a larger one in
    // pieces. Reading stops at the size the file had when opened.
    std::unique_ptr<THasher> hasher;
    piece.resize(kCopyPiece);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
        const ssize_t n = ::read(fd, piece.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? WithReason("Can't read " + Quoted(loose[p.Loose].RelativePath), errno)
                          : "Can't read " + Quoted(loose[p.Loose].RelativePath) +
                                ": the file got shorter";
            ::close(fd);
            return false;
        }
        done += static_cast<std::uint64_t>(n);
        if (done == size && !hasher) {
            hash = HashBytes(piece.data(), static_cast<std::size_t>(n));
            ::close(fd);
            return true;
        }
        if (!hasher) hasher = std::make_unique<THasher>();
        hasher->Add(piece.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    hash = hasher ? hasher->Finish() : HashBytes(nullptr, 0);
    return true;
}

// One slot per version of each path still Unknown; the versions of a path
// lie together. Paths are hashed in chunks of a few consecutive ones, in the
// order their data lies in the archives.
struct TDataFolder::State::HashJob {
    struct Slot {
        std::uint32_t provider = 0;
        std::uint32_t owner = 0; // index into pending
        TContentHash hash;
        bool done = false;
    };
    struct Pending {
        std::uint32_t path, first, count;
        std::uint32_t left = 0; // versions still to hash
        bool failed = false;
    };
    // Where a path's versions are read: its earliest archive version still
    // to hash (by source, then offset), else its first loose file.
    struct Anchor {
        bool looseOnly = true;
        std::uint32_t source = UINT32_MAX;
        std::uint64_t at = UINT64_MAX;
        std::uint32_t pending = 0;
        auto operator<=>(const Anchor&) const = default;
    };
    struct Chunk {
        std::size_t first, count; // in order
    };
    // What one worker reuses from chunk to chunk.
    struct Worker {
        TBSAExtractResult scratch;
        std::vector<std::uint8_t> piece, span;
        std::vector<std::uint32_t> work; // the chunk's slots to hash
    };

    HashJob(const State& S, THashOutcome& Out, const std::atomic<bool>* Stop)
        : s(S), out(Out), stop(Stop) {}

    const State& s;
    THashOutcome& out;
    const std::atomic<bool>* stop;
    std::vector<Slot> slots;
    std::vector<Pending> pending;
    std::vector<Anchor> order;
    std::vector<Chunk> chunks;
    std::uint64_t total = 0; // bytes to hash
    std::atomic<std::size_t> resolved{0}, unreadable{0};
    // Workers take the next chunk by an atomic counter and count what they
    // did; the calling thread looks at the counts every so often.
    std::atomic<std::size_t> next{0}, chunksDone{0}, hashed{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::mutex lock; // errors, and the end of the workers
    std::condition_variable ended;
    unsigned running = 0;

    void Collect(const std::vector<std::uint32_t>& wanted);
    void Settle(const Pending& pe);
    void Order();
    void MakeChunks();
    std::uint64_t VersionSize(std::uint32_t slot) const {
        return static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, s.providers[slots[slot].provider].Size));
    }
    void HashOne(Worker& w, std::uint32_t slot, const std::uint8_t* block);
    void HashChunk(Worker& w, const Chunk& chunk);
    void Work(bool here, const TDataProgress& progress);
    std::string CurrentName() const;
    void Run(unsigned jobs, const TDataProgress& progress);
};

// The slots of the wanted paths still Unknown, those the cache knows done.
void TDataFolder::State::HashJob::Collect(const std::vector<std::uint32_t>& wanted) {
    for (std::uint32_t i : wanted) {
        if (static_cast<TPathStatus>(s.status[i].load()) != TPathStatus::Unknown) continue;
        const TMergedPath& path = s.paths[i];
        Pending pe{i, static_cast<std::uint32_t>(slots.size()), path.ProviderCount};
        for (std::uint32_t k = 0; k < path.ProviderCount; ++k) {
            Slot slot;
            slot.provider = path.FirstProvider + k;
            slot.owner = static_cast<std::uint32_t>(pending.size());
            if (s.cache && s.cache->Find(s.KeyOf(s.providers[slot.provider], path), slot.hash)) {
                slot.done = true;
                ++out.FromCache;
            } else {
                ++pe.left;
            }
            slots.push_back(slot);
        }
        pending.push_back(pe);
    }
}

// Decides a path once every version is hashed, or one failed.
void TDataFolder::State::HashJob::Settle(const Pending& pe) {
    TPathStatus st = TPathStatus::Unreadable;
    if (!pe.failed) {
        bool same = true;
        for (std::uint32_t k = 1; k < pe.count; ++k)
            same = same && slots[pe.first + k].hash == slots[pe.first].hash;
        st = same ? TPathStatus::Identical : TPathStatus::Different;
    }
    s.status[pe.path].store(static_cast<std::uint8_t>(st));
    ++(pe.failed ? unreadable : resolved);
}

// Paths whose versions all came from the cache are settled; the others are
// put in the order of their anchors. Paths in that order read each archive
// forward, as two archives that share paths mostly hold them in the same
// order.
void TDataFolder::State::HashJob::Order() {
    for (std::uint32_t j = 0; j < pending.size(); ++j) {
        const Pending& pe = pending[j];
        if (pe.left == 0) {
            Settle(pe);
            continue;
        }
        Anchor best;
        best.pending = j;
        for (std::uint32_t k = pe.first; k < pe.first + pe.count; ++k) {
            if (slots[k].done) continue;
            const TDataProvider& p = s.providers[slots[k].provider];
            Anchor a{!p.Entry, p.Source, p.Entry ? p.Entry->Offset : p.Loose, j};
            if (a < best) best = a;
        }
        order.push_back(best);
    }
    std::sort(order.begin(), order.end());
}

// Chunks of a few consecutive paths: a worker hashes a whole chunk, all
// versions of each path, so a stop request leaves no path half done.
void TDataFolder::State::HashJob::MakeChunks() {
    constexpr std::uint64_t kChunkBytes = std::uint64_t{2} << 20;
    constexpr std::size_t kChunkPaths = 256;
    std::uint64_t chunkBytes = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Pending& pe = pending[order[k].pending];
        std::uint64_t bytes = 0;
        for (std::uint32_t v = pe.first; v < pe.first + pe.count; ++v)
            if (!slots[v].done) bytes += VersionSize(v);
        total += bytes;
        if (chunks.empty() || chunkBytes >= kChunkBytes || chunks.back().count == kChunkPaths) {
            chunks.push_back({k, 0});
            chunkBytes = 0;
        }
        ++chunks.back().count;
        chunkBytes += bytes;
    }
}

// Hashes one version (its data block read already, or null).
void TDataFolder::State::HashJob::HashOne(Worker& w, std::uint32_t v, const std::uint8_t* block) {
    Slot& slot = slots[v];
    Pending& pe = pending[slot.owner];
    const TDataProvider& p = s.providers[slot.provider];
    std::string error;
    bool ok = false;
    try {
        ok = (block && s.HashBlock(p, block, w.scratch.Data, slot.hash)) ||
             s.HashVersion(p, w.scratch, w.piece, slot.hash, error);
        if (ok && s.cache) s.cache->Put(s.KeyOf(p, s.paths[pe.path]), slot.hash);
    } catch (const std::bad_alloc&) {
        ok = false;
        error = "Out of memory";
    }
    if (!ok) {
        pe.failed = true;
        std::lock_guard<std::mutex> guard(lock);
        out.Errors.push_back(Printable(s.sources[p.Source].FileName) + ": " +
                             Printable(s.paths[pe.path].Path) + ": " + error);
    } else {
        ++hashed;
    }
    bytesDone += VersionSize(v);
}

void TDataFolder::State::HashJob::HashChunk(Worker& w, const Chunk& chunk) {
    // The chunk's versions, each archive read forward: by source, then by
    // data offset.
    std::vector<std::uint32_t>& work = w.work;
    work.clear();
    for (std::size_t k = chunk.first; k < chunk.first + chunk.count; ++k) {
        const Pending& pe = pending[order[k].pending];
        for (std::uint32_t v = pe.first; v < pe.first + pe.count; ++v)
            if (!slots[v].done) work.push_back(v);
    }
    std::sort(work.begin(), work.end(), [&](std::uint32_t a, std::uint32_t b) {
        const TDataProvider& x = s.providers[slots[a].provider];
        const TDataProvider& y = s.providers[slots[b].provider];
        if (x.Source != y.Source) return x.Source < y.Source;
        if (x.Entry && y.Entry) return x.Entry->Offset < y.Entry->Offset;
        return x.Loose < y.Loose;
    });
    // Runs of versions read with one call: BSA entries whose data blocks
    // lie close together in one archive (a read per entry costs more than
    // its decoding when entries are small); any other version is a run of
    // its own.
    for (std::size_t k = 0; k < work.size();) {
        const TDataProvider& p = s.providers[slots[work[k]].provider];
        const TBSA* archive = p.Entry ? s.sources[p.Source].Archive : nullptr;
        std::size_t end = k + 1;
        std::uint64_t from = 0, to = 0;
        if (archive && !archive->ba2() && p.Entry->DataSize <= kRunBytes) {
            from = p.Entry->Offset;
            to = from + p.Entry->DataSize;
            for (; end < work.size(); ++end) {
                const TDataProvider& q = s.providers[slots[work[end]].provider];
                if (q.Source != p.Source || q.Entry->DataSize > kRunBytes) break;
                const std::uint64_t qFrom = q.Entry->Offset;
                const std::uint64_t qTo = qFrom + q.Entry->DataSize;
                if (qFrom > to + kRunGap || std::max(to, qTo) - from > kRunBytes) break;
                to = std::max(to, qTo);
            }
        }
        bool read = false;
        if (to > from) {
            w.span.resize(static_cast<std::size_t>(to - from));
            read = to <= archive->fileSize() &&
                   archive->stream()->ReadAt(from, w.span.data(), w.span.size()) ==
                       static_cast<std::int64_t>(w.span.size());
        }
        for (; k < end; ++k) {
            const TDataProvider& v = s.providers[slots[work[k]].provider];
            HashOne(w, work[k], read ? w.span.data() + (v.Entry->Offset - from) : nullptr);
        }
    }
    for (std::size_t k = chunk.first; k < chunk.first + chunk.count; ++k)
        Settle(pending[order[k].pending]);
}

// One worker: chunks until none is left or a stop is asked for. Here: it
// runs on the calling thread, reporting progress after each chunk.
void TDataFolder::State::HashJob::Work(bool here, const TDataProgress& progress) {
    Worker w;
    for (;;) {
        if (stop && stop->load()) break;
        const std::size_t j = next.fetch_add(1);
        if (j >= chunks.size()) break;
        HashChunk(w, chunks[j]);
        ++chunksDone;
        if (here && progress) progress(bytesDone.load(), total, CurrentName());
    }
    std::lock_guard<std::mutex> guard(lock);
    if (--running == 0) ended.notify_one();
}

// The archive of the chunk taken last, for the progress line.
std::string TDataFolder::State::HashJob::CurrentName() const {
    const std::size_t j = std::min(next.load(), chunks.size());
    if (j == 0) return std::string();
    const Pending& pe = pending[order[chunks[j - 1].first].pending];
    for (std::uint32_t v = pe.first; v < pe.first + pe.count; ++v) {
        const TDataProvider& p = s.providers[slots[v].provider];
        if (!slots[v].done) return s.sources[p.Source].FileName;
    }
    return std::string();
}

void TDataFolder::State::HashJob::Run(unsigned jobs, const TDataProgress& progress) {
    if (!jobs) jobs = UsableCpus();
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, chunks.size()));
    if (jobs == 1) { // one job runs on this thread
        running = 1;
        Work(true, progress);
    } else if (jobs > 0) {
        running = jobs;
        std::vector<std::thread> threads;
        for (unsigned j = 0; j < jobs; ++j)
            threads.emplace_back([this, &progress] { Work(false, progress); });
        // This thread reports progress while the others work.
        std::unique_lock<std::mutex> guard(lock);
        while (running > 0) {
            guard.unlock();
            if (progress) progress(bytesDone.load(), total, CurrentName());
            guard.lock();
            ended.wait_for(guard, std::chrono::milliseconds(100), [&] { return running == 0; });
        }
        guard.unlock();
        for (std::thread& t : threads)
            t.join();
    }
    if (progress) progress(bytesDone.load(), total, {});
}

THashOutcome TDataFolder::State::HashPaths(const std::vector<std::uint32_t>& wanted,
                                           const TDataProgress& progress,
                                           const std::atomic<bool>* stop, unsigned jobs) {
    THashOutcome out;
    HashJob job(*this, out, stop);
    job.Collect(wanted);
    job.Order();
    job.MakeChunks();
    job.Run(jobs, progress);
    out.Hashed = job.hashed;
    out.Stopped = job.chunksDone < job.chunks.size();
    out.Resolved = job.resolved;
    out.Unreadable = job.unreadable;
    if (cache) {
        std::string error;
        if (!cache->Save(error)) out.Errors.push_back(error);
        out.Notes = cache->TakeNotes();
    }
    return out;
}

THashOutcome TDataFolder::HashPath(std::uint32_t Path) {
    return state_->HashPaths({Path}, nullptr, nullptr, 1);
}

THashOutcome TDataFolder::HashConflicts(const TDataProgress& Progress,
                                        const std::atomic<bool>* Stop, unsigned Jobs) {
    std::vector<std::uint32_t> unknown;
    for (std::uint32_t i = 0; i < state_->paths.size(); ++i)
        if (Status(i) == TPathStatus::Unknown) unknown.push_back(i);
    return state_->HashPaths(unknown, Progress, Stop, Jobs);
}
