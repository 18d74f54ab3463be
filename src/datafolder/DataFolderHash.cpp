// Hashing the contents of conflicting paths: every version of a path whose
// versions have the same size is decompressed and hashed, on several
// threads, in the order the data lies in each archive; a path is settled
// as soon as its last version is hashed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "ByteReader.h"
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
        try {
            p.Entry->Extract(scratch);
        } catch (const std::bad_alloc&) {
            error = "Out of memory";
            return false;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        if (!scratch.Success) {
            error = scratch.ErrorMsg;
            return false;
        }
        hash = HashBytes(scratch.Data.data(), scratch.Data.size());
        // Very large contents are not kept around between entries.
        if (scratch.Data.capacity() > kWholeInMemory * 8) TBSAExtractData().swap(scratch.Data);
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

THashOutcome TDataFolder::State::HashPaths(const std::vector<std::uint32_t>& wanted,
                                           const TDataProgress& progress,
                                           const std::atomic<bool>* stop, unsigned jobs) {
    THashOutcome out;
    // One slot per version of each path still Unknown; the versions of a
    // path lie together.
    struct Slot {
        std::uint32_t provider = 0;
        TContentHash hash;
        bool done = false;
    };
    struct Pending {
        std::uint32_t path, first, count;
        std::atomic<std::uint32_t> left{0};
        std::atomic<bool> failed{false};
    };
    std::vector<Slot> slots;
    std::vector<std::uint32_t> pathIds;
    for (std::uint32_t i : wanted)
        if (static_cast<TPathStatus>(status[i].load()) == TPathStatus::Unknown)
            pathIds.push_back(i);
    std::unique_ptr<Pending[]> pending(new Pending[pathIds.size()]);
    std::vector<std::uint32_t> work; // slots to hash
    std::vector<std::uint32_t> slotPath;
    for (std::size_t j = 0; j < pathIds.size(); ++j) {
        const TMergedPath& path = paths[pathIds[j]];
        Pending& pe = pending[j];
        pe.path = pathIds[j];
        pe.first = static_cast<std::uint32_t>(slots.size());
        pe.count = path.ProviderCount;
        std::uint32_t left = 0;
        for (std::uint32_t k = 0; k < path.ProviderCount; ++k) {
            Slot slot;
            slot.provider = path.FirstProvider + k;
            if (cache && cache->Find(KeyOf(providers[slot.provider], path), slot.hash)) {
                slot.done = true;
                ++out.FromCache;
            } else {
                work.push_back(static_cast<std::uint32_t>(slots.size()));
                ++left;
            }
            slots.push_back(slot);
            slotPath.push_back(static_cast<std::uint32_t>(j));
        }
        pe.left = left;
    }
    std::atomic<std::size_t> resolved{0};
    // Decides a path once every version is hashed.
    auto settle = [&](Pending& pe) {
        if (pe.failed.load()) return;
        bool same = true;
        for (std::uint32_t k = 1; k < pe.count; ++k)
            same = same && slots[pe.first + k].hash == slots[pe.first].hash;
        status[pe.path].store(
            static_cast<std::uint8_t>(same ? TPathStatus::Identical : TPathStatus::Different));
        ++resolved;
    };
    for (std::size_t j = 0; j < pathIds.size(); ++j)
        if (pending[j].left == 0) settle(pending[j]);

    // Each archive read forward: by source, then by data offset.
    std::sort(work.begin(), work.end(), [&](std::uint32_t a, std::uint32_t b) {
        const TDataProvider& x = providers[slots[a].provider];
        const TDataProvider& y = providers[slots[b].provider];
        if (x.Source != y.Source) return x.Source < y.Source;
        if (x.Entry && y.Entry) return x.Entry->Offset < y.Entry->Offset;
        return x.Loose < y.Loose;
    });
    std::uint64_t total = 0;
    for (std::uint32_t w : work)
        total += static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, providers[slots[w].provider].Size));

    // Runs of versions that one worker hashes: BSA entries whose data
    // blocks lie close together in one archive are read with one call (a
    // read per entry costs more than its decoding when entries are small);
    // any other version is a run of its own.
    struct Run {
        std::size_t first, count;
        std::uint64_t start, end; // the bytes of the archive a BSA run reads
    };
    std::vector<Run> runs;
    for (std::size_t k = 0; k < work.size(); ++k) {
        const TDataProvider& p = providers[slots[work[k]].provider];
        const TBSA* archive = p.Entry ? sources[p.Source].Archive : nullptr;
        const bool batched = archive && !archive->ba2() && p.Entry->DataSize <= kRunBytes;
        const std::uint64_t start = batched ? p.Entry->Offset : 0;
        const std::uint64_t end = batched ? start + p.Entry->DataSize : 0;
        if (batched && !runs.empty()) {
            Run& r = runs.back();
            const TDataProvider& q = providers[slots[work[r.first]].provider];
            if (r.end > 0 && q.Source == p.Source && start <= r.end + kRunGap &&
                std::max(r.end, end) - r.start <= kRunBytes) {
                r.end = std::max(r.end, end);
                ++r.count;
                continue;
            }
        }
        runs.push_back({k, 1, start, end});
    }

    // Workers take the next run by an atomic counter and count what they
    // did; this thread looks at the counts every so often.
    std::atomic<std::size_t> next{0}, finished{0}, hashed{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::mutex lock; // errors, and the end of the workers
    std::condition_variable ended;
    unsigned running = 0;
    auto worker = [&] {
        TBSAExtractResult scratch;
        std::vector<std::uint8_t> piece, span;
        auto one = [&](std::size_t k, const std::uint8_t* block) {
            const std::uint32_t w = work[k];
            Slot& slot = slots[w];
            Pending& pe = pending[slotPath[w]];
            const TDataProvider& p = providers[slot.provider];
            std::string error;
            bool ok = false;
            try {
                ok = (block && HashBlock(p, block, scratch.Data, slot.hash)) ||
                     HashVersion(p, scratch, piece, slot.hash, error);
                if (ok && cache) cache->Put(KeyOf(p, paths[pe.path]), slot.hash);
            } catch (const std::bad_alloc&) {
                ok = false;
                error = "Out of memory";
            }
            if (!ok) {
                pe.failed = true;
                std::lock_guard<std::mutex> guard(lock);
                out.Errors.push_back(sources[p.Source].FileName + ": " +
                                     std::string(paths[pe.path].Path) + ": " + error);
            }
            if (pe.left.fetch_sub(1) == 1) settle(pe);
            if (ok) ++hashed;
            bytesDone += static_cast<std::uint64_t>(std::max<std::int64_t>(0, p.Size));
            ++finished;
        };
        for (;;) {
            if (stop && stop->load()) break;
            const std::size_t j = next.fetch_add(1);
            if (j >= runs.size()) break;
            const Run& run = runs[j];
            bool read = false;
            if (run.end > run.start) {
                const TDataProvider& p = providers[slots[work[run.first]].provider];
                const TBSA& archive = *sources[p.Source].Archive;
                span.resize(static_cast<std::size_t>(run.end - run.start));
                read = run.end <= archive.fileSize() &&
                       archive.stream()->ReadAt(run.start, span.data(), span.size()) ==
                           static_cast<std::int64_t>(span.size());
            }
            for (std::size_t k = run.first; k < run.first + run.count; ++k) {
                const TDataProvider& p = providers[slots[work[k]].provider];
                one(k, read ? span.data() + (p.Entry->Offset - run.start) : nullptr);
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        if (--running == 0) ended.notify_one();
    };
    auto currentName = [&] {
        const std::size_t j = std::min(next.load(), runs.size());
        if (j == 0) return std::string();
        const TDataProvider& p = providers[slots[work[runs[j - 1].first]].provider];
        return p.Entry ? sources[p.Source].FileName : loose[p.Loose].RelativePath;
    };
    if (!jobs) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, runs.size()));
    if (jobs == 1 && !progress) {
        running = 1;
        worker(); // one path, or one thread: no helper needed
    } else if (jobs > 0) {
        running = jobs;
        std::vector<std::thread> threads;
        for (unsigned j = 0; j < jobs; ++j)
            threads.emplace_back(worker);
        // This thread reports progress while the others work.
        std::unique_lock<std::mutex> guard(lock);
        while (running > 0) {
            guard.unlock();
            if (progress) progress(bytesDone.load(), total, currentName());
            guard.lock();
            ended.wait_for(guard, std::chrono::milliseconds(100), [&] { return running == 0; });
        }
        guard.unlock();
        for (std::thread& t : threads)
            t.join();
    }
    if (progress) progress(bytesDone.load(), total, {});
    out.Hashed = hashed;
    out.Stopped = finished < work.size();
    out.Resolved = resolved;
    if (cache) {
        std::string error;
        if (!cache->Save(error)) out.Errors.push_back(error);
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
