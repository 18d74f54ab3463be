// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two archives path by path: which paths only one holds, and of
// those both hold, which differ, by size and, where the sizes agree, by
// content hash. Hashes are kept in the content hash cache, so comparing the
// same archives again reads only what changed. Used by `pelkran-cli diff`
// and the archive window's File > Compare with archive....
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TBSA;
class TBSAFile;
class THashCache;

enum class TDiffStatus : std::uint8_t { Added, Removed, Changed, Same };

// "added", "removed", "changed", "same".
std::string_view DiffStatusName(TDiffStatus Status);

struct TDiffEntry {
    std::string Path; // as A spells it, or B for a path only B holds
    TDiffStatus Status = TDiffStatus::Same;
    const TBSAFile* Left = nullptr;  // in the first archive; null when added
    const TBSAFile* Right = nullptr; // in the second; null when removed
    std::string Error;               // a version could not be read: the status is Changed
};

struct TArchiveDiff {
    // Every path of either archive, sorted by path without regard to letter
    // case and with '/' as '\', as the games compare them.
    std::vector<TDiffEntry> Entries;
    std::uint64_t Hashed = 0, FromCache = 0; // contents hashed, hashes found in the cache
    std::vector<std::string> Notes;          // about the cache
    bool Stopped = false;                    // the statuses not known are Changed
    std::size_t Count(TDiffStatus Status) const;
    bool Differ() const;
    std::size_t Errors() const;
};

// Bytes hashed so far and in all.
using TDiffProgressFn = std::function<void(std::uint64_t Done, std::uint64_t Total)>;

// Contents smaller than this are hashed every time rather than looked up
// in the cache: reading and hashing them takes less than a look-up.
constexpr std::uint64_t kDiffCachedFrom = std::uint64_t{64} << 10;

// Compares A with B: Added holds the paths only B holds, Removed those only
// A holds. Cache (may be null) keeps the hashes of contents of CachedFrom
// bytes or more; Jobs threads hash (0: every core). Progress is called on
// the calling thread; Stop ends the hashing after the contents under way.
TArchiveDiff DiffArchives(const TBSA& A, const TBSA& B, THashCache* Cache,
                          const TDiffProgressFn& Progress = {},
                          const std::atomic<bool>* Stop = nullptr, unsigned Jobs = 0,
                          std::uint64_t CachedFrom = kDiffCachedFrom);

// The key paths are compared by: lower case, '\' between folders.
std::string DiffKey(std::string_view Path);
