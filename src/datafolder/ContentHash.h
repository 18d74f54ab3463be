// SPDX-License-Identifier: GPL-3.0-or-later
// Content hashes (XXH3, 128 bits) that tell whether two versions of a file
// are the same, and the cache that keeps them between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct TContentHash {
    std::uint64_t High = 0, Low = 0;
    bool operator==(const TContentHash&) const = default;
};

TContentHash HashBytes(const void* Data, std::size_t Size);

// Hashes content given in pieces.
class THasher {
  public:
    THasher();
    ~THasher();
    THasher(const THasher&) = delete;
    THasher& operator=(const THasher&) = delete;
    void Add(const void* Data, std::size_t Size);
    TContentHash Finish() const;

  private:
    void* state_;
};

// Which content a hash belongs to: an archive file (or a loose file), as
// it was when hashed, and the entry in it ("" for a loose file).
struct THashKey {
    std::string File;
    std::uint64_t FileSize = 0;
    std::int64_t ModifiedNs = 0;
    std::string Entry;
};

// The most the hash cache file may hold: past it, the oldest hashes go
// (those stored longest ago) until it is back below nine tenths of it.
constexpr std::uint64_t kHashCacheMaxBytes = std::uint64_t{512} << 20;

// Hashes kept in an SQLite database (one table keyed by file, size, time and
// entry), read one key at a time. Several processes may use it at once:
// each keeps what it stores. A damaged database is set aside (renamed with
// ".damaged") and a new one started, with a note; one that cannot be used
// at all (not a regular file, a link, a folder that cannot be made) leaves
// the cache off, with a note. One that cannot be written (nor its folder)
// is read as it is and left untouched, with a note: no hash is stored. Find, Put and Save are safe from several
// threads.
class THashCache {
  public:
    // The database file, "" for hashes kept in memory only; MaxBytes: the
    // file's cap.
    explicit THashCache(std::string Path = {}, std::uint64_t MaxBytes = kHashCacheMaxBytes);
    ~THashCache();
    THashCache(const THashCache&) = delete;
    THashCache& operator=(const THashCache&) = delete;

    // Opens the database, made when missing; done by the first Find, Put or
    // Save otherwise.
    void Open();
    bool Find(const THashKey& Key, TContentHash& Hash);
    // Kept in memory and written a batch at a time, the rest by Save.
    void Put(const THashKey& Key, const TContentHash& Hash);
    // Writes what Put kept. When anything was written, removes the hashes
    // of files that are gone or have changed since (another size or time;
    // the first time only), then the oldest past the cap. false with a
    // message in Error.
    bool Save(std::string& Error);
    // What happened to the cache that the user should know (damaged and set
    // aside, unusable), each once.
    std::vector<std::string> TakeNotes();

    const std::string& Path() const { return path_; }
    // The hashes held (a count over the whole table: for tests).
    std::size_t Size();

    struct Db; // the connection and its statements

  private:
    bool OpenLocked();
    bool FlushLocked(std::string& Error);
    void PruneLocked();
    // After SQLite said the database is damaged: sets it aside and starts
    // a new one.
    void SetAsideLocked(const std::string& Why);

    std::string path_;
    std::uint64_t maxBytes_;
    std::mutex lock_;
    bool opened_ = false;
    bool wrote_ = false;  // anything written since the last Save
    bool pruned_ = false; // the hashes of files gone or changed removed
    bool readOnly_ = false; // the file can't be written: read as it is, nothing stored
    std::unique_ptr<Db> db_; // null while off
    std::vector<std::pair<THashKey, TContentHash>> pending_;
    std::vector<std::string> notes_;
    // Hashes kept in memory only: path "".
    std::unordered_map<std::string, TContentHash> memory_;
};
