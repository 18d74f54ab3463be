// Content hashes (XXH3, 128 bits) that tell whether two versions of a file
// are the same, and the cache that keeps them between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Hashes kept in a text file, one line per content. A damaged file costs
// only its damaged lines. Find and Put are safe from several threads.
class THashCache {
  public:
    // The file to read and write; "" keeps hashes in memory only.
    explicit THashCache(std::string Path = {}) : path_(std::move(Path)) {}

    // Reads the file once; a missing file is an empty cache.
    void Load();
    bool Find(const THashKey& Key, TContentHash& Hash) const;
    void Put(const THashKey& Key, const TContentHash& Hash);
    // Writes the file when anything was added (to a new file renamed over
    // the old one). Hashes of an earlier state of a file that was put anew
    // (another size or time) are left out. false with a message in Error.
    bool Save(std::string& Error);
    const std::string& Path() const { return path_; }
    std::size_t Size() const;

  private:
    static std::string Flat(const THashKey& Key);
    std::string path_;
    mutable std::mutex lock_;
    bool loaded_ = false;
    bool changed_ = false;
    std::unordered_map<std::string, TContentHash> hashes_;
    // Size and time of the files put since Load: "size\0time" per file.
    std::unordered_map<std::string, std::string> current_;
};
