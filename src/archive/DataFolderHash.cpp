// Hashing the contents of conflicting paths: every version of a path whose
// versions have the same size is decompressed and hashed, on several
// threads, in the order the data lies in each archive; a path is settled
// as soon as its last version is hashed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "DataFolderState.h"
#include "EntryData.h"

// Reads an archive entry if the provider has one, else the loose file. On failure it returns false
// with the reason in error and leaves hash alone. scratch and piece belong to the calling thread
// and are reused from version to version, to save allocations.
bool TDataFolder::State::HashVersion(const TDataProvider& p, TBSAExtractResult& scratch,
                                     std::vector<std::uint8_t>& piece, TContentHash& hash,
                                     std::string& error) const {
    if (p.Entry) {
        try {
            p.Entry->Extract(scratch);
        } catch (const std::bad_alloc&) {
            // Caught ahead of std::exception, its base class, which would otherwise take it and
            // give a less clear message.
            error = "Out of memory";
            return false;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        // Extract can also report failure without throwing, so both ways are checked.
        if (!scratch.Success) {
            error = scratch.ErrorMsg;
            return false;
        }
        hash = HashBytes(scratch.Data.data(), scratch.Data.size());
        // Very large contents are not kept around between entries.
        if (scratch.Data.capacity() > kWholeInMemory * 8) TBSAExtractData().swap(scratch.Data);
        return true;
    }
    const int fd = OpenLoose(p.Loose, error);
    if (fd < 0) return false;
    THasher hasher;
    // Loose files are hashed piece by piece, so a large one needs no more memory than a small one.
    piece.resize(kCopyPiece);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        // A signal interrupted the read before it got any data; it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before the file is closed, because close may change errno.
            error = WithReason("Can't read " + Quoted(loose[p.Loose].RelativePath), errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        hasher.Add(piece.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    hash = hasher.Finish();
    return true;
}

// Works in three steps: list the versions and take known hashes from the cache, settle paths that
// need no reading, then let the workers hash the rest. A path's status is written once, when its
// last version is in.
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
    // left counts the versions still to hash and failed notes that one couldn't be read. Several
    // workers may hold versions of one path, so both are atomic.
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
    // An array made at its final size, since atomics can't be moved as a growing vector would
    // need.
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
                // The index this slot is about to get. A path with three versions, one of them
                // cached, adds three slots but two entries here, and left becomes 2.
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
        // With a version unread nothing can be said, so the path stays Unknown and a later run
        // tries it again.
        if (pe.failed.load()) return;
        bool same = true;
        for (std::uint32_t k = 1; k < pe.count; ++k)
            same = same && slots[pe.first + k].hash == slots[pe.first].hash;
        status[pe.path].store(
            static_cast<std::uint8_t>(same ? TPathStatus::Identical : TPathStatus::Different));
        ++resolved;
    };
    // No worker will count these down, as all their hashes came from the cache.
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
    // An unknown, negative size counts as 0; as an unsigned number it would be enormous. The
    // workers add up bytesDone by the same rule, so it ends at total.
    std::uint64_t total = 0;
    for (std::uint32_t w : work)
        total += static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, providers[slots[w].provider].Size));

    // Guards the four variables below and, while workers run, the counts and errors in out.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0, finished = 0;
    std::uint64_t bytesDone = 0;
    std::string current;
    auto worker = [&] {
        TBSAExtractResult scratch;
        std::vector<std::uint8_t> piece;
        for (;;) {
            std::size_t w;
            {
                std::lock_guard<std::mutex> guard(lock);
                // Stop is looked at only between versions: one that was begun is finished and
                // counted.
                if (next == work.size() || (stop && stop->load())) return;
                w = work[next++];
                const TDataProvider& p = providers[slots[w].provider];
                current = p.Entry ? sources[p.Source].FileName : loose[p.Loose].RelativePath;
            }
            // Used without the lock, since each slot is handed to one worker only.
            Slot& slot = slots[w];
            Pending& pe = pending[slotPath[w]];
            const TDataProvider& p = providers[slot.provider];
            std::string error;
            bool ok = false;
            // Covers allocations outside Extract, such as the read buffer; an exception leaving a
            // thread would end the program.
            try {
                ok = HashVersion(p, scratch, piece, slot.hash, error);
            } catch (const std::bad_alloc&) {
                error = "Out of memory";
            }
            if (ok && cache) cache->Put(KeyOf(p, paths[pe.path]), slot.hash);
            // Set before the countdown, so whoever settles the path sees it. fetch_sub returns the
            // old value: with left at 2, the workers get 2 and 1, and the one that gets 1 settles.
            if (!ok) pe.failed = true;
            if (pe.left.fetch_sub(1) == 1) settle(pe);
            std::lock_guard<std::mutex> guard(lock);
            if (ok)
                ++out.Hashed;
            else
                out.Errors.push_back(sources[p.Source].FileName + ": " +
                                     std::string(paths[pe.path].Path) + ": " + error);
            bytesDone += static_cast<std::uint64_t>(std::max<std::int64_t>(0, p.Size));
            ++finished;
            changed.notify_one();
        }
    };
    // The thread count may be reported as 0, hence the minimum of 1. With nothing to hash jobs
    // becomes 0 and both branches below are skipped.
    if (!jobs) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, work.size()));
    if (jobs == 1 && !progress) {
        worker(); // one path, or one thread: no helper needed
    } else if (jobs > 0) {
        std::vector<std::thread> threads;
        for (unsigned j = 0; j < jobs; ++j)
            threads.emplace_back(worker);
        // This thread reports progress while the others work.
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // Over when no version is in progress and none will be handed out. Decided before the
            // report, so the last report has the final figures.
            const bool end = finished == next && (next == work.size() || (stop && stop->load()));
            const std::uint64_t done = bytesDone;
            const std::string now = current;
            // The callback runs unlocked, so a slow one doesn't hold up the workers. A
            // notification missed meanwhile costs at most the 100 ms wait below.
            guard.unlock();
            if (progress) progress(done, total, now);
            guard.lock();
            if (end) break;
            changed.wait_for(guard, std::chrono::milliseconds(100));
        }
        // Workers need the lock once more to see that they are done, so joining while holding it
        // would hang.
        guard.unlock();
        for (std::thread& t : threads)
            t.join();
    }
    // A stop that came after the last version was handed out left nothing undone and doesn't
    // count.
    out.Stopped = stop && stop->load() && next < work.size();
    out.Resolved = resolved;
    // Also saved after a stop, so the hashes already made aren't computed again.
    if (cache) {
        std::string error;
        if (!cache->Save(error)) out.Errors.push_back(error);
    }
    return out;
}

THashOutcome TDataFolder::HashPath(std::uint32_t Path) {
    // One job and no progress, so the work is done on the calling thread.
    return state_->HashPaths({Path}, nullptr, nullptr, 1);
}

THashOutcome TDataFolder::HashConflicts(const TDataProgress& Progress,
                                        const std::atomic<bool>* Stop, unsigned Jobs) {
    std::vector<std::uint32_t> unknown;
    for (std::uint32_t i = 0; i < state_->paths.size(); ++i)
        if (Status(i) == TPathStatus::Unknown) unknown.push_back(i);
    return state_->HashPaths(unknown, Progress, Stop, Jobs);
}
