// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveDiff.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <sys/stat.h>

#include "Bsa.h"
#include "ContentHash.h"
#include "Workers.h"

namespace {

// Merges the two archives' sorted key lists into one result, settling by size what it can and
// queuing a left and a right hash job for each remaining pair. Hashes found in the cache fill
// their jobs at once; the others are computed on worker threads. The pairs are judged once those
// threads have ended, and then the cache is saved. A job's file pointer doubles as its state: null
// means nothing is left to do, so a pair with one still set was not fully hashed.
struct Side {
    std::string path; // the archive's absolute path, as the cache knows it
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool stamped = false; // its size and time are known: hashes may be cached
};

// The path is made absolute and normalised so that a relative and a full spelling give the same
// cache key. When stat fails, stamped stays false and DiffArchives neither looks up nor stores
// hashes for that side.
Side StampOf(const TBSA& archive) {
    Side s;
    std::error_code ec;
    const std::filesystem::path given = archive.getFileName(true);
    s.path = std::filesystem::absolute(given, ec).lexically_normal().string();
    if (ec) s.path = given.string();
    struct stat st {};
    if (::stat(s.path.c_str(), &st) == 0) {
        s.size = static_cast<std::uint64_t>(st.st_size);
        s.modifiedNs =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.stamped = true;
    }
    return s;
}

// The pointer leads into the archive's own folder lists, so the archive must outlive it and the
// result entries that copy it.
struct Keyed {
    std::string key;
    TBSAFile* file;
};

// The archive's files by key, the first of any that share one.
std::vector<Keyed> KeyedFiles(const TBSA& archive) {
    std::vector<Keyed> out;
    for (TBSAFolder* folder : archive.getFolders())
        for (TBSAFile& file : folder->Files) {
            file.GetRealSize(); // read from the data block when the record does not give it
            out.push_back({DiffKey(file.ArchivePath()), &file});
        }
    // Stable, so equal keys stay in the archive's order and unique keeps the earliest.
    std::stable_sort(out.begin(), out.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Keyed& a, const Keyed& b) { return a.key == b.key; }),
              out.end());
    return out;
}

// One content to hash.
struct Job {
    // An index, not a pointer, since Entries may still reallocate while jobs are queued.
    std::size_t entry;
    bool right;
    const TBSAFile* file;
    std::uint64_t bytes;
    TContentHash hash;
    std::string error;
    bool cached; // its hash goes into the cache
};

// Feeds the content to the hasher piece by piece. The hash is set only on success; a failure fills
// error instead. Standard exceptions become text here because work run by ForEachOnThreads must
// not throw.
bool HashContent(const TBSAFile& file, TContentHash& hash, std::string& error) {
    THasher hasher;
    TBSAExtractResult scratch;
    try {
        if (!file.Stream(
                [&hasher](const std::uint8_t* data, std::size_t n) {
                    hasher.Add(data, n);
                    return true;
                },
                scratch)) {
            error = scratch.ErrorMsg.empty() ? "could not be read" : scratch.ErrorMsg;
            return false;
        }
    } catch (const std::bad_alloc&) {
        error = "Out of memory";
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    hash = hasher.Finish();
    return true;
}

} // namespace

std::string_view DiffStatusName(TDiffStatus status) {
    switch (status) {
    case TDiffStatus::Added:
        return "added";
    case TDiffStatus::Removed:
        return "removed";
    case TDiffStatus::Changed:
        return "changed";
    case TDiffStatus::Same:
        return "same";
    }
    return "?";
}

// Only A-Z is lowered, whatever the locale: Meshes/Rock.NIF becomes meshes\rock.nif.
std::string DiffKey(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::size_t TArchiveDiff::Count(TDiffStatus status) const {
    return static_cast<std::size_t>(
        std::count_if(Entries.begin(), Entries.end(),
                      [status](const TDiffEntry& e) { return e.Status == status; }));
}

// A pair that could not be read or was not hashed counts as different, since its status stays
// Changed.
bool TArchiveDiff::Differ() const {
    return std::any_of(Entries.begin(), Entries.end(),
                       [](const TDiffEntry& e) { return e.Status != TDiffStatus::Same; });
}

// Counts entries, not reads: a pair that failed on both sides counts once.
std::size_t TArchiveDiff::Errors() const {
    return static_cast<std::size_t>(std::count_if(
        Entries.begin(), Entries.end(), [](const TDiffEntry& e) { return !e.Error.empty(); }));
}

TArchiveDiff DiffArchives(const TBSA& a, const TBSA& b, THashCache* cache,
                          const TDiffProgressFn& progress, const std::atomic<bool>* stop,
                          unsigned jobs, std::uint64_t cachedFrom) {
    TArchiveDiff out;
    const std::vector<Keyed> left = KeyedFiles(a), right = KeyedFiles(b);
    const Side sides[2] = {StampOf(a), StampOf(b)};
    std::vector<std::string> keys; // of the entries both hold
    std::vector<Job> work;
    std::vector<TContentHash> hashes;  // per entry, left and right
    std::vector<std::size_t> hashSlot; // per entry: its first hash, or npos
    auto cacheKey = [&](bool r, const std::string& key) {
        const Side& s = sides[r];
        return THashKey{s.path, s.size, s.modifiedNs, key};
    };
    std::size_t i = 0, j = 0;
    while (i < left.size() || j < right.size()) {
        TDiffEntry e;
        // A side at its end sorts last, so the other drains: with left used up, order is 1 and
        // each further right entry is Added.
        const int order = i == left.size()    ? 1
                          : j == right.size() ? -1
                                              : left[i].key.compare(right[j].key);
        if (order < 0) {
            e.Path = left[i].file->ArchivePath();
            e.Status = TDiffStatus::Removed;
            e.Left = left[i++].file;
        } else if (order > 0) {
            e.Path = right[j].file->ArchivePath();
            e.Status = TDiffStatus::Added;
            e.Right = right[j++].file;
        } else {
            TBSAFile* l = left[i].file;
            TBSAFile* r = right[j].file;
            e.Path = l->ArchivePath();
            e.Left = l;
            e.Right = r;
            const std::int64_t ls = l->GetRealSize(), rs = r->GetRealSize();
            // Sizes 10 and 12 settle the pair without reading either. A negative size settles
            // nothing, so that pair goes on to hashing.
            if (ls >= 0 && rs >= 0 && ls != rs) {
                e.Status = TDiffStatus::Changed;
            } else if (ls == 0 && rs == 0) {
                e.Status = TDiffStatus::Same;
            } else {
                // Settled once both hashes are known.
                e.Status = TDiffStatus::Changed;
                const std::size_t entry = out.Entries.size();
                const std::string& key = left[i].key;
                for (bool side : {false, true}) {
                    const TBSAFile* f = side ? r : l;
                    // A negative size becomes 0; cast directly, -1 would turn into a huge number
                    // and spoil the progress total.
                    const auto size =
                        static_cast<std::uint64_t>(std::max<std::int64_t>(side ? rs : ls, 0));
                    const bool cached = cache && sides[side].stamped && size >= cachedFrom;
                    TContentHash h;
                    if (cached && cache->Find(cacheKey(side, key), h)) {
                        ++out.FromCache;
                        // A hit is queued as well, without a file, because the pairing below
                        // expects two jobs in a row per entry.
                        work.push_back({entry, side, nullptr, 0, h, {}, false});
                    } else {
                        work.push_back({entry, side, f, size, {}, {}, cached});
                    }
                }
            }
            ++i;
            ++j;
        }
        out.Entries.push_back(std::move(e));
    }

    // The contents not in the cache, each archive read forward.
    std::vector<std::size_t> todo;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < work.size(); ++k)
        if (work[k].file) {
            todo.push_back(k);
            total += work[k].bytes;
        }
    // Sorts indexes and leaves work itself in its left, right order for the pairing. The left
    // archive's contents come first, then the right's, each by offset.
    std::sort(todo.begin(), todo.end(), [&](std::size_t x, std::size_t y) {
        if (work[x].right != work[y].right) return work[y].right;
        return work[x].file->Offset < work[y].file->Offset;
    });
    std::atomic<std::size_t> done{0};
    std::atomic<std::uint64_t> bytesDone{0};
    auto report = [&] {
        if (progress) progress(bytesDone.load(), total);
    };
    ForEachOnThreads(
        todo.size(), jobs,
        [&](std::size_t n) {
            // Each n leads to a different job and work no longer grows, so the job is written
            // without a lock.
            Job& job = work[todo[n]];
            if (HashContent(*job.file, job.hash, job.error)) {
                // Path has the left archive's spelling, but DiffKey turns it into the same key the
                // look-up used for either side.
                if (job.cached)
                    cache->Put(cacheKey(job.right, DiffKey(out.Entries[job.entry].Path)), job.hash);
            }
            // Cleared after a failed read too; error then tells the pair loop what happened.
            job.file = nullptr; // done
            bytesDone += job.bytes;
            ++done;
        },
        report, stop);
    report();
    out.Hashed = done.load();
    // Failed reads are counted in done, so this is true only when some jobs were never begun.
    out.Stopped = done.load() < todo.size();

    // Pairs: work holds each entry's left hash then its right one.
    for (std::size_t k = 0; k + 1 < work.size(); k += 2) {
        const Job& l = work[k];
        const Job& r = work[k + 1];
        TDiffEntry& e = out.Entries[l.entry];
        // One hash alone proves nothing, so the pair keeps its provisional Changed.
        if (l.file || r.file) continue; // not hashed: stopped
        if (!l.error.empty() || !r.error.empty()) {
            e.Error = !l.error.empty() ? l.error : r.error;
            continue;
        }
        e.Status = l.hash == r.hash ? TDiffStatus::Same : TDiffStatus::Changed;
    }
    if (cache) {
        std::string error;
        // Also reached after a stop, so hashes already made are kept for the next comparison. A
        // failed save only adds a note.
        if (!cache->Save(error)) out.Notes.push_back(error);
        for (std::string& note : cache->TakeNotes())
            out.Notes.push_back(std::move(note));
    }
    return out;
}
